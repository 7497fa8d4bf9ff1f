#include "imap/IMAPSession.h"

#include "imap/IMAPQuote.h"
#include "imap/IMAPSearch.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <deque>

namespace ostrel {

IMAPSession::IMAPSession(std::shared_ptr<IMAPConnection> connection)
    : m_connection(std::move(connection))
{
}

QCoro::Task<QList<IMAPResponse>> IMAPSession::send(const QString &command)
{
    auto connection = m_connection;
    co_return co_await connection->send(command, m_timeout);
}

QCoro::Task<> IMAPSession::send(const QString &command, std::function<void(IMAPResponse)> each)
{
    auto connection = m_connection;
    co_await connection->send(command, m_timeout, std::move(each));
}

QCoro::Task<> IMAPSession::pollSelected()
{
    if (!m_selected)
        co_return;
    const QString name = m_selected->name;
    const QList<IMAPResponse> responses = co_await send(QStringLiteral("NOOP"));
    for (const IMAPResponse &response : responses)
        for (const char *news : { "EXISTS", "EXPUNGE", "FETCH", "RECENT" })
            if (response.number(QLatin1String(news))) {
                m_changed.insert(name);
                co_return;
            }
}

QCoro::Task<IMAPSession::Selection> IMAPSession::select(QString name, bool readOnly)
{
    // A copy: QCoro's co_return takes an lvalue through a forwarding reference and moves from it,
    // which would leave the remembered selection without its name (and every later command of the
    // same mailbox selecting it again).
    if (m_selected && m_selected->name == name && m_selected->isReadOnly == readOnly)
        co_return Selection(*m_selected);
    const QString verb = readOnly ? QStringLiteral("EXAMINE ") : QStringLiteral("SELECT ");
    // A failed SELECT leaves nothing selected on the server (RFC 3501, section 6.3.1): remembering
    // the old mailbox would let the next command run against no selection at all.
    m_selected.reset();
    const QList<IMAPResponse> responses = co_await send(verb + quotedMailbox(name));
    Selection selection { name, 0, 0, 0, readOnly };
    for (const IMAPResponse &response : std::as_const(responses)) {
        if (auto n = response.number(QStringLiteral("EXISTS")))
            selection.exists = *n;
        if (auto n = response.number(QStringLiteral("UIDVALIDITY")))
            selection.uidValidity = *n;
        if (auto n = response.number(QStringLiteral("UIDNEXT")))
            selection.uidNext = *n;
    }
    m_selected = selection;
    co_return selection;
}

QCoro::Task<bool> IMAPSession::giveWay(AsyncLock::Guard &turn, QString mailbox, bool readOnly)
{
    if (m_turn.urgentWaiting() == 0)
        co_return false;
    turn = AsyncLock::Guard(); // ends this turn: the urgent ones go first
    AsyncLock::Guard again = co_await m_turn.lock();
    turn = std::move(again);
    co_await select(mailbox, readOnly);
    co_return true;
}

QCoro::Task<QList<Mailbox>> IMAPSession::mailboxes()
{
    co_return co_await listed(co_await send(QStringLiteral("LIST \"\" \"*\"")), false);
}

QCoro::Task<QList<Mailbox>> IMAPSession::mailboxesWithCounts()
{
    co_return co_await listed(co_await send(QStringLiteral("LIST \"\" \"*\" RETURN (STATUS (MESSAGES UNSEEN))")), true);
}

QCoro::Task<QList<Mailbox>> IMAPSession::listed(QList<IMAPResponse> responses, bool withCounts)
{
    // An account may hold tens of thousands of mailboxes: their lines are read on the thread pool, so
    // the window keeps drawing meanwhile. The future is made before the wait (see LocalDirectory).
    QFuture<Listing> reading = QtConcurrent::run(&IMAPSession::readListing, std::move(responses), withCounts);
    Listing listing = co_await reading;
    if (!listing.separator.isEmpty())
        m_separator = listing.separator;
    co_return std::move(listing.mailboxes);
}

IMAPSession::Listing IMAPSession::readListing(const QList<IMAPResponse> &responses, bool withCounts)
{
    Listing result;
    result.mailboxes.reserve(responses.size() / (withCounts ? 2 : 1) + 1);
    for (const IMAPResponse &response : responses) {
        const auto listed = response.listedMailbox();
        if (!listed)
            continue;
        if (result.separator.isEmpty() && !listed->separator.isEmpty())
            result.separator = listed->separator;
        QSet<QString> attributes;
        for (const QString &attribute : listed->attributes)
            attributes.insert(attribute.toUpper());
        // An extended LIST (one with RETURN options) names a parent that does not exist \NonExistent,
        // which implies \NoSelect (RFC 5258, section 3).
        if (attributes.contains(QStringLiteral("\\NOSELECT")) || attributes.contains(QStringLiteral("\\NONEXISTENT"))
            || !isUsableName(listed->name))
            continue;
        Mailbox mailbox;
        mailbox.id = listed->name;
        mailbox.name = leaf(listed->name, listed->separator);
        if (mailbox.name.toUpper() == QLatin1String("INBOX"))
            mailbox.name = QStringLiteral("Inbox");
        mailbox.parentId = parent(listed->name, listed->separator);
        mailbox.role = role(listed->name, attributes);
        Mailbox::Rights rights;
        rights.mayReadItems = rights.mayAddItems = rights.mayRemoveItems = true;
        rights.maySetSeen = rights.maySetKeywords = rights.mayRename = true;
        rights.mayCreateChild = !attributes.contains(QStringLiteral("\\NOINFERIORS"));
        rights.mayDelete = mailbox.role != QLatin1String("inbox");
        rights.maySubmit = false;
        mailbox.myRights = rights;
        mailbox.isSubscribed = true;
        result.mailboxes.append(std::move(mailbox));
    }
    if (!withCounts)
        return result;
    // The server sends each mailbox's STATUS after its LIST line (RFC 5819, section 2), but nothing
    // forbids another order: the replies are matched by name.
    QHash<QString, std::pair<qint64, qint64>> replies;
    replies.reserve(result.mailboxes.size());
    for (const IMAPResponse &response : responses) {
        if (!response.text.startsWith(QLatin1String("* STATUS "), Qt::CaseInsensitive))
            continue;
        const QList<IMAPValue> values = response.values();
        if (values.size() < 4 || values.last().kind() != IMAPValue::Kind::list)
            continue;
        if (const std::optional<QString> name = values.at(2).text())
            replies.insert(IMAPQuote::decodeMailbox(*name), counts(values.last()));
    }
    for (Mailbox &mailbox : result.mailboxes) {
        const auto reply = replies.constFind(mailbox.id);
        if (reply == replies.cend())
            continue;
        mailbox.totalEmails = reply->first;
        mailbox.unreadEmails = reply->second;
    }
    return result;
}

QCoro::Task<bool> IMAPSession::exists(QString name)
{
    const QList<IMAPResponse> responses = co_await send(QStringLiteral("LIST \"\" ") + quotedMailbox(name));
    for (const IMAPResponse &response : responses)
        if (const auto listed = response.listedMailbox(); listed && listed->name == name)
            co_return true;
    co_return false;
}

QCoro::Task<std::pair<qint64, qint64>> IMAPSession::status(QString name)
{
    const QList<IMAPResponse> responses
        = co_await send(QStringLiteral("STATUS ") + quotedMailbox(name) + QStringLiteral(" (MESSAGES UNSEEN)"));
    for (const IMAPResponse &response : responses) {
        if (!response.text.contains(QLatin1String("STATUS"), Qt::CaseInsensitive))
            continue;
        const QList<IMAPValue> values = response.values();
        if (values.isEmpty() || values.last().kind() != IMAPValue::Kind::list)
            continue;
        co_return counts(values.last());
    }
    co_return std::pair<qint64, qint64> { 0, 0 };
}

std::pair<qint64, qint64> IMAPSession::counts(const IMAPValue &attributes)
{
    const IMAPItems items(attributes);
    return { items.value(u"MESSAGES").integer().value_or(0), items.value(u"UNSEEN").integer().value_or(0) };
}

void IMAPSession::changingSelected()
{
    if (m_selected)
        m_changed.insert(m_selected->name);
}

QCoro::Task<> IMAPSession::createMailbox(QString name)
{
    co_await send(QStringLiteral("CREATE ") + quotedMailbox(name));
}

QCoro::Task<> IMAPSession::renameMailbox(QString from, QString to)
{
    co_await send(QStringLiteral("RENAME ") + quotedMailbox(from) + QLatin1Char(' ') + quotedMailbox(to));
}

QCoro::Task<> IMAPSession::deleteMailbox(QString name)
{
    co_await send(QStringLiteral("DELETE ") + quotedMailbox(name));
}

QCoro::Task<QList<qint64>> IMAPSession::allUIDs()
{
    co_return co_await search(QStringLiteral("ALL"));
}

QCoro::Task<QList<IMAPResponse>> IMAPSession::sendCriteria(QString command)
{
    if (!IMAPSearch::hasLiteral(command))
        co_return co_await send(command);
    // The wire form of the criteria is cut at each literal marker: "{n}" CR LF, then n bytes.
    const QByteArray bytes = command.toUtf8();
    QList<QByteArray> pieces;
    QList<QByteArray> literals;
    qsizetype from = 0;
    while (true) {
        const qsizetype crlf = bytes.indexOf("}\r\n", from);
        const qsizetype open = crlf < 0 ? -1 : bytes.lastIndexOf('{', crlf);
        if (crlf < 0 || open < from) {
            pieces << bytes.mid(from);
            break;
        }
        const qsizetype count = bytes.mid(open + 1, crlf - open - 1).toLongLong();
        pieces << bytes.mid(from, open - from);
        literals << bytes.mid(crlf + 3, count);
        from = crlf + 3 + count;
    }
    auto connection = m_connection;
    co_return co_await connection->sendWithLiterals(std::move(pieces), std::move(literals), m_timeout);
}

QCoro::Task<QList<qint64>> IMAPSession::search(QString criteria)
{
    const QString command = IMAPSearch::hasLiteral(criteria) ? QStringLiteral("UID SEARCH CHARSET UTF-8 ")
                                                             : QStringLiteral("UID SEARCH ");
    const QList<IMAPResponse> responses = co_await sendCriteria(command + criteria);
    QList<qint64> uids;
    for (const IMAPResponse &response : responses)
        if (auto found = response.searchResults())
            uids += *found;
    co_return uids;
}

QCoro::Task<QList<qint64>> IMAPSession::sortedByArrival(QString criteria)
{
    // SORT names its charset always (RFC 5256, section 3); UTF-8 covers every text the criteria carry.
    // Messages that arrived in the same second are ordered by their place in the mailbox even under
    // REVERSE (RFC 5256, section 3; Dovecot and Cyrus both do so), so the oldest-first answer is turned
    // round here: the newest first, and among equals the one added last first, the highest UID, as the
    // message list orders them.
    const QList<IMAPResponse> responses = co_await sendCriteria(QStringLiteral("UID SORT (ARRIVAL) UTF-8 ") + criteria);
    QList<qint64> uids;
    for (const IMAPResponse &response : responses)
        if (auto found = response.sortResults())
            uids += *found;
    std::reverse(uids.begin(), uids.end());
    co_return uids;
}

QCoro::Task<QList<Email>> IMAPSession::headers(
    QList<qint64> uids, QString mailbox, std::function<void(const QList<Email> &)> arrived, qint64 wholeUpTo)
{
    if (uids.isEmpty())
        co_return QList<Email> {};
    // Read a batch at a time, and handed on in those batches, so the receiver is not called for every
    // message.
    constexpr qsizetype batch = 40;
    // A text that comes in more bytes than `wholeUpTo` is cut: the message is read from its header.
    const qint64 textLimit = wholeUpTo > 0 ? wholeUpTo + 1 : 0;
    // Each text is kept as it arrives, while the server is still sending the rest, and read on the
    // thread pool (a whole newsletter in quoted-printable HTML takes a while to decode): the window
    // keeps drawing meanwhile. The batches are handed on in the order they came, each once it and
    // every one before it is read.
    FetchedEmails fetched(mailbox, true, QSet<qint64>(uids.cbegin(), uids.cend()), textLimit);
    using Texts = QList<FetchedEmails::Text>;
    std::deque<std::pair<Texts, QFuture<QList<Email>>>> reading;
    const auto readAll = [](const Texts &texts) {
        QList<Email> emails;
        emails.reserve(texts.size());
        for (const FetchedEmails::Text &text : texts)
            emails.append(FetchedEmails::read(text));
        return emails;
    };
    const auto handOn = [&fetched, &arrived, &reading] {
        std::pair<Texts, QFuture<QList<Email>>> done = std::move(reading.front());
        reading.pop_front();
        QList<Email> emails = done.second.result();
        if (arrived)
            arrived(emails);
        fetched.place(done.first, std::move(emails));
    };
    const auto startReading = [&] {
        Texts texts = fetched.readyTexts();
        QFuture<QList<Email>> future = QtConcurrent::run(readAll, texts);
        reading.emplace_back(std::move(texts), std::move(future));
    };
    const QString text
        = textLimit > 0 ? QStringLiteral(" BODY.PEEK[TEXT]<0.") + QString::number(textLimit) + u'>' : QString();
    co_await send(QStringLiteral("UID FETCH ") + set(uids)
            + QStringLiteral(" (UID FLAGS RFC822.SIZE INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER]") + text + u')',
        [&](IMAPResponse response) {
            fetched.add(response);
            if (fetched.readyCount() >= batch)
                startReading();
            while (!reading.empty() && reading.front().second.isFinished())
                handOn();
        });
    if (fetched.readyCount() > 0)
        startReading();
    while (!reading.empty()) {
        // The future is copied before the wait: the queue is not to be touched while suspended.
        QFuture<QList<Email>> next = reading.front().second;
        co_await next;
        handOn();
    }
    co_return fetched.take();
}

QCoro::Task<std::optional<Email>> IMAPSession::message(qint64 uid, QString mailbox)
{
    // INTERNALDATE as for the headers, so a message keeps its arrival time once its body is read.
    const QList<IMAPResponse> responses
        = co_await send(QStringLiteral("UID FETCH %1 (UID FLAGS INTERNALDATE BODY.PEEK[])").arg(uid));
    QList<Email> found = emails(responses, mailbox, false, { uid });
    if (found.isEmpty())
        co_return std::nullopt;
    co_return std::move(found.first());
}

QCoro::Task<QList<Email>> IMAPSession::messages(QList<qint64> uids, QString mailbox)
{
    if (uids.isEmpty())
        co_return QList<Email> {};
    const QSet<qint64> wanted(uids.cbegin(), uids.cend());
    QList<IMAPResponse> responses = co_await send(
        QStringLiteral("UID FETCH ") + set(uids) + QStringLiteral(" (UID FLAGS INTERNALDATE BODY.PEEK[])"));
    // Whole messages (attachments, quoted-printable HTML) are read on the thread pool, so the window
    // keeps drawing meanwhile. The future is made before the wait (see listed()).
    QFuture<QList<Email>> reading
        = QtConcurrent::run([](const QList<IMAPResponse> &answer, const QString &from,
                                const QSet<qint64> &asked) { return emails(answer, from, false, asked); },
            std::move(responses), mailbox, wanted);
    co_return co_await reading;
}

QCoro::Task<QHash<qint64, bool>> IMAPSession::attachmentMarks(QList<qint64> uids)
{
    QHash<qint64, bool> marks;
    if (uids.isEmpty())
        co_return marks;
    const QSet<qint64> wanted(uids.cbegin(), uids.cend());
    const QList<IMAPResponse> responses
        = co_await send(QStringLiteral("UID FETCH ") + set(uids) + QStringLiteral(" (UID BODYSTRUCTURE)"));
    for (const IMAPResponse &response : responses) {
        if (!response.isUntagged())
            continue;
        const auto fetched = response.fetched();
        if (!fetched)
            continue;
        const std::optional<qint64> uid = fetched->items.value(u"UID").integer();
        if (!uid || !wanted.contains(*uid))
            continue;
        if (const std::optional<bool> mark = hasAttachment(fetched->items.value(u"BODYSTRUCTURE")))
            marks.insert(*uid, *mark);
    }
    co_return marks;
}

QCoro::Task<std::optional<QByteArray>> IMAPSession::rawMessage(qint64 uid)
{
    const QList<IMAPResponse> responses = co_await send(QStringLiteral("UID FETCH %1 (BODY.PEEK[])").arg(uid));
    for (const IMAPResponse &response : responses) {
        const auto fetched = response.fetched();
        if (!fetched || fetched->items.value(QStringLiteral("UID")).integer() != uid)
            continue;
        const auto index = fetched->items.value(QStringLiteral("BODY[]")).literalIndex();
        if (index && *index >= 0 && *index < response.literals.size())
            co_return response.literals.at(*index);
        if (!response.literals.isEmpty())
            co_return response.literals.first();
    }
    co_return std::nullopt;
}

QCoro::Task<> IMAPSession::store(QList<qint64> uids, QStringList add, QStringList remove)
{
    if (uids.isEmpty())
        co_return;
    changingSelected();
    for (const QString &piece : sets(uids)) {
        const QString prefix = QStringLiteral("UID STORE ") + piece;
        if (!add.isEmpty())
            co_await send(prefix + QStringLiteral(" +FLAGS.SILENT (") + add.join(QLatin1Char(' ')) + QLatin1Char(')'));
        if (!remove.isEmpty())
            co_await send(
                prefix + QStringLiteral(" -FLAGS.SILENT (") + remove.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
}

QCoro::Task<> IMAPSession::move(QList<qint64> uids, QString target, MoveProgress *progress)
{
    if (uids.isEmpty())
        co_return;
    const QString quoted = quotedMailbox(target);
    const QStringList pieces = sets(uids);
    changingSelected();
    m_changed.insert(target);
    if (m_connection->has(QStringLiteral("MOVE"))) {
        for (const QString &piece : pieces)
            co_await send(QStringLiteral("UID MOVE ") + piece + QLatin1Char(' ') + quoted);
        co_return;
    }
    if (!progress || !progress->copied) {
        if (progress)
            progress->copying = true;
        for (const QString &piece : pieces)
            co_await send(QStringLiteral("UID COPY ") + piece + QLatin1Char(' ') + quoted);
        if (progress) {
            progress->copying = false;
            progress->copied = true;
        }
    }
    const QStringList deleted { QStringLiteral("\\Deleted") };
    co_await store(uids, deleted, {});
    co_await expunge(uids);
}

QCoro::Task<> IMAPSession::expunge(QList<qint64> uids)
{
    changingSelected();
    if (m_connection->has(QStringLiteral("UIDPLUS")) && !uids.isEmpty()) {
        for (const QString &piece : sets(uids))
            co_await send(QStringLiteral("UID EXPUNGE ") + piece);
        co_return;
    }
    // Without UIDPLUS there is no way to name the messages: EXPUNGE removes every message of the
    // mailbox that carries \Deleted, also ones another client marked and meant to keep for now.
    co_await send(QStringLiteral("EXPUNGE"));
}

QCoro::Task<> IMAPSession::append(QByteArray message, QString mailbox, QStringList flags)
{
    QString command = QStringLiteral("APPEND ") + quotedMailbox(mailbox) + QLatin1Char(' ');
    m_changed.insert(mailbox);
    if (!flags.isEmpty())
        command += QLatin1Char('(') + flags.join(QLatin1Char(' ')) + QStringLiteral(") ");
    auto connection = m_connection;
    co_await connection->sendWithLiteral(command, std::move(message), QString(), m_timeout);
}

} // namespace ostrel
