// The MIME message written for SMTP: its exact layout, its encodings, and that Python's email package
// and the program's own reader both read it back into the same parts, attachments byte for byte.
// Nothing from outside may add a header line; a Bcc recipient never appears in the bytes.

#include "DraftFixtures.h"
#include "TestMain.h"
#include "compose/ComposeError.h"
#include "compose/MIMEComposer.h"
#include "imap/MIMEHeaders.h"
#include "imap/MIMEMessage.h"

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryFile>
#include <QtTest/QtTest>

using namespace ostrel;
using namespace fixtures;

namespace {

using Files = QList<MIMEComposer::Attachment>;

// Whole seconds, because a Date header has no fractions and the tests compare the date they read
// back with this one.
const QDateTime sentAt(QDate(2024, 3, 5), QTime(9, 7, 3), QTimeZone::utc());

// Every byte value and line-break shape, so any text handling of a file would show.
QByteArray binaryFile()
{
    // The signature line ends in CR LF and a lone LF follows, so a conversion of line breaks in
    // either direction would change the data.
    QByteArray bytes("%PDF-1.7\r\n\x1a\n", 12);
    for (int round = 0; round < 8; ++round) {
        // 7 is odd, so i * 7 takes each of the 256 byte values once per round, and round shifts
        // them all by one. The 2048 bytes made here show any loss or change of a value.
        for (int i = 0; i < 256; ++i)
            bytes.append(char((i * 7 + round) & 0xff));
    }
    // The length is passed because the text holds a NUL, at which a plain string append would
    // stop. A dot alone on its line is included since it ends a message in SMTP.
    bytes.append("\r\n.\r\n\n\r\0end", 12);
    return bytes;
}

// The input of MIMEComposer::build() with defaults that make a valid message, so that a test sets
// just the fields it is about. The Bcc address is unlike any other text here and can simply be
// searched for in the result.
struct Message {
    EmailAddress from = named(QStringLiteral("Me"), QStringLiteral("me@y.org"));
    QList<EmailAddress> to { named(QStringLiteral("Ann Lee"), QStringLiteral("ann@x.org")) };
    QList<EmailAddress> cc { bare(QStringLiteral("carl@x.org")) };
    QList<EmailAddress> bcc { bare(QStringLiteral("secret-bcc@z.org")) };
    QString subject = QStringLiteral("Plans");
    QString html = QStringLiteral("<p>Hello <b>Ann</b> \u2014 caf\u00e9</p>");
    QString text = QStringLiteral("Hello Ann \u2014 caf\u00e9");
    Files files;
    // Without a value the message answers nothing and gets no In-Reply-To or References header.
    std::optional<Email> inReplyTo;

