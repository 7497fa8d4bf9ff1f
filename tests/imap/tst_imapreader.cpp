// The IMAP readers: cutting the byte stream into responses, the values of a response text, the
// response shapes, quoting and modified UTF-7, the error sentences, the trace form of commands and
// the IDLE change reader. Every parser row doubles as a hostile-input case: nothing here may throw
// except the limits that end the link.

#include "TestMain.h"
#include "imap/IMAPConnection.h"
#include "imap/IMAPError.h"
#include "imap/IMAPPush.h"
#include "imap/IMAPQuote.h"
#include "imap/IMAPScanner.h"

#include "FuzzSeeds.h"

#include <QtTest/QtTest>

using namespace ostrel;

// Follows server bytes through the readers: IMAPScanner cuts the stream into IMAPResponse objects
// and sets literals aside, IMAPData turns response text into IMAPValue trees, and the response
// readers pick messages, numbers, mailboxes and IDLE changes out of them. Quoting, mailbox name
// encoding, error sentences and trace text are checked beside that path. Many tests come in pairs:
// a function ending in _data adds rows, and its namesake runs once for each row and fetches the
// columns by name. Parsed values are mostly compared as text made by describe. The tests share no
// state, so their order does not matter.
Q_DECLARE_METATYPE(IMAPError::Case)

namespace {

// Top-level values are joined with a bar while describe uses commas inside lists, so a value that
// lands at the wrong level changes the text. No values give an empty string.
QString describeAll(const QList<IMAPValue> &values)
{
    QStringList parts;
    for (const IMAPValue &v : values)
        parts << describe(v);
    return parts.join(QStringLiteral(" | "));
}

// The brackets keep an empty text apart from a missing one: the first gives [], the second none.
QString optionalText(const std::optional<QString> &text)
{
    return text ? QStringLiteral("[") + *text + QStringLiteral("]") : QStringLiteral("none");
}

// A missing number becomes none, so it cannot be mistaken for 0.
QString optionalNumber(const std::optional<qint64> &n)
{
    return n ? QString::number(*n) : QStringLiteral("none");
}

} // namespace

class IMAPReaderTest : public QObject {
    Q_OBJECT
private slots:
    // ---- cutting responses ----

    void responsesSplitAnywhere()
    {
        // The five literal bytes are hel plus a CRLF, so a scanner that looked for line ends
        // inside the literal would cut the response too early.
        const QByteArray wire = "* 1 FETCH (UID 7 BODY[] {5}\r\nhel\r\n FLAGS (\\Seen))\r\nm0001 OK done\r\n";
        // The expected text keeps the marker {5} but loses the CRLF behind it and the payload,
        // which moves to the list of literals.
        const IMAPResponse fetch(QStringLiteral("* 1 FETCH (UID 7 BODY[] {5} FLAGS (\\Seen))"), { "hel\r\n" });
        const qsizetype firstEnd = wire.indexOf("m0001");
        // Both ends are included: at cut 0 the first piece is empty, at the full size the second
        // one is. Each cut gets a new scanner, so no state carries over.
        for (qsizetype cut = 0; cut <= wire.size(); ++cut) {
            IMAPScanner scanner;
            scanner.feed(QByteArrayView(wire).first(cut));
            QList<IMAPResponse> out;
            while (auto r = scanner.next())
                out << *r;
            // The first response takes 51 bytes and the whole wire 66. Cuts 0 to 50 therefore
            // yield nothing yet, 51 to 65 yield the FETCH, and only 66 yields both.
            QCOMPARE(out.size(), cut >= wire.size() ? 2 : cut >= firstEnd ? 1 : 0);
            // The rest goes to the same scanner, which must resume in the middle of a marker, a
            // literal or a CRLF without losing or repeating bytes.
            scanner.feed(QByteArrayView(wire).sliced(cut));
            while (auto r = scanner.next())
                out << *r;
            QCOMPARE(out.size(), 2);
            QCOMPARE(out[0], fetch);
            QCOMPARE(out[1], IMAPResponse(QStringLiteral("m0001 OK done")));
            QCOMPARE(scanner.pendingBytes(), 0);
        }
    }

    void byteByByteAndPending()
    {
        IMAPScanner scanner;
        const QByteArray wire = "* OK first\r\n* 2 EXISTS\r\n";
        // The last LF is held back, so the loop stops between the CR and LF of the second line.
        for (char c : wire.first(wire.size() - 1)) {
            scanner.feed(QByteArrayView(&c, 1));
            // The first line has 10 characters plus CRLF, which makes 12. Taking the response
            // resets the count, and the second line only gets to 11 inside the loop, so this
            // branch runs once.
            if (scanner.pendingBytes() == 12) { // "* OK first\r\n" complete
                QCOMPARE(scanner.next()->text, QStringLiteral("* OK first"));
                QCOMPARE(scanner.pendingBytes(), 0);
            } else {
                // An incomplete line is no error: next() returns nothing and keeps the bytes for
                // later.
                QVERIFY(!scanner.next());
            }
        }
        // Ten characters and the CR are waiting; a CR without its LF must not complete the
        // response.
        QCOMPARE(scanner.pendingBytes(), 11);
        scanner.feed(QStringLiteral("\n"));
        QCOMPARE(scanner.next()->text, QStringLiteral("* 2 EXISTS"));
    }

