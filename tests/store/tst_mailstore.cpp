// The cache's writes and queries: rows kept apart by account, what a save keeps, how list rows are
// rebuilt, chunked writes and id lists, searches, the query plans behind them, and a body read while a
// write runs.
#include "StoreTestSupport.h"
#include "TestMain.h"
#include "search/SearchQuery.h"
#include "store/CacheSQL.h"

#include <QtCore/QTemporaryDir>

using namespace ostrel;
using namespace storetest;

namespace {

// This is a mailbox id, not a display name. envelope() puts each message here unless told
// otherwise, so most tests can ask for rows of inbox without creating a Mailbox first: links are
// stored whether or not a mailbox row exists.
const QString inbox = QStringLiteral("INBOX");

// The tests work with small second counts so that the order of messages can be read off the
// numbers. Fixing the zone to UTC keeps the comparison of a whole Email with the one read back
// independent of the machine's local zone.
QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// Gives each name the value true. A JMAP set may also carry members that are false, and those are
// not the same as absent ones, so tests that need a false member write the JMAPSet out instead of
// using this helper.
JMAPSet setOf(const QStringList &names)
{
    JMAPSet set;
    for (const QString &name : names)
        set.insert(name, true);
    return set;
}

// Builds a message as a list download would give it: read, with a thread of its own, one named
// sender, one unnamed recipient, and neither body nor refined preview. The missing parts matter,
// because several tests save such an envelope over a fuller message and check what survives. An
// undated message is made by resetting receivedAt afterwards, since 0 seconds is still a date.
Email envelope(const QString &id, qint64 seconds, const QString &subject, const QStringList &mailboxes = { inbox })
{
    Email email(id);
    email.threadId = QStringLiteral("t-") + id;
    email.receivedAt = at(seconds);
    email.subject = subject;
    email.from = QList<EmailAddress> { EmailAddress { QStringLiteral("Ann"), QStringLiteral("ann@example.com") } };
    email.to = QList<EmailAddress> { EmailAddress { std::nullopt, QStringLiteral("me@example.com") } };
    email.keywords = setOf({ QStringLiteral("$seen") });
    email.mailboxIds = setOf(mailboxes);
    email.preview = QStringLiteral("preview of ") + id;
    return email;
}

// Ids are padded to three digits, so up to 999 messages their text order is their number order and
// idsOf(numbered(n)) can be compared with sorted ids directly. Dates grow with the number: m001 is
// one second after firstSecond, and a list sorted newest first runs from the highest number down.
QList<Email> numbered(int count, qint64 firstSecond = 1700000000)
{
    QList<Email> emails;
    for (int i = 1; i <= count; ++i)
        emails.append(envelope(QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')), firstSecond + i,
            QStringLiteral("Message %1").arg(i)));
    return emails;
}

// Leaves parent, role, order and counts at their defaults. A test sets the counts it needs,
// because absent counts mean something of their own when a mailbox list is replaced.
Mailbox mailbox(const QString &id, const QString &name)
{
    Mailbox m;
    m.id = id;
    m.name = name;
    return m;
}

EmailBodyValue bodyValue(const QString &text)
{
    EmailBodyValue value;
    value.value = text;
    return value;
}

// Keeps the order of the list, so comparing the result checks the order of a query as well as its
// content. Tests where the order does not matter go through sorted() instead.
QStringList idsOf(const QList<Email> &emails)
{
    QStringList ids;
    for (const Email &email : emails)
        ids << email.id;
    return ids;
}

// A QSet has no defined iteration order, so the ids are sorted as text before they are compared
// with a written list. Text order puts "id1000" before "id399", so the expected side has to be
// sorted the same way when its numbers are not padded.
QStringList sorted(const QSet<QString> &set)
{
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    return list;
}

// An absent name gives the bare address, while a name that is present but empty gives " <a@x>", so
// the two cases stay distinguishable in the expected texts. An absent list and an empty list both
// give no texts; a test that cares about that difference has to check has_value() itself.
QStringList addressTexts(const std::optional<QList<EmailAddress>> &addresses)
{
    QStringList texts;
    for (const EmailAddress &address : addresses.value_or(QList<EmailAddress>()))
        texts << (address.name ? *address.name + QStringLiteral(" <") + address.email + u'>' : address.email);
    return texts;
}

} // namespace

// Runs each case against a store on a file of its own. Results are checked from two sides: through
// MailStore, as a caller sees them, and through m_side, which reads the raw columns. m_side also
// plants triggers that make chosen statements fail, writes texts the store itself would not
// produce, and holds the file's write lock. Changes made through it must match the table and
// column names of the store's schema.
class MailStoreTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<MailStore> m_store;
    std::unique_ptr<Database> m_side; // a second connection to the same file

