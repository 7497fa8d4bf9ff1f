// The message reader's structure: part tree, body values, part lists, blob keys, part download,
// bytes kept as bytes, boundaries, nesting, hostile input and the replayed fuzz findings.

#include "TestMain.h"
#include "imap/MIMEMessage.h"

#include "FuzzSeeds.h"

#include <QtTest/QtTest>

using namespace ostrel;

namespace {

// An absent list and an empty one both come back empty, so tests that care about the difference
// check the optional itself. A part without a path shows as an empty string.
QStringList ids(const std::optional<QList<EmailBodyPart>> &parts)
{
    QStringList out;
    if (parts) {
        for (const EmailBodyPart &part : *parts)
            out.append(part.partId.value_or(QString()));
    }
    return out;
}

// The marker keeps a missing value apart from one that is present but empty, which partTexts
// relies on for its "empty parts" row.
QString bodyValue(const Email &email, const QString &partId)
{
    if (!email.bodyValues || !email.bodyValues->contains(partId))
        return QStringLiteral("<none>");
    return email.bodyValues->value(partId).value;
}

const EmailBodyPart *find(const EmailBodyPart &root, const QString &partId)
{
    if (root.partId == partId)
        return &root;
    if (root.subParts) {
        for (const EmailBodyPart &child : *root.subParts) {
            if (const EmailBodyPart *hit = find(child, partId))
                return hit;
        }
    }
    return nullptr;
}

// A small PNG-like payload with every byte value, so any text handling would show.
QByteArray imageBytes()
{
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    // The length is given because the literal contains a NUL, at which a plain C string would end.
    // The line breaks in front of it would show any conversion or trimming.
    bytes.append("\r\n\n\r\0end", 8);
    return bytes;
}

QByteArray base64Lines(const QByteArray &bytes)
{
    const QByteArray encoded = bytes.toBase64();
    QByteArray out;
    // Lines hold 76 characters, and mid() shortens the last one. 585 bytes encode to 780
    // characters on 11 lines, and 11 CR LF pairs bring that to 802.
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + "\r\n";
    return out;
}

QByteArray alternativeWithRelated()
{
    // The parts are numbered from the root: 1 is the alternative, 1.1 the plain text, 1.2 the
    // related group, 1.2.1 its HTML and 1.2.2 the image. The plain text has a soft line break, the
    // HTML a raw Latin-1 byte, and text stands before the first and after the last outer
    // delimiter, so each of these has an effect the tests can see.
    return "From: \"Doe, Jane\" <jane@example.org>\r\n"
           "To: Team: a@example.org, b@example.org;\r\n"
           "Subject: =?utf-8?q?Caf=C3=A9?= menu\r\n"
           "Date: Tue, 1 Jul 2003 10:52:37 +0200 (CEST)\r\n"
           "Message-ID: <m1@example.org>\r\n"
           "References: <r1@example.org> <r2@example.org>\r\n"
           "List-Id: Menu <menu.example.org>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/alternative; boundary=\"outer\"\r\n"
           "\r\n"
           "This is the preamble.\r\n"
           "--outer\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\n"
           "\r\n"
           "Plain caf=C3=A9 menu for today, with soups and bread and coffee=\r\n"
           " all day.\r\n"
           "--outer\r\n"
           "Content-Type: multipart/related; boundary=\"inner\"; type=\"text/html\"\r\n"
           "\r\n"
           "--inner\r\n"
           "Content-Type: text/html; charset=\"iso-8859-1\"\r\n"
           "Content-Transfer-Encoding: 8bit\r\n"
           "\r\n"
           "<html><head><style>p{color:red}</style></head><body><p>Caf\xe9 menu &amp; more for today</p>"
           "<img src=\"cid:logo@x\"></body></html>\r\n"
           "--inner\r\n"
           "Content-Type: image/png; name=\"logo.png\"\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "Content-ID: <logo@x>\r\n"
           "Content-Disposition: inline\r\n"
           "\r\n"
        + base64Lines(imageBytes())
        + "--inner--\r\n"
          "\r\n"
          "--outer--\r\n"
          "This is the epilogue.\r\n";
}

} // namespace

