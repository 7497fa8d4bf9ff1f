// The header half of the message reader: address lists, message identifiers and dates.

#include "MIMEMessage.h"

#include <QtCore/QDate>
#include <QtCore/QTime>

namespace ostrel::MIMEMessage {

namespace {

// A stray quote is stored with an empty `shown` and a `raw` of one quote mark, so it vanishes from
// a display name but stays in a bare address.
struct Word {
    QString shown; // quoted strings unquoted and unescaped
    QString raw; // as written, for an address rebuilt from its words
    bool spaceBefore = false;
};

// What has been gathered for one address so far. An absent `angle` means no angle bracket was met,
// so the words themselves are the address; an empty one means brackets with nothing in them, and
// `finish` drops the piece.
struct Mailbox {
    QList<Word> words;
    std::optional<QString> angle;
    QString comment;
};

// The characters that end a plain word in `parseAddressList`. "[" is not among them, because the
// word loop there steps over a bracketed domain literal as a whole.
bool isSpecial(QChar c)
{
    return c == u'"' || c == u'(' || c == u'<' || c == u',' || c == u':' || c == u';' || c.isSpace();
}

// The end of an encoded word starting at `from` ("=?" charset "?" encoding "?" text "?=", no white
// space inside, at most a few hundred characters), or `from` when none starts there.
qsizetype encodedWordEnd(QStringView s, qsizetype from)
{
    // The bound keeps a value full of "=?" linear.
    const QStringView word = s.sliced(from, std::min<qsizetype>(s.size() - from, 512));
    if (!word.startsWith(u"=?"))
        return from;
    const qsizetype charsetEnd = word.indexOf(u'?', 2);
    const qsizetype encodingEnd = charsetEnd < 0 ? -1 : word.indexOf(u'?', charsetEnd + 1);
    // The search starts after the second separator, so encoded text that itself begins with "=" is
    // not mistaken for the terminator. For "=?utf-8?q?a?=" the separators sit at 7 and 9 and the
    // terminator at 11, which gives an end 13 characters past `from`.
    const qsizetype end = encodingEnd < 0 ? -1 : word.indexOf(u"?=", encodingEnd + 1);
    if (end < 0)
        return from;
    for (qsizetype k = 0; k < end; ++k) {
        if (word[k].isSpace())
            return from;
    }
    return from + end + 2;
}

// What stands between angle brackets, without an obsolete source route ("@relay,@relay:").
QString angleAddress(QStringView content)
{
    QStringView address = content.trimmed();
    if (address.startsWith(u'@')) {
        const qsizetype colon = address.indexOf(u':');
        if (colon >= 0)
            address = address.sliced(colon + 1).trimmed();
    }
    return address.toString();
}

// Turns the gathered pieces into at most one address and leaves `mailbox` blank for the next one.
// With an angle address the words form the display name; without one they form the address and
// only a comment can supply a name.
void finish(Mailbox &mailbox, QList<EmailAddress> &out)
{
    // Emptied before any of the early returns below, so a skipped piece cannot leak its words or
    // comment into the address that follows.
    Mailbox current = std::move(mailbox);
    mailbox = Mailbox();
    const QString comment = MIMEHeaders::decodeWords(current.comment).trimmed();
    if (current.angle) {
        if (current.angle->isEmpty())
            return;
        QString phrase;
        for (const Word &word : std::as_const(current.words)) {
            // Words are joined with a space only where the value had white space or a comment
            // between them, so pieces that touched, such as a quoted string followed by more text,
            // stay together.
            if (word.spaceBefore && !phrase.isEmpty())
                phrase += u' ';
            phrase += word.shown;
        }
        // Decoding waits until the words are joined, so `decodeWords` sees neighbouring encoded
        // words together with the space between them.
        phrase = MIMEHeaders::decodeWords(phrase).trimmed();
        if (phrase.isEmpty() && !comment.isEmpty())
            phrase = comment;
        out.append(EmailAddress { phrase.isEmpty() ? std::nullopt : std::optional<QString>(phrase), *current.angle });
        return;
    }
    if (current.words.isEmpty())
        return;
    QString address;
    for (const Word &word : std::as_const(current.words)) {
        if (word.spaceBefore && !address.isEmpty())
            address += u' ';
        // The raw form keeps quotes and backslashes, which belong to the address: `"a
        // b"@example.org` arrives as two touching words and is rebuilt unchanged.
        address += word.raw;
    }
    if (!address.contains(u'@'))
        return;
    // RFC 8621 4.1.2.3: a comment after a bare address serves as its display name.
    out.append(EmailAddress { comment.isEmpty() ? std::nullopt : std::optional<QString>(comment), address });
}

// Both month tables must keep the same calendar order, since `date` turns the index into a month
// number. Entries are lower case because `DateScanner::letters` lowers what it reads; the same
// goes for the day and zone names.
const char *const monthNames[] = { "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec" };
const char *const monthLongNames[] = { "january", "february", "march", "april", "may", "june", "july", "august",
    "september", "october", "november", "december" };
const char *const dayNames[] = { "mon", "tue", "wed", "thu", "fri", "sat", "sun" };
const char *const dayLongNames[] = { "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday" };

// `minutes` counts east of UTC, so "est" at -300 is five hours behind.
struct NamedZone {
    const char *name;
    int minutes;
};
// RFC 5322 4.3 names, and the abbreviations senders commonly write in their place.
constexpr NamedZone namedZones[] = {
    { "ut", 0 },
    { "utc", 0 },
    { "gmt", 0 },
    { "z", 0 },
    { "est", -300 },
    { "edt", -240 },
    { "cst", -360 },
    { "cdt", -300 },
    { "mst", -420 },
    { "mdt", -360 },
    { "pst", -480 },
    { "pdt", -420 },
    { "akst", -540 },
    { "akdt", -480 },
    { "hst", -600 },
    { "wet", 0 },
    { "west", 60 },
    { "bst", 60 },
    { "cet", 60 },
    { "cest", 120 },
    { "met", 60 },
    { "mest", 120 },
    { "eet", 120 },
    { "eest", 180 },
    { "msk", 180 },
    { "jst", 540 },
    { "kst", 540 },
    { "aest", 600 },
    { "aedt", 660 },
    { "nzst", 720 },
    { "nzdt", 780 },
};

// A forward-only cursor over the date text. It holds a view, so the string behind it must outlive
// the scanner. A failed `digits` call may already have moved the position, so callers give up on
// failure instead of trying another reading.
class DateScanner {
public:
    explicit DateScanner(QStringView text)
        : m_text(text)
    {
    }

