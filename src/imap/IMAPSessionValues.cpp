// The pure readers and writers of IMAPSession: ids, UID sets, flags and keywords, names and roles,
// and one FETCH response as an Email.

#include "imap/IMAPSession.h"

#include "imap/IMAPQuote.h"
#include "imap/MIMEMessage.h"

#include <algorithm>
#include <numeric>

namespace ostrel {

namespace {

const QChar idSeparator(0x0001);

QStringList idPieces(const QString &id)
{
    return id.split(idSeparator, Qt::SkipEmptyParts);
}

} // namespace

QString IMAPSession::quotedMailbox(const QString &name)
{
    if (name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n')))
        throw IMAPError::unsupported(QStringLiteral("A mailbox name cannot hold a line break."));
    return IMAPQuote::quoted(IMAPQuote::encodeMailbox(name));
}

QString IMAPSession::set(QList<qint64> uids)
{
    std::sort(uids.begin(), uids.end());
    QStringList runs;
    for (qsizetype i = 0; i < uids.size();) {
        qsizetype j = i;
        while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1)
            ++j;
        runs << (j == i ? QString::number(uids[i])
                        : QString::number(uids[i]) + QLatin1Char(':') + QString::number(uids[j]));
        i = j + 1;
    }
    return runs.join(QLatin1Char(','));
}

QStringList IMAPSession::sets(QList<qint64> uids, qsizetype limit)
{
    const QString whole = set(std::move(uids));
    QStringList pieces;
    qsizetype from = 0;
    while (whole.size() - from > limit) {
        // The last comma within the limit ends the piece; a run longer than the limit goes alone.
        qsizetype cut = whole.lastIndexOf(QLatin1Char(','), from + limit);
        if (cut < from)
            cut = whole.indexOf(QLatin1Char(','), from);
        if (cut < 0)
            break;
        pieces << whole.mid(from, cut - from);
        from = cut + 1;
    }
    pieces << whole.mid(from);
    return pieces;
}

QString IMAPSession::identifier(const QString &mailbox, qint64 uid)
{
    return mailbox + idSeparator + QString::number(uid);
}

std::optional<QString> IMAPSession::mailbox(const QString &id)
{
    const QStringList pieces = idPieces(id);
    if (pieces.size() < 2)
        return std::nullopt;
    return pieces.first();
}

std::optional<qint64> IMAPSession::uid(const QString &id)
{
    const QStringList pieces = idPieces(id);
    if (pieces.isEmpty())
        return std::nullopt;
    return decimalInteger(pieces.last());
}

std::optional<QString> IMAPSession::flag(const QString &keyword)
{
    static const QHash<QString, QString> table {
        { QStringLiteral("$seen"), QStringLiteral("\\Seen") },
        { QStringLiteral("$flagged"), QStringLiteral("\\Flagged") },
        { QStringLiteral("$answered"), QStringLiteral("\\Answered") },
        { QStringLiteral("$draft"), QStringLiteral("\\Draft") },
        { QStringLiteral("$forwarded"), QStringLiteral("$Forwarded") },
        { QStringLiteral("$junk"), QStringLiteral("$Junk") },
        { QStringLiteral("$notjunk"), QStringLiteral("$NotJunk") },
    };
    if (const auto it = table.constFind(keyword); it != table.cend())
        return *it;
    if (!keyword.startsWith(QLatin1Char('$')))
        return std::nullopt;
    // A flag is an atom: anything that would break the command line or the list stays off the wire.
    for (const QChar c : keyword)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || QStringLiteral("(){%*\"\\]").contains(c))
            return std::nullopt;
    return keyword;
}

JMAPSet IMAPSession::keywords(const QList<IMAPValue> &flags)
{
    static const QHash<QString, QString> table {
        { QStringLiteral("\\seen"), QStringLiteral("$seen") },
        { QStringLiteral("\\flagged"), QStringLiteral("$flagged") },
        { QStringLiteral("\\answered"), QStringLiteral("$answered") },
        { QStringLiteral("\\draft"), QStringLiteral("$draft") },
        { QStringLiteral("\\deleted"), QStringLiteral("$deleted") },
        { QStringLiteral("$forwarded"), QStringLiteral("$forwarded") },
        { QStringLiteral("\\forwarded"), QStringLiteral("$forwarded") },
        { QStringLiteral("$junk"), QStringLiteral("$junk") },
        { QStringLiteral("$notjunk"), QStringLiteral("$notjunk") },
    };
    JMAPSet keywords;
    for (const IMAPValue &flag : flags) {
        const std::optional<QString> text = flag.text();
        if (!text)
            continue;
        keywords.insert(table.value(text->toLower(), *text), true);
    }
    return keywords;
}

