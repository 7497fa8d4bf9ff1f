// Mailbox management over recording back ends: create, rename, delete with the selection and
// favourites, erasing in chunks until the mailbox is empty, and the mbox export read back by
// Python's mailbox module.
#include "ActionsBench.h"
#include "TestMain.h"

#include "imap/IMAPError.h"
#include "jmap/JMAPError.h"
#include "model/MboxWriter.h"
#include "store/MailStore.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

// Stands in for an unset note, so that clearing it leaves an entry of its own in the recorded list
// and a test can demand that the note was cleared at the end.
const QString none = QStringLiteral("(none)");

// Every value the progress note takes, in order.
class NoteRecorder : public QObject {
public:
    QStringList notes;
    // Records only what changes after construction, so a test creates it right before the action
    // it watches. The recorder is also the context object of the connection, which therefore ends
    // with it.
    explicit NoteRecorder(MailModel &model)
    {
        // The signal carries the property and not its value, so the note is read from the model at
        // that moment. Changes to other properties are dropped.
        QObject::connect(&model, &MailModel::changed, this, [this, &model](MailModel::Property p) {
            if (p == MailModel::Property::progressNote)
                notes << model.progressNote().value_or(none);
        });
    }
};

// Builds the raw bytes a download delivers, with CR LF line ends. An empty sender leaves the From
// header out altogether. The body is appended as it is, so the caller must pass bytes already
// encoded in the charset named.
QByteArray message(const QByteArray &from, const QByteArray &charset, const QByteArray &body)
{
    QByteArray text;
    if (!from.isEmpty())
        text += "From: " + from + "\r\n";
    return text + "To: alice@example.org\r\nSubject: Test\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset="
        + charset + "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + body;
}