    // Date and message id are fixed, so two builds of one Message differ only in their boundaries,
    // which are new each time. Tests read those out of the result with boundaryOf().
    QByteArray build() const
    {
        return MIMEComposer::build(
            from, to, cc, bcc, subject, html, text, files, inReplyTo, sentAt, QStringLiteral("id-1@ostrel.invalid"));
    }
};

QList<QByteArray> lines(const QByteArray &raw)
{
    // The text must end in CR LF. Splitting then leaves an empty piece after the last LF, which
    // removeLast() drops, and each real line still has its CR to be cut off.
    QList<QByteArray> out = raw.split('\n');
    for (QByteArray &line : out)
        line.chop(1); // the CR
    out.removeLast();
    return out;
}

QByteArray headerBlock(const QByteArray &raw)
{
    // The block ends at the first empty line. Adding 2 keeps the CR LF of the last field, so the
    // parser gets complete lines.
    return raw.left(raw.indexOf("\r\n\r\n") + 2);
}

// The names stay in the order in which they are parsed, so comparing the list finds a field that
// was added or moved as well as one that is gone.
QStringList fieldNames(const QByteArray &raw)
{
    QStringList names;
    for (const MIMEHeaders::Field &field : MIMEHeaders::parse(headerBlock(raw)))
        names.append(field.name);
    return names;
}

// kind is given with its hyphen, as in "alt-" or "mixed-". The first boundary of that kind is
// returned, or an empty string when the message has none, which callers have to check before
// building expected text from it.
QString boundaryOf(const QByteArray &raw, const char *kind)
{
    static const QRegularExpression pattern(QStringLiteral("boundary=\"(ostrel-[a-z]+-[0-9A-F-]{36})\""));
    QRegularExpressionMatchIterator it = pattern.globalMatch(QString::fromUtf8(raw));
    while (it.hasNext()) {
        const QString boundary = it.next().captured(1);
        if (boundary.startsWith(QLatin1String("ostrel-") + QLatin1String(kind)))
            return boundary;
    }
    return {};
}

// Every line ends in CR LF, no line is longer than 78 characters, and base64 lines are full
// 76-character lines but the last of each part.
void checkLines(const QByteArray &raw)
{
    // A failed check returns from this helper only. The failure is recorded, but the calling test
    // runs on.
    QVERIFY(raw.endsWith("\r\n"));
    // Equal counts of CR LF, LF and CR leave no room for a lone one. "a\nb\r\n", for example, has
    // one CR LF but two LF and would fail.
    QCOMPARE(raw.count("\r\n"), raw.count('\n'));
    QCOMPARE(raw.count("\r\n"), raw.count('\r'));
    const QList<QByteArray> all = lines(raw);
    static const QRegularExpression base64(QStringLiteral("^[A-Za-z0-9+/=]+$"));
    for (qsizetype i = 0; i < all.size(); ++i) {
        QVERIFY2(all[i].size() <= 78, all[i].constData());
        // Header lines hold a colon, a blank or a quote and boundary lines hold hyphens, none of
        // which fit the pattern. A line that does fit is taken for encoded content.
        const bool isBase64 = base64.match(QString::fromLatin1(all[i])).hasMatch() && !all[i].startsWith("--");
        // The length is checked only when another such line follows. The last line of a part may
        // be shorter and is followed by an empty line.
        if (isBase64 && i + 1 < all.size() && base64.match(QString::fromLatin1(all[i + 1])).hasMatch())
            QVERIFY2(all[i].size() == 76, all[i].constData());
    }
}

QString bodyValue(const Email &email, const std::optional<QList<EmailBodyPart>> &parts)
{
    // The odd text tells a body that is not there from one that is there but empty.
    if (!parts || parts->isEmpty() || !email.bodyValues)
        return QStringLiteral("<none>");
    return email.bodyValues->value(parts->first().partId.value_or(QString())).value;
}

// Python's reading of a message: the address headers as (name, address) pairs, other headers
// decoded, every leaf part with its type, file name and decoded bytes, and every defect found.
struct PythonReading {
    // Kept apart from error, because without python3 the test is skipped, while any other trouble
    // makes it fail.
    bool noPython = false;
    QString error; // what went wrong when python3 could not read the message
    // Holds the reading only when noPython is false and error is empty.
    JSON value;
};

// Writes the message to a file, has the Python script read it and parses the JSON that the script
// prints. Each way this can go wrong ends up in the result, since a plain helper cannot skip or
// fail the calling test by itself.
PythonReading pythonReading(const QByteArray &raw)
{
    PythonReading reading;
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        reading.noPython = true;
        return reading;
    }
    QTemporaryFile file;
    if (!file.open()) {
        reading.error = QStringLiteral("cannot write the message to a temporary file");
        return reading;
    }
    file.write(raw);
    // Closing writes out what is still buffered, so Python sees the whole message. The file stays
    // on the disk until the object goes out of scope, after the process has ended.
    file.close();
    QProcess process;
    // The test run has to set OSTREL_TEST_SOURCE_DIR to the source folder. Without it the path
    // starts at the root, python3 finds no script, and the test fails instead of being skipped.
    const QString script
        = qEnvironmentVariable("OSTREL_TEST_SOURCE_DIR") + QStringLiteral("/tests/compose/read_message.py");
    process.start(python, { script, file.fileName() });
    // The wait comes first, because exit status and code mean something only once the process has
    // ended. A process that does not start or takes over a minute is an error like a crash.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        reading.error = QStringLiteral("python3 could not read the message (exit %1): %2")
                            .arg(process.exitCode())
                            .arg(QString::fromUtf8(process.readAllStandardError()));
        return reading;
    }
    try {
        // The parser reports bad input by throwing. Caught here, it becomes a message for the test
        // to show.
        reading.value = JSON::parse(process.readAllStandardOutput());
    } catch (const std::exception &error) {
        reading.error = QStringLiteral("python3's reading is not JSON: %1").arg(QString::fromUtf8(error.what()));
    }
    return reading;
}