QString IMAPSession::leaf(const QString &name, const QString &separator)
{
    if (separator.isEmpty())
        return name;
    const qsizetype at = name.lastIndexOf(separator);
    return at < 0 ? name : name.mid(at + separator.size());
}

std::optional<QString> IMAPSession::parent(const QString &name, const QString &separator)
{
    if (separator.isEmpty())
        return std::nullopt;
    const qsizetype at = name.lastIndexOf(separator);
    if (at < 0)
        return std::nullopt;
    return name.left(at);
}

std::optional<QString> IMAPSession::role(const QString &name, const QSet<QString> &attributes)
{
    if (name.toUpper() == QLatin1String("INBOX"))
        return QStringLiteral("inbox");
    static const QList<std::pair<QString, QString>> specialUse {
        { QStringLiteral("\\ALL"), QStringLiteral("all") },
        { QStringLiteral("\\ARCHIVE"), QStringLiteral("archive") },
        { QStringLiteral("\\DRAFTS"), QStringLiteral("drafts") },
        { QStringLiteral("\\SENT"), QStringLiteral("sent") },
        { QStringLiteral("\\JUNK"), QStringLiteral("junk") },
        { QStringLiteral("\\TRASH"), QStringLiteral("trash") },
        { QStringLiteral("\\FLAGGED"), QStringLiteral("flagged") },
    };
    for (const auto &[attribute, role] : specialUse)
        if (attributes.contains(attribute))
            return role;
    static const QHash<QString, QString> byName {
        { QStringLiteral("sent"), QStringLiteral("sent") },
        { QStringLiteral("sent items"), QStringLiteral("sent") },
        { QStringLiteral("sent messages"), QStringLiteral("sent") },
        { QStringLiteral("drafts"), QStringLiteral("drafts") },
        { QStringLiteral("draft"), QStringLiteral("drafts") },
        { QStringLiteral("trash"), QStringLiteral("trash") },
        { QStringLiteral("deleted items"), QStringLiteral("trash") },
        { QStringLiteral("deleted messages"), QStringLiteral("trash") },
        { QStringLiteral("junk"), QStringLiteral("junk") },
        { QStringLiteral("spam"), QStringLiteral("junk") },
        { QStringLiteral("junk e-mail"), QStringLiteral("junk") },
        { QStringLiteral("bulk mail"), QStringLiteral("junk") },
        { QStringLiteral("archive"), QStringLiteral("archive") },
        { QStringLiteral("all mail"), QStringLiteral("archive") },
    };
    if (const auto it = byName.constFind(name.toLower()); it != byName.cend())
        return *it;
    return std::nullopt;
}