// What Python's mailbox.mbox reads from the file: each message's bytes and its From line.
QList<std::pair<QByteArray, QString>> readWithPython(const QString &path)
{
    // The message bytes travel as base64 because JSON cannot carry arbitrary 8-bit data such as
    // Latin-1. With create=False a missing file raises an exception instead of being created, so a
    // failed export cannot pass for an empty mailbox.
    const QString script = QStringLiteral(
        "import base64, json, mailbox, sys\n"
        "box = mailbox.mbox(sys.argv[1], create=False)\n"
        "print(json.dumps([[base64.b64encode(box.get_bytes(k)).decode(), box.get_message(k).get_from()]"
        " for k in box.keys()]))\n");
    QProcess python;
    python.start(QStringLiteral("python3"), { QStringLiteral("-c"), script, path });
    // A failed start, a timeout after 30 seconds or an error in the script only gives a warning
    // here. Output that is not valid JSON then parses to an empty array, and the caller's check of
    // the message count fails before it reads an entry.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        qWarning() << python.readAllStandardError();
    QList<std::pair<QByteArray, QString>> messages;
    for (const QJsonValue &entry : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
        messages.append(
            { QByteArray::fromBase64(entry.toArray().at(0).toString().toLatin1()), entry.toArray().at(1).toString() });
    return messages;
}

// The marker for a file that cannot be opened keeps "not there" apart from "there with zero
// bytes", which the export of an empty mailbox has to tell apart.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// Each test slot builds its own bench, so recorded calls, planted failures and the cache never
// carry over from one test to the next.
class MailboxActionsTest : public QObject {
    Q_OBJECT
private slots:
    void createUsesOnlyTheParentsMailboxId()
    {
        // Two accounts with the same mailbox ids: the parent is named through account 1 while the
        // mailbox is to be created in account 0. Only the id "m2" may be used from the reference,
        // and the second server must see no call.
        ActionsBench bench({ standardMailboxes(), standardMailboxes() });
        MailModel &model = *bench.model;
        // Listings are compared as a difference throughout these tests, so those made while the
        // bench was set up do not count.
        const int listings = bench.servers[0]->listings;
        QVERIFY(run(model.createMailbox("Receipts", bench.ref(1, "m2"), bench.id(0))));
        QCOMPARE(bench.servers[0]->callsOf("createMailbox")[0].target, QStringLiteral("Receipts in m2"));
        QVERIFY(bench.servers[1]->calls.isEmpty());
        QCOMPARE(bench.servers[0]->listings, listings + 1);
        // The new mailbox is already in the account when the call returns, because the listing is
        // read again before the action finishes.
        QVERIFY(bench.account(0)->mailbox(std::optional<QString>("new-Receipts")));

        // An entry in failures answers the operation with this error until it is removed, whereas
        // failOnce, used further down, hits one numbered call. The text says "Email/set" because
        // refusal() words it so, whatever operation was refused.
        bench.servers[0]->failures.insert("createMailbox", refusal("alreadyExists"));
        QVERIFY(!run(model.createMailbox("Receipts", std::nullopt, bench.id(0))));
        QCOMPARE(model.errorMessage(), std::optional<QString>("Email/set failed: alreadyExists"));
        // An account id that matches no account gives false as well.
        QVERIFY(!run(model.createMailbox("Nowhere", std::nullopt, QUuid::createUuid())));
    }

    void renameAndDelete()
    {
        ActionsBench bench({ standardMailboxes() });
        MailModel &model = *bench.model;
        Preferences &preferences = bench.fixture.preferences;
        // The result is not looked at here; the new name is checked in the call the server
        // recorded.
        run(model.renameMailbox(bench.ref(0, "m2"), "Work"));
        QCOMPARE(bench.servers[0]->callsOf("renameMailbox")[0].target, QStringLiteral("Work"));

        // Deleting the mailbox shown through its favourite: the favourite goes, the default returns.
        preferences.setFavorites({ bench.ref(0, "m2"), bench.ref(0, "jk") });
        // The selection goes through the favourite and not through the mailbox itself, so the
        // deletion has to recognise the mailbox behind a different kind of selection.
        model.setSelection(SidebarSelection::favorite(bench.ref(0, "m2")));
        settleList(model);
        run(model.deleteMailbox(bench.ref(0, "m2")));
        QCOMPARE(bench.servers[0]->callsOf("deleteMailbox")[0].target, QStringLiteral("with messages"));
        QCOMPARE(preferences.favorites(), QList<MailboxRef> { bench.ref(0, "jk") });
        // The selection that returns is a plain mailbox selection, not a favourite one, even
        // though the deleted mailbox was shown through a favourite.
        QCOMPARE(model.selection(), std::optional(SidebarSelection::mailbox(bench.ref(0, "in"))));
        QVERIFY(!bench.account(0)->mailbox(std::optional<QString>("m2")));

        // Another mailbox: the selection stays, the favourite still goes.
        run(model.deleteMailbox(bench.ref(0, "jk")));
        QVERIFY(preferences.favorites().isEmpty());
        QCOMPARE(model.selection(), std::optional(SidebarSelection::mailbox(bench.ref(0, "in"))));

        // A refused deletion keeps the favourite and the selection.
        preferences.setFavorites({ bench.ref(0, "ar") });
        model.setSelection(SidebarSelection::mailbox(bench.ref(0, "ar")));
        settleList(model);
        // Planted only now, since the two deletions above have to succeed. The favourite and the
        // selection were both set to the mailbox first, so a change made before the server's
        // answer and not undone would show.
        bench.servers[0]->failures.insert("deleteMailbox", refusal("forbidden"));
        run(model.deleteMailbox(bench.ref(0, "ar")));
        QCOMPARE(preferences.favorites(), QList<MailboxRef> { bench.ref(0, "ar") });
        QCOMPARE(model.selection(), std::optional(SidebarSelection::mailbox(bench.ref(0, "ar"))));
        QCOMPARE(model.errorMessage(), std::optional<QString>("Email/set failed: forbidden"));
    }

    // Rename, delete, erase and export of an account that never connected do nothing and say nothing.
    void unconnectedAccountIsLeftAlone()
    {
        ActionsBench bench({ standardMailboxes() });
        MailModel &model = *bench.model;
        // Without this id the account counts as not connected, although the bench has filled its
        // mailboxes. The references below are therefore valid and only the missing connection can
        // hold the actions back.
        bench.account(0)->setJmapAccountId(std::nullopt);
        NoteRecorder recorder(model);
        run(model.renameMailbox(bench.ref(0, "m2"), "Work"));
        run(model.deleteMailbox(bench.ref(0, "m2")));
        run(model.eraseContents(bench.ref(0, trash)));
        run(model.exportMailbox(bench.ref(0, trash), QUrl::fromLocalFile(bench.fixture.folder.filePath("x.mbox"))));
        QVERIFY(bench.servers[0]->calls.isEmpty());
        QVERIFY(recorder.notes.isEmpty());
        QVERIFY(!model.errorMessage());
        // The export must give up before it opens the target, or an empty file would be left
        // behind.
        QVERIFY(!QFile::exists(bench.fixture.folder.filePath("x.mbox")));
    }

    // 1,234 messages go in chunks of 500, 500 and 234 in listed order, each followed by its cache
    // deletion; the mailbox is listed again until empty, then re-read and the note cleared.
    void eraseInChunks()
    {
        ActionsBench bench({ standardMailboxes() });
        MailModel &model = *bench.model;
        const QString accountKey = uuidText(bench.id(0));
        QList<Email> cached;
        // The emails are kept as put() returns them, so that the same ones can be saved in the
        // cache and their removal from it observed.
        for (int i = 0; i < 1234; ++i)
            cached << bench.put(0, mail(QStringLiteral("t%1").arg(i), { trash })).email;
        // A message in another mailbox, to show that the erasure takes only what is listed for the
        // trash.
        bench.put(0, mail("kept", { "in" }));
        run(model.store()->save(cached, accountKey));
        // Taken before the erasure, because the server has nothing left to list afterwards. The
        // chunks are compared with this order.
        const QStringList listed = bench.servers[0]->idsIn(trash);
        const int listings = bench.servers[0]->listings;
        NoteRecorder recorder(model);

        run(model.eraseContents(bench.ref(0, trash)));
        const auto destroys = bench.servers[0]->callsOf("destroy");
        QCOMPARE(destroys.size(), 3);
        // The chunks cover positions 0 to 499, 500 to 999 and 1000 to 1233 of the listing, so
        // together they hit each message once, with no overlap and no gap.
        QCOMPARE(destroys[0].ids, listed.mid(0, 500));
        QCOMPARE(destroys[1].ids, listed.mid(500, 500));
        QCOMPARE(destroys[2].ids, listed.mid(1000));
        // The first listing gives all 1,234 ids, the second comes back empty and ends the loop.
        QCOMPARE(bench.servers[0]->callsOf("allIds").size(), 2);
        QVERIFY(bench.servers[0]->idsIn(trash).isEmpty());
        QVERIFY(bench.servers[0]->stored("kept"));
        QVERIFY(run(model.store()->existingIds(accountKey, listed)).isEmpty());
        // One note covers the whole erasure; the chunks do not announce themselves.
        QCOMPARE(recorder.notes, (QStringList { QStringLiteral("Erasing…"), none }));
        // The mailboxes are read again once at the end and not after each of the three chunks.
        QCOMPARE(bench.servers[0]->listings, listings + 1);
        QVERIFY(!model.errorMessage());
    }

    // More than one listing holds: the erasure goes on until nothing is left.
    void eraseEmptiesLargeMailboxes()
    {
        ActionsBench bench({ standardMailboxes() });
        // The messages are not saved in the cache this time, as only the server calls matter here.
        for (int i = 0; i < 12000; ++i)
            bench.put(0, mail(QStringLiteral("t%1").arg(i), { trash }));
        run(bench.model->eraseContents(bench.ref(0, trash)));
        QVERIFY(bench.servers[0]->server.isEmpty());
        // 24 chunks of 500 make exactly 12,000, so no message is sent for destruction twice and no
        // chunk goes out part filled. Of the three listings, the last finds the mailbox empty.
        QCOMPARE(bench.servers[0]->callsOf("destroy").size(), 24);
        QCOMPARE(bench.servers[0]->callsOf("allIds").size(), 3);
    }

    // A failing chunk stops the erasure: earlier chunks stay gone, the error shows, nothing is
    // re-read, the note is cleared. Messages that survive their destruction are counted, not hidden.
    void eraseFailures()
    {
        ActionsBench bench({ standardMailboxes() });
        MailModel &model = *bench.model;
        const QString accountKey = uuidText(bench.id(0));
        QList<Email> cached;
        for (int i = 0; i < 1234; ++i)
            cached << bench.put(0, mail(QStringLiteral("t%1").arg(i), { trash })).email;
        run(model.store()->save(cached, accountKey));
        const QStringList listed = bench.servers[0]->idsIn(trash);
        // The number picks the call that fails: the first chunk of 500 goes through and the second
        // is refused. The third is never sent, which leaves 1234 - 500 = 734 messages.
        bench.servers[0]->failOnce.insert("destroy", { 2, refusal("overQuota") });
        const int listings = bench.servers[0]->listings;
        NoteRecorder recorder(model);
        run(model.eraseContents(bench.ref(0, trash)));
        QCOMPARE(bench.servers[0]->idsIn(trash), listed.mid(500));
        QVERIFY(run(model.store()->existingIds(accountKey, listed.mid(0, 500))).isEmpty());
        // The cache must agree with the server after a failure. The refused chunk is still cached,
        // because a chunk leaves the cache only after the server has destroyed it.
        QCOMPARE(run(model.store()->existingIds(accountKey, listed.mid(500))).size(), 734);
        QCOMPARE(model.errorMessage(), std::optional<QString>("Email/set failed: overQuota"));
        QCOMPARE(bench.servers[0]->listings, listings);
        QCOMPARE(recorder.notes, (QStringList { QStringLiteral("Erasing…"), none }));

        // A failed listing, an empty mailbox, and survivors.
        ActionsBench other({ standardMailboxes() });
        NoteRecorder notes(*other.model);
        // Here the listing itself fails, before any chunk exists. The note has been set by then,
        // so it must still be cleared on this path.
        other.servers[0]->failures.insert("allIds", std::make_exception_ptr(IMAPError::refused("NO no access")));
        run(other.model->eraseContents(other.ref(0, trash)));
        QCOMPARE(notes.notes, (QStringList { QStringLiteral("Erasing…"), none }));
        QVERIFY(other.model->errorMessage());
        // Failures stay in force until removed, and the old error text would hide whether the next
        // run reports one. Both are reset before the empty mailbox is tried.
        other.servers[0]->failures.clear();
        other.model->setErrorMessage(std::nullopt);
        const int before = other.servers[0]->listings;
        run(other.model->eraseContents(other.ref(0, trash)));
        // With nothing to erase there is nothing to read again, and no error either.
        QCOMPARE(other.servers[0]->listings, before);
        QVERIFY(!other.model->errorMessage());

        for (int i = 0; i < 3; ++i)
            other.put(0, mail(QStringLiteral("s%1").arg(i), { trash }));
        // The server accepts the destruction but keeps the messages. Only one destroy call may
        // follow: an erasure that went on until the listing was empty would never end here.
        other.servers[0]->destroyKeepsMessages = true;
        run(other.model->eraseContents(other.ref(0, trash)));
        QCOMPARE(other.servers[0]->callsOf("destroy").size(), 1);
        QCOMPARE(other.model->errorMessage(),
            std::optional<QString>("Could not erase every message: 3 are still in Trash."));
        QCOMPARE(notes.notes.last(), none);
    }

    // Each row gives the input and the expected bytes. A ">" is put before "From " at the start of
    // a line and nothing else changes, so most rows are near misses that must come out as they
    // went in.
    void escape_data()
    {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("body line after CR LF")
            << QByteArray("A: b\r\n\r\nFrom here\r\nend\r\n") << QByteArray("A: b\r\n\r\n>From here\r\nend\r\n");
        QTest::newRow("bare LF") << QByteArray("x\nFrom y\n") << QByteArray("x\n>From y\n");
        // The start of the data counts as the start of a line, although no line feed comes before
        // it.
        QTest::newRow("first line") << QByteArray("From x") << QByteArray(">From x");
        QTest::newRow("header with colon") << QByteArray("From: a@b\r\n") << QByteArray("From: a@b\r\n");
        QTest::newRow("lower case") << QByteArray("x\nfrom y\n") << QByteArray("x\nfrom y\n");
        // A line that already has its ">" gets no second one, so a reader of the file cannot tell
        // it from a line quoted by the export.
        QTest::newRow("already quoted") << QByteArray("x\n>From y\n") << QByteArray("x\n>From y\n");
        QTest::newRow("not at line start") << QByteArray("x From y\n") << QByteArray("x From y\n");
        // The bytes are not valid UTF-8. Decoding them to text and back would damage them, so the
        // quoting has to work on raw bytes.
        QTest::newRow("Latin-1 bytes") << QByteArray("caf\xe9\nFrom \xe9t\xe9\n")
                                       << QByteArray("caf\xe9\n>From \xe9t\xe9\n");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        // Without the space after it, "From" is no separator and stays as it is.
        QTest::newRow("ends mid word") << QByteArray("x\nFrom") << QByteArray("x\nFrom");
    }
    void escape()
    {
        QFETCH(QByteArray, in);
        QFETCH(QByteArray, out);
        QCOMPARE(MboxWriter::escape(in), out);
    }

    void separatorAndFileNames()
    {
        const QDateTime date(QDate(2024, 3, 5), QTime(9, 7, 3), QTimeZone::utc());
        // The day is written without padding, "5" and not "05", while hours, minutes and seconds
        // have two digits.
        QCOMPARE(MboxWriter::separator(EmailAddress { std::nullopt, "bob@example.com" }, date, QTimeZone::utc()),
            QByteArray("From bob@example.com Tue Mar 5 09:07:03 2024\n"));
        // The date is converted to the given zone: 09:07:03 UTC becomes 10:07:03 one hour to the
        // east. A missing sender gets the fixed placeholder address.
        QCOMPARE(MboxWriter::separator(std::nullopt, date, QTimeZone(3600)),
            QByteArray("From MAILER-DAEMON@localhost Tue Mar 5 10:07:03 2024\n"));
        // White space and line breaks, including the Unicode line separator, are removed from the
        // address. The separator has to stay one line with the address as a single word, or a
        // reader would misjudge where a message begins.
        QCOMPARE(
            MboxWriter::separator(EmailAddress { std::nullopt, "ev il@x\r\nFrom y\u2028" }, date, QTimeZone::utc()),
            QByteArray("From evil@xFromy Tue Mar 5 09:07:03 2024\n"));
        // An address that has nothing left after this removal is treated like a missing sender.
        QCOMPARE(MboxWriter::separator(EmailAddress { std::nullopt, " \n" }, date, QTimeZone::utc()),
            QByteArray("From MAILER-DAEMON@localhost Tue Mar 5 09:07:03 2024\n"));

        QCOMPARE(MboxWriter::suggestedFileName("Inbox"), QStringLiteral("Inbox.mbox"));
        // Slashes, backslashes and control characters become "-", then dots and spaces at the ends
        // go. "../../etc/passwd" turns into "..-..-etc-passwd" and, without its leading dots, into
        // "-..-etc-passwd". A name with nothing left becomes "Mailbox".
        QCOMPARE(MboxWriter::suggestedFileName("../../etc/passwd"), QStringLiteral("-..-etc-passwd.mbox"));
        QCOMPARE(MboxWriter::suggestedFileName("a\nb\\c"), QStringLiteral("a-b-c.mbox"));
        QCOMPARE(MboxWriter::suggestedFileName(" .. "), QStringLiteral("Mailbox.mbox"));
    }

    // The file Python's mailbox module reads back: the same messages byte for byte (a body line
    // "From " quoted, whatever the charset), separator lines with the sender and the local date.
    void exportReadsBackInPython()
    {
        ActionsBench bench({ standardMailboxes() }, true);
        bench.fixture.clock.setTimeZone(QTimeZone(3600));
        MailModel &model = *bench.model;
        // The first two bodies hold a line that starts with "From " in different charsets. The
        // second also ends in a blank line, which must survive next to the one the format puts
        // between messages.
        const QList<QByteArray> originals {
            message("Bob <bob@example.com>", "utf-8", "Hello\r\nFrom here on, all is \xc3\xa9t\xc3\xa9.\r\n"),
            message("=?iso-8859-1?q?Ren=E9?= <rene@example.com>", "iso-8859-1", "Caf\xe9\r\nFrom \xe9t\xe9\r\n\r\n"),
            message("", "us-ascii", "No sender at all.\r\n"),
        };
        QList<Email> envelopes;
        for (int i = 0; i < originals.size(); ++i) {
            Email email = mail(QStringLiteral("x%1").arg(i), { trash });
            if (i == 1)
                email.from = QList<EmailAddress> { { "René", "rene@exa\r\nmple.com" } };
            if (i == 2)
                email.from.reset();
            bench.put(0, email);
            // The raw bytes are stored apart from the listed email; the export downloads them by
            // id.
            bench.servers[0]->raw.insert(email.id, originals[i]);
        }
        const QString path = bench.fixture.folder.filePath("Trash.mbox");
        NoteRecorder recorder(model);
        run(model.exportMailbox(bench.ref(0, trash), QUrl::fromLocalFile(path)));
        QVERIFY(!model.errorMessage());
        // Progress is not announced for each message: with three of them only the final count
        // appears between the opening note and the result.
        QCOMPARE(
            recorder.notes, (QStringList { "Exporting Trash…", "Exporting Trash… 3/3", "Exported 3 messages", none }));

        const auto read = readWithPython(path);
        QCOMPARE(read.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QByteArray expected = originals[i];
            // The inserted ">" is the only difference allowed. The check compares bytes, so
            // changed line ends or a recoded character would fail it.
            expected.replace("\nFrom ", "\n>From ");
            QCOMPARE(read[i].first, expected);
        }
        // Python leaves out the leading "From " and returns the rest of the line, with the time in
        // the clock's zone set above.
        QCOMPARE(read[0].second, QStringLiteral("bob@example.com Tue Mar 5 10:07:03 2024"));
        QCOMPARE(read[1].second, QStringLiteral("rene@example.com Tue Mar 5 10:07:03 2024"));
        QCOMPARE(read[2].second, QStringLiteral("MAILER-DAEMON@localhost Tue Mar 5 10:07:03 2024"));
    }

    // A failing download stops the export: the messages before it stay in the file, the error shows,
    // the note is cleared. A full disk is reported too. An empty mailbox gives an empty file; a
    // failed listing leaves an existing file untouched.
    void exportFailures()
    {
        ActionsBench bench({ standardMailboxes() }, true);
        MailModel &model = *bench.model;
        for (int i = 0; i < 4; ++i) {
            const Email email = mail(QStringLiteral("x%1").arg(i), { trash });
            bench.put(0, email);
            bench.servers[0]->raw.insert(
                email.id, message("bob@example.com", "utf-8", "Body " + QByteArray::number(i) + "\r\n"));
        }
        // The third download fails, so the messages with bodies 0 and 1 are written and 2 and 3
        // are not.
        bench.servers[0]->failOnce.insert("rawMessage", { 3, std::make_exception_ptr(IMAPError::refused("NO gone")) });
        const QString path = bench.fixture.folder.filePath("partial.mbox");
        NoteRecorder recorder(model);
        run(model.exportMailbox(bench.ref(0, trash), QUrl::fromLocalFile(path)));
        QCOMPARE(model.errorMessage(), std::optional<QString>(IMAPError::refused("NO gone").message()));
        QCOMPARE(recorder.notes, (QStringList { "Exporting Trash…", none }));
        const auto read = readWithPython(path);
        QCOMPARE(read.size(), 2);
        QVERIFY(read[1].first.endsWith("Body 1\r\n"));
        // Each message is followed by a bare line feed, the blank line of the format. The file
        // ends right there, so not even a separator line was written for the message that failed.
        QVERIFY(fileBytes(path).endsWith("Body 1\r\n\n"));

        model.setErrorMessage(std::nullopt);
        // On Linux this device opens normally but refuses each write as if the disk were full,
        // which reaches the error path of writing and not that of opening. The planted download
        // failure is used up by now.
        run(model.exportMailbox(bench.ref(0, trash), QUrl::fromLocalFile("/dev/full")));
        QVERIFY(model.errorMessage());
        QVERIFY2(model.errorMessage()->startsWith(QStringLiteral("Could not write to “full”")),
            qPrintable(*model.errorMessage()));
        QCOMPARE(recorder.notes.last(), none);

        const QString empty = bench.fixture.folder.filePath("empty.mbox");
        recorder.notes.clear();
        run(model.exportMailbox(bench.ref(0, "jk"), QUrl::fromLocalFile(empty)));
        // The file exists and has zero bytes; a missing one would have given the marker text.
        QCOMPARE(fileBytes(empty), QByteArray());
        QCOMPARE(recorder.notes, (QStringList { "Exporting Junk…", "Exported 0 messages", none }));

        const QString existing = bench.fixture.folder.filePath("existing.mbox");
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
        file.close();
        // The listing has to succeed before the target is opened for writing, because opening it
        // would cut the existing file to nothing.
        bench.servers[0]->failures.insert("allIds", refusal());
        run(model.exportMailbox(bench.ref(0, trash), QUrl::fromLocalFile(existing)));
        QCOMPARE(fileBytes(existing), QByteArray("keep me"));
        QCOMPARE(model.errorMessage(), std::optional<QString>("Email/set failed: no way"));
    }
};

OSTREL_TEST_GUILESS_MAIN(MailboxActionsTest)
#include "tst_mailboxactions.moc"