    void scannerRows_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("literals"); // of the first response
        // The 12 announced bytes are the 10 of the subject line plus its CRLF; the text goes on
        // directly behind them with the FLAGS item.
        QTest::newRow("literal in the middle of a FETCH")
            << QByteArray("* 3 FETCH (UID 9 BODY[HEADER] {12}\r\nSubject: x\r\n FLAGS ())\r\n")
            << QStringList { "* 3 FETCH (UID 9 BODY[HEADER] {12} FLAGS ())" } << 1;
        // A literal of zero bytes still counts as one, so the numbering of later literals stays in
        // step with their markers.
        QTest::newRow("empty literal") << QByteArray("* 1 FETCH (BODY[] {0}\r\n)\r\n")
                                       << QStringList { "* 1 FETCH (BODY[] {0})" } << 1;
        // The plus after the digits does not change the count; the marker stays in the text as it
        // was received.
        QTest::newRow("non-synchronising marker")
            << QByteArray("a APPEND x {2+}\r\nab\r\n") << QStringList { "a APPEND x {2+}" } << 1;
        // Only digits with an optional plus behind them announce a literal. Taking {} or {abc} for
        // a marker would swallow the next line.
        QTest::newRow("braces without digits end the line")
            << QByteArray("* OK {}\r\n* OK {abc}\r\n") << QStringList { "* OK {}", "* OK {abc}" } << 0;
        QTest::newRow("two literals") << QByteArray("* 1 FETCH (A {1}\r\nx B {2}\r\nyz)\r\n")
                                      << QStringList { "* 1 FETCH (A {1} B {2})" } << 2;
        // The byte E9 is not valid UTF-8 here, so the line is read as Latin-1. The next row
        // reaches the same text from valid UTF-8.
        QTest::newRow("Latin-1 line") << QByteArray("* OK caf\xe9\r\n")
                                      << QStringList { QString::fromUtf8("* OK café") } << 0;
        QTest::newRow("UTF-8 line") << QByteArray("* OK caf\xc3\xa9\r\n")
                                    << QStringList { QString::fromUtf8("* OK café") } << 0;
        QTest::newRow("bare LF stays in the line") << QByteArray("* OK a\nb\r\n") << QStringList { "* OK a\nb" } << 0;
        QTest::newRow("CR alone is no line end") << QByteArray("* OK a\rb\r\n") << QStringList { "* OK a\rb" } << 0;
        // A sign before the digits makes no marker, in contrast to {2+} above, so both lines end
        // at their CRLF.
        QTest::newRow("a negative count is text") << QByteArray("* 1 FETCH (BODY[] {-5}\r\n* OK {+5}\r\n")
                                                  << QStringList { "* 1 FETCH (BODY[] {-5}", "* OK {+5}" } << 0;
    }
    void scannerRows()
    {
        QFETCH(QByteArray, wire);
        QFETCH(QStringList, texts);
        QFETCH(int, literals);
        IMAPScanner scanner;
        scanner.feed(wire);
        QStringList got;
        // Starts at -1 because 0 is a valid count. Only the first response sets it, and it stays
        // -1 if the scanner returns nothing.
        int firstLiterals = -1;
        while (auto r = scanner.next()) {
            got << r->text;
            if (firstLiterals < 0)
                firstLiterals = int(r->literals.size());
        }
        QCOMPARE(got, texts);
        QCOMPARE(firstLiterals, literals);
        // Nothing left over proves that the whole wire was consumed and not merely that the
        // expected texts came out.
        QCOMPARE(scanner.pendingBytes(), 0);
    }

    void literalBytesKeptAsBytes()
    {
        IMAPScanner scanner;
        // The length is passed because the data starts with a NUL byte, where a plain C string
        // would end. The other bytes would end a line, close a list, open a string or announce a
        // literal if the scanner read them as syntax.
        const QByteArray payload("\x00\xff\r\n)\"{3}\r\n", 11);
        scanner.feed("* 1 FETCH (BODY[] {11}\r\n" + payload + ")\r\n");
        const auto r = scanner.next();
        QVERIFY(r);
        QCOMPARE(r->literals, QList<QByteArray> { payload });
        const auto fetched = r->fetched();
        QVERIFY(fetched);
        // The value holds the position in the response's list of literals, not the bytes, hence 0
        // for the first one.
        QCOMPARE(fetched->items.value(QStringLiteral("BODY[]")), IMAPValue::literal(0));
    }

    void hostileInputEndsTheLink_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("sentence");
        // The announcement alone is enough to fail: none of the 5000 bytes has been sent, so the
        // scanner does not wait for data it would refuse.
        QTest::newRow("oversized literal") << QByteArray("* 1 FETCH (BODY[] {5000}\r\n")
                                           << "The server announced 5000 bytes of data, more than the 1000 allowed.";
        // There is no CRLF in these 3000 bytes, so the limit has to apply to a line that is still
        // unfinished.
        QTest::newRow("endless line") << QByteArray(3000, 'x') << "The server sent a response longer than 1024 bytes.";
        // Each {0} makes the response continue on the next line. The 200 pieces of 10 bytes are
        // thus one response of 2000 bytes, though each line is short.
        QTest::newRow("endless response of short lines")
            << QByteArray("* OK {0}\r\n").repeated(200) << "The server sent a response longer than 1024 bytes.";
        // The number does not fit in 64 bits, yet it must be refused as too large and not wrap to
        // a small count; the sentence quotes the digits as sent.
        QTest::newRow("count beyond 64 bits")
            << QByteArray("* 1 FETCH (BODY[] {99999999999999999999999}\r\nabc\r\n")
            << "The server announced 99999999999999999999999 bytes of data, more than the 1000 allowed.";
        // The line stays below 1024 bytes, so the literal limit is what fails. The sentence shows
        // 40 of the 500 digits and an ellipsis, which keeps server text from flooding the message.
        QTest::newRow("count of many digits")
            << QByteArray("* OK {" + QByteArray(500, '7') + "+}\r\n")
            << "The server announced " + QString(40, u'7') + "… bytes of data, more than the 1000 allowed.";
    }
    void hostileInputEndsTheLink()
    {
        QFETCH(QByteArray, wire);
        QFETCH(QString, sentence);
        // The first limit is for the response and the second for one literal; both are small so
        // that short rows can exceed them.
        IMAPScanner scanner({ 1024, 1000 });
        scanner.feed(wire);
        try {
            // If the scanner runs out of input without throwing, the loop ends and the next line
            // fails the test.
            while (scanner.next()) { }
            QFAIL("the scanner accepted hostile input");
        } catch (const IMAPError &e) {
            QCOMPARE(e.errorCase(), IMAPError::Case::transport);
            QCOMPARE(e.message(), sentence);
        }
    }

    // ---- values ----

    void values_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("values");
        QTest::newRow("atoms and numbers") << "* 12 FETCH"
                                           << "atom * | 12 | atom FETCH";
        // A sign needs digits to make a number: +5 reads as 5, while a lone plus or minus stays an
        // atom.
        QTest::newRow("signed numbers") << "-5 +5 + -"
                                        << "-5 | 5 | atom + | atom -";
        // The first number is the largest signed 64-bit value. One more becomes an atom, so its
        // digits survive unchanged.
        QTest::newRow("beyond 64 bits") << "9223372036854775807 9223372036854775808"
                                        << "9223372036854775807 | atom 9223372036854775808";
        // Only the bare word is NIL; the quoted one is a string that happens to have the same
        // letters.
        QTest::newRow("NIL in any case") << "nil Nil NIL \"NIL\""
                                         << "NIL | NIL | NIL | \"NIL\"";
        // The parser removes the escapes and describe does not put them back, so the expected text
        // shows bare quotes and a single backslash.
        QTest::newRow("quoted with escapes") << "\"a \\\"b\\\" \\\\c\" \"\""
                                             << "\"a \"b\" \\c\" | \"\"";
        // With nothing left to escape, the backslash is kept as a character, and the end of the
        // text closes the string.
        QTest::newRow("backslash at the very end") << "\"abc\\"
                                                   << "\"abc\\\"";
        QTest::newRow("unterminated string") << "\"abc def"
                                             << "\"abc def\"";
        QTest::newRow("nested lists") << "(a (b (c)) ()) x"
                                      << "(atom a, (atom b, (atom c)), ()) | atom x";
        QTest::newRow("unterminated list") << "(a (b"
                                           << "(atom a, (atom b))";
        // A closing parenthesis with no open list is skipped and does not end the reading, so b
        // still comes out.
        QTest::newRow("stray close") << ") a ) b"
                                     << "atom a | atom b";
        // Literals are numbered in order of appearance, inside lists too. The marker {5} becomes
        // literal 0 because it is first; its byte count plays no part.
        QTest::newRow("literal markers") << "{5} x {7+} (A {0})"
                                         << "{literal 0} | atom x | {literal 1} | (atom A, {literal 2})";
        QTest::newRow("not a marker") << "{abc} {5 {-5} {}"
                                      << "atom {abc} | atom {5 | atom {-5} | atom {}";
        // This is the deepest nesting that is still read whole; the first row of
        // tooDeepListsAreCut goes one level further.
        QTest::newRow("lists at the depth limit")
            << QString(maximumListDepth, u'(') + "x" + QString(maximumListDepth, u')')
            << QString(maximumListDepth, u'(') + "atom x" + QString(maximumListDepth, u')');
        // Parentheses open a list even within a section name, so the item falls into three values
        // and the closing bracket becomes an atom of its own.
        QTest::newRow("section with a list") << "BODY[HEADER.FIELDS (FROM)]"
                                             << "atom BODY[HEADER.FIELDS | (atom FROM) | atom ]";
        QTest::newRow("section without a list") << "BODY[HEADER] BODY[]"
                                                << "atom BODY[HEADER] | atom BODY[]";
        // Brackets mean nothing to the value parser. The closing one sticks to the digits, and
        // 3857529045] is therefore an atom and not a number.
        QTest::newRow("response code")
            << "* OK [UIDVALIDITY 3857529045] UIDs valid"
            << "atom * | atom OK | atom [UIDVALIDITY | atom 3857529045] | atom UIDs | atom valid";
        QTest::newRow("flags") << "FLAGS (\\Seen $Junk \\*)"
                               << "atom FLAGS | (atom \\Seen, atom $Junk, atom \\*)";
        QTest::newRow("empty") << "   "
                               << "";
    }
    void values()
    {
        QFETCH(QString, text);
        QFETCH(QString, values);
        QCOMPARE(describeAll(IMAPData::parse(text)), values);
    }

    // Lists nested past the limit are cut where the limit is reached, whatever their size: the link
    // lives on, and the rest of the response reads as written.
    void tooDeepListsAreCut_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("after"); // the value that follows the cut list, described
        // The FETCH list is itself one level, so the lists inside it bring the total to the limit
        // plus one. UID 7 behind them must still be read.
        QTest::newRow("one level too deep")
            << "* 1 FETCH (" + QByteArray(maximumListDepth, '(') + QByteArray(maximumListDepth, ')') + " UID 7)\r\n"
            << "7";
        // Deep enough to exhaust the stack of a parser that made one call per level without a
        // limit.
        QTest::newRow("tens of thousands of lists")
            << "* 1 FETCH (" + QByteArray("(A ").repeated(50000) + QByteArray(50000, ')') + " UID 7)\r\n" << "7";
        // The quoted parentheses must not count as nesting, and the literal inside the cut part
        // must still be counted. Otherwise the BODY[] value would come out as literal 0 and point
        // at the wrong bytes.
        QTest::newRow("quoted parentheses and a literal inside")
            << "* 1 FETCH (" + QByteArray(300, '(') + "\")(\" {2}\r\nab " + QByteArray(300, ')')
                + " BODY[] {1}\r\nc)\r\n"
            << "{literal 1}";
        // UID comes first here because nothing can follow a list that never closes; the empty
        // second column turns off the check for a following value.
        QTest::newRow("unterminated") << "* 1 FETCH (UID 7 " + QByteArray(100000, '(') + "\r\n" << QString();
    }
    void tooDeepListsAreCut()
    {
        QFETCH(QByteArray, wire);
        QFETCH(QString, after);
        IMAPScanner scanner;
        scanner.feed(wire);
        const std::optional<IMAPResponse> response = scanner.next();
        QVERIFY(response);
        const std::optional<IMAPResponse::Fetched> fetched = response->fetched();
        QVERIFY(fetched);
        // The first item, down to the list the limit cut.
        IMAPValue value = response->values().at(3);
        // The outer list is not cut itself but must tell that something below it was.
        QVERIFY(value.holdsCutList());
        int depth = 1;
        while (!value.isCut()) {
            // The items are copied before value is overwritten, so the choice below does not read
            // from the value it replaces.
            const QList<IMAPValue> inner = *value.items();
            QVERIFY(!inner.isEmpty());
            // In the repeated (A row the nested list comes last; in the outer list with UID 7
            // behind it, it comes first. Taking the last value if it is a list, else the first,
            // follows the nesting in both.
            value = inner.last().kind() == IMAPValue::Kind::list ? inner.last() : inner.first();
            ++depth;
        }
        // As many lists as the limit allows are read, and the next one is the cut one. The count
        // starts at 1 for the outer list, hence the extra one.
        QCOMPARE(depth, maximumListDepth + 1);
        // The cut list stays in place as an empty, marked value, so the values after it keep their
        // positions.
        QVERIFY(value.items()->isEmpty());
        if (!after.isEmpty())
            QCOMPARE(describe(response->values().at(3).items()->last()), after);
    }

    // A text that did not come through the scanner is held to the same rule for literal counts.
    void unreadableLiteralCountInAText()
    {
        // The count is 2 to the power of 64, one more than an unsigned 64-bit number can hold;
        // wrapping would turn it into 0.
        try {
            IMAPData::parse(u"* 1 FETCH (BODY[] {18446744073709551616})"_qs);
            QFAIL("the reader took an unreadable count as a literal");
        } catch (const IMAPError &e) {
            QCOMPARE(e.errorCase(), IMAPError::Case::transport);
            QCOMPARE(e.message(),
                u"The server announced 18446744073709551616 bytes of data, more than the %1 allowed."_qs.arg(
                    defaultMaxLiteralBytes));
        }
        // The largest signed 64-bit count is accepted although it is far above the literal limit:
        // reading a text only asks whether the count can be read, as no bytes are fetched here.
        QCOMPARE(describeAll(IMAPData::parse(u"{9223372036854775807}"_qs)), u"{literal 0}"_qs);
    }

    // The fuzz target's seed corpus and minimized findings, replayed as the target reads them: the
    // first byte says where the wire is cut in two; only the error that ends the link may come out.
    void fuzzFindings()
    {
        const auto seeds = testing::fuzzSeeds(QStringLiteral("tests/imap/data/imap/fuzz"));
        // Without this check a missing or empty seed directory would let the test pass with
        // nothing replayed.
        QVERIFY(!seeds.isEmpty());
        for (const auto &[name, input] : seeds) {
            // An empty seed has no first byte to take the cut from.
            if (input.isEmpty())
                continue;
            const QByteArrayView wire = QByteArrayView(input).sliced(1);
            // The cast keeps the byte in 0 to 255, where a plain char could be negative. A byte of
            // 200 before 50 bytes of wire gives a cut of 50 and an empty second piece.
            const qsizetype cut = std::min<qsizetype>(uchar(input[0]), wire.size());
            IMAPScanner scanner({ 64 * 1024, 4096 });
            try {
                for (const QByteArrayView piece : { wire.first(cut), wire.sliced(cut) }) {
                    scanner.feed(piece);
                    while (const auto response = scanner.next()) {
                        // The results are dropped on purpose: the calls only have to return or
                        // throw the permitted error. Another type of exception is not caught here
                        // and fails the test.
                        response->values();
                        response->fetched();
                        response->listedMailbox();
                        response->searchResults();
                        response->number(QStringLiteral("EXISTS"));
                    }
                }
            } catch (const IMAPError &e) {
                QVERIFY2(e.errorCase() == IMAPError::Case::transport, qPrintable(name));
            }
        }
    }

    void valueAccessors()
    {
        QCOMPARE(IMAPValue::atom(QStringLiteral("-42")).integer(), 42 * -1);
        QCOMPARE(IMAPValue::string(QStringLiteral("+7")).integer(), 7);
        // The whole text has to be a number; the leading 7 is not taken on its own.
        QCOMPARE(IMAPValue::string(QStringLiteral("7a")).integer(), std::nullopt);
        QCOMPARE(IMAPValue::number(12).text(), QStringLiteral("12"));
        QCOMPARE(IMAPValue::nilValue().text(), std::nullopt);
        QCOMPARE(IMAPValue::literal(3).literalIndex(), 3);
        QVERIFY(!IMAPValue::atom(QStringLiteral("x")).items());
        QVERIFY(IMAPValue::list({ IMAPValue::number(1) }) == IMAPValue::list({ IMAPValue::number(1) }));
        // Kind counts in comparison: the atom and the number print the same text but are not
        // equal.
        QVERIFY(IMAPValue::atom(QStringLiteral("1")) != IMAPValue::number(1));
        // Equal values must hash alike, or a hash container would not find them again.
        QCOMPARE(qHash(IMAPValue::list({ IMAPValue::nilValue() })), qHash(IMAPValue::list({ IMAPValue::nilValue() })));
        // Values read from a text and values made here are alike, whichever tree they live in.
        const QList<IMAPValue> parsed = IMAPData::parse(u"(x \"q\\\"uote\" (1 NIL {0}) \"\") y"_qs);
        // Puts the children of a parsed list under a new parent, so equality and hash have to
        // depend on content and not on where the data is stored.
        const IMAPValue rebuilt = IMAPValue::list(*parsed.first().items());
        QCOMPARE(rebuilt, parsed.first());
        QCOMPARE(qHash(rebuilt), qHash(parsed.first()));
        QCOMPARE(describe(rebuilt), u"(atom x, \"q\"uote\", (1, NIL, {literal 0}), \"\")"_qs);
        QCOMPARE(parsed.first().items()->at(1), IMAPValue::string(u"q\"uote"_qs));
        QCOMPARE(parsed.last(), IMAPValue::atom(u"y"_qs));
        QVERIFY(parsed.last() != IMAPValue::string(u"y"_qs));
    }

    void items()
    {
        // The list is read in pairs: UID 9, FLAGS with its list, uid 10, (X) 1 and NIL 2, with odd
        // left over.
        const IMAPItems items(IMAPData::parse(QStringLiteral("(UID 9 FLAGS (\\Seen) uid 10 (X) 1 NIL 2 odd)")).first());
        // Names match in either case, so uid 10 repeats UID 9, and the later value wins.
        QCOMPARE(items.value(QStringLiteral("UID")), IMAPValue::number(10));
        QCOMPARE(items.value(QLatin1StringView("Uid")), IMAPValue::number(10));
        QCOMPARE(items.value(u"FLAGS"), IMAPValue::list({ IMAPValue::atom(QStringLiteral("\\Seen")) }));
        // The list key and NIL have no text: skipped with their values; the odd last element names nothing.
        for (const char *absent : { "NIL", "X", "1", "2", "ODD", "9" })
            QVERIFY2(!items.contains(QLatin1StringView(absent)), absent);
        // value() gives NIL for an absent name, the same as for an item whose value is NIL;
        // contains() tells the two apart.
        QCOMPARE(items.value(u"NIL").kind(), IMAPValue::Kind::nilValue);
        // Numbers and quoted strings with escapes name items too; only ASCII letters match in either case.
        const IMAPItems named(IMAPData::parse(u"(1 a \"B\\\\c\" b \"é\" c)"_qs).first());
        QCOMPARE(named.value(u"1"), IMAPValue::atom(u"a"_qs));
        QCOMPARE(named.value(u"b\\C"), IMAPValue::atom(u"b"_qs));
        QCOMPARE(named.value(u"é"), IMAPValue::atom(u"c"_qs));
        QVERIFY(!named.contains(u"É"));
        // A value that is not a list makes an empty set of items and no error.
        QVERIFY(!IMAPItems(IMAPValue::atom(u"UID"_qs)).contains(u"UID"));
    }

    // ---- response readers ----

    void tagStatusMessage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("tagged OK") << "m0002 OK LOGIN completed"
                                   << "[m0002]"
                                   << "OK"
                                   << "[LOGIN completed]";
        // The status is recognised in either case and comes back in capitals.
        QTest::newRow("lower-case ok") << "m0002 ok done"
                                       << "[m0002]"
                                       << "OK"
                                       << "[done]";
        QTest::newRow("mixed-case PreAuth") << "a PreAuth x"
                                            << "[a]"
                                            << "PREAUTH"
                                            << "[x]";
        // An unknown word in second place is no status. There is no message either, since no text
        // follows that word.
        QTest::newRow("DONE is no status") << "a DONE"
                                           << "[a]"
                                           << "none"
                                           << "none";
        // The star is not a tag, and the response code stays in the message for the caller to
        // read.
        QTest::newRow("untagged with code") << "* OK [UIDNEXT 4] Predicted"
                                            << "none"
                                            << "OK"
                                            << "[[UIDNEXT 4] Predicted]";
        // The message is the text after the second word even when that word is a number and not a
        // status.
        QTest::newRow("untagged EXISTS") << "* 172 EXISTS"
                                         << "none"
                                         << "none"
                                         << "[EXISTS]";
        QTest::newRow("continuation") << "+ idling"
                                      << "none"
                                      << "none"
                                      << "none";
        QTest::newRow("bare continuation") << "+"
                                           << "none"
                                           << "none"
                                           << "none";
        QTest::newRow("tag and status only") << "m0001 NO"
                                             << "[m0001]"
                                             << "NO"
                                             << "none";
        // One trailing space separates this row from the one before: an empty message is present
        // here, while there it is missing.
        QTest::newRow("trailing space: empty message") << "m0001 NO "
                                                       << "[m0001]"
                                                       << "NO"
                                                       << "[]";
        // Tag and status skip over runs of spaces, but the message starts right after the second
        // single space. That space belongs to the first run, so NO appears in the message too.
        QTest::newRow("runs of spaces") << "m0001  NO  x"
                                        << "[m0001]"
                                        << "NO"
                                        << "[NO  x]";
        QTest::newRow("no words") << ""
                                  << "none"
                                  << "none"
                                  << "none";
    }
    void tagStatusMessage()
    {
        QFETCH(QString, text);
        QFETCH(QString, tag);
        QFETCH(QString, status);
        QFETCH(QString, message);
        const IMAPResponse r(text);
        QCOMPARE(optionalText(r.tag()), tag);
        QCOMPARE(r.status() ? IMAPResponse::rawValue(*r.status()) : QStringLiteral("none"), status);
        QCOMPARE(optionalText(r.message()), message);
    }

    void numberForKeyword_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("number");
        QTest::newRow("EXISTS") << "* 172 EXISTS"
                                << "EXISTS"
                                << "172";
        // When the keyword is the third value, the second one decides. The x is not a number, so
        // the answer is none, and the 5 in brackets is not tried.
        QTest::newRow("no fallback after the third item") << "* x EXISTS [EXISTS 5]"
                                                          << "EXISTS"
                                                          << "none";
        QTest::newRow("response code, lower-case keyword") << "* OK [UIDNEXT 44] Predicted"
                                                           << "uidnext"
                                                           << "44";
        // The value is above 2147483647, so a signed 32-bit result would not hold it.
        QTest::newRow("ten digits") << "* OK [UIDVALIDITY 3857529045] ok"
                                    << "UIDVALIDITY"
                                    << "3857529045";
        QTest::newRow("code without value") << "* OK [UIDNEXT] x"
                                            << "UIDNEXT"
                                            << "none";
        // A code without its closing bracket is not trusted, even though a number follows the
        // keyword.
        QTest::newRow("never closed") << "* OK [UIDNEXT 12 x"
                                      << "UIDNEXT"
                                      << "none";
        QTest::newRow("absent") << "* OK hello"
                                << "UIDNEXT"
                                << "none";
    }
    void numberForKeyword()
    {
        QFETCH(QString, text);
        QFETCH(QString, keyword);
        QFETCH(QString, number);
        QCOMPARE(optionalNumber(IMAPResponse(text).number(keyword)), number);
    }

    void fetched()
    {
        const auto f = IMAPResponse(QStringLiteral("* 5 FETCH (UID 9 FLAGS (\\Seen) uid 10)")).fetched();
        QVERIFY(f);
        QCOMPARE(f->sequence, 5);
        QCOMPARE(f->items.value(QStringLiteral("UID")), IMAPValue::number(10));
        // The fourth value must be a list; a bare UID does not qualify.
        QVERIFY(!IMAPResponse(QStringLiteral("* 5 FETCH UID")).fetched());
        QVERIFY(!IMAPResponse(QStringLiteral("* 7 EXPUNGE")).fetched());
        QVERIFY(!IMAPResponse(QStringLiteral("* 12 (UID 1)")).fetched()); // three values never do
        QVERIFY(!IMAPResponse(QStringLiteral("* x FETCH (UID 1)")).fetched());
        // The values are read when the response is made; a text changed afterwards is read again.
        IMAPResponse changed(u"* 1 FETCH (UID 5)"_qs);
        QCOMPARE(changed.fetched()->items.value(u"UID"), IMAPValue::number(5));
        // The new text has the same length as the old one, so a check of the length alone would
        // miss the change.
        changed.text.replace(u"5"_qs, u"7"_qs);
        QCOMPARE(changed.fetched()->items.value(u"UID"), IMAPValue::number(7));
        changed.text = u"* 2 FETCH (UID 8)"_qs;
        QCOMPARE(changed.fetched()->sequence, 2);
        // Making the response does not throw, although its values cannot be read; the error is
        // kept for the call that asks for them.
        IMAPResponse hostile(u"* 1 FETCH (BODY[] {18446744073709551616})"_qs);
        QVERIFY_THROWS_EXCEPTION(IMAPError, hostile.fetched());
        // A new text replaces the failed reading as well, so one bad text does not spoil the
        // object.
        hostile.text = u"* 3 FETCH (UID 9)"_qs;
        QCOMPARE(hostile.fetched()->items.value(u"UID"), IMAPValue::number(9));
    }

    void searchResults()
    {
        QCOMPARE(IMAPResponse(QStringLiteral("* SEARCH 2 84 882")).searchResults(), (QList<qint64> { 2, 84, 882 }));
        // A word that is not a number is dropped, and the results around it are kept.
        QCOMPARE(IMAPResponse(QStringLiteral("* SEARCH 4 x 7")).searchResults(), (QList<qint64> { 4, 7 }));
        // An empty list means a search without hits; the next line returns no list at all, because
        // that response is not a SEARCH.
        QCOMPARE(IMAPResponse(QStringLiteral("* SEARCH")).searchResults(), QList<qint64> {});
        QVERIFY(!IMAPResponse(QStringLiteral("* 3 EXISTS")).searchResults());
    }

    void listedMailbox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("listed"); // attributes|separator|name, or none
        // NIL as separator comes back as a slash, so callers get a usable character.
        QTest::newRow("NIL separator") << "* LIST (\\HasNoChildren) NIL INBOX"
                                       << "\\HasNoChildren|/|INBOX";
        QTest::newRow("quoted") << "* LIST (\\Noselect) \".\" \"[Mail]\""
                                << "\\Noselect|.|[Mail]";
        // The empty attribute list leaves nothing before the first bar, and the name is decoded
        // from modified UTF-7.
        QTest::newRow("LSUB, modified UTF-7") << "* lsub () \"/\" \"Entw&APw-rfe\"" << QString::fromUtf8("|/|Entwürfe");
        // The text holds only the marker of a literal and not the name, so no mailbox is returned.
        QTest::newRow("name as literal") << "* LIST () \"/\" {5}"
                                         << "none";
        QTest::newRow("ends after the separator") << "* LIST () \"/\""
                                                  << "none";
        // Has as many values as a LIST response, so only the keyword can rule it out.
        QTest::newRow("not LIST") << "* STATUS INBOX (MESSAGES 1) x"
                                  << "none";
    }
    void listedMailbox()
    {
        QFETCH(QString, text);
        QFETCH(QString, listed);
        const auto l = IMAPResponse(text).listedMailbox();
        QCOMPARE(l ? l->attributes.join(QLatin1Char(',')) + QLatin1Char('|') + l->separator + QLatin1Char('|') + l->name
                   : QStringLiteral("none"),
            listed);
    }

    void responseEquality()
    {
        const IMAPResponse a(QStringLiteral("* 1 FETCH (BODY[] {1})"), { "x" });
        QCOMPARE(a, IMAPResponse(QStringLiteral("* 1 FETCH (BODY[] {1})"), { "x" }));
        // The texts are identical here; the literal bytes alone make the two responses differ.
        QVERIFY(a != IMAPResponse(QStringLiteral("* 1 FETCH (BODY[] {1})"), { "y" }));
        QCOMPARE(qHash(a), qHash(IMAPResponse(QStringLiteral("* 1 FETCH (BODY[] {1})"), { "x" })));
    }

    // ---- quoting and modified UTF-7 ----

    void quoting()
    {
        QCOMPARE(IMAPQuote::quoted(QStringLiteral("a\\b")), QStringLiteral("\"a\\\\b\""));
        QCOMPARE(IMAPQuote::quoted(QStringLiteral("a\"b")), QStringLiteral("\"a\\\"b\""));
        // Characters outside ASCII and line breaks call for a literal. Quotes can be escaped, and
        // an empty text needs none, as the last two checks show.
        QVERIFY(IMAPQuote::needsLiteral(QString::fromUtf8("Grüße")));
        QVERIFY(IMAPQuote::needsLiteral(QStringLiteral("a\r\nb")));
        QVERIFY(IMAPQuote::needsLiteral(QString::fromUtf8("😀")));
        QVERIFY(!IMAPQuote::needsLiteral(QStringLiteral("user@example.com \"quoted\"")));
        QVERIFY(!IMAPQuote::needsLiteral(QString()));
    }

    void modifiedUTF7_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("encoded");
        // The ü is U+00FC, so the bytes 00 FC are encoded as APw between the ampersand and the
        // dash.
        QTest::newRow("umlaut") << QString::fromUtf8("Entwürfe") << "Entw&APw-rfe";
        // The ampersand opens an encoded run, so a real one has to be written as &-.
        QTest::newRow("ampersand") << "a&b"
                                   << "a&-b";
        // The bytes 53 F0 53 17 give U/BTFw in plain base64. The slash is often the mailbox
        // separator, so a comma stands in for it.
        QTest::newRow("comma for slash") << QString::fromUtf8("台北") << "&U,BTFw-";
        QTest::newRow("smiley") << QString::fromUtf8("☺") << "&Jjo-";
        // The emoji is the UTF-16 pair D83D DE00, and both halves go into one encoded run.
        QTest::newRow("emoji surrogate pair") << QString::fromUtf8("x😀") << "x&2D3eAA-";
        QTest::newRow("plain") << "INBOX/Sent Items"
                               << "INBOX/Sent Items";
        QTest::newRow("control character") << "a\tb"
                                           << "a&AAk-b";
    }
    void modifiedUTF7()
    {
        QFETCH(QString, name);
        QFETCH(QString, encoded);
        // Each row is checked in both directions, so encoding and decoding cannot drift apart.
        QCOMPARE(IMAPQuote::encodeMailbox(name), encoded);
        QCOMPARE(IMAPQuote::decodeMailbox(encoded), name);
    }

    void modifiedUTF7Malformed_data()
    {
        QTest::addColumn<QString>("encoded");
        QTest::addColumn<QString>("decoded");
        // The &- is decoded as usual, but the run without a closing dash stays as written, so the
        // name does not lose characters.
        QTest::newRow("no closing dash") << "A&-B&AG"
                                         << "A&B&AG";
        // This run is closed but cannot be decoded, so it disappears and the text around it
        // remains.
        QTest::newRow("not base64") << "x&!!!-y"
                                    << "xy";
        QTest::newRow("ampersand at the end") << "x&"
                                              << "x&";
        // The run decodes to D83D, the first half of a surrogate pair without its partner, and
        // gives the replacement character.
        QTest::newRow("lone surrogate") << "&2D0-" << QString(QChar(QChar::ReplacementCharacter));
        // Three bytes come out, 00 E9 00. The first two make é, and the third is half a UTF-16
        // unit.
        QTest::newRow("odd byte dropped") << "&AOkA-" << QString::fromUtf8("é");
    }
    void modifiedUTF7Malformed()
    {
        QFETCH(QString, encoded);
        QFETCH(QString, decoded);
        QCOMPARE(IMAPQuote::decodeMailbox(encoded), decoded);
    }

    // ---- errors, trace form, IDLE changes ----

    void errorSentences_data()
    {
        QTest::addColumn<IMAPError::Case>("errorCase");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<bool>("transient");
        using C = IMAPError::Case;
        QTest::newRow("refused") << C::refused << "[AUTHENTICATIONFAILED] Authentication failed."
                                 << "[AUTHENTICATIONFAILED] Authentication failed." << false;
        // The payload only names the step that timed out, and the error builds the sentence around
        // it; in the rows for refused, transport and unsupported the payload is the sentence.
        QTest::newRow("timedOut") << C::timedOut << "greeting"
                                  << "The server did not answer the greeting in time." << true;
        QTest::newRow("transport") << C::transport << "The server closed the connection."
                                   << "The server closed the connection." << true;
        QTest::newRow("unsupported") << C::unsupported << "This server does not offer IDLE."
                                     << "This server does not offer IDLE." << false;
        QTest::newRow("notConnected") << C::notConnected << ""
                                      << "Not connected to the mail server." << true;
    }
    void errorSentences()
    {
        QFETCH(IMAPError::Case, errorCase);
        QFETCH(QString, payload);
        QFETCH(QString, sentence);
        QFETCH(bool, transient);
        // Each case has its own factory function, so the row's case picks one; notConnected is
        // left for last and takes no payload.
        IMAPError e = errorCase == IMAPError::Case::refused ? IMAPError::refused(payload)
            : errorCase == IMAPError::Case::timedOut        ? IMAPError::timedOut(payload)
            : errorCase == IMAPError::Case::transport       ? IMAPError::transport(payload)
            : errorCase == IMAPError::Case::unsupported     ? IMAPError::unsupported(payload)
                                                            : IMAPError::notConnected();
        QCOMPARE(e.errorDescription(), sentence);
        QCOMPARE(QString::fromUtf8(e.what()), sentence);
        // Goes through an exception pointer, as code that catches without knowing the type would
        // do, and must reach the same sentence.
        QCOMPARE(errorMessage(std::make_exception_ptr(e)), sentence);
        QCOMPARE(e.isTransient(), transient);
    }

    void redacted_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("trace");
        // Everything after the verb is masked, the user name included, and the verb is found in
        // either case.
        QTest::newRow("LOGIN") << "login \"alice\" \"secret\""
                               << "LOGIN ****";
        QTest::newRow("AUTHENTICATE") << "Authenticate PLAIN AGFsaWNl"
                                      << "AUTHENTICATE ****";
        // The command has 300 characters, 11 for the prefix and 289 digits. The trace keeps the
        // first 120, which leaves 109 digits.
        QTest::newRow("long SEARCH") << "UID SEARCH " + QString(289, QLatin1Char('1'))
                                     << "UID SEARCH " + QString(109, QLatin1Char('1'));
        QTest::newRow("short") << "NOOP"
                               << "NOOP";
    }
    void redacted()
    {
        QFETCH(QString, command);
        QFETCH(QString, trace);
        QCOMPARE(IMAPConnection::redacted(command), trace);
    }

    void idleChanges_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isChange");
        QTest::addColumn<QString>("exists");
        QTest::newRow("EXISTS") << "* 23 EXISTS" << true << "23";
        // RECENT fills the same field as EXISTS, and a count of 0 is still a number, not none.
        QTest::newRow("RECENT 0") << "* 0 recent" << true << "0";
        // The unreadable number does not hide the event: something changed, only the count is
        // unknown.
        QTest::newRow("EXISTS without a number") << "* x EXISTS" << true << "none";
        // The 7 is the position of the removed message and not a count, so exists stays empty; the
        // same goes for the 12 of FETCH below.
        QTest::newRow("EXPUNGE") << "* 7 EXPUNGE" << true << "none";
        QTest::newRow("FETCH") << "* 12 FETCH (FLAGS (\\Seen))" << true << "none";
        QTest::newRow("OK") << "* OK Still here" << false << "";
        QTest::newRow("continuation") << "+ idling" << false << "";
        QTest::newRow("tagged end of IDLE") << "m0004 OK Idle completed." << false << "";
        // The number is missing altogether, and two words are too few to make a change.
        QTest::newRow("two words") << "* EXISTS" << false << "";
    }
    void idleChanges()
    {
        QFETCH(QString, text);
        QFETCH(bool, isChange);
        QFETCH(QString, exists);
        // change() works on a response alone, so the rows need neither a link nor a running
        // watcher; the mailbox name is simply passed through.
        const auto change = IMAPPush::change(IMAPResponse(text), QStringLiteral("INBOX"));
        QCOMPARE(bool(change), isChange);
        if (change) {
            QCOMPARE(change->mailbox, QStringLiteral("INBOX"));
            QCOMPARE(optionalNumber(change->exists), exists);
        }
    }
};

OSTREL_TEST_GUILESS_MAIN(IMAPReaderTest)
#include "tst_imapreader.moc"