    bool atEnd() const { return m_pos >= m_text.size(); }
    bool skipSpace()
    {
        const qsizetype start = m_pos;
        while (!atEnd() && m_text[m_pos].isSpace())
            ++m_pos;
        return m_pos > start;
    }
    bool take(QChar c)
    {
        if (!atEnd() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool peekLetter() const { return !atEnd() && m_text[m_pos].isLetter(); }
    // Takes ASCII letters only, while `peekLetter` accepts letters of any script. A weekday in
    // another script therefore comes back as an empty string, matches no name and makes the date
    // unreadable.
    QString letters()
    {
        const qsizetype start = m_pos;
        while (!atEnd() && m_text[m_pos].unicode() < 128 && m_text[m_pos].isLetter())
            ++m_pos;
        return m_text.sliced(start, m_pos - start).toString().toLower();
    }
    // A run of at most `most` digits; -1 when there is none or it is longer.
    int digits(int least, int most, int *count = nullptr)
    {
        int value = 0;
        int n = 0;
        while (!atEnd() && m_text[m_pos] >= u'0' && m_text[m_pos] <= u'9') {
            // Callers ask for at most four digits, so stopping here also keeps `value` far from
            // overflow. `count` is left untouched on this path.
            if (++n > most)
                return -1;
            value = value * 10 + (m_text[m_pos].unicode() - '0');
            ++m_pos;
        }
        if (count)
            *count = n;
        return n >= least ? value : -1;
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

int indexIn(const QString &word, const char *const *shortNames, const char *const *longNames, int count)
{
    for (int i = 0; i < count; ++i) {
        if (word == QLatin1String(shortNames[i]) || word == QLatin1String(longNames[i]))
            return i;
    }
    return -1;
}

// "+hhmm", "+hh:mm" or "+hh" after the sign; absent when out of range.
std::optional<int> numericOffset(DateScanner &scan, bool negative)
{
    int count = 0;
    const int value = scan.digits(1, 4, &count);
    if (value < 0)
        return std::nullopt;
    int hours = value;
    int minutes = 0;
    // The number of digits decides the form, since the value alone loses leading zeros: "+0005" is
    // five minutes, "+05" five hours. "+0530" gives 5 and 30, so 330 minutes, as does "+5:30".
    if (count == 4 || count == 3) {
        hours = value / 100;
        minutes = value % 100;
    } else if (scan.take(u':')) {
        minutes = scan.digits(2, 2);
        if (minutes < 0)
            return std::nullopt;
    }
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    const int total = hours * 60 + minutes;
    return negative ? -total : total;
}

std::optional<int> zoneMinutes(DateScanner &scan)
{
    if (scan.take(u'+'))
        return numericOffset(scan, false);
    if (scan.take(u'-'))
        return numericOffset(scan, true);
    const QString name = scan.letters();
    // Once a sign follows the name, a malformed offset makes the zone unreadable; it does not fall
    // back to zero. Without a sign the name goes on to the table.
    if (name == u"gmt" || name == u"utc" || name == u"ut") {
        // "GMT+0200": some senders spell the offset after the name.
        if (scan.take(u'+'))
            return numericOffset(scan, false);
        if (scan.take(u'-'))
            return numericOffset(scan, true);
    }
    for (const NamedZone &zone : namedZones) {
        if (name == QLatin1String(zone.name))
            return zone.minutes;
    }
    // RFC 5322 4.3: single-letter military zones were defined with the wrong sign; they mean
    // nothing better than an unknown offset, read as +0000.
    if (name.size() == 1 && name != u"j")
        return 0;
    return std::nullopt;
}

} // namespace

QList<EmailAddress> parseAddressList(const QString &value)
{
    QList<EmailAddress> out;
    Mailbox current;
    bool spacePending = false;
    bool inGroup = false;
    const QStringView s(value);
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            spacePending = true;
            ++i;
        } else if (c == u'"') {
            QString shown;
            qsizetype j = i + 1;
            while (j < n && s[j] != u'"') {
                // An escaped quote does not close the string. The backslash is left out of `shown`
                // but survives in the raw slice taken below.
                if (s[j] == u'\\' && j + 1 < n)
                    ++j;
                shown += s[j];
                ++j;
            }
            if (j >= n) {
                // An unclosed quote is a stray character: what follows is read as usual.
                current.words.append(Word { QString(), QStringLiteral("\""), spacePending });
                spacePending = false;
                ++i;
                continue;
            }
            const qsizetype end = j + 1;
            current.words.append(Word { shown, s.sliced(i, end - i).toString(), spacePending });
            spacePending = false;
            i = end;
        } else if (c == u'(') {
            QString comment;
            // Nested parentheses are counted and inner ones kept, so "(a (b) c)" yields "a (b) c".
            // An unclosed comment runs to the end of the value.
            int depth = 1;
            qsizetype j = i + 1;
            for (; j < n; ++j) {
                if (s[j] == u'\\' && j + 1 < n) {
                    comment += s[++j];
                    continue;
                }
                if (s[j] == u'(')
                    ++depth;
                else if (s[j] == u')' && --depth == 0)
                    break;
                comment += s[j];
            }
            // With several comments in one piece, the last one wins.
            current.comment = comment;
            spacePending = true;
            i = std::min(j + 1, n);
        } else if (c == u'<') {
            // A missing ">" lets the address run to the end of the value.
            qsizetype close = s.indexOf(u'>', i + 1);
            if (close < 0)
                close = n;
            current.angle = angleAddress(s.sliced(i + 1, close - i - 1));
            spacePending = true;
            i = std::min(close + 1, n);
        } else if (c == u',') {
            finish(current, out);
            spacePending = false;
            ++i;
        } else if (c == u':' && !inGroup && !current.angle) {
            // A group: its name is no address; its members follow up to the ";".
            current = Mailbox();
            // While this is set, a further ":" is read as word text and does not discard the
            // members gathered so far.
            inGroup = true;
            spacePending = false;
            ++i;
        } else if (c == u';') {
            // The last member of a group has no comma after it, so it is completed here. An empty
            // group adds nothing, as `finish` ignores a piece without words.
            finish(current, out);
            inGroup = false;
            spacePending = false;
            ++i;
        } else {
            qsizetype j = i;
            while (j < n && !isSpecial(s[j])) {
                // Tested at every position, so an encoded word glued to preceding text is also
                // stepped over whole, commas included.
                if (const qsizetype word = encodedWordEnd(s, j); word > j) {
                    // Some senders leave specials unescaped inside an encoded word.
                    j = word;
                } else if (s[j] == u'[') {
                    // A domain literal may hold colons (IPv6).
                    const qsizetype close = s.indexOf(u']', j + 1);
                    j = close < 0 ? n : close + 1;
                } else {
                    ++j;
                }
            }
            if (j == i)
                j = i + 1; // a lone ':' inside a group or after an angle address
            const QString word = s.sliced(i, j - i).toString();
            current.words.append(Word { word, word, spacePending });
            spacePending = false;
            i = j;
        }
    }
    finish(current, out);
    return out;
}

std::optional<QStringList> identifiers(QStringView name, const QList<MIMEHeaders::Field> &fields)
{
    const std::optional<QString> value = MIMEHeaders::value(name, fields);
    if (!value)
        return std::nullopt;
    QStringList ids;
    qsizetype pos = 0;
    // "<a@x> <b@x>" gives "a@x" and "b@x"; text between the brackets' pairs is ignored, and an
    // unclosed "<" ends the search.
    while (true) {
        const qsizetype open = value->indexOf(u'<', pos);
        if (open < 0)
            break;
        const qsizetype close = value->indexOf(u'>', open + 1);
        if (close < 0)
            break;
        if (close > open + 1)
            ids.append(value->sliced(open + 1, close - open - 1));
        pos = close + 1;
    }
    if (ids.isEmpty()) {
        const QString whole = value->trimmed();
        if (!whole.isEmpty())
            ids.append(whole);
    }
    if (ids.isEmpty())
        return std::nullopt;
    return ids;
}

std::optional<QDateTime> date(QStringView text)
{
    // Comments, with the white space before them, are no part of the date.
    QString cleaned;
    cleaned.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(u'(', pos);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u')', open + 1);
        // With no complete comment left, the rest is copied as is. An unclosed "(" thus stays in
        // the text and makes the scan below fail, as no step accepts it.
        if (close < 0) {
            cleaned += text.sliced(pos);
            break;
        }
        QStringView before = text.sliced(pos, open - pos);
        while (!before.isEmpty() && before.back().isSpace())
            before.chop(1);
        cleaned += before;
        pos = close + 1;
    }
    cleaned = cleaned.trimmed();

