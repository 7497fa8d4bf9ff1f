// Every message of two public MIME fixture sets (installed as Debian test packages) parses, and the
// parse agrees with the part download: each part of the tree is found again by its path.

#include "TestMain.h"
#include "imap/MIMEMessage.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtTest/QtTest>

using namespace ostrel;

namespace {

// A folder that isn't installed just adds no rows. The Python one is recognised later by "python"
// in its path, so that word has to stay in the entry.
const char *const corpusFolders[] = {
    "/usr/share/gocode/src/github.com/jhillyerd/enmime/testdata",
    "/usr/lib/python3.11/test/test_email/data",
};

void checkPart(const EmailBodyPart &part, const Email &email, const QByteArray &raw, const QString &file)
{
    const QString where = file + " part " + part.partId.value_or("?");
    // A failed check returns from this call only, so a bad part is skipped while its siblings are
    // still checked. It must come before the next line, which dereferences the path.
    QVERIFY2(part.partId, qPrintable(where));
    QVERIFY2(MIMEMessage::decodedPart(*part.partId, raw).has_value(), qPrintable(where));
    if (part.subParts) {
        for (const EmailBodyPart &child : *part.subParts)
            checkPart(child, email, raw, file);
    }
}

} // namespace

class MIMECorpusTest : public QObject {
    Q_OBJECT
private slots:
    void corpus_data()
    {
        QTest::addColumn<QString>("path");
        int found = 0;
        for (const char *folder : corpusFolders) {
            QDirIterator it(QString::fromLatin1(folder), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString name = it.fileName();
                // The msg_ prefix is required in the Python folder only; files of the other set go
                // on to the suffix test.
                if (QLatin1String(folder).contains(u"python") && !name.startsWith(u"msg_"))
                    continue;
                if (name.endsWith(u".golden") || name.endsWith(u".go"))
                    continue;
                // The last two path sections name the row, so .../testdata/mail/a.raw shows as
                // mail/a.raw.
                QTest::newRow(qPrintable(path.section(u'/', -2))) << path;
                ++found;
            }
        }
        // The row with an empty path makes corpus() run once and fail with its install hint when
        // neither folder has a message.
        if (found == 0)
            QTest::newRow("none") << QString();
    }
    void corpus()
    {
        QFETCH(QString, path);
        QVERIFY2(!path.isEmpty(), "The fixture packages are not installed (scripts/install-deps.sh --tests).");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray raw = file.readAll();
        // The literal is split because "\x011" would be read as one hex escape, swallowing the
        // digit.
        const Email email = MIMEMessage::parse(raw,
            QStringLiteral("INBOX\x01"
                           "1"));
        QVERIFY(email.bodyStructure);
        QCOMPARE(email.size, raw.size());
        QCOMPARE(email.hasAttachment, email.attachments.has_value());
        // Both lists must be present even when empty, and each part they name must have its text
        // in bodyValues.
        for (const auto *list : { &email.textBody, &email.htmlBody }) {
            QVERIFY(list->has_value());
            for (const EmailBodyPart &part : **list)
                QVERIFY2(email.bodyValues && email.bodyValues->contains(*part.partId), qPrintable(path));
        }
        checkPart(*email.bodyStructure, email, raw, path);
    }

    // A few messages whose content the sets document, read as their authors expect.
    void knownContent()
    {
        const QString enmime = QStringLiteral("/usr/share/gocode/src/github.com/jhillyerd/enmime/testdata/mail/");
        QVERIFY2(QFile::exists(enmime), "The enmime fixtures are not installed.");
        QFile file(enmime + "html-mime-inline.raw");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Email email = MIMEMessage::parse(file.readAll(), "x");
        QVERIFY(!email.htmlBody->isEmpty());
        QVERIFY(email.attachments && !email.attachments->isEmpty());
        QVERIFY(email.attachments->first().cid.has_value());
    }
};

OSTREL_TEST_GUILESS_MAIN(MIMECorpusTest)
#include "tst_mimecorpus.moc"
