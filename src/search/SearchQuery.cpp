/*
 * Turns what the user types in the search field into a structured query and applies it in three
 * ways: as a server filter, as a test on a cached message, and as a quick test on a message's
 * stored JSON. Parsing splits the input into tokens, sends recognised operators to their own
 * fields and leaves the rest as free words. The cached test lowers the query's values once in a
 * Matcher, then requires that every condition holds. The same values supply the terms to
 * highlight, while suggestions work on the raw text and a shared operator table.
 */
#include "search/SearchQuery.h"
#include "core/Email.h"
#include "core/Graphemes.h"
#include "core/MailFilter.h"

#include <QtCore/QVarLengthArray>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace ostrel {

namespace {

// The texts are Latin-1 literals that live as long as the program, so the views made from them
// elsewhere never dangle.
struct OperatorInfo {
    const char *text;
    const char *detail;
    const char *symbol;
};

// The order matters: suggestions() reaches has:attachment as index 5 and the three "is:" entries
// from firstIsOperator on. An entry inserted before them shifts both. An entry ending in a colon
// still expects a value, which decides how suggestionFor() completes it.
const OperatorInfo operatorTable[] = {
    { "from:", "Sender name or address", "person.crop.circle" },
    { "to:", "Recipient name or address", "person.crop.circle" },
    { "cc:", "Copied recipient", "person.crop.circle" },
    { "subject:", "Words in the subject", "textformat" },
    { "body:", "Words in the message body", "doc.text" },
    { "has:attachment", "Messages with a file attached", "paperclip" },
    { "is:unread", "Unread messages", "envelope.badge" },
    { "is:read", "Messages you have read", "envelope.open" },
    { "is:flagged", "Flagged messages", "flag" },
    { "before:", "Older than a date, e.g. before:2026-01-31", "calendar" },
    { "after:", "Newer than a date, e.g. after:2026-01-01", "calendar" },
};
constexpr int firstIsOperator = 6; // is:unread, is:read, is:flagged follow in this order

constexpr int maxSenderSuggestions = 8;

// The completed text replaces the whole search field, so it starts with what stood before the
// token being typed. With the prefix "invoice ", "from:" gives "invoice from:" with the cursor
// ready for a value, while "is:unread" is finished and gets a trailing space so that the next word
// starts a new token.
SearchSuggestion suggestionFor(const OperatorInfo &op, const QString &prefix)
{
    const QString text = QLatin1StringView(op.text);
    return { prefix + text + (text.endsWith(u':') ? QString() : QStringLiteral(" ")), text,
        QLatin1StringView(op.detail), QLatin1StringView(op.symbol) };
}

// Split at spaces outside double quotes; quotes stay in the token, an unclosed one runs to the end.
QStringList tokens(const QString &text)
{
    // For example, from:"Jane Doe" report gives two tokens, from:"Jane Doe" and report. Only the
    // space character separates; a tab or line break stays in its token.
    QStringList list;
    QString current;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"') {
            quoted = !quoted;
            current += c;
        } else if (c == u' ' && !quoted) {
            // Runs of spaces, and spaces at either end, produce no empty tokens.
            if (!current.isEmpty())
                list.append(std::exchange(current, QString()));
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        list.append(current);
    return list;
}

// A strict date formatter for one pattern in the fixed POSIX locale, reading in UTC; one per thread,
// since a formatter is not safe to share and costly to make.
icu::SimpleDateFormat *formatter(int index)
{
    static const char16_t *const patterns[] = { u"yyyy-MM-dd", u"MM/dd/yyyy", u"dd/MM/yyyy", u"yyyy/MM/dd" };
    thread_local std::array<std::unique_ptr<icu::SimpleDateFormat>, 4> formatters;
    // The calling thread's array owns the formatter, so the returned pointer must not be handed to
    // another thread or kept past this one's end.
    std::unique_ptr<icu::SimpleDateFormat> &slot = formatters[size_t(index)];
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(
            icu::UnicodeString(patterns[index]), icu::Locale("en_US_POSIX"), status);
        // The slot stays empty after a failure, so the next call tries again; parseDate() skips
        // the pattern meanwhile.
        if (U_FAILURE(status))
            return nullptr;
        // Strict reading is what lets the patterns be told apart: a lenient formatter would roll
        // month 31 over into a later year instead of refusing it.
        format->setLenient(false);
        format->setTimeZone(*icu::TimeZone::getGMT());
        slot = std::move(format);
    }
    return slot.get();
}