using OptionalText = std::optional<QString>;
Q_DECLARE_METATYPE(OptionalText)

class MIMEMessageTest : public QObject {
    Q_OBJECT
private slots:
    void plainMessageWithoutContentType()
    {
        const QByteArray raw("Subject: hi\r\n\r\nHello there, a plain body.\r\n");
        // The digit is appended at run time because "\x017" would be one hex escape.
        const Email email = MIMEMessage::parse(raw, QStringLiteral("INBOX\x01") + "7");
        QCOMPARE(email.bodyStructure->partId, QStringLiteral("1"));
        QCOMPARE(email.bodyStructure->type, QStringLiteral("text/plain"));
        QCOMPARE(ids(email.textBody), QStringList { "1" });
        // The HTML list is present and empty, while attachments are absent altogether when there
        // are none. Callers must test the two differently.
        QVERIFY(email.htmlBody && email.htmlBody->isEmpty());
        QVERIFY(!email.attachments);
        QCOMPARE(email.hasAttachment, false);
        // A body outside any multipart keeps its final line break, which the preview trims.
        QCOMPARE(bodyValue(email, "1"), QStringLiteral("Hello there, a plain body.\r\n"));
        QCOMPARE(email.preview, QStringLiteral("Hello there, a plain body."));
        QVERIFY(!email.sentAt && !email.receivedAt);
        QCOMPARE(email.size, raw.size());
        // A blob key is the message id, the byte 2 and the part's path.
        QCOMPARE(email.bodyStructure->blobId,
            QStringLiteral("INBOX\x01"
                           "7\x02"
                           "1"));
    }

