// The read operations of the IMAP back end: the query page, every id of a mailbox, envelopes and
// whole messages mailbox by mailbox, one body part and the source of a message. Each select and the
// commands that rely on it run in one turn of the session.

#include "core/Cancellation.h"
#include "imap/IMAPBackend.h"
#include "imap/IMAPSearch.h"
#include "imap/MIMEMessage.h"

#include <algorithm>
#include <limits>

namespace ostrel {

namespace {

// The answer of an unfiltered search names every message of the mailbox up to the UIDs it knows, so a
// message held with such a UID that the answer leaves out is gone; one with a later UID arrived after
// the answer and is not judged.
std::function<bool(const QString &)> gone(const QString &mailbox, const QList<qint64> &uids, qint64 uidNext)
{
    qint64 highest = uidNext > 0 ? uidNext - 1 : std::numeric_limits<qint64>::max();
    if (uidNext <= 0 && !uids.isEmpty())
        highest = *std::max_element(uids.cbegin(), uids.cend());
    QSet<qint64> present(uids.cbegin(), uids.cend());
    return [mailbox, highest, present = std::move(present)](const QString &id) {
        const std::optional<QString> box = IMAPSession::mailbox(id);
        const std::optional<qint64> uid = IMAPSession::uid(id);
        return box == mailbox && uid && *uid <= highest && !present.contains(*uid);
    };
}

// Whole messages asked for in one command by background work (offline reading): enough to keep the
// round trips few, few enough that the message the user opens waits little behind them.
constexpr qsizetype backgroundSlice = 50;

// The whole messages of those UIDs of the selected mailbox, asked for in one command. When the server
// refuses a command for several messages (one it cannot read spoils the answer for all), the halves
// are asked for apart, down to single messages: a single message it refuses is left out, like one it
// does not have, and the others still come. A refusal that ends the link goes to the caller.
QCoro::Task<QList<Email>> wholeMessages(IMAPSession &session, QList<qint64> uids, QString mailbox, bool alone)
{
    try {
        co_return co_await session.messages(uids, mailbox);
    } catch (const IMAPError &error) {
        if (error.errorCase() != IMAPError::Case::refused || !session.connection().isConnected()
            || (alone && uids.size() == 1))
            throw;
        if (uids.size() == 1)
            co_return QList<Email> {};
    }
    const qsizetype half = uids.size() / 2;
    QList<Email> emails = co_await wholeMessages(session, uids.first(half), mailbox, false);
    emails += co_await wholeMessages(session, uids.sliced(half), mailbox, false);
    co_return emails;
}

} // namespace

QCoro::Task<IMAPBackend::QueryHits> IMAPBackend::searchHits(
    QString mailbox, QString criteria, std::optional<bool> attached)
{
    std::function<QCoro::Task<QueryHits>()> search = [this, mailbox, criteria, attached]() -> QCoro::Task<QueryHits> {
        const AsyncLock::Guard turn = co_await m_session->lock();
        m_session->invalidateSelection();
        const IMAPSession::Selection selection = co_await selectMailbox(mailbox, true);
        QueryHits hits;
        hits.uidNext = selection.uidNext;
        // Newest first means by arrival: where the server sorts, it orders the hits; otherwise the
        // highest UIDs stand for the newest.
        if (m_connection->has(QStringLiteral("SORT"))) {
            hits.uids = co_await m_session->sortedByArrival(criteria);
        } else {
            hits.uids = co_await m_session->search(criteria);
            std::sort(hits.uids.begin(), hits.uids.end(), std::greater<>());
        }
        if (attached) {
            const QHash<qint64, bool> marks = co_await attachmentMarks(mailbox, selection.uidValidity, hits.uids);
            hits.uids.removeIf([&](qint64 uid) { return marks.value(uid, false) != *attached; });
        }
        co_return hits;
    };
    co_return co_await retryOnce(std::move(search));
}

QCoro::Task<QStringList> IMAPBackend::matchingIds(std::optional<MailFilter> filter, std::stop_token token)
{
    throwIfCancelled(token);
    const QString mailbox = IMAPSearch::mailbox(filter).value_or(
        m_mailboxesByRole.value(QStringLiteral("inbox"), QStringLiteral("INBOX")));
    const QueryHits found = co_await searchHits(
        mailbox, IMAPSearch::criteria(filter, m_clock.timeZone()), IMAPSearch::attachmentCondition(filter));
    QStringList ids;
    ids.reserve(found.uids.size());
    for (const qint64 uid : found.uids)
        ids << IMAPSession::identifier(mailbox, uid);
    co_return ids;
}

QCoro::Task<MailBackend::QueryPage> IMAPBackend::query(
    std::optional<MailFilter> filter, qint64 position, qint64 limit, bool, std::stop_token token)
{
    throwIfCancelled(token);
    const QString mailbox = IMAPSearch::mailbox(filter).value_or(
        m_mailboxesByRole.value(QStringLiteral("inbox"), QStringLiteral("INBOX")));
    const QString criteria = IMAPSearch::criteria(filter, m_clock.timeZone());
    const std::optional<bool> attached = IMAPSearch::attachmentCondition(filter);
    const QueryHits hits = co_await searchHits(mailbox, criteria, attached);
    const qint64 total = hits.uids.size();
    const QList<qint64> page
        = hits.uids.mid(std::min<qint64>(std::max<qint64>(position, 0), total), std::max<qint64>(limit, 0));
    QueryPage answer { total, {}, {} };
    if (criteria == QLatin1String("ALL") && !attached)
        answer.isGone = gone(mailbox, hits.uids, hits.uidNext);
    if (page.isEmpty())
        co_return answer;

    throwIfCancelled(token);
    std::function<QCoro::Task<QList<Email>>()> fetch = [this, mailbox, page]() -> QCoro::Task<QList<Email>> {
        const AsyncLock::Guard turn = co_await m_session->lock();
        co_await selectMailbox(mailbox, true);
        co_return co_await m_session->headers(page, mailbox);
    };
    const QList<Email> fetched = co_await retryOnce(std::move(fetch));
    QHash<QString, qsizetype> byId;
    for (qsizetype i = 0; i < fetched.size(); ++i)
        byId.insert(fetched[i].id, i);
    answer.emails.reserve(page.size());
    for (const qint64 uid : page)
        if (const auto it = byId.constFind(IMAPSession::identifier(mailbox, uid)); it != byId.cend())
            answer.emails.append(fetched[*it]);
    co_return answer;
}

QCoro::Task<QHash<qint64, bool>> IMAPBackend::attachmentMarks(QString mailbox, qint64 uidValidity, QList<qint64> uids)
{
    // A UID names one message for as long as the mailbox keeps its UIDVALIDITY (RFC 3501, section
    // 2.3.1.1), so what its structure said is kept and only UIDs not seen before are asked about.
    AttachmentMarks &known = m_attachmentMarks[mailbox];
    if (known.uidValidity != uidValidity) {
        known.uidValidity = uidValidity;
        known.marks.clear();
    }
    QList<qint64> unknown;
    for (const qint64 uid : uids)
        if (!known.marks.contains(uid))
            unknown << uid;
    // Asked in slices, so one answer never carries the structure of a whole large mailbox.
    constexpr qsizetype slice = 1000;
    for (qsizetype from = 0; from < unknown.size(); from += slice) {
        const QHash<qint64, bool> marks = co_await m_session->attachmentMarks(unknown.mid(from, slice));
        // The map may have been rehashed meanwhile: it is looked up again after each wait.
        AttachmentMarks &now = m_attachmentMarks[mailbox];
        if (now.uidValidity != uidValidity)
            co_return QHash<qint64, bool> {};
        now.marks.insert(marks);
    }
    co_return m_attachmentMarks.value(mailbox).marks;
}

QCoro::Task<QStringList> IMAPBackend::allIds(QString inMailbox, qint64 cap, std::stop_token token)
{
    throwIfCancelled(token);
    std::function<QCoro::Task<QList<qint64>>()> step = [this, inMailbox]() -> QCoro::Task<QList<qint64>> {
        const AsyncLock::Guard turn = co_await m_session->lock();
        m_session->invalidateSelection();
        co_await selectMailbox(inMailbox, true);
        co_return co_await m_session->allUIDs();
    };
    QList<qint64> uids = co_await retryOnce(std::move(step));
    std::sort(uids.begin(), uids.end(), std::greater<>());
    QStringList ids;
    const qsizetype count = std::min<qint64>(uids.size(), std::max<qint64>(cap, 0));
    ids.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        ids << IMAPSession::identifier(inMailbox, uids[i]);
    co_return ids;
}

QCoro::Task<QList<Email>> IMAPBackend::envelopes(QStringList ids, std::stop_token token)
{
    throwIfCancelled(token);
    co_return co_await fetch(std::move(ids), false, AsyncLock::Priority::ordinary);
}

QCoro::Task<QList<Email>> IMAPBackend::streamEnvelopes(
    QStringList ids, std::function<void(const QList<Email> &)> arrived, std::stop_token token)
{
    throwIfCancelled(token);
    co_return co_await fetch(std::move(ids), false, AsyncLock::Priority::ordinary, std::move(arrived));
}

QCoro::Task<QList<Email>> IMAPBackend::streamListing(
    QStringList ids, qint64 wholeUpTo, std::function<void(const QList<Email> &)> arrived, std::stop_token token)
{
    throwIfCancelled(token);
    co_return co_await fetch(std::move(ids), false, AsyncLock::Priority::ordinary, std::move(arrived), wholeUpTo);
}

QCoro::Task<QList<Email>> IMAPBackend::bodies(QStringList ids, qint64, std::stop_token token)
{
    throwIfCancelled(token);
    co_return co_await fetch(std::move(ids), true, AsyncLock::Priority::ordinary);
}

QCoro::Task<QList<Email>> IMAPBackend::bodiesFirst(QStringList ids, qint64, std::stop_token token)
{
    throwIfCancelled(token);
    co_return co_await fetch(std::move(ids), true, AsyncLock::Priority::urgent);
}

QCoro::Task<QList<Email>> IMAPBackend::fetch(QStringList ids, bool bodies, AsyncLock::Priority priority,
    std::function<void(const QList<Email> &)> arrived, qint64 wholeUpTo)
{
    QList<Email> result;
    for (const auto &[mailbox, uids] : grouped(ids)) {
        std::function<QCoro::Task<QList<Email>>()> step = [this, mailbox = mailbox, uids = uids, bodies, priority,
                                                              arrived, wholeUpTo]() -> QCoro::Task<QList<Email>> {
            AsyncLock::Guard turn = co_await m_session->lock(priority);
            const IMAPSession::Selection selected = co_await selectMailbox(mailbox, true);
            if (!bodies)
                co_return co_await m_session->headers(uids, mailbox, arrived, wholeUpTo);
            if (priority == AsyncLock::Priority::urgent)
                co_return co_await wholeMessages(*m_session, uids, mailbox, true);
            // Background work asks in slices, and between two slices the message the user opens
            // meanwhile goes in between.
            QList<Email> emails;
            for (qsizetype start = 0; start < uids.size(); start += backgroundSlice) {
                if (start > 0 && co_await m_session->giveWay(turn, mailbox, true)) {
                    const IMAPSession::Selection again = m_session->currentSelection().value_or(selected);
                    co_await tellValidity(again);
                    // The mailbox was made anew meanwhile: the messages read so far are not those
                    // their ids name now.
                    if (again.uidValidity != selected.uidValidity)
                        emails.clear();
                }
                emails += co_await wholeMessages(
                    *m_session, uids.mid(start, backgroundSlice), mailbox, uids.size() == 1);
            }
            co_return emails;
        };
        QList<Email> group = co_await retryOnce(std::move(step));
        if (result.isEmpty())
            result = std::move(group);
        else
            result += std::move(group);
    }
    co_return result;
}

QCoro::Task<QByteArray> IMAPBackend::sourceOf(QString mailbox, qint64 uid, AsyncLock::Priority priority)
{
    std::function<QCoro::Task<QByteArray>()> step = [this, mailbox, uid, priority]() -> QCoro::Task<QByteArray> {
        const AsyncLock::Guard turn = co_await m_session->lock(priority);
        co_await selectMailbox(mailbox, true);
        std::optional<QByteArray> raw = co_await m_session->rawMessage(uid);
        if (!raw)
            throw IMAPError::transport(QStringLiteral("The message could not be read."));
        co_return std::move(*raw);
    };
    co_return co_await retryOnce(std::move(step));
}

QCoro::Task<QByteArray> IMAPBackend::download(EmailBodyPart part, std::stop_token token)
{
    throwIfCancelled(token);
    if (!part.blobId)
        throw IMAPError::unsupported(QStringLiteral("That attachment has no location on the server."));
    const qsizetype cut = part.blobId->indexOf(QChar(0x0002));
    const QString messageId = cut < 0 ? *part.blobId : part.blobId->left(cut);
    const QString path = cut < 0 ? QString() : part.blobId->mid(cut + 1);
    const std::optional<QString> mailbox = IMAPSession::mailbox(messageId);
    const std::optional<qint64> uid = IMAPSession::uid(messageId);
    if (cut <= 0 || path.isEmpty() || !mailbox || !uid)
        throw IMAPError::unsupported(QStringLiteral("That attachment cannot be located."));
    const QByteArray raw = co_await sourceOf(*mailbox, *uid, AsyncLock::Priority::urgent);
    std::optional<QByteArray> bytes = MIMEMessage::decodedPart(path, raw);
    if (!bytes)
        throw IMAPError::unsupported(QStringLiteral("That part is no longer in the message."));
    co_return std::move(*bytes);
}

QCoro::Task<QByteArray> IMAPBackend::rawMessage(QString id, std::stop_token token)
{
    throwIfCancelled(token);
    const std::optional<QString> mailbox = IMAPSession::mailbox(id);
    const std::optional<qint64> uid = IMAPSession::uid(id);
    if (!mailbox || !uid)
        throw IMAPError::unsupported(QStringLiteral("That message cannot be located."));
    co_return co_await sourceOf(*mailbox, *uid, AsyncLock::Priority::ordinary);
}

} // namespace ostrel