// The independent reader's view of a message; a test without python3 is skipped, a reader that fails
// on a message we wrote fails the test with what it said.
#define READ_WITH_PYTHON(name, raw)                                                                                    \
    const PythonReading reading_##name = pythonReading(raw);                                                           \
    if (reading_##name.noPython)                                                                                       \
        QSKIP("python3 is not installed");                                                                             \
    QVERIFY2(reading_##name.error.isEmpty(), qPrintable(reading_##name.error));                                        \
    const JSON &name = reading_##name.value

// The form in which the script gives an address; a name that is not there is an empty string.
JSON pair(const QString &name, const QString &address)
{
    return JSONArray { name, address };
}

} // namespace

// Most tests build a Message and look at the bytes from two sides: exact text where the layout
// matters, and the values read back where only the meaning does. The header checks go through
// headerBlock(), so body text cannot be taken for a field.
class MIMEComposerTest : public QObject {
    Q_OBJECT
private slots:
    void alternativeLayout()
    {
        const Message m;
        const QByteArray raw = m.build();
        checkLines(raw);
        // The boundary is different in each build, so it is read from the result first and then
        // put into the expected text. Were it empty, the comparison below would say little.
        const QString b = boundaryOf(raw, "alt-");
        QVERIFY(!b.isEmpty());
        // The bytes are spelled out in UTF-8, so the expected value does not rest on the same
        // conversion as the message. The 19 bytes give 28 base64 characters, which fit on one line
        // without wrapping.
        const QByteArray text = QByteArray("Hello Ann \xE2\x80\x94 caf\xC3\xA9").toBase64();
        const QByteArray html = m.html.toUtf8().toBase64();
        const QByteArray expected = "From: \"Me\" <me@y.org>\r\n"
                                    "To: \"Ann Lee\" <ann@x.org>\r\n"
                                    "Cc: carl@x.org\r\n"
                                    "Subject: Plans\r\n"
                                    "Date: "
            + MIMEComposer::rfc5322Date(sentAt).toUtf8()
            + "\r\n"
              "Message-ID: <id-1@ostrel.invalid>\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: multipart/alternative;\r\n boundary=\""
            + b.toUtf8()
            + "\"\r\n"
              "\r\n"
              "--"
            + b.toUtf8()
            + "\r\n"
              "Content-Type: text/plain; charset=\"utf-8\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "\r\n"
            + text
            + "\r\n"
              "\r\n"
              "--"
            + b.toUtf8()
            + "\r\n"
              "Content-Type: text/html; charset=\"utf-8\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "\r\n"
            + html
            + "\r\n"
              "\r\n"
              "--"
            + b.toUtf8() + "--\r\n";
        // One comparison fixes the order of the fields, the quoting, the folded Content-Type and
        // the empty line ahead of each boundary.
        QCOMPARE(raw, expected);
        // The message was built with a Bcc recipient, who has to receive it but must not be seen
        // by the others.
        QVERIFY(!raw.contains("secret-bcc"));
        // Without files the alternative part is the whole message, so there is neither an outer
        // container nor the introductory line that goes with it.
        QVERIFY(!raw.contains("multipart/mixed"));
        QVERIFY(!raw.contains("This is a message in MIME format."));
    }

    void mixedLayout()
    {
        Message m;
        // One file with all sorts of bytes and one with none, since an empty file still needs a
        // complete part.
        m.files = { { QStringLiteral("report.pdf"), QStringLiteral("application/pdf"), binaryFile() },
            { QStringLiteral("notes.txt"), QStringLiteral("text/plain"), QByteArray() } };
        const QByteArray raw = m.build();
        checkLines(raw);
        const QString mixed = boundaryOf(raw, "mixed-");
        const QString alt = boundaryOf(raw, "alt-");
        QVERIFY(!mixed.isEmpty() && !alt.isEmpty());
        // The prefixes "ostrel-mixed-" and "ostrel-alt-" are 13 and 11 characters long, so what is
        // compared are the ids behind them. They must differ, as the one container stands inside
        // the other.
        QVERIFY(mixed.mid(13) != alt.mid(11));
        // The introductory line comes before the first boundary, where mail readers do not show
        // it. The first part of the outer container is the alternative with its own boundary.
        const QByteArray bodyStart = "\r\n\r\nThis is a message in MIME format.\r\n\r\n--" + mixed.toUtf8()
            + "\r\nContent-Type: multipart/alternative;\r\n boundary=\"" + alt.toUtf8() + "\"\r\n\r\n--" + alt.toUtf8()
            + "\r\nContent-Type: text/plain";
        QVERIFY(raw.contains(bodyStart));
        // The inner container has to be closed before the outer boundary opens the file's part, or
        // the file would count as a third version of the text.
        QVERIFY(raw.contains("\r\n--" + alt.toUtf8() + "--\r\n\r\n--" + mixed.toUtf8()
            + "\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
              "Content-Disposition: attachment; filename=\"report.pdf\"\r\n"
              "Content-Transfer-Encoding: base64\r\n\r\n"));
        // An empty file is one empty content line; the closing boundary follows an empty line.
        QVERIFY(raw.endsWith("Content-Disposition: attachment; filename=\"notes.txt\"\r\n"
                             "Content-Transfer-Encoding: base64\r\n\r\n\r\n\r\n--"
            + mixed.toUtf8() + "--\r\n"));
        QVERIFY(raw.contains("Content-Type: multipart/mixed;\r\n boundary=\"" + mixed.toUtf8() + "\"\r\n\r\n"));
    }

    // Both readers see the same message: addresses, subject, thread headers, the two texts, the files.
    void readersAgree()
    {
        Message m;
        // The name needs encoding for its letters and holds a quote and a backslash as well. Both
        // readers must give back all three unchanged.
        m.from = named(QStringLiteral("Zo\u00eb \"Z\" \\ \u00c4rger"), QStringLiteral("zoe@y.org"));
        // Without quotes the comma in the name would split this one recipient into two.
        m.to = { named(QStringLiteral("Lee, Ann"), QStringLiteral("ann@x.org")), bare(QStringLiteral("bob@x.org")) };
        // Too long for one encoded word. The emoji is two QString units and four UTF-8 bytes, and
        // it must come back whole however the text is divided.
        m.subject = QStringLiteral("R\u00e9sum\u00e9 and plans for the next quarter, with every detail we discussed "
                                   "at length in the meeting on Tuesday \U0001F600");
        // The second name is long and has a non-ASCII letter, quotes and a semicolon, which would
        // otherwise end the parameter. Its data mixes CR LF with a lone LF, and neither may be
        // converted.
        m.files = { { QStringLiteral("report.pdf"), QStringLiteral("application/pdf"), binaryFile() },
            { QStringLiteral("\u00dcbersicht \"final\"; version 2 of the long quarterly plan for everyone.xlsx"),
                QStringLiteral("application/vnd.ms-excel"), QByteArray("a,b\r\n1,2\n") } };
        Email answered(QStringLiteral("A1"));
        answered.messageId = QStringList { QStringLiteral("x@a.org") };
        answered.references = QStringList { QStringLiteral("r1@a.org"), QStringLiteral("r2@a.org") };
        m.inReplyTo = answered;
        const QByteArray raw = m.build();
        checkLines(raw);
        QVERIFY(!raw.contains("secret-bcc"));

        // The literal is split after \x01 because a hexadecimal escape takes in all the digits
        // that follow, so a "1" right behind it would become part of the same character.
        const Email own = MIMEMessage::parse(raw,
            QStringLiteral("INBOX\x01"
                           "1"));
        QCOMPARE(own.from, QList<EmailAddress> { m.from });
        QCOMPARE(own.to, m.to);
        QCOMPARE(own.cc, m.cc);
        // A reader may report the absent header as no list or as an empty one; both are accepted.
        QVERIFY(!own.bcc || own.bcc->isEmpty());
        QCOMPARE(own.subject, m.subject);
        QCOMPARE(own.sentAt, sentAt);
        QCOMPARE(own.messageId, QStringList { QStringLiteral("id-1@ostrel.invalid") });
        QCOMPARE(own.inReplyTo, QStringList { QStringLiteral("x@a.org") });
        // The references are those of the answered message followed by its own id, which keeps the
        // thread in order.
        QCOMPARE(own.references, (QStringList { "r1@a.org", "r2@a.org", "x@a.org" }));
        // The reader lists the HTML alternative as the body; the plain text stays among the values.
        QCOMPARE(bodyValue(own, own.htmlBody), m.html);
        QStringList texts;
        for (const EmailBodyValue &value : own.bodyValues.value_or(QMap<QString, EmailBodyValue> {}))
            texts.append(value.value);
        // The map is walked in the order of its part ids, which puts the plain text before the
        // HTML.
        QCOMPARE(texts, (QStringList { m.text, m.html }));
        QVERIFY(own.attachments);
        QCOMPARE(own.attachments->size(), 2);
        for (qsizetype i = 0; i < 2; ++i) {
            const EmailBodyPart &part = own.attachments->at(i);
            QCOMPARE(part.name, m.files[i].filename);
            QCOMPARE(part.type, m.files[i].type);
            QCOMPARE(part.disposition, QStringLiteral("attachment"));
            // The parsed message holds just the part's id, so the bytes are decoded from the raw
            // message. They are compared with the original file, down to its line breaks.
            QCOMPARE(MIMEMessage::decodedPart(*part.partId, raw), m.files[i].data);
        }

        READ_WITH_PYTHON(python, raw);
        // Python reads even a malformed message and lists what it had to overlook, so an empty
        // list says more than a successful reading does.
        QCOMPARE(*python.member("defects"), JSON(JSONArray {}));
        QCOMPARE(*python.member("from"), JSON(JSONArray { pair(*m.from.name, m.from.email) }));
        QCOMPARE(*python.member("to"), JSON(JSONArray { pair("Lee, Ann", "ann@x.org"), pair("", "bob@x.org") }));
        QCOMPARE(*python.member("cc"), JSON(JSONArray { pair("", "carl@x.org") }));
        // The script gives null for a header that the message does not have.
        QVERIFY(python.member("bcc")->isNull());
        QCOMPARE(python.member("subject")->toString(), m.subject);
        QCOMPARE(python.member("in-reply-to")->toString(), QStringLiteral("<x@a.org>"));
        QCOMPARE(python.member("references")->toString(), QStringLiteral("<r1@a.org> <r2@a.org> <x@a.org>"));
        // Compared as a moment and not as text, so the time zone the header was written in does
        // not matter.
        QCOMPARE(MIMEMessage::date(python.member("date")->toString()), sentAt);
        const JSONArray parts = python.member("parts")->toArray();
        // Containers are counted too: mixed, alternative, plain text, HTML, and then the two
        // files, which therefore start at index 4.
        QCOMPARE(parts.size(), 6);
        QCOMPARE(parts[0].member("type")->toString(), QStringLiteral("multipart/mixed"));
        QCOMPARE(parts[1].member("type")->toString(), QStringLiteral("multipart/alternative"));
        QCOMPARE(parts[2].member("type")->toString(), QStringLiteral("text/plain"));
        // The script passes a part's content on as base64, because JSON text cannot carry
        // arbitrary bytes.
        QCOMPARE(QByteArray::fromBase64(parts[2].member("data")->toString().toLatin1()), m.text.toUtf8());
        QCOMPARE(parts[3].member("type")->toString(), QStringLiteral("text/html"));
        QCOMPARE(QByteArray::fromBase64(parts[3].member("data")->toString().toLatin1()), m.html.toUtf8());
        for (qsizetype i = 0; i < 2; ++i) {
            const JSON &part = parts[4 + i];
            QCOMPARE(part.member("type")->toString(), m.files[i].type);
            QCOMPARE(part.member("filename")->toString(), m.files[i].filename);
            QCOMPARE(part.member("disposition")->toString(), QStringLiteral("attachment"));
            QCOMPARE(QByteArray::fromBase64(part.member("data")->toString().toLatin1()), m.files[i].data);
        }
    }

    void subjects_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("start"); // how the Subject line begins
        // Forty times five characters, less the last blank: 199 characters, far more than fits on
        // one line.
        const QString words = QStringLiteral("word ").repeated(40).trimmed();
        QTest::newRow("plain") << "Plans for May"
                               << "Subject: Plans for May";
        QTest::newRow("empty") << ""
                               << "Subject: ";
        // One accented letter has the whole subject encoded, not just the word it stands in.
        QTest::newRow("one accented letter: one word")
            << "Caf\u00e9 menu"
            << "Subject: =?utf-8?B?" + QString::fromLatin1(QByteArray("Caf\xC3\xA9 menu").toBase64()) + "?=";
        // Plain text with blanks needs no encoding however long it is, because a line can be
        // folded at a blank.
        QTest::newRow("200 plain characters, folded at spaces") << words << "Subject: word word";
        QTest::newRow("200 characters with an accent, several words") << "\u00e9" + words << "Subject: =?utf-8?B?";
        // There is no blank to fold at, and 120 characters would break the limit of 78. Encoded
        // words can be divided anywhere.
        QTest::newRow("an unbreakable run is encoded") << QStringLiteral("x").repeated(120) << "Subject: =?utf-8?B?";
        // Written as it stands, a reader would decode it and show something the user never typed.
        QTest::newRow("text that looks encoded is encoded") << "=?utf-8?B?QQ==?="
                                                            << "Subject: =?utf-8?B?";
        // Quotes and backslashes have a special meaning in address names, not in a subject, so
        // they are not escaped.
        QTest::newRow("quotes and backslashes stay plain") << "a \"b\" \\c"
                                                           << "Subject: a \"b\" \\c";
    }
    void subjects()
    {
        QFETCH(QString, subject);
        QFETCH(QString, start);
        Message m;
        m.subject = subject;
        const QByteArray raw = m.build();
        checkLines(raw);
        const QByteArray block = headerBlock(raw);
        // The CR LF in front ties the match to the start of a line. Only the beginning is
        // compared, since the rest may be folded.
        QVERIFY2(block.contains("\r\n" + start.toUtf8()), block.constData());
        QCOMPARE(MIMEHeaders::value(u"Subject", MIMEHeaders::parse(block)).value_or("<none>"),
            subject.isEmpty() ? QString() : subject);
        QCOMPARE(MIMEMessage::parse(raw, QString()).subject.value_or(QString()), subject);
        READ_WITH_PYTHON(python, raw);
        QCOMPARE(python.member("subject")->toString(), subject);
        QCOMPARE(*python.member("defects"), JSON(JSONArray {}));
    }

    void displayNames_data()
    {
        QTest::addColumn<EmailAddress>("address");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain name quoted") << named("Ann", "a@x.org") << "\"Ann\" <a@x.org>";
        // Each quote and each backslash gets a backslash in front. The last one matters most: left
        // alone, it would escape the closing quote and the name would run on into the address.
        QTest::newRow("quote and backslash escaped")
            << named("A \"B\" \\C\\", "a@x.org") << "\"A \\\"B\\\" \\\\C\\\\\" <a@x.org>";
        QTest::newRow("empty name: bare address") << named("", "a@x.org") << "a@x.org";
        QTest::newRow("no name: bare address") << bare("a@x.org") << "a@x.org";
        // The encoded word stands without quotes, because readers do not decode one inside a
        // quoted string.
        QTest::newRow("non-ASCII name: encoded word") << named("Zo\u00eb",
            "a@x.org") << "=?utf-8?B?" + QString::fromLatin1(QByteArray("Zo\xC3\xAB").toBase64()) + "?= <a@x.org>";
        // Nothing is left after the control characters are removed, so the address is written as
        // if it had no name. The check for an empty name therefore has to come after the removal.
        QTest::newRow("name of control characters only") << named("\r\n", "a@x.org") << "a@x.org";
    }
    void displayNames()
    {
        QFETCH(EmailAddress, address);
        QFETCH(QString, written);
        Message m;
        m.to = { address };
        const QByteArray raw = m.build();
        // With a CR LF on both sides the whole line has to match, so nothing may follow the
        // address.
        QVERIFY2(raw.contains("\r\nTo: " + written.toUtf8() + "\r\n"), headerBlock(raw).constData());
        const Email own = MIMEMessage::parse(raw, QString());
        QCOMPARE(own.to->first().email, address.email);
        // The reader returns the name as it was written, that is, without the characters that
        // cleanedHeaderText() removes.
        QCOMPARE(own.to->first().name.value_or(QString()),
            MIMEComposer::cleanedHeaderText(address.name.value_or(QString())));
    }

    void threadHeaders_data()
    {
        QTest::addColumn<std::optional<QStringList>>("messageId");
        QTest::addColumn<std::optional<QStringList>>("references");
        QTest::addColumn<QString>("inReplyTo"); // empty: no such header
        QTest::addColumn<QString>("referencesLine");
        using L = std::optional<QStringList>;
        // References alone are not enough: when the answered message has no id, both headers are
        // left out.
        QTest::newRow("no message id") << L() << L(QStringList { "r1@a" }) << ""
                                       << "";
        QTest::newRow("empty message id list") << L(QStringList {}) << L(QStringList { "r1@a" }) << ""
                                               << "";
        QTest::newRow("no references") << L(QStringList { "x@a" }) << L() << "<x@a>"
                                       << "<x@a>";
        // Only the first of the two ids is used in both headers. The JMAP object of a reply takes
        // them all.
        QTest::newRow("references then the id")
            << L(QStringList { "x@a", "y@a" }) << L(QStringList { "r1@a", "r2@a" }) << "<x@a>"
            << "<r1@a> <r2@a> <x@a>";
        // An id with a blank, a line break or an angle bracket is skipped and not repaired. The
        // first usable one, y@a, takes the place of x@a in both headers.
        QTest::newRow("unsafe ids left out")
            << L(QStringList { "x@a>\r\nBcc: e@v", "y@a" }) << L(QStringList { "r 1@a", "r2@a" }) << "<y@a>"
            << "<r2@a> <y@a>";
    }
    void threadHeaders()
    {
        QFETCH(std::optional<QStringList>, messageId);
        QFETCH(std::optional<QStringList>, references);
        QFETCH(QString, inReplyTo);
        QFETCH(QString, referencesLine);
        Message m;
        Email answered(QStringLiteral("A1"));
        answered.messageId = messageId;
        answered.references = references;
        m.inReplyTo = answered;
        const QList<MIMEHeaders::Field> fields = MIMEHeaders::parse(headerBlock(m.build()));
        // The raw value is compared, so the angle brackets around the ids and the single blanks
        // between them count as well.
        QCOMPARE(MIMEHeaders::rawValue(u"In-Reply-To", fields).value_or(QString()), inReplyTo);
        QCOMPARE(MIMEHeaders::rawValue(u"References", fields).value_or(QString()), referencesLine);
        QVERIFY(!MIMEHeaders::rawValue(u"Bcc", fields));
        m.inReplyTo.reset();
        // Searching the whole message is enough, because base64 content cannot contain a hyphen.
        QVERIFY(!m.build().contains("In-Reply-To"));
    }

    void longReferencesAreFolded()
    {
        Message m;
        Email answered(QStringLiteral("A1"));
        answered.messageId = QStringList { QStringLiteral("last@example.org") };
        QStringList many;
        // Thirty ids of about thirty characters make a header of over 900. It has to be folded
        // between ids, or checkLines() would find a line that is too long.
        for (int i = 0; i < 30; ++i)
            many.append(QStringLiteral("reference-%1@mail.example.org").arg(i));
        answered.references = many;
        m.inReplyTo = answered;
        const QByteArray raw = m.build();
        checkLines(raw);
        const Email own = MIMEMessage::parse(raw, QString());
        // Unfolding must give back all the ids in their order, with the id of the answered message
        // last.
        QCOMPARE(own.references, many + QStringList { "last@example.org" });
    }

    void onlyBccRecipients()
    {
        Message m;
        m.to.clear();
        m.cc.clear();
        m.bcc = { bare(QStringLiteral("hidden-one@z.org")),
            named(QStringLiteral("Hidden Two"), QStringLiteral("h2@z.org")) };
        const QByteArray raw = m.build();
        // Without recipients To and Cc are left out altogether, not written with an empty value,
        // and nothing hints at the Bcc recipients.
        QCOMPARE(
            fieldNames(raw), (QStringList { "From", "Subject", "Date", "Message-ID", "MIME-Version", "Content-Type" }));
        // The name is searched for as well as the addresses, as either would give a hidden
        // recipient away.
        QVERIFY(!raw.contains("hidden-one") && !raw.contains("h2@z.org") && !raw.contains("Hidden Two"));
    }

    // Whatever line breaks a name, subject or file name holds, the header block keeps its fields.
    void noHeaderInjection()
    {
        Message m;
        // Two line breaks in a row would end the header block and turn the rest into the body. All
        // of them are removed, which joins the words around them.
        m.subject = QStringLiteral("Hello\r\nBcc: evil@v.org\r\n\r\nbody");
        m.from = named(QStringLiteral("Me\r\nX-Evil: 1"), QStringLiteral("me@y.org"));
        m.to = { named(QStringLiteral("Ann\nBcc: evil@v.org"), QStringLiteral("ann@x.org")) };
        // A lone CR in a name that gets encoded. It has to go before the encoding, or it would be
        // hidden in the bytes and come back when a reader decodes the name.
        m.cc = { named(QStringLiteral("\u00c4nn\rCc: evil@v.org"), QStringLiteral("carl@x.org")) };
        m.files = { { QStringLiteral("a.pdf\"\r\nContent-Type: text/html\r\n\r\n<script>"),
            QStringLiteral("application/pdf\r\nX-Evil: 1"), QByteArray("data") } };
        const QByteArray raw = m.build();
        checkLines(raw);
        // The full list in order shows that the inserted texts added no field and that no real one
        // was lost.
        QCOMPARE(fieldNames(raw),
            (QStringList { "From", "To", "Cc", "Subject", "Date", "Message-ID", "MIME-Version", "Content-Type" }));
        const Email own = MIMEMessage::parse(raw, QString());
        QCOMPARE(own.subject, QStringLiteral("HelloBcc: evil@v.orgbody"));
        QCOMPARE(own.from->first().name, QStringLiteral("MeX-Evil: 1"));
        QCOMPARE(own.to->first().name, QStringLiteral("AnnBcc: evil@v.org"));
        QCOMPARE(own.cc->first().name, QStringLiteral("\u00c4nnCc: evil@v.org"));
        QCOMPARE(own.attachments->size(), 1);
        QCOMPARE(own.attachments->first().name, QStringLiteral("a.pdf\"Content-Type: text/html<script>"));
        // A content type with a line break in it is replaced as a whole by the general type; the
        // part before the break is not kept.
        QCOMPARE(own.attachments->first().type, QStringLiteral("application/octet-stream"));
        QCOMPARE(MIMEMessage::decodedPart(*own.attachments->first().partId, raw), QByteArray("data"));
        READ_WITH_PYTHON(python, raw);
        QCOMPARE(*python.member("defects"), JSON(JSONArray {}));
        // The same eight fields as in the list above, this time counted by Python.
        QCOMPARE(python.member("keys")->toArray().size(), 8);
        QCOMPARE(python.member("parts")->toArray().last().member("filename")->toString(),
            QStringLiteral("a.pdf\"Content-Type: text/html<script>"));
    }

    void refusedAddresses_data()
    {
        QTest::addColumn<QString>("field"); // from, to, cc or bcc
        QTest::addColumn<QString>("address");
        QTest::newRow("CR LF in To") << "to"
                                     << "ann@x.org\r\nBcc: evil@v.org";
        // Bcc is not written into the message, yet its addresses are checked like the others.
        QTest::newRow("LF in Bcc") << "bcc"
                                   << "b@z.org\nRCPT TO:<evil@v.org>";
        // The bracket would close the address early and make a second recipient of the rest.
        QTest::newRow("angle bracket in Cc") << "cc"
                                             << "c@x.org>, <evil@v.org";
        QTest::newRow("space in From") << "from"
                                       << "me @y.org";
        QTest::newRow("tab") << "to"
                             << "a\t@x.org";
        // The NUL is added as a QChar, because inside a C string it would end the text and the row
        // would test an ordinary address.
        QTest::newRow("NUL") << "cc" << QStringLiteral("a@x.org") + QChar(0);
        QTest::newRow("DEL") << "bcc" << QStringLiteral("a@x.org") + QChar(0x7f);
        // Not an ASCII control character, but a line break in Unicode, so it is refused too. Other
        // characters beyond ASCII are accepted, as the end of the test shows.
        QTest::newRow("line separator") << "to" << QStringLiteral("a@x.org") + QChar(0x2028);
    }
    void refusedAddresses()
    {
        QFETCH(QString, field);
        QFETCH(QString, address);
        Message m;
        // The remaining fields keep their valid defaults, so the exception can only come from this
        // address.
        const EmailAddress bad = bare(address);
        if (field == "from")
            m.from = bad;
        else if (field == "to")
            m.to.append(bad);
        else if (field == "cc")
            m.cc.append(bad);
        else
            m.bcc.append(bad);
        try {
            m.build();
            // Reached only if build() did not throw.
            QFAIL("the address was accepted");
        } catch (const ComposeError &e) {
            QCOMPARE(e.errorCase(), ComposeError::Case::invalidAddress);
            // address() gives the text exactly as it was entered, line breaks included. Only
            // message(), meant to be shown, has them removed.
            QCOMPARE(e.address(), address);
            QVERIFY(e.message().startsWith(QStringLiteral("The address \u201C")));
            QVERIFY(e.message().endsWith(QStringLiteral(" cannot be used: it contains a space, a line break, a control "
                                                        "character or an angle bracket.")));
            QVERIFY(!e.message().contains(QLatin1Char('\r')) && !e.message().contains(QLatin1Char('\n')));
        }
        // Non-ASCII addresses are no risk to a header line.
        m = Message();
        m.to = { bare(QStringLiteral("j\u00fcrgen@b\u00fccher.example")) };
        // The address is written as plain UTF-8 and not as an encoded word, which is not allowed
        // inside an address. The literal is split since the "c" after \xBC would be read as
        // another hexadecimal digit.
        QVERIFY(m.build().contains("To: j\xC3\xBCrgen@b\xC3\xBC"
                                   "cher.example\r\n"));
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("contentType"); // the Content-Type field, unfolded
        QTest::newRow("plain") << "report.pdf"
                               << "application/pdf; name=\"report.pdf\"";
        // Letters beyond ASCII are percent-encoded byte by byte after the character set, with a
        // star on the parameter's name and no quotes around the value.
        QTest::newRow("non-ASCII: RFC 2231") << "\u00fcber.pdf"
                                             << "application/pdf; name*=utf-8''%C3%BCber.pdf";
        // An ASCII name with a quote uses this form too, so no escaping within quotes is needed.
        QTest::newRow("quote: RFC 2231") << "a\"b.pdf"
                                         << "application/pdf; name*=utf-8''a%22b.pdf";
        // 84 characters do not fit on one line, so the name is divided into 43 and 41. The numbers
        // give readers the order, and the character set is stated in the first section only.
        QTest::newRow("long: sections")
            << QStringLiteral("long-name-").repeated(8) + ".pdf"
            << "application/pdf; name*0*=utf-8''long-name-long-name-long-name-long-name-lon; "
               "name*1*=g-name-long-name-long-name-long-name-.pdf";
    }
    void fileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, contentType);
        Message m;
        m.files = { { name, QStringLiteral("application/pdf"), QByteArray("x") } };
        const QByteArray raw = m.build();
        checkLines(raw);
        const Email own = MIMEMessage::parse(raw, QString());
        QCOMPARE(own.attachments->first().name, name);
        const qsizetype at = raw.indexOf("Content-Type: application/pdf");
        // Cuts out the header lines of the file's part, up to its empty line. Adding 2 keeps the
        // last CR LF, and taking away the start turns the end position into a length.
        const QList<MIMEHeaders::Field> fields = MIMEHeaders::parse(raw.mid(at, raw.indexOf("\r\n\r\n", at) + 2 - at));
        QCOMPARE(MIMEHeaders::rawValue(u"Content-Type", fields).value_or(QString()), contentType);
        READ_WITH_PYTHON(python, raw);
        // The file is the last part, after the containers and the two texts.
        QCOMPARE(python.member("parts")->toArray().last().member("filename")->toString(), name);
        QCOMPARE(*python.member("defects"), JSON(JSONArray {}));
    }

    void emptyTexts()
    {
        Message m;
        m.text.clear();
        m.html.clear();
        const QByteArray raw = m.build();
        const QString b = boundaryOf(raw, "alt-");
        // Both alternatives are written even when empty. Each has one empty content line, then the
        // empty line before the boundary, just like an empty file.
        QVERIFY(raw.contains("Content-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: "
                             "base64\r\n\r\n\r\n\r\n--"
            + b.toUtf8() + "\r\n"));
        QVERIFY(raw.endsWith("Content-Transfer-Encoding: base64\r\n\r\n\r\n\r\n--" + b.toUtf8() + "--\r\n"));
    }

    void boundaries()
    {
        Message m;
        // A file is needed here, because without one the message has no outer container and no
        // "mixed-" boundary.
        m.files = { { QStringLiteral("a"), QStringLiteral("text/plain"), QByteArray("a") } };
        const QByteArray raw = m.build();
        // Stricter than the search in boundaryOf(), which counts 36 characters but does not look
        // at where the hyphens stand.
        static const QRegularExpression form(
            QStringLiteral("^ostrel-(mixed|alt)-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        QVERIFY(form.match(boundaryOf(raw, "mixed-")).hasMatch());
        QVERIFY(form.match(boundaryOf(raw, "alt-")).hasMatch());
        // A second build of the same message must get a new boundary, so that a message forwarded
        // inside another does not share one with it.
        QVERIFY(boundaryOf(m.build(), "mixed-") != boundaryOf(raw, "mixed-"));
    }

    void rfc5322Date_data()
    {
        QTest::addColumn<QDateTime>("date");
        // The zone the time is written in; the date itself is given in UTC.
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("expected");
        // Berlin is one hour ahead in early March, so 08:07:03 becomes 09:07:03. The day is
        // written without a leading zero, the time with one.
        QTest::newRow("an hour east") << QDateTime(QDate(2024, 3, 5), QTime(8, 7, 3), QTimeZone::utc())
                                      << QByteArray("Europe/Berlin") << "Tue, 5 Mar 2024 09:07:03 +0100";
        // St. John's is three and a half hours behind: 23:59:59 becomes 20:29:59. The minus sign
        // stands once, before hours and minutes together.
        QTest::newRow("west, half hour") << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59), QTimeZone::utc())
                                         << QByteArray("America/St_Johns") << "Tue, 31 Dec 2024 20:29:59 -0330";
        QTest::newRow("UTC") << QDateTime(QDate(2025, 7, 14), QTime(0, 0), QTimeZone::utc()) << QByteArray("UTC")
                             << "Mon, 14 Jul 2025 00:00:00 +0000";
    }
    void rfc5322Date()
    {
        QFETCH(QDateTime, date);
        QFETCH(QByteArray, zone);
        QFETCH(QString, expected);
        QCOMPARE(MIMEComposer::rfc5322Date(date, QTimeZone(zone)), expected);
        // Reading the text back must give the same moment, so the offset that is written has to
        // agree with the local time next to it.
        QCOMPARE(MIMEMessage::date(expected), date);
    }

    void wrapped()
    {
        // Empty text gives one empty line and not an empty list, in keeping with the single empty
        // content line of an empty part.
        QCOMPARE(MIMEComposer::wrapped(QString(), 76), QStringList { QString() });
        const QString a152 = QString(152, QLatin1Char('a'));
        // 152 is exactly twice 76, so there must be two full lines and no empty third one.
        QCOMPARE(MIMEComposer::wrapped(a152, 76), (QStringList { QString(76, 'a'), QString(76, 'a') }));
        const QString a156 = QString(156, QLatin1Char('a'));
        // Four characters are left over after two full lines and make a short last line.
        QCOMPARE(
            MIMEComposer::wrapped(a156, 76), (QStringList { QString(76, 'a'), QString(76, 'a'), QString(4, 'a') }));
    }
};

OSTREL_TEST_GUILESS_MAIN(MIMEComposerTest)
#include "tst_mimecomposer.moc"