namespace {

// What the server says of a message beside its text: flags, size, arrival time and, for a header
// fetch, whether its structure holds an attachment (the header alone shows only the top entity).
// Only what the items carry is set.
void applyServerItems(Email &email, const IMAPItems &items, bool bodyIsHeaderOnly)
{
    if (const auto flags = items.value(u"FLAGS").items())
        email.keywords = IMAPSession::keywords(*flags);
    if (const auto size = items.value(u"RFC822.SIZE").integer())
        email.size = *size;
    if (const auto internal = items.value(u"INTERNALDATE").text())
        if (auto date = IMAPSession::internalDate(*internal))
            email.receivedAt = *date;
    if (bodyIsHeaderOnly)
        if (const std::optional<bool> attached = IMAPSession::hasAttachment(items.value(u"BODYSTRUCTURE")))
            email.hasAttachment = *attached;
}

bool carriesText(const IMAPResponse &response, const IMAPItems &items)
{
    if (!response.literals.isEmpty())
        return true;
    for (const char16_t *name : { u"BODY[]", u"BODY[HEADER]", u"RFC822", u"RFC822.HEADER" })
        if (items.contains(name) && items.value(name).kind() != IMAPValue::Kind::nilValue)
            return true;
    return false;
}

// The literal a response carries under an item's name; none when the item is missing or no literal.
const QByteArray *literalOf(const IMAPResponse &response, const IMAPItems &items, QStringView name)
{
    const auto index = items.value(name).literalIndex();
    if (index && *index >= 0 && *index < response.literals.size())
        return &response.literals.at(*index);
    return nullptr;
}

// The message text a response carries.
QByteArray messageText(const IMAPResponse &response, const IMAPItems &items)
{
    for (const QStringView name : { u"BODY[]", u"BODY[HEADER]", u"RFC822", u"RFC822.HEADER" }) {
        if (const QByteArray *text = literalOf(response, items, name))
            return *text;
    }
    return response.literals.isEmpty() ? QByteArray() : response.literals.first();
}

// The whole message of a header fetch that also asked for the start of each text (what follows the
// header block), "BODY[TEXT]<0>", no more than `textLimit` bytes of it: the header block and the
// text when fewer bytes than that came, so the text came to its end. None otherwise.
std::optional<QByteArray> wholeMessage(const IMAPResponse &response, const IMAPItems &items, qint64 textLimit)
{
    const QByteArray *header = literalOf(response, items, u"BODY[HEADER]");
    const QByteArray *text = literalOf(response, items, u"BODY[TEXT]<0>");
    if (!header || !text || text->size() >= textLimit)
        return std::nullopt;
    return *header + *text;
}

// The parsed text of one response with the back end's ids; the server's items are set apart.
Email parsed(QByteArrayView text, const QString &id, bool bodyIsHeaderOnly)
{
    // The literal's bytes go to the MIME reader as they came: 8-bit text in its own charset and
    // binary parts must not pass through any UTF-8 reading first.
    // A header fetch says nothing of the body: the message carries no body until one is fetched.
    Email email = bodyIsHeaderOnly ? MIMEMessage::parseHeader(text, id) : MIMEMessage::parse(text, id);
    email.blobId = id;
    if (email.references && !email.references->isEmpty())
        email.threadId = email.references->first();
    else if (email.messageId && !email.messageId->isEmpty())
        email.threadId = email.messageId->first();
    else
        email.threadId = id;
    email.keywords = JMAPSet {};
    return email;
}

void finish(Email &email, const QString &mailbox)
{
    email.mailboxIds = JMAPSet { { mailbox, true } };
    if (!email.receivedAt)
        email.receivedAt = email.sentAt;
}

std::optional<qint64> uidOf(const IMAPItems &items)
{
    const std::optional<qint64> uid = items.value(u"UID").integer();
    if (!uid || *uid <= 0) // UIDs are positive (RFC 3501, nz-number); anything else names no message
        return std::nullopt;
    return uid;
}

} // namespace

std::optional<Email> IMAPSession::email(const IMAPResponse &response, const QString &mailbox, bool bodyIsHeaderOnly)
{
    if (!response.isUntagged())
        return std::nullopt;
    const auto fetched = response.fetched();
    if (!fetched)
        return std::nullopt;
    const std::optional<qint64> uid = uidOf(fetched->items);
    if (!uid)
        return std::nullopt;
    // The MIME reader's date stands until the server's own arrival time replaces it.
    Email email = parsed(messageText(response, fetched->items), identifier(mailbox, *uid), bodyIsHeaderOnly);
    applyServerItems(email, fetched->items, bodyIsHeaderOnly);
    finish(email, mailbox);
    return email;
}

QList<Email> IMAPSession::emails(
    const QList<IMAPResponse> &responses, const QString &mailbox, bool bodyIsHeaderOnly, const QSet<qint64> &wanted)
{
    FetchedEmails fetched(mailbox, bodyIsHeaderOnly, wanted);
    for (const IMAPResponse &response : responses)
        fetched.add(response);
    return fetched.take();
}