    DateScanner scan(cleaned);
    if (scan.peekLetter()) {
        // The weekday must be a known name but is not compared with the calendar date.
        if (indexIn(scan.letters(), dayNames, dayLongNames, 7) < 0)
            return std::nullopt;
        scan.skipSpace();
        // The result is ignored on purpose: the comma after the weekday is optional.
        scan.take(u',');
        scan.skipSpace();
    }
    const int day = scan.digits(1, 2);
    if (day < 0 || !scan.skipSpace())
        return std::nullopt;
    // An unknown name gives -1, hence 0 here, which the check below rejects.
    const int month = indexIn(scan.letters(), monthNames, monthLongNames, 12) + 1;
    if (month <= 0 || !scan.skipSpace())
        return std::nullopt;
    int yearDigits = 0;
    int year = scan.digits(2, 4, &yearDigits);
    if (year < 0 || !scan.skipSpace())
        return std::nullopt;
    // RFC 5322 4.3: two-digit years before 50 are in this century, the rest and three-digit ones
    // count from 1900.
    if (yearDigits == 2)
        year += year < 50 ? 2000 : 1900;
    else if (yearDigits == 3)
        year += 1900;
    const int hour = scan.digits(1, 2);
    if (hour < 0 || !scan.take(u':'))
        return std::nullopt;
    const int minute = scan.digits(2, 2);
    if (minute < 0)
        return std::nullopt;
    int second = 0;
    if (scan.take(u':')) {
        second = scan.digits(2, 2);
        if (second < 0)
            return std::nullopt;
    }
    // The zone must be set apart by white space, so "10:00+0200" is not read.
    if (!scan.skipSpace())
        return std::nullopt;
    const std::optional<int> offsetMinutes = zoneMinutes(scan);
    if (!offsetMinutes)
        return std::nullopt;
    if (!scan.atEnd())
        return std::nullopt;
    // `digits` never yields a negative number past the checks above, so only upper bounds remain.
    // 60 is let through for the leap second handled below.
    if (hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    // Catches days the month does not have, such as 30 February.
    const QDate calendarDate(year, month, day);
    if (!calendarDate.isValid())
        return std::nullopt;
    // A leap second reads as the last second of its minute.
    const QDateTime utc(calendarDate, QTime(hour, minute, std::min(second, 59)), Qt::UTC);
    // Local time is UTC plus the offset, so the offset is subtracted: 10:00 +0200 becomes 08:00
    // UTC, and the date shifts along when midnight is crossed.
    return utc.addSecs(-qint64(*offsetMinutes) * 60);
}

} // namespace ostrel::MIMEMessage