// The first pattern that reads the whole value gives the day; midnight of it in `zone`.
std::optional<QDateTime> parseDate(const QString &value, const QTimeZone &zone)
{
    // This constructor aliases the characters of `value` without copying them, so `value` must
    // outlive `text`.
    const icu::UnicodeString text(false, reinterpret_cast<const UChar *>(value.utf16()), int32_t(value.size()));
    // The order settles ambiguous dates: 01/02/2026 is read as January 2, since month first is
    // tried before day first. 31/01/2026 fails as month first and is then read as January 31.
    for (int i = 0; i < 4; ++i) {
        icu::SimpleDateFormat *format = formatter(i);
        if (!format)
            continue;
        icu::ParsePosition position(0);
        const UDate date = format->parse(text, position);
        // Parsing may stop early and still succeed, so the end position is checked too; otherwise
        // 2026-01-31x would pass as a date.
        if (position.getErrorIndex() >= 0 || position.getIndex() != text.length())
            continue;
        // ICU gives milliseconds since 1970-01-01 UTC, and 2440588 is the Julian day of that date.
        // For 2026-01-31 the count is 20484 days, giving Julian day 2461072. Going through the
        // bare day keeps the calendar date as typed, whatever `zone` is. Rounding down, not toward
        // zero, suits the negative values before 1970.
        const qint64 days = qint64(std::floor(date / 86400000.0));
        const QDate day = QDate::fromJulianDay(2440588 + days);
        if (!day.isValid())
            continue;
        return QDateTime(day, QTime(0, 0), zone);
    }
    return std::nullopt;
}

// Joins names and addresses in the order FieldTexts::addAddresses() adds them, and the two must
// stay in step. An entry without a name still contributes the space before its address.
QString addressText(const std::optional<QList<EmailAddress>> &list)
{
    QString text;
    if (!list)
        return text;
    for (const EmailAddress &address : *list) {
        if (!text.isEmpty())
            text += u' ';
        text += address.name.value_or(QString()) + u' ' + address.email;
    }
    return text;
}

// A value the query looks for, lower-cased once.
struct LoweredValue {
    QString text;
    bool ascii = true;
    bool hasSpace = false;

    explicit LoweredValue(const QString &value)
        : text(value.toLower())
    {
        // Both flags are judged on the lowered text, as that is what gets compared: a Kelvin sign,
        // for instance, lowers to a plain k and counts as ASCII.
        for (const QChar c : std::as_const(text)) {
            ascii &= c.unicode() < 0x80;
            hasSpace |= c == u' ';
        }
    }
};

QList<LoweredValue> lowered(const QStringList &values)
{
    QList<LoweredValue> list;
    list.reserve(values.size());
    for (const QString &value : values)
        list.append(LoweredValue(value));
    return list;
}

constexpr char16_t lowerAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// Whether the value occurs in the field lower-cased, as field.toLower().contains(value) answers. The
// field is lowered as it is compared, ASCII letter by letter: a match found so is one in the lowered
// field too. Only a field with letters outside ASCII, whose lower case may hold more (or other)
// characters, is lowered whole when nothing was found so.
bool occursIn(QStringView field, const LoweredValue &value)
{
    const qsizetype length = value.text.size();
    // An empty value occurs in every field; returning here also keeps wanted[0] below from being
    // read when there is no first character.
    if (length == 0)
        return true;
    const char16_t *wanted = QStringView(value.text).utf16();
    const char16_t *text = field.utf16();
    // Negative when the field is shorter than the value; the loop then compares nothing and only
    // looks for characters beyond ASCII.
    const qsizetype last = field.size() - length;
    bool beyondAscii = false;
    // Runs to the end of the field and not just to `last`, because a character beyond ASCII in the
    // tail also calls for the slower check.
    for (qsizetype i = 0; i < field.size(); ++i) {
        beyondAscii |= text[i] >= 0x80;
        if (i > last || !value.ascii || lowerAscii(text[i]) != wanted[0])
            continue;
        qsizetype j = 1;
        while (j < length && lowerAscii(text[i + j]) == wanted[j])
            ++j;
        if (j == length)
            return true;
    }
    // An ASCII field is settled by now, without any allocation: it cannot hold a value with other
    // letters, and an ASCII value would have been found above. The slower path finds, for example,
    // "kelvin" in a field that spells it with the Kelvin sign.
    return beyondAscii && field.toString().toLower().contains(value.text);
}