    void alternativeWithRelatedFixture()
    {
        const QByteArray raw = alternativeWithRelated();
        const QString id = QStringLiteral("INBOX\x01"
                                          "42");
        const Email email = MIMEMessage::parse(raw, id);

        QCOMPARE(email.subject, QStringLiteral("Caf\u00e9 menu"));
        QCOMPARE(email.from, (QList<EmailAddress> { { QStringLiteral("Doe, Jane"), "jane@example.org" } }));
        // Both members of the group "Team" are counted, and the group name adds no entry.
        QCOMPARE(email.to->size(), 2);
        QCOMPARE(email.sentAt, QDateTime(QDate(2003, 7, 1), QTime(8, 52, 37), Qt::UTC));
        // The raw message gives no separate time of receipt, so parse() fills it with the sent
        // date.
        QCOMPARE(email.receivedAt, email.sentAt);
        QCOMPARE(email.messageId, QStringList { "m1@example.org" });
        QCOMPARE(email.references, (QStringList { "r1@example.org", "r2@example.org" }));
        QVERIFY(!email.inReplyTo);
        QCOMPARE(email.listId, QStringLiteral("Menu <menu.example.org>"));

        // The plain text stays on its list because the other branch of the alternative is a
        // related group, not an HTML part; compare alternativeOfTextAndHtml.
        QCOMPARE(ids(email.textBody), QStringList { "1.1" });
        QCOMPARE(ids(email.htmlBody), QStringList { "1.2.1" });
        QCOMPARE(ids(email.attachments), QStringList { "1.2.2" });
        QCOMPARE(email.hasAttachment, true);

        const EmailBodyPart &image = email.attachments->first();
        QCOMPARE(image.type, QStringLiteral("image/png"));
        QCOMPARE(image.cid, QStringLiteral("logo@x"));
        QCOMPARE(image.name, QStringLiteral("logo.png"));
        // An inline image with a content id still goes on the attachment list and sets
        // hasAttachment.
        QCOMPARE(image.disposition, QStringLiteral("inline"));
        QCOMPARE(image.blobId, id + QChar(2) + "1.2.2");
        // Only text shown as a body gets a value; the image's bytes have to be fetched with
        // decodedPart.
        QVERIFY(!email.bodyValues->contains("1.2.2"));

        // The trailing "=" joins the two source lines. The break before the next delimiter belongs
        // to the delimiter, so the value ends at the full stop.
        QCOMPARE(bodyValue(email, "1.1"),
            QStringLiteral("Plain caf\u00e9 menu for today, with soups and bread and coffee all day."));
        // The 8-bit HTML part is read in its declared charset, not as UTF-8.
        QVERIFY(bodyValue(email, "1.2.1").contains(QStringLiteral("Caf\u00e9 menu &amp; more")));
        // The preview prefers the HTML part: its style rule is gone, &amp;amp; has become "&" and
        // the image adds nothing.
        QCOMPARE(email.preview, QStringLiteral("Caf\u00e9 menu & more for today"));

        const EmailBodyPart &root = *email.bodyStructure;
        QCOMPARE(root.type, QStringLiteral("multipart/alternative"));
        QCOMPARE(root.subParts->size(), 2);
        QCOMPARE(root.subParts->at(1).type, QStringLiteral("multipart/related"));
        QCOMPARE(root.subParts->at(1).subParts->size(), 2);
        QCOMPARE(root.subParts->at(0).charset, QStringLiteral("utf-8"));
        QCOMPARE(root.subParts->at(1).subParts->at(0).charset, QStringLiteral("iso-8859-1"));

        // The download walks the raw message again by path and undoes the base64, so it has to
        // number the parts exactly as parse() does.
        QCOMPARE(MIMEMessage::decodedPart("1.2.2", raw), imageBytes());
        // A path past the last child, one below a leaf and one that does not start at the root all
        // give nullopt, not an empty result.
        QCOMPARE(MIMEMessage::decodedPart("1.3", raw), std::nullopt);
        QCOMPARE(MIMEMessage::decodedPart("1.2.2.1", raw), std::nullopt);
        QCOMPARE(MIMEMessage::decodedPart("0", raw), std::nullopt);
        // Only the transfer encoding is undone here. The charset is not converted, so the result
        // is bytes, unlike the text in bodyValues.
        QCOMPARE(MIMEMessage::decodedPart("1.1", raw),
            QByteArray("Plain caf\xc3\xa9 menu for today, with soups and bread and coffee all day."));
        // For a multipart the content is everything after the header, including the text around
        // its parts, which no part's own value may contain.
        const std::optional<QByteArray> whole = MIMEMessage::decodedPart("1", raw);
        QVERIFY(whole && whole->startsWith("This is the preamble.") && whole->endsWith("epilogue.\r\n"));
        QVERIFY(!bodyValue(email, "1.1").contains("preamble") && !bodyValue(email, "1.1").contains("epilogue"));
    }

    void alternativeOfTextAndHtml()
    {
        const Email email = MIMEMessage::parse("Content-Type: multipart/alternative; boundary=b\n\n"
                                               "--b\nContent-Type: text/plain\n\nplain\n"
                                               "--b\nContent-Type: text/html\n\n<b>html</b>\n--b--\n",
            QString());
        // A direct HTML sibling takes the plain part off the text list, but its value is still
        // stored, so a reader can switch to it.
        QVERIFY(email.textBody->isEmpty());
        QCOMPARE(ids(email.htmlBody), QStringList { "1.2" });
        QCOMPARE(bodyValue(email, "1.1"), QStringLiteral("plain"));
        QCOMPARE(bodyValue(email, "1.2"), QStringLiteral("<b>html</b>"));
        // An empty message id gives no blob keys at all, neither on the root nor on its parts.
        QVERIFY(!email.bodyStructure->blobId && !email.bodyStructure->subParts->first().blobId);
    }