IMAPSession::FetchedEmails::FetchedEmails(QString mailbox, bool bodyIsHeaderOnly, QSet<qint64> wanted, qint64 textLimit)
    : m_mailbox(std::move(mailbox))
    , m_bodyIsHeaderOnly(bodyIsHeaderOnly)
    , m_textLimit(textLimit)
    , m_wanted(std::move(wanted))
{
    m_answers.reserve(m_wanted.size());
    m_byUid.reserve(m_wanted.size());
    m_emails.reserve(m_wanted.size());
    m_read.reserve(m_wanted.size());
    m_answerOf.reserve(m_wanted.size());
}

void IMAPSession::FetchedEmails::add(const IMAPResponse &response)
{
    const qint64 arrival = m_arrived++;
    if (!response.isUntagged())
        return;
    const auto fetched = response.fetched();
    if (!fetched)
        return;
    const std::optional<qint64> uid = uidOf(fetched->items);
    if (!uid || !m_wanted.contains(*uid))
        return;
    qsizetype at = m_byUid.value(*uid, -1);
    if (at < 0) {
        at = m_answers.size();
        m_byUid.insert(*uid, at);
        m_answers.append(Answer { *uid, {}, -1, -1, true, {} });
    }
    Answer &answer = m_answers[at];
    // Every response of the UID adds what it carries, in arrival order, over the text it was read
    // from: those that came before it as well (read()).
    answer.items.append(fetched->items);
    if (carriesText(response, fetched->items)) {
        const std::optional<QByteArray> whole
            = m_textLimit > 0 ? wholeMessage(response, fetched->items, m_textLimit) : std::nullopt;
        answer.headerOnly = m_bodyIsHeaderOnly && !whole;
        answer.text = whole ? *whole : messageText(response, fetched->items);
        if (answer.email < 0) {
            answer.email = m_emails.size();
            m_emails.emplaceBack();
            m_read.append(false);
            m_answerOf.append(at);
        } else {
            m_read[answer.email] = false;
        }
        answer.textArrival = arrival;
    } else if (answer.email >= 0) {
        m_read[answer.email] = false;
    }
    if (answer.email >= 0 && answer.email < m_handedOut)
        m_changed.insert(answer.email);
}

IMAPSession::FetchedEmails::Text IMAPSession::FetchedEmails::textOf(qsizetype slot) const
{
    const Answer &answer = m_answers.at(m_answerOf.at(slot));
    return Text { answer.text, identifier(m_mailbox, answer.uid), m_mailbox, answer.headerOnly, answer.items, slot };
}

Email IMAPSession::FetchedEmails::read(const Text &text)
{
    // The MIME reader's date stands until the server's own arrival time replaces it.
    Email email = parsed(text.bytes, text.id, text.headerOnly);
    for (const IMAPItems &items : text.items)
        applyServerItems(email, items, text.headerOnly);
    finish(email, text.mailbox);
    return email;
}

QList<IMAPSession::FetchedEmails::Text> IMAPSession::FetchedEmails::readyTexts()
{
    QList<qsizetype> waiting(m_changed.cbegin(), m_changed.cend());
    std::sort(waiting.begin(), waiting.end());
    for (qsizetype i = m_handedOut; i < m_emails.size(); ++i)
        waiting.append(i);
    QList<Text> texts;
    texts.reserve(waiting.size());
    for (const qsizetype slot : std::as_const(waiting))
        texts.append(textOf(slot));
    m_changed.clear();
    m_handedOut = m_emails.size();
    return texts;
}

void IMAPSession::FetchedEmails::place(const QList<Text> &texts, QList<Email> emails)
{
    for (qsizetype i = 0; i < texts.size() && i < emails.size(); ++i) {
        const qsizetype slot = texts.at(i).slot;
        if (slot < 0 || slot >= m_emails.size())
            continue;
        // A response that came after the text was handed out changed it: take() reads it again.
        const Text now = textOf(slot);
        if (now.items.size() != texts.at(i).items.size() || now.bytes.constData() != texts.at(i).bytes.constData())
            continue;
        m_emails[slot] = std::move(emails[i]);
        m_read[slot] = true;
    }
}

QList<Email> IMAPSession::FetchedEmails::ready()
{
    const QList<Text> texts = readyTexts();
    QList<Email> emails;
    emails.reserve(texts.size());
    for (const Text &text : texts)
        emails.append(read(text));
    place(texts, emails);
    return emails;
}