// The texts a value is looked for in, in order, as they read joined with single spaces. A value
// without a space occurs in the joined text only inside one of them (lowering makes no space), so
// they are searched one by one and the joined text is made only for a value with a space.
class FieldTexts {
public:
    // Only a view is kept, so the string behind it must outlive this object.
    void add(QStringView text) { m_texts.append(text); }
    void addAddresses(const std::optional<QList<EmailAddress>> &list)
    {
        if (!list)
            return;
        for (const EmailAddress &address : *list) {
            m_texts.append(address.name ? QStringView(*address.name) : QStringView());
            m_texts.append(address.email);
        }
    }
    template <typename Joined> bool hold(const LoweredValue &value, Joined &&joined) const
    {
        // A value with a space may span two texts. With the preview "Hi all" and the body "Hi all
        // team", the joined text contains "all hi", though neither text does alone.
        if (value.hasSpace)
            return occursIn(joined(), value);
        return std::any_of(m_texts.cbegin(), m_texts.cend(), [&](QStringView text) { return occursIn(text, value); });
    }

private:
    QVarLengthArray<QStringView, 16> m_texts;
};

// Every value occurs in the fields (made only when there is a value).
template <typename Fields, typename Joined>
bool allOccur(const QList<LoweredValue> &values, Fields &&fields, Joined &&joined)
{
    // Without values the condition does not restrict anything, and neither callback runs.
    if (values.isEmpty())
        return true;
    FieldTexts texts;
    fields(texts);
    // Each value may be found in a different text: two from: values can be met by two different
    // addresses, but both must be met.
    return std::all_of(
        values.cbegin(), values.cend(), [&](const LoweredValue &value) { return texts.hold(value, joined); });
}

// The test of a cached message with the query's values lowered once, for any number of messages.
class Matcher {
public:
    // The query is copied, so the matcher stays valid after the original changes or goes away.
    explicit Matcher(const SearchQuery &query)
        : m_query(query)
        , m_from(lowered(query.from))
        , m_to(lowered(query.to))
        , m_cc(lowered(query.cc))
        , m_subject(lowered(query.subject))
        , m_body(lowered(query.body))
        , m_words(lowered(query.text.split(u' ', Qt::SkipEmptyParts)))
    {
    }

    bool operator()(const Email &email) const
    {
        // Builds a callback that adds several address lists in turn. It captures the pointers, not
        // the lists, so it must be used while the email is alive.
        const auto addresses
            = [](const auto *...lists) { return [=](FieldTexts &texts) { (texts.addAddresses(*lists), ...); }; };
        // Stands in for an absent subject or preview. It is a named local because the references
        // and the views made from them must stay valid until the last test below.
        const QString noText;
        const QString &subject = email.subject ? *email.subject : noText;
        const QString &preview = email.preview ? *email.preview : noText;
        // A from: value may be met by either the From or the Sender list, or across their joined
        // text.
        if (!allOccur(m_from, addresses(&email.from, &email.sender),
                [&] { return addressText(email.from) + u' ' + addressText(email.sender); }))
            return false;
        if (!allOccur(m_to, addresses(&email.to), [&] { return addressText(email.to); }))
            return false;
        if (!allOccur(m_cc, addresses(&email.cc), [&] { return addressText(email.cc); }))
            return false;
        if (!allOccur(
                m_subject, [&](FieldTexts &texts) { texts.add(subject); }, [&] { return subject; }))
            return false;
        // Checked ahead of allOccur() so that the plain text body is fetched only when a body:
        // value needs it.
        if (!m_body.isEmpty()) {
            const QString body = email.plainTextBody().value_or(QString());
            if (!allOccur(
                    m_body,
                    [&](FieldTexts &texts) {
                        texts.add(preview);
                        texts.add(body);
                    },
                    [&] { return preview + u' ' + body; }))
                return false;
        }
        // An unset condition accepts both states, and a message that does not say whether it has
        // attachments counts as having none.
        if (m_query.hasAttachment && *m_query.hasAttachment != email.hasAttachment.value_or(false))
            return false;
        if (m_query.isUnread && *m_query.isUnread != email.isUnread())
            return false;
        if (m_query.isFlagged && *m_query.isFlagged != email.isFlagged())
            return false;
        // Both limits are strict and parse() sets them to midnight. before:2026-01-31 leaves out
        // all of that day, while after:2026-01-01 still takes in a message from later on January
        // 1.
        if (m_query.before && !(email.date() < *m_query.before))
            return false;
        if (m_query.after && !(email.date() > *m_query.after))
            return false;
        // The free words hold no space: each is looked for in the fields one by one.
        return allOccur(
            m_words,
            [&](FieldTexts &texts) {
                texts.add(subject);
                texts.add(preview);
                addresses(&email.from, &email.sender, &email.to, &email.cc)(texts);
            },
            [] { return QString(); });
    }

private:
    SearchQuery m_query;
    QList<LoweredValue> m_from, m_to, m_cc, m_subject, m_body, m_words;
};

} // namespace