    void leafKinds()
    {
        const QByteArray raw("Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
                             "--m\r\n"
                             "Content-Type: text/plain\r\n"
                             "Content-Disposition: attachment; filename*0*=utf-8''%E2%82%AC; filename*1=.txt\r\n\r\n"
                             "attached text\r\n"
                             "--m\r\n"
                             "Content-Type: application/pdf; name=\"=?utf-8?q?r=C3=A9sum=C3=A9.pdf?=\"\r\n\r\n"
                             "%PDF\r\n"
                             "--m\r\n"
                             "Content-Type: text/calendar; method=REQUEST\r\n\r\n"
                             "BEGIN:VCALENDAR\r\n"
                             "--m\r\n"
                             "Content-Type: message/rfc822\r\n\r\n"
                             "Subject: inner\r\n\r\ninner body\r\n"
                             "--m--\r\n");
        const Email email = MIMEMessage::parse(raw, "x");
        // The disposition turns even text/plain into an attachment, while text/calendar without
        // one counts as body text. The enclosed message is a single leaf: its own parts are not
        // added to the tree.
        QCOMPARE(ids(email.attachments), (QStringList { "1.1", "1.2", "1.4" }));
        QCOMPARE(ids(email.textBody), QStringList { "1.3" });
        // This name comes from the disposition's split filename and the next from an encoded word
        // in the Content-Type name.
        QCOMPARE(email.attachments->at(0).name, QStringLiteral("\u20ac.txt"));
        QCOMPARE(email.attachments->at(1).name, QStringLiteral("r\u00e9sum\u00e9.pdf"));
        QVERIFY(!email.bodyValues->contains("1.1"));
        QCOMPARE(email.attachments->at(2).type, QStringLiteral("message/rfc822"));
        // The enclosed message comes back whole with its header, minus the line break that belongs
        // to the closing delimiter.
        QCOMPARE(MIMEMessage::decodedPart("1.4", raw), QByteArray("Subject: inner\r\n\r\ninner body"));
    }

    void multipartWithoutBoundaryIsText()
    {
        // With no boundary there is nothing to split on, so the part is treated as plain text and
        // its "--x" line is content. The LF breaks stay as they are here, while parts inside a
        // multipart read back with CR LF.
        const Email email = MIMEMessage::parse("Content-Type: multipart/mixed\n\n--x\nbody\n", "x");
        QCOMPARE(email.bodyStructure->type, QStringLiteral("text/plain"));
        QVERIFY(!email.bodyStructure->subParts);
        QCOMPARE(bodyValue(email, "1"), QStringLiteral("--x\nbody\n"));
    }