private slots:
    // A check that fails in initTestCase makes Qt Test skip the test functions, so none of them
    // runs against a path in a folder that could not be created.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Qt Test calls this before each test function and again before each data row. The static
    // counter outlives those calls, so the paths run s1, s2 and so on, and no row sees messages or
    // triggers left by an earlier one. Loops inside a single test function do not pass through
    // here and have to empty the cache themselves.
    void init()
    {
        static int count = 0;
        m_path = m_dir.filePath(QStringLiteral("s%1/mail.sqlite").arg(++count));
        m_store = openStore(m_path);
        m_side = std::make_unique<Database>(m_path);
    }

    // A failed check returns from the test at once and may leave a transaction open on m_side.
    // Closing that connection first ends the transaction, so writes still waiting in the store are
    // not held up by its lock when the store itself is destroyed.
    void cleanup()
    {
        m_side.reset();
        m_store.reset();
    }

    // ---------------------------------------------------------------------------------------------
    // Accounts kept apart

    void accountsWithTheSameIdsStayApart()
    {
        // Both accounts use the same mailbox id and the same message ids, with different names,
        // counts, subjects and dates. A query or write that forgot the account in its condition
        // would then return or change a value that visibly belongs to the other one.
        const Mailbox inboxA = mailbox(QStringLiteral("INBOX"), QStringLiteral("Inbox"));
        Mailbox other = inboxA;
        other.name = QStringLiteral("Posteingang");
        other.totalEmails = 3;
        wait(m_store->save(QList<Mailbox> { inboxA }, accountA));
        wait(m_store->save(QList<Mailbox> { other }, accountB));

        QList<Email> a = { envelope("1", 100, "A one"), envelope("2", 200, "A two") };
        QList<Email> b = { envelope("1", 150, "B one"), envelope("2", 250, "B two"), envelope("3", 50, "B three") };
        b[1].keywords = JMAPSet();
        wait(m_store->save(a, accountA));
        wait(m_store->save(b, accountB));
        // The body goes to account B and the refined preview to account A, both for message "1".
        // The checks below look for each in the account that did not get it: A must have no body,
        // and B no refined preview. Saving a body also replaces the envelope fields, so the new
        // subject must show in B's list rows.
        wait(m_store->saveBody(envelope("1", 150, "B one with body"), accountB));
        wait(m_store->saveRefinedPreview(accountA, "1", QStringLiteral("refined A")));

        auto subjects = [](const QList<Email> &emails) {
            QStringList s;
            for (const Email &e : emails)
                s << e.subject.value_or(QString());
            return s;
        };
        QCOMPARE(subjects(wait(m_store->rows(accountA, inbox, 10))), QStringList({ "A two", "A one" }));
        // Newest first by the dates given above: B's messages are at 250, 150 and 50 seconds,
        // which gives "B two", "B one with body", "B three". The body save kept the date 150, so
        // message "1" stays in the middle.
        QCOMPARE(
            subjects(wait(m_store->rows(accountB, inbox, 10))), QStringList({ "B two", "B one with body", "B three" }));
        QCOMPARE(wait(m_store->mailboxes(accountA)), QList<Mailbox> { inboxA });
        QCOMPARE(wait(m_store->mailboxes(accountB)), QList<Mailbox> { other });
        // The first number counts messages and the second those with a stored body. A has two
        // messages and no body; B has three messages, of which only "1" was saved with one.
        QCOMPARE(wait(m_store->cacheCounts(accountA)), (MailStore::CacheCounts { 2, 0 }));
        QCOMPARE(wait(m_store->cacheCounts(accountB)), (MailStore::CacheCounts { 3, 1 }));
        QCOMPARE(sorted(wait(m_store->emailIds(accountA, inbox))), QStringList({ "1", "2" }));
        QCOMPARE(sorted(wait(m_store->existingIds(accountA, { "1", "2", "3" }))), QStringList({ "1", "2" }));
        QCOMPARE(wait(m_store->body(accountA, "1")), std::nullopt);
        QCOMPARE(wait(m_store->body(accountB, "1"))->subject, QStringLiteral("B one with body"));
        QCOMPARE(wait(m_store->refinedPreviews(accountB, { "1" })), (QHash<QString, QString>()));
        QCOMPARE(subjects(wait(m_store->emailsThreadId(accountB, "t-1"))), QStringList({ "B one with body" }));
        QCOMPARE(subjects(wait(m_store->searchEmails(accountA, "one", std::nullopt, 10))), QStringList({ "A one" }));

        // Writes of one account never touch the other's rows of the same id.
        wait(m_store->deleteEmails(accountA, { "2" }));
        // The message "2" and the mailbox exist under the same ids in account B, so these two
        // deletions show that both conditions name the account. B must still have its three
        // messages, their links and its one mailbox.
        wait(m_store->deleteMailboxes(accountA, { inbox }));
        QCOMPARE(sorted(wait(m_store->cachedIds(accountB))), QStringList({ "1", "2", "3" }));
        QCOMPARE(wait(m_store->rows(accountB, inbox, 10)).size(), 3);
        QCOMPARE(wait(m_store->mailboxes(accountB)).size(), 1);

        wait(m_store->deleteAccount(accountA));
        QCOMPARE(wait(m_store->cacheCounts(accountA)), (MailStore::CacheCounts { 0, 0 }));
        QCOMPARE(
            subjects(wait(m_store->rows(accountB, inbox, 10))), QStringList({ "B two", "B one with body", "B three" }));
        QCOMPARE(wait(m_store->cacheCounts(accountB)), (MailStore::CacheCounts { 3, 1 }));
        QCOMPARE(wait(m_store->mailboxes(accountB)), QList<Mailbox> { other });
        QCOMPARE(
            scalar(*m_side, "SELECT COUNT(*) FROM email_mailbox WHERE account_id = ?;", { SQLValue::text(accountB) }),
            QStringLiteral("3"));
        // The count over the whole table must equal the count for account B just above. If it were
        // larger, deleteAccount would have left links of account A behind, which no query for a
        // message or mailbox would bring to light.
        QCOMPARE(scalar(*m_side, "SELECT COUNT(*) FROM email_mailbox;"), QStringLiteral("3"));
    }

    // ---------------------------------------------------------------------------------------------
    // Envelope saves: 40 per transaction

    // A list of two chunks and five messages more: the refused message stands in chunk `chunk` (from 0,
    // -1 for none) at `place` (from 1, 0 for the chunk's last); the chunks before it stay stored.
    void failingChunkKeepsTheEarlierOnes_data()
    {
        // With a chunk size of 40 the list has 85 messages, in chunks of 40, 40 and 5. Chunk 1,
        // place 1 is then message 41 and leaves 40 stored; chunk 2, place 0 is message 85 and
        // leaves 80 stored, though 84 messages came before the refused one.
        QTest::addColumn<int>("chunk");
        QTest::addColumn<int>("place");
        QTest::addColumn<QString>("table");
        QTest::newRow("first of the second chunk") << 1 << 1 << "emails";
        QTest::newRow("last of the second chunk") << 1 << 0 << "emails";
        QTest::newRow("first of the third chunk") << 2 << 1 << "emails";
        QTest::newRow("last message") << 2 << 0 << "emails";
        // Here the message row itself goes in and the refusal comes at its link. The rows of the
        // chunk written up to that point have to be rolled back too, or a message would be stored
        // that no mailbox lists.
        QTest::newRow("a link of the third chunk") << 2 << 3 << "email_mailbox";
        QTest::newRow("nothing refused") << -1 << 0 << "emails";
    }
    void failingChunkKeepsTheEarlierOnes()
    {
        QFETCH(int, chunk);
        QFETCH(int, place);
        QFETCH(QString, table);
        // Envelope saves commit every 40 messages, save streams every 200.
        for (const qsizetype size : { CacheSQL::saveChunk, CacheSQL::streamChunk }) {
            const int count = int(2 * size + 5);
            const qsizetype chunkStart = chunk * size;
            // Counted from 1. Place 0 means the end of the chunk, and std::min cuts that to what
            // the list still holds: for a chunk size of 40 and chunk 2 it is 80 + min(40, 5) = 85.
            // For chunk -1 the result has no meaning, and the next lines choose by the sign of
            // chunk before using it.
            const qsizetype refusedAt
                = chunkStart + (place > 0 ? place : std::min<qsizetype>(size, count - chunkStart));
            const QList<Email> all = numbered(count);
            const QString refused = chunk < 0 ? QStringLiteral("none") : all.at(refusedAt - 1).id;
            // Whole chunks are kept or lost, so the number stored is where the failing chunk
            // starts, not where the refused message stands. Without a refusal it is the full
            // count.
            const int kept = chunk < 0 ? count : int(chunkStart);
            const QString keyColumn = table == "emails" ? QStringLiteral("id") : QStringLiteral("email_id");
            // RAISE(ABORT) makes the insert fail with the given text, which then reaches the test
            // inside the DatabaseError. The trigger matches a single id, so the messages before it
            // are written normally and the failure comes at a known place. When nothing is to be
            // refused the id is "none", which numbered() does not produce.
            const QString refuse = QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON %1 WHEN NEW.%2 = '%3' "
                                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                                       .arg(table, keyColumn, refused);
            // Shared by the plain save and the stream, because both must leave the same state
            // behind for the same refused message. It drops the trigger only after the
            // comparisons, then stores the full list to show that the earlier failure left no open
            // transaction or unusable statement.
            const auto checkKept = [&] {
                const QStringList expected = idsOf(numbered(kept));
                QCOMPARE(sorted(wait(m_store->cachedIds(accountA))), expected);
                // Nothing of the failed chunk is half-written: every stored message has its link and no
                // other.
                QCOMPARE(column(*m_side, "SELECT email_id FROM email_mailbox ORDER BY email_id;"), expected);
                // The store goes on working after the failure.
                m_side->execute(QStringLiteral("DROP TRIGGER refuse;"));
                wait(m_store->save(all, accountA));
                QCOMPARE(wait(m_store->cachedIds(accountA)).size(), count);
                // Both chunk sizes run within one data row, so init() does not give the second one
                // a new file. Messages left here would be counted as kept by the next pass.
                wait(m_store->deleteAccount(accountA));
            };
            m_side->execute(refuse);
            if (size == CacheSQL::saveChunk) {
                try {
                    wait(m_store->save(all, accountA));
                    // This is reached only if the save did not throw, which is right only when
                    // nothing was refused. In the refusing rows kept is smaller than count, for
                    // example 40 against 85, so a save that swallowed the error fails here.
                    QCOMPARE(kept, count);
                } catch (const DatabaseError &e) {
                    QCOMPARE(e.message(), QStringLiteral("Database error: refused"));
                }
                checkKept();
                continue;
            }

            // Stored while it comes in, in batches that end elsewhere than the chunks: the chunks are the
            // same, and nothing after the failed one is written, though it was handed in. Messages handed
            // in again at the end go into the last chunk and are stored once.
            MailStore::SaveStream stream = m_store->saveStream(accountA);
            // For a chunk size of 200 the batches end at 7, 205, 206, 393 and 405, while the
            // chunks end at 200 and 400. One batch therefore crosses each chunk boundary, and one
            // holds a single message, so a stream that committed per batch would keep a different
            // number than expected.
            const QList<qsizetype> ends { 7, size + 5, size + 6, 2 * size - 7, count };
            // The step expression sets from to the end of the batch just added and then moves i
            // on, so each batch starts where the previous one stopped and no message is skipped or
            // repeated.
            for (qsizetype i = 0, from = 0; i < ends.size(); from = ends[i++])
                stream.add(all.mid(from, ends[i] - from));
            stream.add(all.mid(0, 7)); // handed in twice, stored once
            try {
                // The add() calls stand outside the try block, so a refusal may not surface there
                // even when the chunk it concerns is already full. It has to be reported by
                // finish(), whose result the caller waits for.
                wait(stream.finish());
                QCOMPARE(kept, count);
            } catch (const DatabaseError &e) {
                QCOMPARE(e.message(), QStringLiteral("Database error: refused"));
            }
            checkKept();
        }
    }

    // ---------------------------------------------------------------------------------------------
    // What a save keeps

    void envelopeSaveCarriesRefinedPreviewAndBody()
    {
        // The first save stores a body and a refined preview together. The saves after it bring
        // neither, as a refreshed listing would, and must leave both in place while still updating
        // the subject.
        Email full = envelope("m1", 100, "Subject");
        full.refinedPreview = QStringLiteral("R1");
        full.bodyValues = QMap<QString, EmailBodyValue> { { "1", bodyValue(QStringLiteral("Body text")) } };
        wait(m_store->saveBody(full, accountA));

        Email again = envelope("m1", 100, "Subject, edited");
        wait(m_store->save(QList<Email> { again }, accountA));
        // Reads the column directly and then the message through the store. The preview is checked
        // in both places because it could be right in the column and still be missing from the
        // message rebuilt from the stored payload.
        QCOMPARE(scalar(*m_side, "SELECT refined_preview FROM emails;"), QStringLiteral("R1"));
        QCOMPARE(wait(m_store->emails(accountA, 10)).value(0).refinedPreview, QStringLiteral("R1"));
        QCOMPARE(wait(m_store->emails(accountA, 10)).value(0).subject, QStringLiteral("Subject, edited"));
        const std::optional<Email> body = wait(m_store->body(accountA, "m1"));
        QVERIFY(body.has_value());
        // The envelope that was saved last carried no bodyValues. Finding the text here shows that
        // the body is kept apart from the envelope and is not cleared when an envelope arrives
        // without one.
        QCOMPARE(body->bodyValues->value("1").value, QStringLiteral("Body text"));
        QCOMPARE(wait(m_store->cacheCounts(accountA)), (MailStore::CacheCounts { 1, 1 }));

        // A preview refined after the last save wins over the one in the stored payload, and a later
        // envelope save neither loses nor reverts it.
        wait(m_store->saveRefinedPreview(accountA, "m1", QStringLiteral("R2")));
        // The envelope still holds no refined preview, and the payload of an earlier save knew
        // "R1". The value must stay "R2", so a save may take the preview neither from the empty
        // field nor from the older text.
        wait(m_store->save(QList<Email> { again }, accountA));
        QCOMPARE(scalar(*m_side, "SELECT refined_preview FROM emails;"), QStringLiteral("R2"));
        QCOMPARE(wait(m_store->emails(accountA, 10)).value(0).refinedPreview, QStringLiteral("R2"));

        // An absent preview changes nothing; a preview that comes with the envelope replaces.
        wait(m_store->saveRefinedPreview(accountA, "m1", std::nullopt));
        QCOMPARE(wait(m_store->refinedPreviews(accountA, { "m1" })).value("m1"), QStringLiteral("R2"));
        again.refinedPreview = QStringLiteral("R3");
        wait(m_store->save(QList<Email> { again }, accountA));
        QCOMPARE(wait(m_store->refinedPreviews(accountA, { "m1" })).value("m1"), QStringLiteral("R3"));
        // A preview for a message that is not cached is no error and creates nothing.
        wait(m_store->saveRefinedPreview(accountA, "nope", QStringLiteral("x")));
        QCOMPARE(wait(m_store->cacheCounts(accountA)).messages, qint64(1));
    }

    // The refined preview column and the stored body follow different rules. When a body is saved
    // without a refined preview, the column keeps "R1", so list rows go on showing it, while
    // body() returns the message as it was handed in, with no refined preview.
    void bodySaveUsesTheGivenPreview()
    {
        Email email = envelope("m1", 100, "S");
        email.refinedPreview = QStringLiteral("R1");
        wait(m_store->save(QList<Email> { email }, accountA));
        email.refinedPreview.reset();
        wait(m_store->saveBody(email, accountA));
        QCOMPARE(scalar(*m_side, "SELECT refined_preview FROM emails;"), QStringLiteral("R1"));
        QCOMPARE(wait(m_store->body(accountA, "m1"))->refinedPreview, std::nullopt);
    }

    // Membership is held twice: as the set in emails.mailbox_ids and as one email_mailbox row per
    // mailbox, which the lists are read from. The steps go through an absent set, a false member,
    // a move, an addition and a removal, and check that the links follow.
    void mailboxMembership()
    {
        Email email = envelope("m1", 100, "S", { "A" });
        wait(m_store->save(QList<Email> { email }, accountA));
        // An absent set says nothing about membership, so both the link and the stored set must
        // stay. That differs from a set that is present and no longer names "A", which removes the
        // link further down.
        email.mailboxIds.reset();
        wait(m_store->save(QList<Email> { email }, accountA));
        QCOMPARE(table(*m_side, "SELECT mailbox_id FROM email_mailbox;"), QStringList({ "A" }));
        QCOMPARE(scalar(*m_side, "SELECT mailbox_ids FROM emails;"), QStringLiteral(R"({"A":true})"));

        // The false member is kept in the stored set but gets no link, so mailbox "B" lists
        // nothing. A link made from the names alone, without looking at the values, would put the
        // message into "B".
        email.mailboxIds = JMAPSet { { "A", true }, { "B", false } };
        wait(m_store->save(QList<Email> { email }, accountA));
        QCOMPARE(table(*m_side, "SELECT mailbox_id FROM email_mailbox;"), QStringList({ "A" }));
        QCOMPARE(scalar(*m_side, "SELECT mailbox_ids FROM emails;"), QStringLiteral(R"({"A":true,"B":false})"));
        QCOMPARE(wait(m_store->rows(accountA, "B", 10)).size(), 0);

        email.mailboxIds = setOf({ "B" });
        wait(m_store->save(QList<Email> { email }, accountA));
        QCOMPARE(table(*m_side, "SELECT mailbox_id FROM email_mailbox;"), QStringList({ "B" }));
        email.mailboxIds = setOf({ "A", "B" });
        wait(m_store->save(QList<Email> { email }, accountA));
        QCOMPARE(
            table(*m_side, "SELECT mailbox_id FROM email_mailbox ORDER BY mailbox_id;"), QStringList({ "A", "B" }));
        email.mailboxIds = setOf({ "A" });
        // Saving a body also replaces the links: the message was in "A" and "B", and the set that
        // comes with the body names only "A". Both ways of saving have to keep the links in step.
        wait(m_store->saveBody(email, accountA));
        QCOMPARE(table(*m_side, "SELECT mailbox_id FROM email_mailbox;"), QStringList({ "A" }));
    }

    // Messages are listed newest first, with undated ones at the end, because SQLite treats NULL
    // as smaller than any number and so puts it last in descending order.
    void listOrderFollowsTheDate()
    {
        wait(m_store->save(QList<Email> { envelope("old", 100, "Old"), envelope("new", 300, "New") }, accountA));
        Email undated = envelope("undated", 0, "Undated");
        undated.receivedAt.reset();
        wait(m_store->save(QList<Email> { undated }, accountA));
        QCOMPARE(idsOf(wait(m_store->rows(accountA, inbox, 10))), QStringList({ "new", "old", "undated" }));
        // A new date without a mailbox set keeps the links but moves the message in the list.
        Email moved = envelope("old", 500, "Old");
        // The link rows have a received_at of their own beside the one in emails. A save that
        // brings a date but no mailbox set leaves the links in place and still has to carry the
        // new date over to them, or "old" would stay below "new" in the mailbox.
        moved.mailboxIds.reset();
        wait(m_store->save(QList<Email> { moved }, accountA));
        QCOMPARE(idsOf(wait(m_store->rows(accountA, inbox, 10))), QStringList({ "old", "new", "undated" }));
        QCOMPARE(idsOf(wait(m_store->rows(accountA, inbox, 1))), QStringList({ "old" }));
        // The last two arguments are a limit of 2 and an offset of 1. The list is "old", "new",
        // "undated" at this point, so skipping one leaves "new" and "undated".
        QCOMPARE(idsOf(wait(m_store->emailsInMailbox(accountA, inbox, 2, 1))), QStringList({ "new", "undated" }));
        QCOMPARE(idsOf(wait(m_store->emails(accountA, 10))), QStringList({ "old", "new", "undated" }));
        // So does a new date with the mailbox set the message already has.
        wait(m_store->save(QList<Email> { envelope("new", 600, "New") }, accountA));
        QCOMPARE(idsOf(wait(m_store->rows(accountA, inbox, 10))), QStringList({ "new", "old", "undated" }));
    }

    // The expected text joins the columns in the order of the SELECT in the test: sender name and
    // address, recipients, keywords, the attachment, unread, flagged and draft flags, mailbox set,
    // body, bulk flag and To list. An id alone gives unread 1, since no "$seen" is there, and
    // "null" for the To list.
    void columnsOfASave_data()
    {
        QTest::addColumn<Email>("email");
        QTest::addColumn<QString>("columns");
        Email plain("p");
        QTest::newRow("only an id") << plain << "NULL|NULL||NULL|0|1|0|0|NULL|NULL|0|null";
        Email sender("s");
        sender.sender = QList<EmailAddress> { EmailAddress { QStringLiteral("Sam"), QStringLiteral("sam@x.org") } };
        // With no From address, the sender columns are filled from the Sender field, so the row
        // still has a name to show.
        QTest::newRow("sender only") << sender << "Sam|sam@x.org||NULL|0|1|0|0|NULL|NULL|0|null";
        Email flags("f");
        // "$draft" is present but false, so the draft column must be 0 while the stored set keeps
        // the member. The message has a list id and no hint, and that is enough to set the bulk
        // flag. The recipients column takes the addresses alone, "a@x, b@y", and leaves the name
        // to the To list.
        flags.keywords = JMAPSet { { "$seen", true }, { "$flagged", true }, { "$draft", false } };
        flags.hasAttachment = true;
        flags.listId = QStringLiteral("<list.example.org>");
        flags.to = QList<EmailAddress> { EmailAddress { QStringLiteral("A"), QStringLiteral("a@x") },
            EmailAddress { std::nullopt, QStringLiteral("b@y") } };
        QTest::newRow("flags and list")
            << flags
            << R"(NULL|NULL|a@x, b@y|{"$draft":false,"$flagged":true,"$seen":true}|1|0|1|0|NULL|NULL|1|[{"email":"a@x","name":"A"},{"email":"b@y"}])";
        Email draft("d");
        draft.keywords = JMAPSet { { "$draft", true } };
        // The explicit hint wins over the precedence header, so the bulk flag is 0 although "bulk"
        // is given. The empty To list is stored as "[]", which keeps it apart from the "null" of
        // an absent one.
        draft.bulkHint = false;
        draft.precedence = QStringLiteral("bulk");
        draft.to = QList<EmailAddress>();
        QTest::newRow("draft, hint says not bulk") << draft << R"(NULL|NULL||{"$draft":true}|0|1|0|1|NULL|NULL|0|[])";
    }
    void columnsOfASave()
    {
        QFETCH(Email, email);
        QFETCH(QString, columns);
        wait(m_store->save(QList<Email> { email }, accountA));
        // In SQL, joining text with NULL gives NULL for the whole result, so the columns that may
        // be NULL are wrapped in coalesce. The others are left bare on purpose of the check: a
        // NULL in recipients, a flag or to_addresses would wipe out the text and fail the
        // comparison.
        QCOMPARE(scalar(*m_side,
                     "SELECT coalesce(from_name, 'NULL') || '|' || coalesce(from_email, 'NULL') || '|' || "
                     "recipients || '|' || coalesce(keywords, 'NULL') || '|' || has_attachment || '|' || "
                     "is_unread || '|' || is_flagged || '|' || is_draft || '|' || coalesce(mailbox_ids, 'NULL') "
                     "|| '|' || coalesce(body, 'NULL') || '|' || is_bulk || '|' || to_addresses FROM emails;"),
            columns);
        // The payload is the whole message, read back unchanged.
        QCOMPARE(wait(m_store->emails(accountA, 1)).value(0), email);
    }

    // ---------------------------------------------------------------------------------------------
    // List rows

    void listRowFallbacks_data()
    {
        // The To list of a row comes from to_addresses when that text can be read as a list of
        // addresses, and from recipients otherwise. Rows with "ignored@x" show that a readable
        // list wins; rows with "r@x" show that one unreadable entry makes the whole list fall
        // back, with no partial result.
        QTest::addColumn<QString>("toAddresses");
        QTest::addColumn<QString>("recipients");
        QTest::addColumn<QStringList>("to");
        QTest::newRow("stored list") << R"([{"name":"Bo","email":"bo@x"}])"
                                     << "ignored@x" << QStringList({ "Bo <bo@x>" });
        // The store's own compact form, and texts just outside it, read as the JSON reader reads them.
        QTest::newRow("compact list") << R"([{"email":"a@x","name":"A"},{"email":"b@y"}])"
                                      << "ignored@x" << QStringList({ "A <a@x>", "b@y" });
        // The name is present but empty, so it is read back as an empty name and not as an absent
        // one; the expected text therefore starts with a space.
        QTest::newRow("compact empty name") << R"([{"email":"a@x","name":""}])"
                                            << "ignored@x" << QStringList({ " <a@x>" });
        QTest::newRow("compact non-ASCII") << R"([{"email":"zoë@x","name":"Zoë 日本 😀"}])"
                                           << "ignored@x" << QStringList({ "Zoë 日本 😀 <zoë@x>" });
        QTest::newRow("escaped name") << R"([{"email":"a@x","name":"A\/B \u00e9"}])"
                                      << "ignored@x" << QStringList({ "A/B é <a@x>" });
        QTest::newRow("null name") << R"([{"email":"a@x","name":null}])"
                                   << "ignored@x" << QStringList({ "a@x" });
        QTest::newRow("extra member") << R"([{"email":"a@x","name":"A","x":1}])"
                                      << "ignored@x" << QStringList({ "A <a@x>" });
        QTest::newRow("spaced") << R"([ {"email" : "a@x"} ])"
                                << "ignored@x" << QStringList({ "a@x" });
        QTest::newRow("trailing comma") << R"([{"email":"a@x"},])"
                                        << "r@x" << QStringList({ "r@x" });
        QTest::newRow("cut short") << R"([{"email":"a@x"})"
                                   << "r@x" << QStringList({ "r@x" });
        QTest::newRow("address not text") << R"([{"email":1}])"
                                          << "r@x" << QStringList({ "r@x" });
        QTest::newRow("name not text") << R"([{"email":"a@x","name":2}])"
                                       << "r@x" << QStringList({ "r@x" });
        QTest::newRow("null list") << "null"
                                   << "a@x, b@y" << QStringList({ "a@x", "b@y" });
        // An empty list counts as no information, so the recipients text is used. Its pieces are
        // trimmed, here of a tab before the second address and a space after it.
        QTest::newRow("empty list") << "[]"
                                    << "a@x,\tb@y " << QStringList({ "a@x", "b@y" });
        QTest::newRow("not JSON") << "[{"
                                  << "a@x" << QStringList({ "a@x" });
        QTest::newRow("not addresses") << R"([{"name":"x"}])"
                                       << "a@x" << QStringList({ "a@x" });
        // A piece holding just a space stays in the list as an empty address, while pieces with
        // nothing at all between the commas, as in the next row, are dropped. The two rows
        // together fix that emptiness is judged before the trimming.
        QTest::newRow("blank piece") << "null"
                                     << "a@x, ,b@y" << QStringList({ "a@x", "", "b@y" });
        QTest::newRow("empty pieces") << "null"
                                      << ",a@x,,b@y," << QStringList({ "a@x", "b@y" });
        QTest::newRow("nothing") << "null"
                                 << "" << QStringList();
    }
    void listRowFallbacks()
    {
        QFETCH(QString, toAddresses);
        QFETCH(QString, recipients);
        QFETCH(QStringList, to);
        wait(m_store->save(QList<Email> { envelope("m1", 100, "S") }, accountA));
        // The texts are written straight into the columns because a save would produce the store's
        // own form and could not put broken or unusual texts there. There is one message in the
        // file, so no condition is needed.
        m_side->run("UPDATE emails SET to_addresses = ?, recipients = ?;",
            { SQLValue::text(toAddresses), SQLValue::text(recipients) });
        const Email row = wait(m_store->rows(accountA, inbox, 1)).value(0);
        QCOMPARE(addressTexts(row.to), to);
        // addressTexts() gives no texts for both an absent and an empty list, so presence is
        // checked apart. With "null" and no recipients the row must have no To list at all, not an
        // empty one.
        QCOMPARE(row.to.has_value(), !recipients.isEmpty() || (toAddresses.startsWith(u'[') && toAddresses != "[]"));
    }

    void listRowsReadRepeatedTextsAlike()
    {
        // Rows of one page repeat some To lists and sets and not others, more kinds than are kept
        // for reuse: every row still reads as its own texts.
        QList<Email> emails;
        // The dates fall as the number grows, so m0 is the newest and the page comes back in the
        // order of i. That lets the checks below pair rows[i] with the texts written for message
        // i.
        for (int i = 0; i < 30; ++i)
            emails << envelope(QStringLiteral("m%1").arg(i), 1000 - i, "S");
        wait(m_store->save(emails, accountA));
        for (int i = 0; i < 30; ++i) {
            // The To lists repeat every 12 rows and the keywords every 11, with an empty set on
            // each fifth row, so the two do not repeat in step. Row 13, for example, has the To
            // list of row 1 but the keyword "k2" and must not inherit "k1" along with the address.
            const QString to = QStringLiteral(R"([{"email":"p%1@x","name":"P%1"}])").arg(i % 12);
            const QString keywords = i % 5 == 0 ? QStringLiteral("{}") : QStringLiteral(R"({"k%1":true})").arg(i % 11);
            m_side->run("UPDATE emails SET to_addresses = ?, keywords = ? WHERE id = ?;",
                { SQLValue::text(to), SQLValue::text(keywords), SQLValue::text(QStringLiteral("m%1").arg(i)) });
        }
        const QList<Email> rows = wait(m_store->rows(accountA, inbox, 30));
        QCOMPARE(rows.size(), 30);
        for (int i = 0; i < 30; ++i) {
            QCOMPARE(rows[i].id, QStringLiteral("m%1").arg(i));
            QCOMPARE(addressTexts(rows[i].to), QStringList({ QStringLiteral("P%1 <p%1@x>").arg(i % 12) }));
            // An empty object reads as a set that is present and empty, not as an absent one. The
            // explicit optional on the expected side keeps that difference in the comparison.
            QCOMPARE(rows[i].keywords,
                std::optional<JMAPSet>(
                    i % 5 == 0 ? JMAPSet() : JMAPSet { { QStringLiteral("k%1").arg(i % 11), true } }));
            QCOMPARE(rows[i].mailboxIds, setOf({ inbox }));
        }
    }

    // Compares a whole row with a message built field by field, so a field that a list row should
    // not carry, as well as one it lacks, makes the comparison fail. The second half then writes
    // NULL and unusual values into the columns and reads the same row again.
    void listRowColumns()
    {
        Email email = envelope("m1", 1700000000, "Hello");
        email.hasAttachment = true;
        email.size = 4321;
        email.refinedPreview = QStringLiteral("Refined");
        email.listUnsubscribe = QStringLiteral("<mailto:u@x>");
        // The expected row below has neither cc nor listUnsubscribe. Both are saved here to show
        // that a list row leaves them out, although the stored message has them.
        email.cc = QList<EmailAddress> { EmailAddress { std::nullopt, QStringLiteral("cc@x") } };
        wait(m_store->save(QList<Email> { email }, accountA));
        Email row = wait(m_store->rows(accountA, inbox, 1)).value(0);
        Email expected("m1");
        expected.threadId = email.threadId;
        expected.receivedAt = email.receivedAt;
        expected.subject = email.subject;
        expected.from = email.from;
        expected.to = email.to;
        expected.preview = email.preview;
        expected.refinedPreview = email.refinedPreview;
        expected.size = email.size;
        expected.hasAttachment = true;
        expected.keywords = email.keywords;
        expected.mailboxIds = email.mailboxIds;
        // The saved message gave no hint of its own. The row reports true because the unsubscribe
        // header set the bulk column during the save, and a list row passes that result on in
        // place of the header it does not carry.
        expected.bulkHint = true;
        QCOMPARE(row, expected);
        QVERIFY(row.isBulk());

        // NULL flags read as false, and are still present; keywords that are not an object are absent,
        // so the row reads as unread; members that are not Booleans are dropped.
        m_side->execute("UPDATE emails SET has_attachment = NULL, is_bulk = NULL, keywords = '[\"$seen\"]', "
                        "mailbox_ids = '{\"INBOX\":true,\"X\":1}', from_email = NULL, thread_id = NULL;");
        row = wait(m_store->rows(accountA, inbox, 1)).value(0);
        QCOMPARE(row.hasAttachment, false);
        QCOMPARE(row.bulkHint, false);
        QCOMPARE(row.keywords, std::nullopt);
        QVERIFY(row.isUnread());
        QCOMPARE(row.mailboxIds, setOf({ "INBOX" }));
        // The name column still holds "Ann", yet without an address there is no sender to show, so
        // the row must leave From absent.
        QCOMPARE(row.from, std::nullopt);
        QCOMPARE(row.threadId, std::nullopt);
    }

    void listRowSetsInAnyJSONForm()
    {
        // The store's own compact form, other JSON spellings, and broken texts beside good ones: each
        // row reads as its own text alone would.
        const QStringList keywordTexts
            = { R"({"$seen":true,"$flagged":false})", R"({ "$seen" : true })", "{\"a\\\"b\":true,\"\\u0024seen\":true}",
                  R"({"$seen":tru})", "1 2", R"({"$seen":true},{"x":true})", "", R"({"$seen":true,"n":null,"s":"x"})" };
        QList<Email> emails;
        // Dates fall with i, so row i of the page belongs to text i and can be compared with entry
        // i of the expected list.
        for (int i = 0; i < keywordTexts.size(); ++i)
            emails << envelope(QStringLiteral("m%1").arg(i), 100 - i, "S");
        wait(m_store->save(emails, accountA));
        for (int i = 0; i < keywordTexts.size(); ++i)
            m_side->run("UPDATE emails SET keywords = ? WHERE id = ?;",
                { SQLValue::text(keywordTexts[i]), SQLValue::text(QStringLiteral("m%1").arg(i)) });
        const QList<Email> rows = wait(m_store->rows(accountA, inbox, 20));
        QCOMPARE(rows.size(), keywordTexts.size());
        // A false member is kept, and the escapes turn into "a\"b" and "$seen". The cut word, the
        // two numbers, the two objects joined by a comma and the empty text all give no set. In
        // the last text the null and string members are dropped and the Boolean one stays.
        const QList<std::optional<JMAPSet>> expected = { JMAPSet { { "$seen", true }, { "$flagged", false } },
            setOf({ "$seen" }), JMAPSet { { "a\"b", true }, { "$seen", true } }, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, setOf({ "$seen" }) };
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows[i].keywords, expected[i]);
        // The broken keyword texts stand in the same page as these sets and addresses. One
        // unreadable column must not spoil the other columns of its row, nor those of the
        // neighbouring rows.
        for (const Email &row : rows) {
            QCOMPARE(row.mailboxIds, setOf({ inbox }));
            QCOMPARE(addressTexts(row.to), QStringList({ "me@example.com" }));
        }
    }

    // Queries that rebuild a message from its payload have to skip one they cannot read, while
    // list rows are made from the columns and still show it. "{}" is valid JSON but holds no id,
    // so being well formed is not enough for a payload to count.
    void unreadablePayloadsAreLeftOut()
    {
        wait(m_store->save(QList<Email> { envelope("good", 200, "Good"), envelope("bad", 100, "Bad") }, accountA));
        m_side->execute("UPDATE emails SET payload = '{}', body = 'not json' WHERE id = 'bad';");
        QCOMPARE(idsOf(wait(m_store->emails(accountA, 10))), QStringList({ "good" }));
        QCOMPARE(idsOf(wait(m_store->rows(accountA, inbox, 10))), QStringList({ "good", "bad" }));
        QCOMPARE(wait(m_store->body(accountA, "bad")), std::nullopt);
        // The search term matches the subject that was saved for this message, so it is the
        // unreadable payload that keeps the result empty.
        QCOMPARE(idsOf(wait(m_store->searchEmails(accountA, "Bad", std::nullopt, 10))), QStringList());
        m_side->execute("UPDATE mailboxes SET payload = 'x';");
    }

    // ---------------------------------------------------------------------------------------------
    // Addresses

    void knownAddresses()
    {
        // The same address appears in several spellings, as sender and as recipient, with and
        // without a name. Going by date the senders are ANN (300) and bob (200), with the older
        // Ann (100) merged into the first.
        Email older = envelope("1", 100, "S");
        older.from
            = QList<EmailAddress> { EmailAddress { QStringLiteral("Old Name"), QStringLiteral("Ann@Example.com") } };
        Email newer = envelope("2", 300, "S");
        newer.from
            = QList<EmailAddress> { EmailAddress { QStringLiteral("Ann Smith"), QStringLiteral("ANN@example.com") } };
        newer.to = QList<EmailAddress> { EmailAddress { std::nullopt, QStringLiteral("ann@example.com") },
            EmailAddress { std::nullopt, QStringLiteral("no-at-sign") },
            EmailAddress { std::nullopt, QStringLiteral("Zed@Example.com") } };
        Email unnamed = envelope("3", 200, "S");
        unnamed.from = QList<EmailAddress> { EmailAddress { QString(), QStringLiteral("bob@example.com") } };
        unnamed.to = QList<EmailAddress> { EmailAddress { std::nullopt, QStringLiteral("zed@example.com") },
            EmailAddress { std::nullopt, QStringLiteral("cy@example.com") } };
        // This is the newest message, but its sender has no address and it has no recipients. With
        // a limit of 1 it must not use up the place of the sender or of the recipient list, or the
        // shorter answer below would be empty.
        Email nobody = envelope("4", 400, "S");
        nobody.from = QList<EmailAddress> { EmailAddress { std::nullopt, QString() } };
        nobody.to.reset();
        wait(m_store->save(QList<Email> { older, newer, unnamed, nobody }, accountA));
        Email elsewhere = envelope("5", 500, "S");
        elsewhere.from = QList<EmailAddress> { EmailAddress { std::nullopt, QStringLiteral("other@account.org") } };
        wait(m_store->save(QList<Email> { elsewhere }, accountB));

        // One entry per address whatever its case: the newest sender's, with its name; a sender with
        // an empty name has none; then recipients in received order; no entry without "@".
        QCOMPARE(addressTexts(wait(m_store->knownAddresses(accountA, 10))),
            QStringList({ "Ann Smith <ANN@example.com>", "bob@example.com", "Zed@Example.com", "cy@example.com",
                "me@example.com" }));
        // The limit counts senders and recipient lists separately.
        QCOMPARE(addressTexts(wait(m_store->knownAddresses(accountA, 1))),
            QStringList({ "Ann Smith <ANN@example.com>", "Zed@Example.com" }));
        QCOMPARE(addressTexts(wait(m_store->knownAddresses(accountB, 10))),
            QStringList({ "other@account.org", "me@example.com" }));
    }

    // ---------------------------------------------------------------------------------------------
    // Id lists in chunks

    void chunkedIdQueries_data()
    {
        // Id lists are cut into pieces of 400. The counts cover a single id, one less than,
        // exactly and one more than a piece, an exact multiple, and lists whose last piece is
        // partly filled; 1201 makes three full pieces and one holding a single id.
        QTest::addColumn<int>("count");
        for (int count : { 1, 399, 400, 401, 800, 1000, 1201 })
            QTest::newRow(qPrintable(QString::number(count))) << count;
    }
    void chunkedIdQueries()
    {
        QFETCH(int, count);
        // Cached: the first and last id of every chunk, and the very last one.
        QStringList ids;
        QList<Email> cached;
        for (int i = 0; i < count; ++i) {
            const QString id = QStringLiteral("id%1").arg(i);
            ids << id;
            // Only ids at the edges of the pieces are cached, because an id lost or taken twice by
            // the cutting would be one of these. For 401 ids they are id0, id399 and id400.
            if (i % 400 == 0 || i % 400 == 399 || i == count - 1) {
                Email email = envelope(id, 1000 + i, "S");
                email.refinedPreview = "R" + id;
                cached << email;
            }
        }
        wait(m_store->save(cached, accountA));
        wait(m_store->save(QList<Email> { envelope("id0", 5, "other account") }, accountB));
        QStringList cachedIds = idsOf(cached);
        cachedIds.sort();
        QCOMPARE(sorted(wait(m_store->existingIds(accountA, ids))), cachedIds);
        const QHash<QString, QString> previews = wait(m_store->refinedPreviews(accountA, ids));
        QCOMPARE(previews.size(), cached.size());
        for (const Email &email : cached)
            QCOMPARE(previews.value(email.id), "R" + email.id);
        // The list names many ids that are not cached, which is no error. The links have to go
        // along with the messages, and "id0" of the other account has to survive.
        wait(m_store->deleteEmails(accountA, ids));
        QCOMPARE(wait(m_store->cacheCounts(accountA)).messages, qint64(0));
        QCOMPARE(
            scalar(*m_side, "SELECT COUNT(*) FROM email_mailbox WHERE account_id = ?;", { SQLValue::text(accountA) }),
            QStringLiteral("0"));
        QCOMPARE(wait(m_store->cacheCounts(accountB)).messages, qint64(1));
    }

    void emptyIdListsTouchNothing()
    {
        wait(m_store->save(QList<Email> { envelope("m1", 100, "S") }, accountA));
        // A writer holding the lock would make any statement wait and fail; empty lists never ask.
        m_side->execute("PRAGMA busy_timeout = 0; BEGIN IMMEDIATE;");
        QCOMPARE(wait(m_store->existingIds(accountA, {})), QSet<QString>());
        QCOMPARE(wait(m_store->refinedPreviews(accountA, {})), (QHash<QString, QString>()));
        // Operations without a result have nothing to compare, so the wait itself is the check: a
        // statement that ran into the lock would come back as a thrown error.
        wait(m_store->deleteEmails(accountA, {}));
        wait(m_store->deleteMailboxes(accountA, {}));
        wait(m_store->save(QList<Email>(), accountA));
        m_side->execute("ROLLBACK;");
        QCOMPARE(wait(m_store->cacheCounts(accountA)).messages, qint64(1));
    }

    void listsLongerThanSQLitesLimit()
    {
        // More ids than SQLite lets one statement bind (250,000 in this build), so only chunking works.
        const int count = 250001;
        // Written straight into the tables with one recursive statement. It counts from 0 up to
        // and including count - 1, so the ids run from x0 to x250000 and match the list built
        // below; the dates run from 1000 to 251000.
        m_side->execute(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO emails (id, account_id, received_at, payload) SELECT 'x' || i, '%2', 1000 + i, '{}' FROM n;"
            "INSERT INTO email_mailbox (account_id, email_id, mailbox_id, received_at) "
            "SELECT account_id, id, 'INBOX', received_at FROM emails;")
                            .arg(count - 1)
                            .arg(accountA));
        // Saved with a date and made undated afterwards, so this message has a link like the
        // others. It is not in the id list and must outlive both the deletion and the pruning.
        wait(m_store->save(QList<Email> { envelope("keep", 999, "undated stays") }, accountA));
        m_side->execute("UPDATE emails SET received_at = NULL WHERE id = 'keep';");
        QStringList ids;
        ids.reserve(count);
        for (int i = 0; i < count; ++i)
            ids << QStringLiteral("x%1").arg(i);
        QCOMPARE(wait(m_store->existingIds(accountA, ids)).size(), count);
        QCOMPARE(wait(m_store->refinedPreviews(accountA, ids)).size(), 0);
        wait(m_store->deleteEmails(accountA, ids.mid(0, count - 10)));
        // 249,991 of the 250,001 ids were deleted, which leaves the last ten and "keep". Those ten
        // are what the pruning below has to find by date: its limit of 251001 seconds is one past
        // the newest of them.
        QCOMPARE(wait(m_store->cacheCounts(accountA)).messages, qint64(11));
        // Pruning deletes through the same chunked path; undated messages are never pruned.
        QCOMPARE(wait(m_store->pruneEmails(accountA, at(1000 + count))), qint64(10));
        QCOMPARE(sorted(wait(m_store->cachedIds(accountA))), QStringList({ "keep" }));
        QCOMPARE(column(*m_side, "SELECT email_id FROM email_mailbox;"), QStringList({ "keep" }));
        QCOMPARE(wait(m_store->pruneEmails(accountA, at(5000000000))), qint64(0));
    }

    // Deleting a mailbox takes its row and its links but leaves the messages, even one that was
    // linked nowhere else. The other account's mailbox and link with the same id stay.
    void deleteMailboxesKeepsMessages()
    {
        wait(m_store->save(QList<Mailbox> { mailbox("A", "A"), mailbox("B", "B") }, accountA));
        wait(m_store->save(QList<Mailbox> { mailbox("A", "A of B") }, accountB));
        wait(m_store->save(QList<Email> { envelope("m1", 100, "S", { "A", "B" }) }, accountA));
        wait(m_store->save(QList<Email> { envelope("m1", 100, "S", { "A" }) }, accountB));
        wait(m_store->deleteMailboxes(accountA, { "A" }));
        QCOMPARE(wait(m_store->mailboxes(accountA)).size(), 1);
        QCOMPARE(wait(m_store->emailIds(accountA, "A")), QSet<QString>());
        QCOMPARE(wait(m_store->emailIds(accountA, "B")), QSet<QString> { "m1" });
        QCOMPARE(wait(m_store->emailIds(accountB, "A")), QSet<QString> { "m1" });
        // The set stored with the message still names "A" after the mailbox is gone. What a
        // mailbox lists is decided by the links, so this text may name mailboxes that no longer
        // have any.
        QCOMPARE(scalar(*m_side, "SELECT mailbox_ids FROM emails WHERE account_id = ?;", { SQLValue::text(accountA) }),
            QStringLiteral(R"({"A":true,"B":true})"));
    }

    // A listing saved with the mark taken before it was asked for leaves out what was deleted since,
    // in that account only; what was deleted before the mark is stored again. Once the remembered
    // deletions outgrow their bound, an older mark leaves nothing out, and a newer one works again.
    void listingSaveLeavesOutWhatWasDeletedSince()
    {
        wait(m_store->save(numbered(3), accountA));
        // Deleted before the mark is taken, so the listing that comes later is newer than the
        // deletion and may bring the message back.
        wait(m_store->deleteEmails(accountA, { "m003" }));
        const quint64 mark = m_store->deletionMark();
        wait(m_store->deleteEmails(accountA, { "m001" }));
        // The same listing contains m002. This deletion is after the mark as well, but in another
        // account, and must not keep account A from storing its own m002.
        wait(m_store->deleteEmails(accountB, { "m002" }));
        QList<Email> listing = numbered(4);
        // The answer names the messages left out, which is how a caller learns that part of its
        // listing was not stored. Only m001 was deleted in this account after the mark.
        QCOMPARE(wait(m_store->saveListed(listing, accountA, mark)), QSet<QString> { "m001" });
        QCOMPARE(wait(m_store->cachedIds(accountA)), (QSet<QString> { "m002", "m003", "m004" }));
        QCOMPARE(wait(m_store->saveListed(listing, accountA, m_store->deletionMark())), QSet<QString>());
        QCOMPARE(wait(m_store->cachedIds(accountA)).size(), 4);

        const quint64 old = m_store->deletionMark();
        wait(m_store->deleteEmails(accountA, { "m001" }));
        QStringList many;
        // None of these ids is cached, so deletions are remembered by the id asked for and not by
        // the rows removed. Their number pushes the list of remembered deletions past its bound.
        for (int i = 0; i < 50000; ++i)
            many << QStringLiteral("x%1").arg(i);
        wait(m_store->deleteEmails(accountA, many));
        // The old mark now reaches back further than what is remembered, so it cannot be told what
        // was deleted since. The listing is then stored whole, and m001 comes back although it was
        // deleted after that mark.
        QCOMPARE(wait(m_store->saveListed(listing, accountA, old)), QSet<QString>());
        QVERIFY(wait(m_store->cachedIds(accountA)).contains("m001"));
        const quint64 newer = m_store->deletionMark();
        wait(m_store->deleteEmails(accountA, { "m004" }));
        QCOMPARE(wait(m_store->saveListed(listing, accountA, newer)), QSet<QString> { "m004" });
    }

    // The offline download's streamed saves, envelopes and bodies alike, leave out what was deleted
    // after the mark of the listing they came from, as a listing's save does; what is added after a
    // newer mark is stored.
    void streamedSavesLeaveOutWhatWasDeletedSince()
    {
        wait(m_store->save(numbered(4), accountA));
        const quint64 mark = m_store->deletionMark();
        wait(m_store->deleteEmails(accountA, { "m001", "m002", "m003" }));
        // These two messages are among the deleted ones and come with a body, so the stream is
        // tested with both kinds of save. Neither the body nor the envelope may bring them back.
        QList<Email> bodies = numbered(2);
        for (Email &email : bodies)
            email.bodyValues = QMap<QString, EmailBodyValue> { { "1", EmailBodyValue { "text", {}, {} } } };
        {
            MailStore::SaveStream stream = m_store->saveStream(accountA);
            // The mark applies to what is added after it, up to the next call. The message m003 is
            // handed in twice: under the old mark it is left out, and under the newer one, taken
            // after the deletion, it is stored.
            stream.listedAfter(mark);
            stream.add(numbered(4).mid(2, 1));
            stream.add(bodies, true);
            stream.listedAfter(m_store->deletionMark());
            stream.add(numbered(3).mid(2, 1));
            wait(stream.finish());
        }
        QCOMPARE(wait(m_store->cachedIds(accountA)), (QSet<QString> { "m003", "m004" }));
        QCOMPARE(wait(m_store->idsWithBodies(accountA, { "m001", "m002" })), QSet<QString>());

        // Everything was left out on account of the mark, and the answer is 0 without an error.
        // That is a different case from a batch in which each message was refused by the database,
        // which throws.
        QCOMPARE(wait(m_store->saveBodies(bodies, accountA, mark)), qint64(0));
        QCOMPARE(wait(m_store->cachedIds(accountA)).size(), 2);
        QCOMPARE(wait(m_store->saveBodies(bodies, accountA, m_store->deletionMark())), qint64(2));
        QCOMPARE(wait(m_store->idsWithBodies(accountA, { "m001", "m002" })), (QSet<QString> { "m001", "m002" }));
    }

    void failedDeleteLeavesEverything()
    {
        wait(m_store->save(QList<Mailbox> { mailbox("A", "A") }, accountA));
        wait(m_store->save(numbered(3), accountA));
        // The trigger acts per deleted link, so the messages need links for it to fire; the three
        // from numbered() all stand in the inbox. Each operation below deletes links as one of its
        // steps and must undo the others when that step fails.
        m_side->execute("CREATE TRIGGER refuse BEFORE DELETE ON email_mailbox BEGIN SELECT RAISE(ABORT, 'no'); END;");
        QVERIFY_THROWS_EXCEPTION(DatabaseError, wait(m_store->deleteMailboxes(accountA, { "A", inbox })));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, wait(m_store->deleteEmails(accountA, { "m001", "m002" })));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, wait(m_store->deleteAccount(accountA)));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, wait(m_store->reset()));
        QCOMPARE(wait(m_store->mailboxes(accountA)).size(), 1);
        QCOMPARE(wait(m_store->cacheCounts(accountA)).messages, qint64(3));
        QCOMPARE(wait(m_store->emailIds(accountA, inbox)).size(), 3);
        // A reset that got part of the way would have cleared other tables before failing. Finding
        // the schema's entry still there shows that its steps are undone together.
        QVERIFY(wait(m_store->state("schema.version")).has_value());
    }

    void mailboxSaveIsOneTransaction()
    {
        m_side->execute("CREATE TRIGGER refuse BEFORE INSERT ON mailboxes WHEN NEW.id = 'C' "
                        "BEGIN SELECT RAISE(ABORT, 'no'); END;");
        // "A" is written before "C" is refused, so an empty list afterwards shows that the whole
        // save was rolled back, unlike the saves of messages, which keep their earlier chunks.
        QVERIFY_THROWS_EXCEPTION(
            DatabaseError, wait(m_store->save(QList<Mailbox> { mailbox("A", "A"), mailbox("C", "C") }, accountA)));
        QCOMPARE(wait(m_store->mailboxes(accountA)).size(), 0);
        Mailbox a = mailbox("A", "A");
        a.parentId = QStringLiteral("P");
        a.role = QStringLiteral("inbox");
        a.sortOrder = 3;
        a.unreadEmails = 7;
        wait(m_store->save(QList<Mailbox> { a }, accountA));
        a.name = QStringLiteral("Renamed");
        // For a mailbox an absent field overwrites: the second save clears the stored parent. This
        // is not how messages are treated, where an absent mailbox set leaves the stored one
        // alone.
        a.parentId.reset();
        wait(m_store->save(QList<Mailbox> { a }, accountA));
        QCOMPARE(wait(m_store->mailboxes(accountA)), QList<Mailbox> { a });
        QCOMPARE(
            table(*m_side, "SELECT name, parent_id, role, sort_order, total_emails, unread_emails FROM mailboxes;"),
            QStringList({ "Renamed|NULL|inbox|3|NULL|7" }));
    }

    // A whole list stored at once: renamed, new and gone mailboxes in one transaction, a failure
    // keeping the list before it, counts kept where the lister left them out.
    void replaceMailboxesIsOneTransaction()
    {
        Mailbox a = mailbox("A", "A");
        a.unreadEmails = 2;
        a.totalEmails = 5;
        Mailbox b = mailbox("B", "B");
        Mailbox c = mailbox("C", "C");
        c.unreadEmails = 1;
        c.totalEmails = 9;
        wait(m_store->save(QList<Mailbox> { a, b, c }, accountA));
        wait(m_store->save(QList<Mailbox> { b }, accountB));
        wait(m_store->save(QList<Email> { envelope("m1", 100, "S", { "A", "B" }) }, accountA));
        // Kept as the reference for the failure below, so that any field or place in the list that
        // a half-done replacement changed would show.
        const QList<Mailbox> before = wait(m_store->mailboxes(accountA));

        // A statement that fails half-way leaves the stored list as it was.
        m_side->execute("CREATE TRIGGER refuse BEFORE INSERT ON mailboxes WHEN NEW.id = 'E' "
                        "BEGIN SELECT RAISE(ABORT, 'no'); END;");
        Mailbox renamed = a;
        renamed.name = QStringLiteral("A renamed");
        // "A" is to be renamed, "D" is new, "E" is refused, and "B" and "C" are missing from the
        // list. After the error none of that may have happened: no new name, no "D", and the link
        // of m1 to "B" still there.
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
            wait(m_store->replaceMailboxes({ renamed, mailbox("D", "D"), mailbox("E", "E") }, accountA, {})));
        QCOMPARE(wait(m_store->mailboxes(accountA)), before);
        QCOMPARE(wait(m_store->emailIds(accountA, "B")), QSet<QString> { "m1" });
        m_side->execute("DROP TRIGGER refuse;");

        // C and D listed without counts: C keeps those stored, D (new) has none. A's listed counts
        // win; B is unlisted and goes with its links, its message staying; D listed twice is stored as
        // its last entry. The other account's B is untouched.
        Mailbox cListed = mailbox("C", "C");
        Mailbox dFirst = mailbox("D", "D first");
        Mailbox dLast = mailbox("D", "D");
        dLast.sortOrder = 4;
        // Zero is a real count here, since "A" is not among the mailboxes named as listed without
        // counts. It must replace the stored 2 and not be taken for a missing value.
        renamed.unreadEmails = 0;
        const QList<Mailbox> stored
            = wait(m_store->replaceMailboxes({ cListed, dFirst, renamed, dLast }, accountA, { "C", "D" }));
        Mailbox cKept = cListed;
        cKept.unreadEmails = 1;
        cKept.totalEmails = 9;
        // The answer follows the order of the list handed in. "D" appears once, at the place of
        // its first entry and with the content of its last, and "C" carries the counts that were
        // already stored.
        QCOMPARE(stored, (QList<Mailbox> { cKept, dLast, renamed }));
        QList<Mailbox> read = wait(m_store->mailboxes(accountA));
        // Sorted by id so that the comparison depends on the content alone and not on the order in
        // which the store lists mailboxes.
        std::sort(read.begin(), read.end(), [](const Mailbox &x, const Mailbox &y) { return x.id < y.id; });
        QCOMPARE(read, (QList<Mailbox> { renamed, cKept, dLast }));
        QCOMPARE(wait(m_store->emailIds(accountA, "B")), QSet<QString>());
        QCOMPARE(wait(m_store->emailIds(accountA, "A")), QSet<QString> { "m1" });
        QCOMPARE(wait(m_store->cacheCounts(accountA)).messages, qint64(1));
        QCOMPARE(wait(m_store->mailboxes(accountB)), QList<Mailbox> { b });
    }

    // Counts read after the list: only stored mailboxes of the account take them, in one transaction,
    // and the answer holds the mailboxes whose counts changed.
    void setMailboxCountsTouchesOnlyStoredMailboxes()
    {
        Mailbox a = mailbox("A", "A");
        a.unreadEmails = 2;
        a.totalEmails = 5;
        Mailbox b = mailbox("B", "B");
        wait(m_store->save(QList<Mailbox> { a, b }, accountA));
        wait(m_store->save(QList<Mailbox> { mailbox("Z", "Z") }, accountB));

        // The counts are given as total and unread. The four entries cover one that changes
        // nothing, one that changes, one known only in the other account and one known nowhere,
        // and only the second may appear in the answer.
        QHash<QString, MailboxCounts> counts;
        counts.insert("A", MailboxCounts { 5, 2 }); // as stored
        counts.insert("B", MailboxCounts { 3, 1 });
        counts.insert("Z", MailboxCounts { 8, 8 }); // another account's
        counts.insert("gone", MailboxCounts { 1, 1 });
        Mailbox bCounted = b;
        bCounted.totalEmails = 3;
        bCounted.unreadEmails = 1;
        QCOMPARE(wait(m_store->setMailboxCounts(accountA, counts)), QList<Mailbox> { bCounted });
        QList<Mailbox> read = wait(m_store->mailboxes(accountA));
        std::sort(read.begin(), read.end(), [](const Mailbox &x, const Mailbox &y) { return x.id < y.id; });
        QCOMPARE(read, (QList<Mailbox> { a, bCounted }));
        QCOMPARE(wait(m_store->mailboxes(accountB)), QList<Mailbox> { mailbox("Z", "Z") });

        // Counts that cannot all be written leave every one as it was.
        m_side->execute("CREATE TRIGGER refuse BEFORE UPDATE ON mailboxes WHEN NEW.id = 'B' "
                        "BEGIN SELECT RAISE(ABORT, 'no'); END;");
        QHash<QString, MailboxCounts> failing;
        // A QHash has no defined order, so "A" may be written before or after "B" is refused. In
        // either order "A" must end with its old counts.
        failing.insert("A", MailboxCounts { 6, 3 });
        failing.insert("B", MailboxCounts { 4, 0 });
        QVERIFY_THROWS_EXCEPTION(DatabaseError, wait(m_store->setMailboxCounts(accountA, failing)));
        read = wait(m_store->mailboxes(accountA));
        std::sort(read.begin(), read.end(), [](const Mailbox &x, const Mailbox &y) { return x.id < y.id; });
        QCOMPARE(read, (QList<Mailbox> { a, bCounted }));
    }

    // ---------------------------------------------------------------------------------------------
    // Searches and the other queries

    void search_data()
    {
        // The expected ids are newest first. In the test each subject gets the next number and a
        // date one second later, so "Your invoice" (m2) comes before "Invoice" (m1), and the
        // decoys d1 and d2, dated earlier, come at the end.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("case of A to Z") << "INVOICE" << QStringList({ "m2", "m1" });
        // Percent and underscore are wildcards in SQL's LIKE. Unescaped, "100%" would also find
        // "1000 off", and "a_b" in the next row would find "axb test".
        QTest::newRow("percent is a character") << "100%" << QStringList({ "m3" });
        QTest::newRow("underscore is a character") << "a_b" << QStringList({ "m4" });
        QTest::newRow("backslash is a character") << "c\\d" << QStringList({ "m5" });
        QTest::newRow("quote") << "it's" << QStringList({ "m5" });
        // SQLite's LIKE ignores case for ASCII letters alone, so the capitals do not find "été".
        // The row fixes that limit; a search that folded accented letters would need a new
        // expectation here.
        QTest::newRow("accented capital only matches itself") << "ÉTÉ" << QStringList();
        QTest::newRow("accented") << "été" << QStringList({ "m6" });
        QTest::newRow("sender name") << "ann" << QStringList({ "m6", "m5", "m4", "m3", "m2", "m1", "d2", "d1" });
        QTest::newRow("recipients") << "ME@example" << QStringList({ "m6", "m5", "m4", "m3", "m2", "m1", "d2", "d1" });
        QTest::newRow("preview") << "preview of m3" << QStringList({ "m3" });
    }
    void search()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        const QStringList subjects = { "Invoice", "Your invoice", "100% off", "a_b test", "c\\d it's", "été" };
        QList<Email> emails;
        for (int i = 0; i < subjects.size(); ++i)
            emails << envelope(QStringLiteral("m%1").arg(i + 1), 100 + i, subjects[i]);
        // Decoys: "1000 off" and "axb" would match unescaped wildcards.
        emails << envelope("d1", 50, "1000 off") << envelope("d2", 51, "axb test");
        wait(m_store->save(emails, accountA));
        wait(m_store->save(emails, accountB));
        QCOMPARE(idsOf(wait(m_store->searchEmails(accountA, text, std::nullopt, 10))), found);
        QCOMPARE(idsOf(wait(m_store->searchEmails(accountA, text, inbox, 10))), found);
        // The mailbox has to restrict the result even when the text matches, and an unknown
        // mailbox id gives an empty result, not an error.
        QCOMPARE(idsOf(wait(m_store->searchEmails(accountA, text, QStringLiteral("Elsewhere"), 10))), QStringList());
        QCOMPARE(idsOf(wait(m_store->searchEmails(accountA, text, inbox, 1))), found.mid(0, 1));
        QCOMPARE(idsOf(wait(m_store->searchEmails(accountB, text, inbox, 10))), found);
    }

    // A search's candidates are what the cache holds when it runs, in its order, also for messages an
    // earlier search decoded: a message saved anew since shows its new fields, one deleted is gone, one
    // whose payload cannot be read is left out, and the other account's message with the same id and
    // stored text is its own. Enough messages that they are decoded in batches, on two threads.
    void searchCandidatesFollowTheCache()
    {
        // Accepts any stored text, so the candidates are not narrowed and can be compared with the
        // full mailbox list. The last check of the test uses the opposite and expects nothing.
        const auto everything = [](QByteArrayView) { return true; };
        const auto candidates
            = [&](const QString &account) { return wait(m_store->emailsWhere(account, inbox, 500, everything, true)); };
        const auto stored
            = [&](const QString &account) { return wait(m_store->emailsInMailbox(account, inbox, 500, 0)); };
        QList<Email> emails = numbered(300);
        wait(m_store->save(emails, accountA));
        wait(m_store->save(emails, accountB));
        QCOMPARE(candidates(accountA), stored(accountA));
        QCOMPARE(candidates(accountA).size(), 300);

        // Entry 1 is m002, the second oldest message. It was already returned by the searches
        // above, so a decoded copy kept from then would still show the old subject and keywords.
        emails[1].subject = QStringLiteral("Renamed");
        emails[1].keywords = setOf({ QStringLiteral("$flagged") });
        wait(m_store->save(
            { emails[1], envelope(QStringLiteral("m301"), 1700001000, QStringLiteral("New")) }, accountA));
        wait(m_store->deleteEmails(accountA, { QStringLiteral("m300") }));
        m_side->execute(
            "UPDATE emails SET payload = 'not json' WHERE id IN ('m100', 'm200') AND account_id = '" + accountA + "';");
        const QList<Email> changed = candidates(accountA);
        QCOMPARE(changed, stored(accountA));
        // From 300 messages one was added, one deleted, and m100 and m200 made unreadable: 300 + 1
        // - 1 - 2 = 298.
        QCOMPARE(changed.size(), 298);
        QCOMPARE(changed.first().id, QStringLiteral("m301"));
        const auto renamed = std::find_if(
            changed.cbegin(), changed.cend(), [](const Email &email) { return email.id == QStringLiteral("m002"); });
        QVERIFY(renamed != changed.cend());
        QCOMPARE(renamed->subject, QStringLiteral("Renamed"));
        QVERIFY(renamed->isFlagged());
        // Account B holds the same ids and the same stored texts as A had at first. It must still
        // list 300, including m300 and the two messages whose payloads were broken in A only.
        QCOMPARE(candidates(accountB), stored(accountB));
        QCOMPARE(candidates(accountB).size(), 300);
        QVERIFY(wait(m_store->emailsWhere(
                         accountA, inbox, 500, [](QByteArrayView) { return false; }, true))
                    .isEmpty());
    }

    // Messages stored with their bodies are found as their envelopes are: a search that does not look
    // into bodies gets the same matches from the envelopes the store keeps as from the whole stored
    // messages, also from the kept ones on the next call, and body: alone reads the bodies.
    void searchOverBodiesFindsWhatEnvelopesFind_data()
    {
        // The counts come from how the test spreads its values over 12 messages. Subjects repeat
        // every 5, so "Quarterly ..." falls on 0, 3, 5, 8 and 10, which is five; "Lena" is the
        // sender of each third message, which is four.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count"); // matches among the messages stored with their bodies
        QTest::newRow("first key") << "q" << 5;
        QTest::newRow("word in subjects and bodies") << "budget" << 3;
        QTest::newRow("word only in bodies") << "invoice" << 0;
        QTest::newRow("from") << "from:lena" << 4;
        QTest::newRow("to") << "to:team" << 12;
        QTest::newRow("cc") << "cc:kai" << 3;
        QTest::newRow("subject") << "subject:quarterly" << 5;
        // Message 6 is the one without the word: its base text is "Nothing to see" and it gets no
        // added repetitions. Message 0 gets none either, but its base text already contains
        // "invoice".
        QTest::newRow("body") << "body:invoice" << 11;
        QTest::newRow("body and word") << "body:invoice budget" << 3;
        QTest::newRow("body in the preview") << "body:preview" << 12;
        QTest::newRow("accented") << "café" << 3;
        // Capital letters outside ASCII find the lower-case text and the reverse, unlike in
        // searchEmails(), whose expectations treat "ÉTÉ" and "été" as different.
        QTest::newRow("upper case") << "ÜBERSICHT" << 2;
        QTest::newRow("quoted") << "\"notes\"" << 0;
        // Messages 3 and 8 have no "$seen", and attachments are on the odd numbers, so message 3
        // is the one that meets both conditions.
        QTest::newRow("flags") << "is:unread has:attachment" << 1;
    }
    void searchOverBodiesFindsWhatEnvelopesFind()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        const QStringList subjects = { "Quarterly budget", "Café plans", "Übersicht", "Quarterly report", "Lunch" };
        const QStringList bodies = { "Please pay the invoice", "Budget and quarterly numbers attached",
            "Nothing to see", "Übersicht der Woche, café au lait" };
        QList<Email> emails;
        for (int i = 0; i < 12; ++i) {
            Email email = envelope(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')), 1000 + i, subjects[i % 5]);
            email.from = QList<EmailAddress> { EmailAddress { QStringLiteral("Lena %1").arg(i), "l@example.com" } };
            if (i % 3)
                email.from->first().name = QStringLiteral("Noah");
            email.to = QList<EmailAddress> { EmailAddress { QStringLiteral("The Team"), "team@example.com" } };
            if (i % 4 == 0)
                email.cc = QList<EmailAddress> { EmailAddress { QStringLiteral("Kai"), "kai@example.com" } };
            if (i % 5 == 3)
                email.keywords = setOf({});
            email.hasAttachment = i % 2 == 1;
            email.textBody = QList<EmailBodyPart> { EmailBodyPart {} };
            email.textBody->first().partId = QStringLiteral("1");
            // The repetitions make most bodies much longer than their envelopes, and they put the
            // word "invoice" into the stored text of messages that a plain search for it must not
            // return.
            email.bodyValues = QMap<QString, EmailBodyValue> { { "1",
                bodyValue(bodies[i % 4] + QStringLiteral(" invoice ").repeated(i % 6 ? 40 : 0)) } };
            emails.append(email);
        }
        // The same messages are saved as envelopes for one account and through saveBodies() for
        // the other, so the results of both ways can be compared id by id.
        wait(m_store->save(emails, accountA));
        QCOMPARE(wait(m_store->saveBodies(emails, accountB)), qint64(emails.size()));

        const SearchQuery query = SearchQuery::parse(text, QTimeZone::utc());
        const bool readsBodies = !query.body.isEmpty();
        const auto matches = [&](const QString &account, bool withBodies) {
            QStringList ids;
            const auto test = query.matcher();
            // The filtering has two steps. storedTextTest() looks at the raw stored text and may
            // let through too much, and the matcher then decides on the decoded message. The first
            // must not drop a message the second would accept, since nothing brings it back.
            for (const Email &email :
                wait(m_store->emailsWhere(account, inbox, 2000, query.storedTextTest(), withBodies))) {
                // A search that did not ask for bodies must not get them. The extra text is no
                // valid id, so a message that comes with its body makes the comparison of the
                // lists fail and names the cause.
                if (!withBodies && email.bodyValues)
                    ids.append(QStringLiteral("(an envelope with its body)"));
                if (test(email))
                    ids.append(email.id);
            }
            return ids;
        };
        const QStringList whole = matches(accountB, true);
        QCOMPARE(whole.size(), count);
        QCOMPARE(matches(accountB, readsBodies), whole);
        // Repeated on purpose: the first call may have to read the envelopes from the file, and
        // the second may answer from the ones kept in memory. Both have to agree with the search
        // over whole messages.
        QCOMPARE(matches(accountB, readsBodies), whole);
        QCOMPARE(matches(accountA, readsBodies), matches(accountA, true));
        if (!readsBodies)
            QCOMPARE(matches(accountA, false), whole);
    }

    // The envelopes a search keeps follow every write to the cache: a message saved anew shows its
    // new fields, one moved shows in its new mailbox only, one deleted or pruned is gone, one stored
    // later with its body is found, a write through another connection to the file is seen, and
    // nothing is left after a reset.
    void searchedEnvelopesFollowTheStore()
    {
        const QString archive = QStringLiteral("Archive");
        const auto everything = [](QByteArrayView) { return true; };
        const auto envelopes = [&](const QString &mailbox = inbox) {
            return wait(m_store->emailsWhere(accountA, mailbox, 500, everything, false));
        };
        // The reference reads the messages from the file and then removes the body fields, because
        // envelopes() returns messages without them. Everything else has to be equal, including
        // the order.
        const auto stored = [&](const QString &mailbox = inbox) {
            QList<Email> emails = wait(m_store->emailsInMailbox(accountA, mailbox, 500, 0));
            for (Email &email : emails) {
                email.bodyStructure = std::nullopt;
                email.bodyValues.reset();
                email.textBody.reset();
                email.htmlBody.reset();
                email.attachments.reset();
            }
            return emails;
        };
        QList<Email> emails = numbered(300);
        for (Email &email : emails)
            email.bodyValues
                = QMap<QString, EmailBodyValue> { { "1", bodyValue(QStringLiteral("Body of ") + email.id) } };
        wait(m_store->saveBodies(emails, accountA));
        QCOMPARE(envelopes(), stored());
        QCOMPARE(envelopes().size(), 300);
        // Asked before anything is in that mailbox. If the empty answer were kept and not renewed,
        // m003 would be missing from it after the move below.
        QVERIFY(envelopes(archive).isEmpty());

        emails[1].subject = QStringLiteral("Renamed");
        emails[1].keywords = setOf({ QStringLiteral("$flagged") });
        emails[2].mailboxIds = setOf({ archive });
        Email later = envelope(QStringLiteral("m301"), 1700001000, QStringLiteral("New"));
        later.bodyValues = QMap<QString, EmailBodyValue> { { "1", bodyValue(QStringLiteral("Later body")) } };
        wait(m_store->save(QList<Email> { emails[1], emails[2] }, accountA));
        wait(m_store->saveBody(later, accountA));
        wait(m_store->deleteEmails(accountA, { QStringLiteral("m300") }));
        // The limit is the exact date of m002. Pruning removes what is older, so m001, one second
        // earlier, goes and m002 stays as the oldest of the list.
        wait(m_store->pruneEmails(accountA, at(1700000002)));
        const QList<Email> changed = envelopes();
        QCOMPARE(changed, stored());
        // From 300 messages m001 was pruned, m003 moved away and m300 deleted, and m301 was added:
        // 300 - 3 + 1 = 298.
        QCOMPARE(changed.size(), 298);
        QCOMPARE(changed.first().id, QStringLiteral("m301"));
        QCOMPARE(changed.last().id, QStringLiteral("m002"));
        QCOMPARE(changed.last().subject, QStringLiteral("Renamed"));
        QVERIFY(changed.last().isFlagged());
        const QList<Email> moved = envelopes(archive);
        QCOMPARE(moved, stored(archive));
        QCOMPARE(idsOf(moved), QStringList { QStringLiteral("m003") });
        QCOMPARE(moved.first().mailboxIds, setOf({ archive }));

        {
            // Another store over the same file rewrites one message and deletes another.
            const std::unique_ptr<MailStore> other = openStore(m_path);
            // Entry 9 is m010. The first store takes no part in this write, so it has to notice
            // from the file that its kept envelopes are out of date.
            emails[9].subject = QStringLiteral("Written elsewhere");
            wait(other->save(QList<Email> { emails[9] }, accountA));
            wait(other->deleteEmails(accountA, { QStringLiteral("m299") }));
        }
        const QList<Email> elsewhere = envelopes();
        QCOMPARE(elsewhere, stored());
        QCOMPARE(elsewhere.size(), 297);
        QVERIFY(!idsOf(elsewhere).contains(QStringLiteral("m299")));
        QCOMPARE(elsewhere.at(idsOf(elsewhere).indexOf(QStringLiteral("m010"))).subject,
            QStringLiteral("Written elsewhere"));

        // The envelopes were searched just before, so they are likely still in memory. After a
        // reset they have to be dropped along with the rows.
        wait(m_store->reset());
        QVERIFY(envelopes().isEmpty());
    }

    void threadsAndMissingBodies()
    {
        QList<Email> emails = { envelope("a", 300, "S"), envelope("b", 100, "S"), envelope("c", 200, "S"),
            envelope("undated", 0, "S") };
        for (Email &email : emails)
            email.threadId = QStringLiteral("T");
        emails[3].receivedAt.reset();
        wait(m_store->save(emails, accountA));
        wait(m_store->save(QList<Email> { envelope("x", 50, "S") }, accountB));
        // Has no account condition, so the message "x" of account B is now in thread "T" too. The
        // thread of account A must still hold just its own four messages.
        m_side->execute("UPDATE emails SET thread_id = 'T';");
        // A thread is read oldest first, the reverse of the lists, and a missing date sorts before
        // any other, so the undated message leads here and stands last in the list of missing
        // bodies below.
        QCOMPARE(idsOf(wait(m_store->emailsThreadId(accountA, "T"))), QStringList({ "undated", "b", "c", "a" }));
        wait(m_store->saveBody(envelope("c", 200, "S"), accountA));

        QCOMPARE(wait(m_store->idsMissingBodies(accountA, std::nullopt, 10)), QStringList({ "a", "b", "undated" }));
        QCOMPARE(wait(m_store->idsMissingBodies(accountA, std::nullopt, 1)), QStringList({ "a" }));
        // The date limit is inclusive: "b" is at exactly 100 and belongs to the answer. The
        // undated message is left out as soon as a limit is given.
        QCOMPARE(wait(m_store->idsMissingBodies(accountA, at(100), 10)), QStringList({ "a", "b" }));
        QCOMPARE(wait(m_store->countMissingBodies(accountA, std::nullopt)), qint64(3));
        QCOMPARE(wait(m_store->countMissingBodies(accountA, at(100))), qint64(2));
        QCOMPARE(wait(m_store->countMissingBodies(accountA, at(301))), qint64(0));
        QCOMPARE(sorted(wait(m_store->cachedIds(accountA, at(200)))), QStringList({ "a", "c" }));
        QCOMPARE(sorted(wait(m_store->cachedIds(accountA))), QStringList({ "a", "b", "c", "undated" }));
        QCOMPARE(wait(m_store->cacheCounts(accountA)), (MailStore::CacheCounts { 4, 1 }));
        // "b" is dated exactly 100 and is not older than the limit, so nothing goes. With 250 the
        // messages "b" and "c" go, and the undated one stays.
        QCOMPARE(wait(m_store->pruneEmails(accountA, at(100))), qint64(0));
        QCOMPARE(wait(m_store->pruneEmails(accountA, at(250))), qint64(2));
        QCOMPARE(sorted(wait(m_store->cachedIds(accountA))), QStringList({ "a", "undated" }));
        QCOMPARE(wait(m_store->cacheCounts(accountB)).messages, qint64(1));
    }

    // Missing bodies with their sizes, per mailbox or for the account; bodies stored a batch at a time,
    // and one message the cache refuses costs only itself.
    void missingBodiesAndBatchedBodies()
    {
        QList<Email> emails = { envelope("a", 300, "S"), envelope("b", 100, "S"),
            envelope("c", 200, "S", { QStringLiteral("Archive") }),
            envelope("d", 250, "S", { inbox, QStringLiteral("Archive") }) };
        for (qsizetype i = 0; i < emails.size(); ++i)
            emails[i].size = 1000 * (i + 1);
        wait(m_store->save(emails, accountA));
        wait(m_store->save(QList<Email> { envelope("x", 400, "S") }, accountB));
        using Missing = QList<MailStore::MissingBody>;
        // The size travels with each id, and the order is newest first: "a" at 300, "d" at 250,
        // "b" at 100. The limit of -1 means no limit.
        QCOMPARE(wait(m_store->missingBodies(accountA, inbox, std::nullopt, -1)),
            (Missing { { "a", 1000 }, { "d", 4000 }, { "b", 2000 } }));
        QCOMPARE(
            wait(m_store->missingBodies(accountA, inbox, at(150), -1)), (Missing { { "a", 1000 }, { "d", 4000 } }));
        QCOMPARE(wait(m_store->missingBodies(accountA, inbox, std::nullopt, 1)), (Missing { { "a", 1000 } }));
        QCOMPARE(wait(m_store->missingBodies(accountA, QStringLiteral("Archive"), std::nullopt, -1)),
            (Missing { { "d", 4000 }, { "c", 3000 } }));
        // "d" is linked to both mailboxes but must appear once when the whole account is asked
        // for, or its size would be counted twice.
        QCOMPARE(wait(m_store->missingBodies(accountA, std::nullopt, std::nullopt, -1)),
            (Missing { { "a", 1000 }, { "d", 4000 }, { "c", 3000 }, { "b", 2000 } }));

        m_side->execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON emails WHEN NEW.id = 'b' "
                                       "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
        QList<Email> bodies = emails;
        for (Email &email : bodies)
            email.bodyValues
                = QMap<QString, EmailBodyValue> { { "1", bodyValue(QStringLiteral("Body of ") + email.id) } };
        // One refused message does not fail the batch. The answer is the number stored, three of
        // four, and the refused "b" remains among the missing bodies so that it can be asked for
        // again.
        QCOMPARE(wait(m_store->saveBodies(bodies, accountA)), qint64(3));
        QCOMPARE(wait(m_store->missingBodies(accountA, std::nullopt, std::nullopt, -1)), (Missing { { "b", 2000 } }));
        const std::optional<Email> stored = wait(m_store->body(accountA, QStringLiteral("d")));
        QVERIFY(stored && stored->bodyValues);
        QCOMPARE(stored->bodyValues->value("1").value, QStringLiteral("Body of d"));
        // Nothing stored at all is the cache's failure.
        bool failed = false;
        try {
            // The batch holds just the refused message. When none could be stored the error is
            // passed on, so a caller does not take a cache that refuses writes for one that had
            // little to do.
            wait(m_store->saveBodies(bodies.mid(1, 1), accountA));
        } catch (const DatabaseError &) {
            failed = true;
        }
        QVERIFY(failed);
        m_side->execute(QStringLiteral("DROP TRIGGER refuse;"));
        // Counts the messages written, including the three that already had a body. An empty
        // batch, tested below, gives 0 and is not treated as a failure.
        QCOMPARE(wait(m_store->saveBodies(bodies, accountA)), qint64(4));
        QCOMPARE(wait(m_store->cacheCounts(accountA)), (MailStore::CacheCounts { 4, 4 }));
        QCOMPARE(wait(m_store->saveBodies({}, accountA)), qint64(0));
    }

    // ---------------------------------------------------------------------------------------------
    // Query plans: no list, count or id query reads a whole table or sorts one.

    void queryPlans_data()
    {
        // The statements are the ones the store itself runs, taken from CacheSQL. Those built for
        // a list of ids are asked for with 400, a full piece, and those with an optional date
        // limit in both forms, because each text is planned by itself.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("mayGroup");
        QTest::newRow("mailboxes") << CacheSQL::mailboxes << false;
        QTest::newRow("rows") << CacheSQL::rows << false;
        QTest::newRow("emails in mailbox") << CacheSQL::emailsInMailbox << false;
        QTest::newRow("emails") << CacheSQL::emails << false;
        QTest::newRow("search in mailbox") << CacheSQL::searchInMailbox << false;
        QTest::newRow("search") << CacheSQL::search << false;
        QTest::newRow("thread") << CacheSQL::emailsInThread << false;
        QTest::newRow("body") << CacheSQL::body << false;
        QTest::newRow("existing ids") << CacheSQL::existingIds(400) << false;
        QTest::newRow("refined previews") << CacheSQL::refinedPreviews(400) << false;
        QTest::newRow("missing bodies") << CacheSQL::idsMissingBodies(false) << false;
        QTest::newRow("missing bodies since") << CacheSQL::idsMissingBodies(true) << false;
        QTest::newRow("missing bodies with sizes") << CacheSQL::missingBodies(false) << false;
        QTest::newRow("missing bodies with sizes since") << CacheSQL::missingBodies(true) << false;
        QTest::newRow("missing bodies in mailbox") << CacheSQL::missingBodiesInMailbox(false) << false;
        QTest::newRow("missing bodies in mailbox since") << CacheSQL::missingBodiesInMailbox(true) << false;
        QTest::newRow("count missing") << CacheSQL::countMissingBodies(false) << false;
        QTest::newRow("count missing since") << CacheSQL::countMissingBodies(true) << false;
        QTest::newRow("cached ids") << CacheSQL::cachedIds(false) << false;
        QTest::newRow("cached ids since") << CacheSQL::cachedIds(true) << false;
        QTest::newRow("email ids") << CacheSQL::emailIds << false;
        QTest::newRow("count") << CacheSQL::countMessages << false;
        QTest::newRow("older than") << CacheSQL::idsOlderThan << false;
        QTest::newRow("recipients") << CacheSQL::knownRecipients << false;
        // Grouping senders by address needs a sort, of one account's senders only.
        QTest::newRow("senders") << CacheSQL::knownSenders << true;
        QTest::newRow("delete emails") << CacheSQL::deleteEmails(400) << false;
        QTest::newRow("delete links of emails") << CacheSQL::deleteLinksOfEmails(400) << false;
        QTest::newRow("delete mailboxes") << CacheSQL::deleteMailboxes(400) << false;
        QTest::newRow("delete links of mailboxes") << CacheSQL::deleteLinksOfMailboxes(400) << false;
        QTest::newRow("delete account links") << CacheSQL::deleteAccountLinks << false;
        QTest::newRow("delete account emails") << CacheSQL::deleteAccountEmails << false;
        QTest::newRow("delete account mailboxes") << CacheSQL::deleteAccountMailboxes << false;
        QTest::newRow("retime links") << CacheSQL::retimeLinks << false;
        QTest::newRow("delete other links") << CacheSQL::deleteOtherLinksOfEmail << false;
        QTest::newRow("refined preview") << CacheSQL::saveRefinedPreview << false;
    }
    void queryPlans()
    {
        QFETCH(QString, sql);
        QFETCH(bool, mayGroup);
        // The cache never gathers statistics (no ANALYZE), so these are the plans it runs with.
        QList<Email> emails;
        // Two mailboxes in each of two accounts, so the planned queries have rows to tell apart by
        // account and by mailbox.
        for (int i = 0; i < 30; ++i)
            emails << envelope(QStringLiteral("m%1").arg(i), 1000 + i, "S", { i % 3 ? "INBOX" : "Archive" });
        wait(m_store->save(emails, accountA));
        wait(m_store->save(emails, accountB));
        // EXPLAIN QUERY PLAN describes a statement without running it, so the DELETE and UPDATE
        // statements change nothing and their parameters may stay unbound. The fourth column of
        // its result is the readable description of a step.
        const QStringList plan = m_side->query(
            "EXPLAIN QUERY PLAN " + sql, {}, [](const Row &row) { return row.text(3).value_or(QString()); });
        const QString text = plan.join(u'\n');
        QVERIFY2(!plan.isEmpty(), qPrintable(sql));
        for (const QString &step : plan) {
            // SQLite writes SCAN for a step that walks a whole table or index and SEARCH for one
            // that goes to a range of it. TEMP B-TREE, tested next, stands for sorting or grouping
            // outside an index.
            QVERIFY2(!step.startsWith(QStringLiteral("SCAN ")), qPrintable(text));
            if (!mayGroup)
                QVERIFY2(!step.contains(QStringLiteral("TEMP B-TREE")), qPrintable(text));
        }
        // Avoiding a scan is not enough for these queries, since another index could find the rows
        // without giving them in order. Naming the index makes a change of the statement or the
        // schema that loses it show up here.
        if (sql.startsWith(QStringLiteral("SELECT e.")) || sql == CacheSQL::rows)
            QVERIFY2(text.contains(QStringLiteral("idx_email_mailbox_order")), qPrintable(text));
        if (sql == CacheSQL::emails || sql == CacheSQL::search)
            QVERIFY2(text.contains(QStringLiteral("idx_emails_account_order")), qPrintable(text));
    }

    // ---------------------------------------------------------------------------------------------
    // The store's thread

    void operationsRunInOrder()
    {
        // Calls made one after another without waiting still run in call order.
        auto save = m_store->save(numbered(5), accountA);
        // The calls return futures at once, and none is waited for until the four are queued. The
        // first count must see the five saved messages and the second one less, although the
        // deletion was asked for before the first answer was read.
        auto count = m_store->cacheCounts(accountA);
        auto remove = m_store->deleteEmails(accountA, { "m001" });
        auto after = m_store->cacheCounts(accountA);
        wait(std::move(save));
        QCOMPARE(wait(std::move(count)).messages, qint64(5));
        wait(std::move(remove));
        QCOMPARE(wait(std::move(after)).messages, qint64(4));
    }

    // A stored body is read while a write holds the store's thread (here waiting for the file's write
    // lock, which another connection holds, as a long write would) and more writes wait behind it: it
    // answers with what was committed, not what the waiting writes will store.
    void bodyIsReadWhileAWriteRuns()
    {
        Email first = envelope("m1", 100, "Stored before");
        first.bodyValues = QMap<QString, EmailBodyValue> { { "1", bodyValue(QStringLiteral("First body")) } };
        wait(m_store->saveBody(first, accountA));
        // BEGIN IMMEDIATE takes the write lock at once, without writing anything. From here on the
        // store can still read what is committed but cannot commit a write of its own.
        m_side->execute(QStringLiteral("BEGIN IMMEDIATE;"));
        // Queued without a wait, since waiting here would block the test while m_side holds the
        // lock. The ids run from m001 to m200, so they do not collide with "m1" and "m2".
        auto listing = m_store->save(numbered(200), accountA);
        Email second = envelope("m2", 200, "Stored after");
        second.bodyValues = QMap<QString, EmailBodyValue> { { "1", bodyValue(QStringLiteral("Second body")) } };
        auto later = m_store->saveBody(second, accountA);

        const std::optional<Email> read = wait(m_store->body(accountA, "m1"));
        QVERIFY(read.has_value());
        QCOMPARE(read->bodyValues->value("1").value, QStringLiteral("First body"));
        // The save of "m2" has been asked for but not carried out, so the read must answer that
        // there is no body. A read queued behind the writes would not come back at all while the
        // lock is held.
        QCOMPARE(wait(m_store->body(accountA, "m2")), std::nullopt);
        // Without this check the test could pass for the wrong reason: had the writes finished
        // early, the reads above would show nothing about reading beside a running write.
        QVERIFY2(!listing.isReady() && !later.isReady(), "the writes did not wait for the write lock");

        // Releases the lock, and only then may the writes be waited for. The total of 202 is the
        // 200 listed messages with "m1" and "m2".
        m_side->execute(QStringLiteral("COMMIT;"));
        wait(std::move(listing));
        wait(std::move(later));
        QCOMPARE(wait(m_store->body(accountA, "m2"))->bodyValues->value("1").value, QStringLiteral("Second body"));
        QCOMPARE(wait(m_store->cacheCounts(accountA)).messages, qint64(202));
    }
};

// The class is declared in this source file and uses Q_OBJECT, so the generated .moc file has to
// be included after it; without that the test slots could not be found or linked.
OSTREL_TEST_GUILESS_MAIN(MailStoreTest)
#include "tst_mailstore.moc"
