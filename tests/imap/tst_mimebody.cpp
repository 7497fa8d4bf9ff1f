// Transfer decoding (base64, quoted-printable, identity) and charset conversion with its fallbacks.

#include "TestMain.h"
#include "imap/MIMEBody.h"
#include "imap/MIMECharset.h"

#include <QtTest/QtTest>

using namespace ostrel;

using OptionalBytes = std::optional<QByteArray>;
// QTest stores column values by meta type, so the optional has to be registered before addColumn
// and QFETCH can carry it.
Q_DECLARE_METATYPE(OptionalBytes)

class MIMEBodyTest : public QObject {
    Q_OBJECT
private slots:
    // The expected value is optional because the decoder distinguishes two outcomes: an engaged
    // empty array for input that holds no data, and nullopt for input that can't be decoded.
    void base64_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<OptionalBytes>("bytes");
        // Line breaks are skipped between groups: QUJD gives ABC, REVG gives DEF and R0g= gives
        // GH, eight bytes in all.
        QTest::newRow("76-char lines with CR LF")
            << QByteArray("QUJD\r\nREVG\r\nR0g=\r\n") << OptionalBytes("ABCDEFGH");
        // Two characters carry 12 bits; the first eight make the byte A and the four left over are
        // dropped, so missing padding does no harm.
        QTest::newRow("unpadded pair") << QByteArray("QQ") << OptionalBytes("A");
        QTest::newRow("unpadded triple") << QByteArray("QUI") << OptionalBytes("AB");
        QTest::newRow("white space only") << QByteArray(" \r\n\t ") << OptionalBytes(QByteArray(""));
        QTest::newRow("empty") << QByteArray() << OptionalBytes(QByteArray(""));
        // One character holds only six bits, too few for a byte, and nothing was decoded before
        // it, so the result is nullopt. The dangling-character row below differs: ABC is already
        // out and the extra R is just dropped.
        QTest::newRow("single character") << QByteArray("Q") << OptionalBytes();
        // Characters outside the standard alphabet are passed over, leaving QUJDREVG. The hyphen
        // is among them, so the URL-safe alphabet is not honoured.
        QTest::newRow("stray characters skipped") << QByteArray("QU*JD!\r\n-RE VG") << OptionalBytes("ABCDEF");
        QTest::newRow("too much padding") << QByteArray("QQ====") << OptionalBytes("A");
        // Padding closes a group without ending the input: QQ== gives A, then decoding starts
        // afresh and QUI= gives AB.
        QTest::newRow("pads inside: glued pieces") << QByteArray("QQ==QUI=") << OptionalBytes("AAB");
        QTest::newRow("stray pad at quantum start") << QByteArray("=QUJD") << OptionalBytes("ABC");
        QTest::newRow("dangling character after data") << QByteArray("QUJDR") << OptionalBytes("ABC");
        QTest::newRow("non-ASCII bytes ignored") << QByteArray("QU\xc3\xa9JD") << OptionalBytes("ABC");
        // The explicit length is needed because the expected bytes begin with NUL, where a plain C
        // string would end.
        QTest::newRow("binary bytes") << QByteArray("AP+A/w==") << OptionalBytes(QByteArray("\x00\xff\x80\xff", 4));
    }
    void base64()
    {
        QFETCH(QByteArray, text);
        QFETCH(OptionalBytes, bytes);
        QCOMPARE(MIMEBody::decodeBase64(text), bytes);
    }

    // No optional here: malformed escapes are copied through as they stand, so this decoder has no
    // failure result to report.
    void quotedPrintable_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("upper-case escape") << QByteArray("a=3Db") << QByteArray("a=b");
        QTest::newRow("lower-case escape") << QByteArray("a=3db") << QByteArray("a=b");
        QTest::newRow("soft break LF") << QByteArray("soft=\nbreak") << QByteArray("softbreak");
        QTest::newRow("soft break CR LF") << QByteArray("soft=\r\nbreak") << QByteArray("softbreak");
        // Spaces and tabs between the equals sign and the line break belong to the soft break and
        // vanish with it.
        QTest::newRow("soft break with padding after it") << QByteArray("soft= \t\r\nbreak") << QByteArray("softbreak");
        QTest::newRow("soft break on the last line") << QByteArray("end=") << QByteArray("end");
        QTest::newRow("bad hex copied") << QByteArray("=ZZ") << QByteArray("=ZZ");
        // Only one hex digit precedes the CR, so this is neither an escape nor a soft break and
        // every byte is copied.
        QTest::newRow("short escape at line end") << QByteArray("x=4\r\ny") << QByteArray("x=4\r\ny");
        // Bare LF is normalised to CR LF, but no break is invented after a last line that lacks
        // one.
        QTest::newRow("LF becomes CR LF, none after last") << QByteArray("one\ntwo") << QByteArray("one\r\ntwo");
        QTest::newRow("trailing break kept") << QByteArray("one\n") << QByteArray("one\r\n");
        // Spaces before a hard break are content and survive, unlike the padding after a soft
        // break's equals sign.
        QTest::newRow("trailing spaces stay") << QByteArray("a  \nb") << QByteArray("a  \r\nb");
        // CR counts as part of a line break only when LF follows; alone it is an ordinary byte.
        QTest::newRow("lone CR copied") << QByteArray("a\rb") << QByteArray("a\rb");
        QTest::newRow("8-bit byte") << QByteArray("caf=E9") << QByteArray("caf\xe9");
        QTest::newRow("raw 8-bit passes") << QByteArray("caf\xc3\xa9") << QByteArray("caf\xc3\xa9");
        QTest::newRow("escaped NUL") << QByteArray("a=00b") << QByteArray("a\0b", 3);
        QTest::newRow("equals at the very end") << QByteArray("a=") << QByteArray("a");
    }
    void quotedPrintable()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(MIMEBody::decodeQuotedPrintable(text), bytes);
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("base64 any case and spaces") << QByteArray("QUJD") << " BaSe64\t" << QByteArray("ABC");
        // decodeBase64 returns nullopt for this input, and decode then hands back the raw body so
        // that the reader still sees something.
        QTest::newRow("undecodable base64 kept") << QByteArray("Q") << "base64" << QByteArray("Q");
        QTest::newRow("quoted-printable") << QByteArray("a=3Db") << "Quoted-Printable" << QByteArray("a=b");
        // The identity encodings leave bytes and line breaks untouched, with none of the LF
        // rewriting that quoted-printable does.
        QTest::newRow("8bit passes bytes") << QByteArray("caf\xe9\r\n") << "8bit" << QByteArray("caf\xe9\r\n");
        QTest::newRow("binary passes NUL")
            << QByteArray("\x00\x01\xff", 3) << "binary" << QByteArray("\x00\x01\xff", 3);
        QTest::newRow("unknown name passes") << QByteArray("begin 644 x") << "x-uuencode" << QByteArray("begin 644 x");
    }
    void decode()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, encoding);
        QFETCH(QByteArray, bytes);
        QCOMPARE(MIMEBody::decode(body, encoding), bytes);
    }
    // With no encoding given the body is taken as it is, so =3D stays three characters.
    void decodeWithoutEncoding() { QCOMPARE(MIMEBody::decode("a=3Db", std::nullopt), QByteArray("a=3Db")); }

    // The rows cover names that need tidying, bytes that mean different things in different
    // charsets, and the fallback order when the declared charset is unknown or does not fit: UTF-8
    // first, then a single-byte reading.
    void charsets_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("charset");
        QTest::addColumn<QString>("text");
        const QString e = QStringLiteral("\u00e9");
        QTest::newRow("double-quoted UTF-8") << QByteArray("caf\xc3\xa9") << "\"UTF-8\""
                                             << "caf" + e;
        QTest::newRow("single-quoted latin1") << QByteArray("caf\xe9") << "'latin1'"
                                              << "caf" + e;
        QTest::newRow("spaces around name") << QByteArray("caf\xe9") << "  ISO-8859-1 "
                                            << "caf" + e;
        // Bytes 0x93 and 0x94 are control codes in ISO-8859-1; only the Windows table turns them
        // into curly quotes.
        QTest::newRow("CP1252 smart quotes")
            << QByteArray("\x93hi\x94") << "CP1252" << QStringLiteral("\u201chi\u201d");
        QTest::newRow("windows-1251") << QByteArray("\xcf\xf0\xe8") << "windows-1251"
                                      << QStringLiteral("\u041f\u0440\u0438");
        // Spells the same three Cyrillic letters as the row above from different bytes. 0xF0 is
        // the first letter here but the second one there, so a mixed-up table is caught.
        QTest::newRow("KOI8-R through ICU")
            << QByteArray("\xf0\xd2\xc9") << "koi8-r" << QStringLiteral("\u041f\u0440\u0438");
        // In ISO-8859-1 this byte is the generic currency sign, so reading the charset as plain
        // latin-1 would fail the row.
        QTest::newRow("iso-8859-15 euro") << QByteArray("\xa4") << "ISO-8859-15" << QStringLiteral("\u20ac");
        QTest::newRow("iso-8859-2") << QByteArray("\xb1") << "latin2" << QStringLiteral("\u0105");
        QTest::newRow("Shift_JIS") << QByteArray("\x93\xfa\x96\x7b") << "shift_jis" << QStringLiteral("\u65e5\u672c");
        // ESC $ B switches to two-byte characters and ESC ( B returns to ASCII, so the decoder has
        // to keep state between bytes.
        QTest::newRow("ISO-2022-JP") << QByteArray("\x1b$BF|K\\\x1b(B") << "ISO-2022-JP"
                                     << QStringLiteral("\u65e5\u672c");
        QTest::newRow("EUC-JP") << QByteArray("\xc6\xfc\xcb\xdc") << "euc-jp" << QStringLiteral("\u65e5\u672c");
        // GB2312 proper has no lead byte 0x81; the pair exists only in its extensions, so a strict
        // GB2312 table would reject it.
        QTest::newRow("GB2312 read as its superset") << QByteArray("\x81\x40") << "gb2312" << QStringLiteral("\u4e02");
        QTest::newRow("ks_c_5601-1987") << QByteArray("\xc7\xd1") << "ks_c_5601-1987" << QStringLiteral("\ud55c");
        QTest::newRow("Big5") << QByteArray("\xa4\xa4") << "big5" << QStringLiteral("\u4e2d");
        QTest::newRow("UTF-16 without BOM is big-endian") << QByteArray("\x00h\x00i", 4) << "utf-16"
                                                          << "hi";
        // FF FE selects little-endian order and is consumed: six bytes go in and two characters
        // come out.
        QTest::newRow("UTF-16 with little-endian BOM") << QByteArray("\xff\xfeh\x00i\x00", 6) << "UTF-16"
                                                       << "hi";
        QTest::newRow("UTF-16LE") << QByteArray("h\x00i\x00", 4) << "utf-16le"
                                  << "hi";
        // Between + and - lies base64 of UTF-16BE: AOk decodes to 00 E9, which is é.
        QTest::newRow("UTF-7") << QByteArray("+AOk-") << "utf-7" << e;
        QTest::newRow("absent reads UTF-8") << QByteArray("caf\xc3\xa9") << QString() << "caf" + e;
        // 0xE9 opens a three-byte UTF-8 sequence that never comes, so the strict reading fails and
        // the byte is read as latin-1.
        QTest::newRow("invalid UTF-8 falls back to latin-1") << QByteArray("caf\xe9") << "utf-8"
                                                             << "caf" + e;
        QTest::newRow("truncated UTF-8 falls back") << QByteArray("ab\xc3") << "utf-8" << QStringLiteral("ab\u00c3");
        QTest::newRow("unknown charset, valid UTF-8") << QByteArray("caf\xc3\xa9") << "x-no-such"
                                                      << "caf" + e;
        QTest::newRow("unknown charset, not UTF-8") << QByteArray("caf\xe9") << "x-no-such"
                                                    << "caf" + e;
        QTest::newRow("empty name") << QByteArray("caf\xe9") << ""
                                    << "caf" + e;
        // 0xC3 is not ASCII, so the declared charset fails; UTF-8 is tried before latin-1,
        // otherwise this would come out as two characters.
        QTest::newRow("ASCII declared, UTF-8 sent") << QByteArray("caf\xc3\xa9") << "us-ascii"
                                                    << "caf" + e;
        // ICU reads a comma in a converter name as the start of options. The name must count as
        // unknown, or these bytes would be decoded as UTF-16.
        QTest::newRow("name with options refused") << QByteArray("caf\xc3\xa9") << "utf-16,version=1"
                                                   << "caf" + e;
        QTest::newRow("non-ASCII name") << QByteArray("abc") << QStringLiteral("utf-\u00e9") << "abc";
        QTest::newRow("UTF-8 BOM dropped") << QByteArray("\xef\xbb\xbfhi") << "utf-8"
                                           << "hi";
    }
    void charsets()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, charset);
        QFETCH(QString, text);
        // A null string in the column stands for a missing charset and becomes nullopt; any other
        // value is passed on as a name.
        const std::optional<QString> name = charset.isNull() ? std::nullopt : std::optional<QString>(charset);
        QCOMPARE(MIMEBody::string(bytes, name), text);
    }

    // MIMECharset::decode reports bad bytes or an unknown name as nullopt. The fallbacks tested
    // above belong to MIMEBody::string, which relies on that signal to try the next charset.
    void strictConversionReportsFailure()
    {
        QVERIFY(!MIMECharset::decode("caf\xe9", u"utf-8"));
        QVERIFY(!MIMECharset::decode("\xff", u"us-ascii"));
        QVERIFY(!MIMECharset::decode("abc", u"x-no-such"));
        // An escape sequence with no characters after it may count as an error or as empty text,
        // but must never yield characters.
        QVERIFY(
            !MIMECharset::decode("\x1b$B", u"iso-2022-jp") || MIMECharset::decode("\x1b$B", u"iso-2022-jp")->isEmpty());
        QVERIFY(MIMECharset::isKnown(u"Windows-1252"));
        QVERIFY(!MIMECharset::isKnown(u""));
    }

    void largeBodiesConvert()
    {
        // A megabyte of single-byte text, 1,048,576 bytes, must give exactly as many UTF-16 units,
        // so nothing may be lost or doubled where a converter works in chunks.
        QByteArray latin(1 << 20, '\xe9');
        QCOMPARE(MIMEBody::string(latin, QStringLiteral("windows-1252")).size(), latin.size());
        QByteArray wide;
        for (int i = 0; i < 1000; ++i)
            wide += "\xf0\x9f\x98\x80"; // four bytes, two UTF-16 units
        QCOMPARE(MIMEBody::string(wide, QStringLiteral("utf-8")).size(), 2000);
        // As with the emoji, 4,000 bytes become 1,000 surrogate pairs, or 2,000 units; a sequence
        // split at a buffer edge would change the count.
        QByteArray gb;
        for (int i = 0; i < 1000; ++i)
            gb += "\x95\x32\x82\x36"; // a four-byte GB18030 sequence outside the BMP
        QCOMPARE(MIMEBody::string(gb, QStringLiteral("gb18030")).size(), 2000);
    }
};

OSTREL_TEST_GUILESS_MAIN(MIMEBodyTest)
#include "tst_mimebody.moc"