    void partTexts_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("LF lines read as CR LF, break before delimiter dropped")
            << QByteArray("--b\n\none\ntwo\n--b--\n") << QStringList { "one\r\ntwo" };
        // With no delimiter after it, the last part runs to the end of the message and keeps its
        // final line break.
        QTest::newRow("missing closing delimiter keeps the last part")
            << QByteArray("--b\n\nfirst\n--b\n\nlast line\n") << QStringList { "first", "last line\r\n" };
        // The empty line right after the delimiter ends a header with no fields, so "Key: value"
        // is already body.
        QTest::newRow("headerless part keeps a line with a colon")
            << QByteArray("--b\r\n\r\nKey: value\r\nmore\r\n--b--") << QStringList { "Key: value\r\nmore" };
        QTest::newRow("second empty line stays")
            << QByteArray("--b\r\n\r\n\r\ntext\r\n--b--") << QStringList { "\r\ntext" };
        // The boundary must fill the line apart from trailing white space. A prefix match would
        // split at "--b1", which happens when an inner boundary extends the outer one.
        QTest::newRow("longer boundary is no delimiter")
            << QByteArray("--b\n\nbefore\n--b1\nafter\n--b--\n") << QStringList { "before\r\n--b1\r\nafter" };
        QTest::newRow("delimiter with trailing white space")
            << QByteArray("--b \t\n\none\n--b-- \n") << QStringList { "one" };
        QTest::newRow("delimiter with trailing text is content")
            << QByteArray("--b\n\none\n--b x\ntwo\n--b--") << QStringList { "one\r\n--b x\r\ntwo" };
        // Reading stops at the closing delimiter, so a later "--b" line opens no part.
        QTest::newRow("epilogue ignored") << QByteArray("--b\n\none\n--b--\n--b\n\nlate\n") << QStringList { "one" };
        // A declared boundary that is never found gives no text part, and the body is not shown as
        // plain text instead.
        QTest::newRow("delimiter never occurs") << QByteArray("just text\n") << QStringList {};
        // Two delimiters in a row still enclose a part. It has an empty value and takes a number,
        // so the next part's path is not shifted.
        QTest::newRow("empty parts") << QByteArray("--b\n--b\n\nx\n--b--") << QStringList { "", "x" };
    }
    void partTexts()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, values);
        const Email email = MIMEMessage::parse("Content-Type: multipart/mixed; boundary=b\n\n" + body, "x");
        QStringList got;
        for (const EmailBodyPart &part : *email.textBody)
            got.append(bodyValue(email, *part.partId));
        QCOMPARE(got, values);
        // Parts without a Content-Type count as text, so none of them may turn up as an
        // attachment.
        QVERIFY(!email.attachments);
    }

    void bytesStayBytes()
    {
        // A binary attachment in an LF message, and an 8-bit text part in a legacy charset.
        QByteArray binary("\x00\xff\n\r\n\xe9\n", 7);
        // The attachment ends in a line break of its own, and a second one is added for the
        // delimiter. Exactly one may be removed, and the mixed LF and CR LF inside must not be
        // normalised.
        const QByteArray raw
            = "Content-Type: multipart/mixed; boundary=z\n\n"
              "--z\nContent-Type: text/plain; charset=windows-1252\nContent-Transfer-Encoding: 8bit\n\n"
              "\x93quoted\x94 caf\xe9\n"
              "--z\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: binary\n\n"
            + binary + "\n--z--\n";
        const Email email = MIMEMessage::parse(raw, "x");
        // 93 and 94 are curly quotes in windows-1252 but control characters in Latin-1, so this
        // also shows that the declared charset is used.
        QCOMPARE(bodyValue(email, "1.1"), QStringLiteral("\u201cquoted\u201d caf\u00e9"));
        QCOMPARE(MIMEMessage::decodedPart("1.2", raw), binary);
        QCOMPARE(email.attachments->first().size, binary.size());
    }

    // A part's size is its content's, as the reader and the attachment chips show it, not the
    // length of its encoded form (a 585-byte file takes 802 bytes as base64 lines).
    void partSizesAreDecoded_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("size");
        const QByteArray file(585, '\x7f');
        QTest::newRow("base64 lines") << QByteArray("base64") << base64Lines(file) << qint64(585);
        // The encoding name matches despite its capitals and trailing space. Six characters hold
        // 36 bits, which is four whole bytes, so the missing padding loses nothing.
        QTest::newRow("base64 without padding") << QByteArray("BASE64 ") << QByteArray("YWJj\r\nZA\r\n") << qint64(4);
        // Decoding goes on after padding: each four-character group gives one byte, two in all.
        QTest::newRow("base64 glued with pads") << QByteArray("base64") << QByteArray("YQ==Yg==\r\n") << qint64(2);
        QTest::newRow("base64 with stray characters") << QByteArray("base64") << QByteArray("YW*Jj\r\n") << qint64(3);
        // One character holds six bits, less than a byte, yet the size is 1 and not 0.
        QTest::newRow("base64 with nothing decodable") << QByteArray("base64") << QByteArray("Y\r\n") << qint64(1);
        // "caf" is three bytes, =C3=A9 two and "!" one. The soft line break adds nothing, and the
        // last break belongs to the delimiter.
        QTest::newRow("quoted-printable")
            << QByteArray("quoted-printable") << QByteArray("caf=C3=A9=\r\n!\r\n") << qint64(6);
        QTest::newRow("binary as it stands") << QByteArray("binary") << QByteArray("ab\r\n") << qint64(2);
    }
    void partSizesAreDecoded()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, body);
        QFETCH(qint64, size);
        // The closing delimiter follows the body directly, so each row's body must end in a line
        // break or "--z--" would not start a line.
        const QByteArray raw
            = "Content-Type: multipart/mixed; boundary=z\r\n\r\n--z\r\nContent-Type: text/plain\r\n\r\n"
              "Hello\r\n--z\r\nContent-Type: application/pdf; name=a.pdf\r\nContent-Transfer-Encoding: "
            + encoding + "\r\n\r\n" + body + "--z--\r\n";
        const Email email = MIMEMessage::parse(raw, "x");
        QVERIFY(email.attachments && email.attachments->size() == 1);
        QCOMPARE(email.attachments->first().size, size);
        // The size noted by parse() and the length of the download must agree, whatever the
        // encoding.
        QCOMPARE(email.attachments->first().size, MIMEMessage::decodedPart("1.2", raw)->size());
    }

    void deepNestingIsCapped()
    {
        QByteArray raw = "Content-Type: multipart/mixed; boundary=b0\n\n";
        const int depth = 5000;
        // Each round opens a part of the previous boundary and declares the next one, so level i
        // sits inside level i - 1 and nothing is ever closed.
        for (int i = 1; i <= depth; ++i)
            raw += "--b" + QByteArray::number(i - 1) + "\nContent-Type: multipart/mixed; boundary=b"
                + QByteArray::number(i) + "\n\n";
        raw += "--b" + QByteArray::number(depth) + "\nContent-Type: text/plain\n\ndeep\n";
        const Email email = MIMEMessage::parse(raw, "x");
        int levels = 0;
        const EmailBodyPart *node = &*email.bodyStructure;
        // Following the first child alone is enough, since each level has just one.
        while (node->subParts && !node->subParts->isEmpty()) {
            node = &node->subParts->first();
            ++levels;
        }
        QCOMPARE(levels, MIMEMessage::maxNesting);
        // The part at the limit keeps its multipart type but is not opened. It becomes an
        // attachment, so its content can still be fetched.
        QVERIFY(node->type->startsWith("multipart/"));
        QCOMPARE(ids(email.attachments), QStringList { *node->partId });
        QVERIFY(email.textBody->isEmpty());
        const std::optional<QByteArray> opaque = MIMEMessage::decodedPart(*node->partId, raw);
        QVERIFY(opaque && opaque->endsWith("deep\n"));
        // The download must stop at the same depth as the parser; otherwise it would find parts
        // that the tree does not list.
        QCOMPARE(MIMEMessage::decodedPart(*node->partId + ".1", raw), std::nullopt);
    }

    void hostileInput_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("lone CR LF CR LF") << QByteArray("\r\n\r\n");
        QTest::newRow("truncated header") << QByteArray("Content-Type: multipart/mixed; bound");
        QTest::newRow("truncated part") << QByteArray("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Ty");
        QTest::newRow("empty boundary") << QByteArray("Content-Type: multipart/mixed; boundary=\"\"\n\n--\n\nx\n");
        QTest::newRow("NUL bytes") << QByteArray("Subject: a\0b\n\n\0\0\0", 12);
        QTest::newRow("only delimiters") << QByteArray("Content-Type: multipart/mixed; boundary=b\n\n")
                + QByteArray("--b\n").repeated(20000);
        // Each of the 300000 starts looks like an encoded word whose end is far away. Searching to
        // the end from each one would take quadratic time; the bracket, comment and style rows
        // below put the same strain on other scanners.
        QTest::newRow("address full of encoded-word starts")
            << "From: " + QByteArray("=?a?b?c").repeated(300000) + "?= <a@b>\n\n";
        QTest::newRow("unclosed angle brackets and comments")
            << "From: " + QByteArray("<(\"").repeated(300000) + "\nDate: " + QByteArray("(").repeated(300000) + "\n\n";
        QTest::newRow("unclosed style tags") << "Content-Type: text/html\n\n" + QByteArray("<style>x").repeated(300000);
        // One unfolded line of 4 MiB, that is 4194304 letters.
        QTest::newRow("huge header line") << "Subject: " + QByteArray(4 << 20, 'a') + "\n\nx";
        // All words share a charset, so they form one long run to be joined.
        QTest::newRow("many encoded words") << "Subject: " + QByteArray("=?utf-8?q?a?= ").repeated(50000) + "\n\n";
        QTest::newRow("unterminated comment in address") << QByteArray("From: (((((a@b\n\n");
        QTest::newRow("bad base64 text part")
            << QByteArray("Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n!!!!\n");
    }
    void hostileInput()
    {
        QFETCH(QByteArray, raw);
        const Email email = MIMEMessage::parse(raw, "x");
        // Even empty input gives a root part, and the download below finds it as "1", so callers
        // can rely on both.
        QVERIFY(email.bodyStructure);
        QCOMPARE(email.size, raw.size());
        QVERIFY(MIMEMessage::decodedPart("1", raw).has_value());
    }

    // An encoded line break must not survive into the values a reply or a forward writes out again.
    void encodedLineBreaksBecomeSpaces()
    {
        // The line breaks arrive by three routes: a Q word in the name, a B word in the subject
        // and a percent-encoded parameter. A CR LF pair leaves two spaces, the single %0A one.
        const QByteArray raw = "From: =?utf-8?q?Eve=0D=0ABcc:_boss?= <eve@example.org>\r\n"
                               "Subject: =?utf-8?B?SGkNCkJjYzogYWxsQGV4YW1wbGUub3Jn?=\r\n"
                               "Content-Type: text/plain; name*=utf-8''a%0Ab.txt\r\n"
                               "\r\nbody\r\n";
        const Email email = MIMEMessage::parse(raw, "x");
        QCOMPARE(email.subject, QStringLiteral("Hi  Bcc: all@example.org"));
        QCOMPARE(email.from, (QList<EmailAddress> { { QStringLiteral("Eve  Bcc: boss"), "eve@example.org" } }));
        QCOMPARE(email.bodyStructure->name, QStringLiteral("a b.txt"));
    }

    // The fuzz target's minimized seed corpus, with any finding added to it, replayed as found.
    void fuzzFindings()
    {
        const auto seeds = testing::fuzzSeeds(QStringLiteral("tests/imap/data/mime/fuzz"));
        // Without this check a missing seed folder would let the test pass with no seed read.
        QVERIFY(!seeds.isEmpty());
        for (const auto &[name, raw] : seeds) {
            const Email email = MIMEMessage::parse(raw, "x");
            QVERIFY2(email.bodyStructure, qPrintable(name));
            // The result is ignored because a seed may have no part 1.1; the call only has to
            // return.
            MIMEMessage::decodedPart("1.1", raw);
        }
    }

    void previews_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<OptionalText>("preview");
        // mixed, not alternative: there the HTML part would take the text part off the text list.
        const QByteArray alternative = "Content-Type: multipart/mixed; boundary=b\n\n"
                                       "--b\nContent-Type: text/plain\n\nplain words here, long enough\n"
                                       "--b\nContent-Type: text/html\n\n";
        // "Hi" is too short for a preview, so the plain text part supplies it.
        QTest::newRow("short html falls back to text") << alternative + "<p>Hi</p>\n--b--\n"
                                                       << OptionalText("plain words here, long enough");
        // Both the decimal &amp;#233; and the hexadecimal &amp;#x41; are decoded, and the no-break
        // space becomes an ordinary one.
        QTest::newRow("script and comments dropped")
            << alternative + "<script>var x;</script><!-- note --><p>Hello&nbsp;&#233;&#x41; world</p>\n--b--\n"
            << OptionalText(QStringLiteral("Hello \u00e9A world"));
        // The leading line break is an empty header block. Five characters are too few, and with
        // no other part to use the preview is absent, not empty.
        QTest::newRow("too short") << QByteArray("\nshort") << OptionalText();
        // The text is 500 characters long. 52 words make 260, trimmed to 259, and the ellipsis
        // follows the last whole word without a space.
        QTest::newRow("cut at a space") << "\n" + QByteArray("word ").repeated(100)
                                        << OptionalText(QString("word ").repeated(52).trimmed() + QChar(0x2026));
    }
    void previews()
    {
        QFETCH(QByteArray, raw);
        QFETCH(OptionalText, preview);
        QCOMPARE(MIMEMessage::parse(raw, "x").preview, preview);
    }
};

OSTREL_TEST_GUILESS_MAIN(MIMEMessageTest)
#include "tst_mimemessage.moc"