const QStringList &SearchQuery::operators()
{
    // Built on the first call, in the order of the table, and then shared by all callers.
    static const QStringList list = [] {
        QStringList texts;
        for (const OperatorInfo &op : operatorTable)
            texts.append(QLatin1StringView(op.text));
        return texts;
    }();
    return list;
}

SearchQuery SearchQuery::parse(const QString &input, const QTimeZone &zone)
{
    SearchQuery query;
    QStringList words;
    for (const QString &token : tokens(input)) {
        const qsizetype colon = token.indexOf(u':');
        // Covers a token without a colon and one that starts with it, such as ":x", which has no
        // operator name.
        if (colon <= 0) {
            words.append(token);
            continue;
        }
        const QString key = token.first(colon).toLower();
        QString value = token.sliced(colon + 1);
        // The size check matters for a value that is one lone quote: it both starts and ends with
        // a quote, and slicing it would ask for a negative length.
        if (value.size() > 1 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.sliced(1, value.size() - 2);
        // An operator still waiting for its value, such as "from:", adds no condition and does not
        // become a free word either.
        if (value.isEmpty())
            continue;
        if (key == u"from") {
            query.from.append(value);
        } else if (key == u"to") {
            query.to.append(value);
        } else if (key == u"cc") {
            query.cc.append(value);
        } else if (key == u"subject") {
            query.subject.append(value);
        } else if (key == u"body") {
            query.body.append(value);
        } else if (key == u"has") {
            // Any value beginning with "attach" is accepted, so has:attachments works as well;
            // other values are ignored.
            if (value.toLower().startsWith(u"attach"))
                query.hasAttachment = true;
        } else if (key == u"is") {
            // is:unread and is:read set the same field to opposite values, so the later one in the
            // input wins.
            const QString lower = value.toLower();
            if (lower == u"unread")
                query.isUnread = true;
            else if (lower == u"read")
                query.isUnread = false;
            else if (lower == u"flagged")
                query.isFlagged = true;
        } else if (key == u"before") {
            // The last before: counts. A value that parseDate() cannot read leaves the limit
            // unset, even if an earlier token had set it; after: behaves the same.
            query.before = parseDate(value, zone);
        } else if (key == u"after") {
            query.after = parseDate(value, zone);
        } else {
            // An unknown name means the colon was ordinary text, as in 12:30, so the whole token
            // is kept as a free word.
            words.append(token);
        }
    }
    query.text = words.join(u' ');
    return query;
}

bool SearchQuery::isEmpty() const
{
    // Also true for input that yielded no condition, such as "from:" or a before: with an
    // unreadable date.
    return *this == SearchQuery();
}

// Conditions are combined so that all must hold, the mailbox being one of them when given. Without
// any condition there is no filter, and a single one is returned bare instead of wrapped in an
// "and".
std::optional<MailFilter> SearchQuery::jmapFilter(const std::optional<QString> &inMailbox) const
{
    QList<MailFilter> conditions;
    if (inMailbox)
        conditions.append(MailFilter::inMailbox(*inMailbox));
    if (!text.isEmpty())
        conditions.append(MailFilter::text(text));
    for (const QString &value : from)
        conditions.append(MailFilter::from(value));
    for (const QString &value : to)
        conditions.append(MailFilter::to(value));
    for (const QString &value : cc)
        conditions.append(MailFilter::to(value));
    for (const QString &value : subject)
        conditions.append(MailFilter::subject(value));
    for (const QString &value : body)
        conditions.append(MailFilter::body(value));
    if (hasAttachment)
        conditions.append(MailFilter::hasAttachment(*hasAttachment));
    // JMAP has no unread keyword: a message is unread when it lacks $seen.
    if (isUnread)
        conditions.append(*isUnread ? MailFilter::notKeyword(QStringLiteral("$seen"))
                                    : MailFilter::hasKeyword(QStringLiteral("$seen")));
    if (isFlagged.value_or(false))
        conditions.append(MailFilter::hasKeyword(QStringLiteral("$flagged")));
    if (before)
        conditions.append(MailFilter::before(*before));
    if (after)
        conditions.append(MailFilter::after(*after));
    if (conditions.isEmpty())
        return std::nullopt;
    if (conditions.size() == 1)
        return conditions.first();
    return MailFilter::and_(conditions);
}

bool SearchQuery::matches(const Email &email) const
{
    // Lowers the query's values anew on each call; for a whole list of messages, matcher() does
    // that once.
    return Matcher(*this)(email);
}

std::function<bool(const Email &)> SearchQuery::matcher() const
{
    // Copies of the returned function share one Matcher, which holds its own copy of the query, so
    // the function may outlive this object.
    return [test = std::make_shared<const Matcher>(*this)](const Email &email) { return (*test)(email); };
}

namespace {

// The pieces of a value lowered as matches() lowers it that stay as they are in stored JSON text:
// runs of printable ASCII without the space (which joins the fields matches() reads together), the
// quote, the backslash and the slash (written escaped).
void addStoredPieces(const QString &value, QList<QByteArray> &pieces)
{
    // For example, "Müller/Ann" gives the pieces "m", "ller" and "ann". The ü breaks the run
    // because holdsPieces() lowers only ASCII, so a stored Ü would not compare equal to it.
    const QString lowered = value.toLower();
    QByteArray piece;
    const auto flush = [&] {
        // Skips the empty runs between neighbouring separators, and pieces already listed, which
        // would only be searched for twice.
        if (!piece.isEmpty() && !pieces.contains(piece))
            pieces.append(piece);
        piece.clear();
    };
    for (const QChar c : lowered) {
        const char16_t u = c.unicode();
        if (u > 0x20 && u < 0x7f && u != u'"' && u != u'\\' && u != u'/')
            piece.append(char(u));
        else
            flush();
    }
    flush();
}

// Whether `text` holds `first` followed by `rest`.
bool holdsSequence(QByteArrayView text, char first, QByteArrayView rest)
{
    const char *at = text.data();
    const char *const end = at + text.size();
    while (const void *found = std::memchr(at, first, size_t(end - at))) {
        // The search resumes right after the byte just found, whether or not `rest` followed it,
        // so a later occurrence is not missed.
        at = static_cast<const char *>(found) + 1;
        if (end - at >= rest.size() && std::memcmp(at, rest.data(), size_t(rest.size())) == 0)
            return true;
    }
    return false;
}

// Whether the text, its ASCII letters lowered into `lowered`, holds every piece.
bool holdsPieces(QByteArrayView text, const QList<QByteArray> &pieces, QByteArray &lowered)
{
    // Escaped characters, the capital I with a dot (U+0130) and the Kelvin sign (U+212A) read
    // otherwise once decoded and lowered: such text is not judged here.
    if (holdsSequence(text, '\\', "u") || holdsSequence(text, '\xC4', "\xB0")
        || holdsSequence(text, '\xE2', "\x84\xAA"))
        return true;
    // The caller's buffer is reused from message to message. Lowering works byte for byte and
    // leaves the bytes of multi-byte UTF-8 characters alone, so the length stays the same.
    lowered.resize(text.size());
    char *out = lowered.data();
    for (const char c : text)
        *out++ = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    for (const QByteArray &piece : pieces)
        if (!memmem(lowered.constData(), size_t(lowered.size()), piece.constData(), size_t(piece.size())))
            return false;
    return true;
}

} // namespace

// A cheap first test on a message's stored JSON. True does not settle a match: a piece may turn up
// anywhere in the text, key names included, and the date, flag and attachment conditions are not
// looked at. The pieces of all fields are pooled, and each must be present.
std::function<bool(QByteArrayView)> SearchQuery::storedTextTest() const
{
    QList<QByteArray> pieces;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts))
        addStoredPieces(word, pieces);
    for (const QStringList *values : { &from, &to, &cc, &subject, &body })
        for (const QString &value : *values)
            addStoredPieces(value, pieces);
    // A query with only flags or dates, or whose values leave no usable piece, lets every message
    // through.
    if (pieces.isEmpty())
        return [](QByteArrayView) { return true; };
    // The function owns its scratch buffer and writes to it on each call, so one function object
    // must not be called from two threads at once.
    return [pieces, lowered = QByteArray()](
               QByteArrayView stored) mutable { return holdsPieces(stored, pieces, lowered); };
}