QList<Email> IMAPSession::FetchedEmails::take()
{
    for (qsizetype slot = 0; slot < m_emails.size(); ++slot) {
        if (!m_read[slot]) {
            m_emails[slot] = read(textOf(slot));
            m_read[slot] = true;
        }
    }
    // Answers without a text are news about a message, not the message asked for.
    QList<qint64> arrivals(m_emails.size());
    for (const Answer &answer : std::as_const(m_answers)) {
        if (answer.email >= 0)
            arrivals[answer.email] = answer.textArrival;
    }
    QList<Email> emails = std::move(m_emails);
    // A UID whose text came a second time goes where that later text arrived; an Email is large, so
    // only then are they reordered, by their places.
    if (!std::is_sorted(arrivals.cbegin(), arrivals.cend())) {
        QList<qsizetype> order(emails.size());
        std::iota(order.begin(), order.end(), qsizetype(0));
        std::stable_sort(
            order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return arrivals[a] < arrivals[b]; });
        QList<Email> sorted;
        sorted.reserve(emails.size());
        for (const qsizetype i : std::as_const(order))
            sorted.append(std::move(emails[i]));
        emails = std::move(sorted);
    }
    m_answers.clear();
    m_byUid.clear();
    m_emails.clear();
    m_read.clear();
    m_answerOf.clear();
    m_handedOut = 0;
    m_changed.clear();
    m_arrived = 0;
    return emails;
}

namespace {

// Body structures nest no deeper than the MIME reader walks a message; deeper parts count as leaves.
constexpr int structureDepth = 32;

std::optional<bool> attachmentIn(const QList<IMAPValue> &fields, int depth)
{
    if (fields.isEmpty())
        return std::nullopt;
    // A multipart: its parts come first, each a list, then the subtype (RFC 3501, section 7.4.2).
    if (fields.first().kind() == IMAPValue::Kind::list) {
        bool any = false;
        for (const IMAPValue &field : fields) {
            const auto part = field.items();
            if (!part)
                break;
            if (depth >= structureDepth)
                return true;
            const std::optional<bool> inner = attachmentIn(*part, depth + 1);
            if (!inner)
                return std::nullopt;
            any = any || *inner;
        }
        return any;
    }
    if (fields.size() < 7)
        return std::nullopt;
    const std::optional<QString> type = fields.at(0).text();
    const std::optional<QString> subtype = fields.at(1).text();
    if (!type || !subtype)
        return std::nullopt;
    const QString lowered = type->toLower();
    if (lowered != QLatin1String("text"))
        return true;
    // A text part: type, subtype, parameters, id, description, encoding, size, lines, then the
    // extension data: MD5 and the disposition.
    if (fields.size() > 9)
        if (const auto disposition = fields.at(9).items(); disposition && !disposition->isEmpty())
            return disposition->first().text().value_or(QString()).compare(
                       QLatin1String("attachment"), Qt::CaseInsensitive)
                == 0;
    return false;
}

} // namespace

std::optional<bool> IMAPSession::hasAttachment(const IMAPValue &structure)
{
    // A structure nested too deep to be read says nothing: the message is listed without a mark.
    const auto fields = structure.items();
    if (!fields || structure.holdsCutList())
        return std::nullopt;
    return attachmentIn(*fields, 0);
}

std::optional<QDateTime> IMAPSession::internalDate(QStringView text)
{
    // date-day-fixed "-" date-month "-" date-year SP time SP zone: the hyphens become the spaces of
    // the RFC 5322 form, which the message date reader knows.
    QString written = text.trimmed().toString();
    const qsizetype space = written.indexOf(QLatin1Char(' '));
    if (space > 0 && written.left(space).count(QLatin1Char('-')) == 2)
        for (qsizetype i = 0; i < space; ++i)
            if (written[i] == QLatin1Char('-'))
                written[i] = QLatin1Char(' ');
    return MIMEMessage::date(written);
}

bool IMAPSession::isUsableName(const QString &name)
{
    for (const QChar c : name)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0x0001) || c == QChar(0x0002))
            return false;
    return true;
}

} // namespace ostrel
