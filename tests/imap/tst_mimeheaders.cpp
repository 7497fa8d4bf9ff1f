// Header fields: unfolding, lookup, encoded words, RFC 2231 parameters, addresses, identifiers, dates.

#include "TestMain.h"
#include "imap/MIMEHeaders.h"
#include "imap/MIMEMessage.h"

#include <QtTest/QtTest>

using namespace ostrel;
using MIMEHeaders::Field;

using Addresses = QList<EmailAddress>;
using OptionalDate = std::optional<QDateTime>;
using Params = QMap<QString, QString>;
using OptionalIds = std::optional<QStringList>;
// addColumn and QFETCH pass values through Qt's metatype system, so these types have to be
// declared before the test class uses them.
Q_DECLARE_METATYPE(OptionalIds)
Q_DECLARE_METATYPE(Addresses)
Q_DECLARE_METATYPE(OptionalDate)

namespace {

EmailAddress named(const QString &name, const QString &email)
{
    return EmailAddress { name, email };
}
// The name is absent, not empty, and the comparison of addresses tells the two apart.
EmailAddress bare(const QString &email)
{
    return EmailAddress { std::nullopt, email };
}
QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

} // namespace

class MIMEHeadersTest : public QObject {
    Q_OBJECT
private slots:
    void unfolding()
    {
        // The first line continues nothing and is dropped, as is the line without a colon. Each
        // folded line joins with a single space whatever its indent and trailing blanks, giving
        // "one two three", and the space before the colon in "To :" is not part of the name.
        const QList<Field> fields = MIMEHeaders::parse(" orphan continuation\r\n"
                                                       "Subject: one\r\n"
                                                       "\t two  \r\n"
                                                       "   three\r\n"
                                                       "no colon here\r\n"
                                                       "X-Empty:\r\n"
                                                       "To :  a@b.c  \n");
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields[0], (Field { "Subject", "one two three" }));
        QCOMPARE(fields[1], (Field { "X-Empty", "" }));
        QCOMPARE(fields[2], (Field { "To", "a@b.c" }));
        // The stored name keeps its spelling, as the comparisons above show; only key() is
        // lower-cased.
        QCOMPARE(fields[0].key(), QStringLiteral("subject"));
    }

    void lookupIgnoresCaseAndKeepsOrder()
    {
        const QList<Field> fields = MIMEHeaders::parse("Subject: first\nsubject: =?utf-8?q?second?=\n");
        // With duplicates, value() gives the first and values() all of them in message order, with
        // encoded words already decoded. A missing field is nullopt from one and an empty list
        // from the other.
        QCOMPARE(MIMEHeaders::value(u"SUBJECT", fields), QStringLiteral("first"));
        QCOMPARE(MIMEHeaders::values(u"Subject", fields), (QStringList { "first", "second" }));
        QCOMPARE(MIMEHeaders::value(u"From", fields), std::nullopt);
        QVERIFY(MIMEHeaders::values(u"From", fields).isEmpty());
    }

    void headerBytes()
    {
        // RFC 6532 UTF-8 is read as such; stray legacy bytes are kept as their ISO 8859-1 characters.
        const QList<Field> fields = MIMEHeaders::parse("Subject: caf\xc3\xa9\nX-Legacy: caf\xe9\n");
        // Both fields must read the same although their bytes differ: C3 A9 is valid UTF-8 for one
        // character, while a lone E9 is not valid UTF-8 and is taken as Latin-1.
        QCOMPARE(fields[0].value, QStringLiteral("caf\u00e9"));
        QCOMPARE(fields[1].value, QStringLiteral("caf\u00e9"));
    }

    void split_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("fieldCount");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("CR LF") << QByteArray("A: 1\r\nB: 2\r\n\r\nbody\r\n") << 2 << QByteArray("body\r\n");
        QTest::newRow("LF") << QByteArray("A: 1\n\nbody") << 1 << QByteArray("body");
        QTest::newRow("no empty line") << QByteArray("A: 1\r\nB: 2\r\n") << 2 << QByteArray();
        // A message that starts with a line break has no fields, and its body starts right after
        // that break.
        QTest::newRow("empty header block") << QByteArray("\r\nbody") << 0 << QByteArray("body");
        // The first empty line in either style ends the header. Looking for CR LF CR LF first
        // would find the one inside the body and cut off "x".
        QTest::newRow("LF header, CR LF body")
            << QByteArray("A: 1\nB: 2\n\nx\r\n\r\ny") << 2 << QByteArray("x\r\n\r\ny");
        // Only one empty line is consumed, so of the three line breaks after "A: 1" the last one
        // is left as the body's first byte.
        QTest::newRow("second empty line stays in body") << QByteArray("A: 1\n\n\nx") << 1 << QByteArray("\nx");
    }
    void split()
    {
        QFETCH(QByteArray, message);
        QFETCH(int, fieldCount);
        QFETCH(QByteArray, body);
        const MIMEHeaders::Split split = MIMEHeaders::split(message);
        QCOMPARE(split.fields.size(), fieldCount);
        QCOMPARE(split.body, body);
    }

    void encodedWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("no words") << "plain text"
                                  << "plain text";
        // White space between two adjacent encoded words is dropped, so the two halves meet
        // without a gap.
        QTest::newRow("B then Q joined") << "=?UTF-8?B?w6k=?= =?UTF-8?Q?t=C3=A9?=" << QStringLiteral("\u00e9t\u00e9");
        QTest::newRow("plain spaces around a word stay")
            << "Re: =?utf-8?q?caf=C3=A9?= au lait" << QStringLiteral("Re: caf\u00e9 au lait");
        QTest::newRow("Q underscore") << "=?utf-8?Q?a_b?="
                                      << "a b";
        // The language after the asterisk is cut from the charset name before the lookup.
        QTest::newRow("charset with language") << "=?ISO-8859-1*fr?Q?caf=E9?=" << QStringLiteral("caf\u00e9");
        QTest::newRow("folded adjacent words") << "=?utf-8?q?a?=\r\n =?utf-8?q?b?="
                                               << "ab";
        QTest::newRow("lower-case b and unpadded") << "=?utf-8?b?w6k?=" << QStringLiteral("\u00e9");
        QTest::newRow("unknown encoding stays") << "=?utf-8?x?abc?="
                                                << "=?utf-8?x?abc?=";
        // A B payload with characters or padding that base64 does not allow leaves the whole word
        // as written, rather than decoding as much as possible.
        QTest::newRow("B with a space stays") << "=?utf-8?B?w6 k=?="
                                              << "=?utf-8?B?w6 k=?=";
        QTest::newRow("B with extra padding stays") << "=?utf-8?B?QQ===?="
                                                    << "=?utf-8?B?QQ===?=";
        QTest::newRow("unclosed word leaves the rest") << "a =?utf-8?q?b c"
                                                       << "a =?utf-8?q?b c";
        // Only the word before the space decides: after a decoded word the space goes even though
        // the next word fails, and after a failed one, as in the next row, it stays.
        QTest::newRow("space before a broken word after a good one is dropped") << "=?utf-8?q?a?= =?utf-8?x?b?="
                                                                                << "a=?utf-8?x?b?=";
        QTest::newRow("space after a broken word stays") << "=?utf-8?x?b?= =?utf-8?q?a?="
                                                         << "=?utf-8?x?b?= a";
        QTest::newRow("text between words stays") << "=?utf-8?q?a?= - =?utf-8?q?b?="
                                                  << "a - b";
        // The euro sign's bytes are spread over the last two words, so neither converts alone.
        // Bytes of neighbouring words in one charset have to be joined before conversion.
        QTest::newRow("character split across two words")
            << "=?UTF-8?B?w6Q=?= =?UTF-8?B?4oI=?= =?UTF-8?B?rA==?=" << QStringLiteral("\u00e4\u20ac");
        // Joining stops where the charset changes. E9 is one Latin-1 character and C3 A9 one UTF-8
        // character; read together in either charset they would come out wrong.
        QTest::newRow("different charsets convert apart")
            << "=?iso-8859-1?q?=E9?= =?utf-8?q?=C3=A9?=" << QStringLiteral("\u00e9\u00e9");
        // A lone E9 is invalid in the declared UTF-8, so the word is read as Latin-1 instead of
        // being lost.
        QTest::newRow("bad bytes for the charset fall back") << "=?utf-8?q?caf=E9?=" << QStringLiteral("caf\u00e9");
        QTest::newRow("unknown charset reads UTF-8") << "=?x-unknown?q?=C3=A9?=" << QStringLiteral("\u00e9");
        QTest::newRow("empty encoded text") << "x=?utf-8?q?"
                                               "?=y"
                                            << "xy";
        // This charset switches character sets with escape sequences, so control characters can be
        // replaced only after conversion; doing it earlier would destroy the escapes.
        QTest::newRow("ISO-2022-JP word") << "=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=" << QStringLiteral("\u65e5\u672c");
        QTest::newRow("lone =?") << "=?"
                                 << "=?";
        // Decoded control characters would break the value into lines a later writer emits as headers.
        QTest::newRow("CR LF in a Q word") << "=?utf-8?q?Hi=0D=0ABcc:_x@example.com?="
                                           << "Hi  Bcc: x@example.com";
        QTest::newRow("CR LF in a B word") << "Re: =?utf-8?B?SGkNCkJjYzogeA==?="
                                           << "Re: Hi  Bcc: x";
        // CR and LF sit in separate words, and each becomes its own space, hence two between a and
        // b.
        QTest::newRow("LF split across joined words") << "=?utf-8?q?a=0D?= =?utf-8?q?=0Ab?="
                                                      << "a  b";
        QTest::newRow("NUL, tab, DEL and C1 controls") << "=?iso-8859-1?q?a=00b=09c=7Fd=85e?="
                                                       << "a b c d e";
        // The word is not decoded, so =0D=0A stays six printable characters and there is no
        // control to replace.
        QTest::newRow("controls in undecodable words stay as written") << "=?utf-8?x?=0D=0A?="
                                                                       << "=?utf-8?x?=0D=0A?=";
    }
    void encodedWords()
    {
        QFETCH(QString, text);
        QFETCH(QString, decoded);
        QCOMPARE(MIMEHeaders::decodeWords(text), decoded);
    }

    void splitOutsideQuotes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("plain") << "a;b" << QStringList { "a", "b" };
        // Pieces come back raw: the quotes and the space before the next separator are still
        // there, and trimming is left to the caller.
        QTest::newRow("quoted separator") << "a;\"b;c\" ;d" << QStringList { "a", "\"b;c\" ", "d" };
        // Inside quotes a backslash protects the next character, so the quote after a does not
        // close the string and the semicolon after it does not split. Outside quotes, as the next
        // row shows, a backslash has no effect.
        QTest::newRow("escaped quote") << "\"a\\\";b\";c" << QStringList { "\"a\\\";b\"", "c" };
        QTest::newRow("backslash outside quotes is plain") << "a\\;b" << QStringList { "a\\", "b" };
        // Two separators give three pieces, so positions are kept even when nothing stands between
        // them.
        QTest::newRow("empty pieces kept") << ";;" << QStringList { "", "", "" };
        // A quote that never closes hides the separators up to the end of the text.
        QTest::newRow("unclosed quote") << "a;\"b;c" << QStringList { "a", "\"b;c" };
    }
    void splitOutsideQuotes()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, pieces);
        QCOMPARE(MIMEHeaders::splitOutsideQuotes(text, u';'), pieces);
    }

    void parameters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("value");
        QTest::addColumn<Params>("parameters");
        QTest::newRow("simple") << "text/plain; charset=UTF-8"
                                << "text/plain" << Params { { "charset", "UTF-8" } };
        QTest::newRow("quoted with semicolon") << "attachment; filename=\"a;b.txt\"; size=3"
                                               << "attachment" << Params { { "filename", "a;b.txt" }, { "size", "3" } };
        // The escaped quote does not end the value, yet its backslash stays in the result; only
        // the outer quotes are removed.
        QTest::newRow("quoted keeps backslashes") << "x; name=\"a\\\"b\""
                                                  << "x" << Params { { "name", "a\\\"b" } };
        // Only parameter names are lower-cased. The main value keeps its case, so a caller that
        // compares types has to ignore case itself.
        QTest::newRow("names lower-cased, spaces trimmed") << " Text/HTML ;  CharSet = \"x\" "
                                                           << "Text/HTML" << Params { { "charset", "x" } };
        QTest::newRow("piece without equals ignored") << "a; junk; b=1"
                                                      << "a" << Params { { "b", "1" } };
        QTest::newRow("later plain value wins") << "a; b=1; b=2"
                                                << "a" << Params { { "b", "2" } };
        // The first section ends in an asterisk, so it carries the charset and is percent-decoded
        // to the euro sign; the second has none and is appended as it stands, giving the sign
        // followed by ".txt".
        QTest::newRow("extended continuation with charset")
            << "attachment; filename*0*=utf-8''%E2%82%AC; filename*1=.txt"
            << "attachment" << Params { { "filename", QStringLiteral("\u20ac.txt") } };
        // Sections are put together by their number, not by their place in the text.
        QTest::newRow("sections out of order") << "a; n*2=c; n*0=a; n*1=b"
                                               << "a" << Params { { "n", "abc" } };
        // The second n*0 replaces x with y before joining, so n*1 completes it to "yz".
        QTest::newRow("repeated section keeps later") << "a; n*0=x; n*0=y; n*1=z"
                                                      << "a" << Params { { "n", "yz" } };
        QTest::newRow("sections replace the plain value") << "a; n=plain; n*0=s"
                                                          << "a" << Params { { "n", "s" } };
        QTest::newRow("extended single value in latin-1") << "a; title*=iso-8859-1'fr'caf%E9"
                                                          << "a" << Params { { "title", QStringLiteral("caf\u00e9") } };
        // With no charset named, the byte E9 fails as UTF-8 and is read as Latin-1.
        QTest::newRow("extended with empty charset falls back")
            << "a; f*=''caf%E9"
            << "a" << Params { { "f", QStringLiteral("caf\u00e9") } };
        // Without the two quotes there is no charset or language part, so the whole text is the
        // value.
        QTest::newRow("extended without quotes is UTF-8") << "a; f*=%C3%A9"
                                                          << "a" << Params { { "f", QStringLiteral("\u00e9") } };
        // Only %25 is a complete escape and becomes "%". The sequences %zz and the cut-off %4
        // stay, which gives 100%%zz%4.
        QTest::newRow("malformed percent kept") << "a; f*=utf-8''100%25%zz%4"
                                                << "a" << Params { { "f", "100%%zz%4" } };
        // The first two quotes end the charset and the language; later ones, as in "it's", belong
        // to the value.
        QTest::newRow("quote in the language part") << "a; f*=utf-8'en'it's"
                                                    << "a" << Params { { "f", "it's" } };
        QTest::newRow("empty text") << ""
                                    << "" << Params {};
        QTest::newRow("quoted continuation sections") << "a; name*0=\"long \"; name*1=\"name.pdf\""
                                                      << "a" << Params { { "name", "long name.pdf" } };
        // Decoded parameters follow the same rule as encoded words: %0D and %0A each become one
        // space.
        QTest::newRow("decoded line break") << "attachment; filename*=utf-8''a%0D%0Ab.txt"
                                            << "attachment" << Params { { "filename", "a  b.txt" } };
    }
    void parameters()
    {
        QFETCH(QString, text);
        QFETCH(QString, value);
        QFETCH(Params, parameters);
        const MIMEHeaders::Parameters result = MIMEHeaders::parameters(text);
        QCOMPARE(result.value, value);
        // The whole map is compared, so an unexpected extra parameter fails the row too.
        QCOMPARE(result.parameters, parameters);
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<Addresses>("addresses");
        QTest::newRow("quoted name with comma, then bare")
            << "\"Doe, Jane\" <jane@x.org>, bob@y.org"
            << Addresses { named("Doe, Jane", "jane@x.org"), bare("bob@y.org") };
        // Unlike in parameters(), the backslashes are removed from a quoted name here.
        QTest::newRow("escaped quote in name")
            << "\"say \\\"hi\\\"\" <a@b.c>" << Addresses { named("say \"hi\"", "a@b.c") };
        QTest::newRow("unquoted name") << "Jane Q. Doe <jane@x.org>"
                                       << Addresses { named("Jane Q. Doe", "jane@x.org") };
        QTest::newRow("empty group") << "undisclosed-recipients:;" << Addresses {};
        // The group's name is no address and is dropped. Its semicolon ends the group and also
        // separates it from the address that follows.
        QTest::newRow("group with members") << "Team: a@x.org, Bob <b@x.org>; c@y.org"
                                            << Addresses { bare("a@x.org"), named("Bob", "b@x.org"), bare("c@y.org") };
        QTest::newRow("empty angle brackets") << "Nobody <>" << Addresses {};
        QTest::newRow("comment after bare address names it")
            << "a@b.c (Alice Doe)" << Addresses { named("Alice Doe", "a@b.c") };
        QTest::newRow("comment with comma") << "(Smith, J) <j@s.org>" << Addresses { named("Smith, J", "j@s.org") };
        // Taking out the comment leaves one space between the words around it, not two.
        QTest::newRow("comment inside a name is dropped")
            << "Jane (work) Doe <j@d.org>" << Addresses { named("Jane Doe", "j@d.org") };
        // Only the outer parentheses are removed; the nested pair stays in the name.
        QTest::newRow("nested comment") << "a@b.c (x (y) z)" << Addresses { named("x (y) z", "a@b.c") };
        // The comma stands unencoded inside the encoded word, so splitting at commas has to step
        // over encoded words or it would cut the name in two.
        QTest::newRow("encoded name with comma") << "=?utf-8?q?Doe,_J=C3=B6rg?= <j@d.org>"
                                                 << Addresses { named(QStringLiteral("Doe, J\u00f6rg"), "j@d.org") };
        QTest::newRow("quoted encoded name")
            << "\"=?utf-8?b?w6k=?=\" <e@x.org>" << Addresses { named(QStringLiteral("\u00e9"), "e@x.org") };
        // Text without angle brackets needs an @ to count as an address. Inside brackets, as in
        // the postmaster row, a bare local part is enough.
        QTest::newRow("no address at all") << "just words, more" << Addresses {};
        QTest::newRow("source route dropped") << "<@relay.org:a@b.c>" << Addresses { bare("a@b.c") };
        QTest::newRow("local-only angle address kept") << "<postmaster>" << Addresses { bare("postmaster") };
        QTest::newRow("empty pieces skipped") << " , ,a@b.c,, " << Addresses { bare("a@b.c") };
        QTest::newRow("quoted local part") << "\"john doe\"@x.org" << Addresses { bare("\"john doe\"@x.org") };
        QTest::newRow("unclosed angle") << "Ann <a@b.c" << Addresses { named("Ann", "a@b.c") };
        // The quote that never closes must not swallow the address: the name still ends at the
        // angle bracket.
        QTest::newRow("unclosed quote") << "\"Ann <a@b.c>" << Addresses { named("Ann", "a@b.c") };
        // The colons inside the square brackets must not be taken for the start of a group.
        QTest::newRow("IPv6 domain literal") << "a@[IPv6:::1]" << Addresses { bare("a@[IPv6:::1]") };
        // A name that trims to nothing is absent rather than an empty string.
        QTest::newRow("whitespace-only name is absent") << "\"  \" <a@b.c>" << Addresses { bare("a@b.c") };
    }
    void addresses()
    {
        QFETCH(QString, value);
        QFETCH(Addresses, addresses);
        QCOMPARE(MIMEMessage::parseAddressList(value), addresses);
    }

    void identifiers_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<OptionalIds>("ids");
        QTest::newRow("two bracketed") << QByteArray("References: <a@x> <b@y>")
                                       << OptionalIds(QStringList { "a@x", "b@y" });
        QTest::newRow("folded") << QByteArray("References: <a@x>\r\n\t<b@y>")
                                << OptionalIds(QStringList { "a@x", "b@y" });
        // Without brackets the whole trimmed value serves as the single identifier.
        QTest::newRow("no brackets") << QByteArray("References:  bare@id  ") << OptionalIds(QStringList { "bare@id" });
        // Empty brackets hold no identifier, so the same fallback applies and returns the text
        // "<>" itself.
        QTest::newRow("only empty brackets") << QByteArray("References: <>") << OptionalIds(QStringList { "<>" });
        // An empty field and a missing one both give nullopt, never an empty list.
        QTest::newRow("empty field") << QByteArray("References:") << OptionalIds();
        QTest::newRow("missing field") << QByteArray("Subject: x") << OptionalIds();
        // The cut-off second identifier is dropped, and the complete one before it is kept.
        QTest::newRow("unclosed bracket") << QByteArray("References: <a@x> <b") << OptionalIds(QStringList { "a@x" });
    }
    void identifiers()
    {
        QFETCH(QByteArray, header);
        QFETCH(OptionalIds, ids);
        QCOMPARE(MIMEMessage::identifiers(u"references", MIMEHeaders::parse(header)), ids);
    }

    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptionalDate>("date");
        // The offset is subtracted to get UTC, 10:52:37 minus two hours being 8:52:37, and the
        // trailing comment is ignored.
        QTest::newRow("full with comment")
            << "Tue, 1 Jul 2003 10:52:37 +0200 (CEST)" << OptionalDate(utc(2003, 7, 1, 8, 52, 37));
        QTest::newRow("no weekday, no seconds") << "1 Jul 2003 10:52 +0200" << OptionalDate(utc(2003, 7, 1, 8, 52, 0));
        QTest::newRow("ISO form not read") << "2003-07-01 10:52" << OptionalDate();
        QTest::newRow("IMAP internal date not read") << "01-Jul-2003 10:52:37 +0200" << OptionalDate();
        // A time without a zone is refused rather than guessed to be local or UTC.
        QTest::newRow("no zone not read") << "Tue, 1 Jul 2003 10:52:37" << OptionalDate();
        // The sign covers hours and minutes alike: 09:00 plus 3:30 is 12:30 UTC.
        QTest::newRow("negative half-hour zone")
            << "Mon, 3 Feb 2020 09:00:00 -0330" << OptionalDate(utc(2020, 2, 3, 12, 30, 0));
        QTest::newRow("GMT") << "Mon, 03 Feb 2020 09:00:00 GMT" << OptionalDate(utc(2020, 2, 3, 9, 0, 0));
        QTest::newRow("UT") << "3 Feb 2020 09:00:00 UT" << OptionalDate(utc(2020, 2, 3, 9, 0, 0));
        // EST is five hours behind UTC, so 09:00 becomes 14:00; PDT in the next row is seven
        // behind and gives 16:00.
        QTest::newRow("EST") << "Mon, 3 Feb 2020 09:00:00 EST" << OptionalDate(utc(2020, 2, 3, 14, 0, 0));
        QTest::newRow("PDT lower case") << "mon, 3 feb 2020 09:00:00 pdt" << OptionalDate(utc(2020, 2, 3, 16, 0, 0));
        QTest::newRow("CEST named") << "3 Feb 2020 09:00:00 CEST" << OptionalDate(utc(2020, 2, 3, 7, 0, 0));
        // A single-letter zone is accepted but its offset is not applied, so 09:00 stays 09:00. An
        // unknown longer name such as XYZT makes the whole date unreadable.
        QTest::newRow("military zone reads as +0000")
            << "3 Feb 2020 09:00:00 A" << OptionalDate(utc(2020, 2, 3, 9, 0, 0));
        QTest::newRow("colon in offset") << "3 Feb 2020 09:00:00 +05:30" << OptionalDate(utc(2020, 2, 3, 3, 30, 0));
        QTest::newRow("GMT with offset") << "3 Feb 2020 09:00:00 GMT+0100" << OptionalDate(utc(2020, 2, 3, 8, 0, 0));
        QTest::newRow("-0000") << "3 Feb 2020 09:00:00 -0000" << OptionalDate(utc(2020, 2, 3, 9, 0, 0));
        QTest::newRow("unknown zone name") << "3 Feb 2020 09:00:00 XYZT" << OptionalDate();
        QTest::newRow("zone out of range") << "3 Feb 2020 09:00:00 +2500" << OptionalDate();
        // The year 99 falls in the last century and 20 in this one.
        QTest::newRow("two-digit year") << "3 Feb 99 09:00:00 +0000" << OptionalDate(utc(1999, 2, 3, 9, 0, 0));
        QTest::newRow("two-digit year, this century")
            << "3 Feb 20 09:00:00 +0000" << OptionalDate(utc(2020, 2, 3, 9, 0, 0));
        QTest::newRow("full month name") << "3 February 2020 09:00 +0000" << OptionalDate(utc(2020, 2, 3, 9, 0, 0));
        // QTime has no second 60, so the leap second is read as second 59 of the same minute.
        QTest::newRow("leap second") << "31 Dec 2016 23:59:60 +0000" << OptionalDate(utc(2016, 12, 31, 23, 59, 59));
        // An impossible day is refused, not rolled over into March.
        QTest::newRow("31 February") << "31 Feb 2020 09:00:00 +0000" << OptionalDate();
        QTest::newRow("hour 24") << "3 Feb 2020 24:00:00 +0000" << OptionalDate();
        QTest::newRow("trailing garbage") << "3 Feb 2020 09:00:00 +0000 junk" << OptionalDate();
        QTest::newRow("not a weekday") << "Xyz, 3 Feb 2020 09:00:00 +0000" << OptionalDate();
        QTest::newRow("weekday without comma")
            << "Mon 3 Feb 2020 09:00:00 +0000" << OptionalDate(utc(2020, 2, 3, 9, 0, 0));
        // The weekday must be a real day name but is not checked against the date: 3 February 2020
        // was a Monday.
        QTest::newRow("wrong weekday tolerated")
            << "Fri, 3 Feb 2020 09:00:00 +0000" << OptionalDate(utc(2020, 2, 3, 9, 0, 0));
        QTest::newRow("unclosed comment") << "3 Feb 2020 09:00:00 +0000 (x" << OptionalDate();
        QTest::newRow("empty") << "" << OptionalDate();
        // 00:30 less one hour is 23:30 on the day before, which here also changes the month and
        // the year.
        QTest::newRow("crosses the date line")
            << "1 Jan 2000 00:30:00 +0100" << OptionalDate(utc(1999, 12, 31, 23, 30, 0));
    }
    void dates()
    {
        QFETCH(QString, text);
        QFETCH(OptionalDate, date);
        const OptionalDate read = MIMEMessage::date(text);
        // Comparing presence first makes the dereference of read below valid whenever a date is
        // expected.
        QCOMPARE(read.has_value(), date.has_value());
        if (date) {
            QCOMPARE(*read, *date);
            // QDateTime compares instants, so a local time for the same moment would pass the line
            // above; the time spec needs its own check.
            QCOMPARE(read->timeSpec(), Qt::UTC);
        }
    }
};

OSTREL_TEST_GUILESS_MAIN(MIMEHeadersTest)
#include "tst_mimeheaders.moc"