QStringList SearchQuery::highlightTerms() const
{
    QStringList terms;
    auto add = [&](const QStringList &values) {
        for (const QString &value : values) {
            // A single character would be marked almost everywhere in a message. Counting
            // graphemes treats a letter with combining marks as one character.
            if (Graphemes::count(value) > 1)
                terms.append(value);
        }
    };
    // Free words are highlighted one by one, while an operator's value stays whole, spaces
    // included. Letter case is kept as typed, since MessageHTML::mark() ignores it.
    add(text.split(u' ', Qt::SkipEmptyParts));
    add(from);
    add(to);
    add(cc);
    add(subject);
    add(body);
    return terms;
}

QList<SearchSuggestion> SearchQuery::suggestions(const QString &text, const QList<EmailAddress> &senders)
{
    // Only the part after the last space is completed. Without a space the index is -1, so the
    // prefix is empty and the token is the whole text.
    const qsizetype space = text.lastIndexOf(u' ');
    const QString prefix = text.first(space + 1);
    const QString token = text.sliced(space + 1);
    QList<SearchSuggestion> list;

    const qsizetype colon = token.indexOf(u':');
    if (colon <= 0) {
        // An empty token is a prefix of everything, so an empty field, or one ending in a space,
        // offers the whole table.
        const QString typed = token.toLower();
        for (const OperatorInfo &op : operatorTable) {
            if (QLatin1StringView(op.text).startsWith(typed))
                list.append(suggestionFor(op, prefix));
        }
        return list;
    }

    const QString key = token.first(colon).toLower();
    const QString typed = token.sliced(colon + 1).toLower();
    if (key == u"from" || key == u"to" || key == u"cc") {
        for (const EmailAddress &sender : senders) {
            // Senders are taken in the order given, so the caller decides which ones make the cut.
            // With nothing typed after the colon each sender matches, and the first eight are
            // offered.
            if (list.size() == maxSenderSuggestions)
                break;
            if (!sender.email.toLower().contains(typed) && !sender.name.value_or(QString()).toLower().contains(typed))
                continue;
            list.append({ prefix + key + u':' + sender.email + u' ', sender.displayName(), sender.email,
                QStringLiteral("person.crop.circle") });
        }
    } else if (key == u"has") {
        list.append(suggestionFor(operatorTable[5], prefix));
    } else if (key == u"is") {
        for (int i = firstIsOperator; i < firstIsOperator + 3; ++i) {
            // Drops the leading "is:" so that only the value is compared: "is:r" offers is:read,
            // and "is:" alone offers all three.
            const QLatin1StringView value = QLatin1StringView(operatorTable[i].text).sliced(3);
            if (value.startsWith(typed))
                list.append(suggestionFor(operatorTable[i], prefix));
        }
    }
    return list;
}

} // namespace ostrel
