// The JMAP client and back end against a real Cyrus on loopback (the "cyrus" fixture): discovery,
// a delivered message found, read, marked, moved and changed, blobs, and mailbox management.
#include "TestAwait.h"
#include "TestMain.h"
#include "core/Keyword.h"
#include "fixtures/CyrusDelivery.h"
#include "jmap/JMAPBackend.h"
#include "jmap/JMAPError.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QUuid>
#include <QtTest/QtTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Also supplies the server address to wrongPasswordIsRejected(), which swaps in a bad password.
JMAPConfiguration alice()
{
    // The address as a user would type it: the client finds the session through /.well-known/jmap,
    // which Cyrus answers with a redirect.
    return JMAPConfiguration { QStringLiteral("http://127.0.0.1:18080"), QStringLiteral("alice"),
        QStringLiteral("alicepw") };
}

// Delivers a message to alice's Inbox through Cyrus's LMTP socket.
bool deliver(const QByteArray &message)
{
    return testservers::deliverToCyrus(message);
}

// Builds a whole message as LMTP carries it: header lines ending in CRLF, an empty line, then the
// body. The subject and body go in unencoded, so a caller has to write its own line breaks as
// CRLF. The fresh Message-ID keeps messages from separate runs distinct.
QByteArray message(const QString &subject, const QByteArray &body)
{
    return "From: Bob <bob@example.com>\r\nTo: Alice <alice@example.com>\r\nSubject: " + subject.toUtf8()
        + "\r\nDate: Mon, 01 Jul 2024 10:00:00 +0000\r\nMessage-ID: <"
        + QUuid::createUuid().toByteArray(QUuid::WithoutBraces)
        + "@example.com>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
}

std::optional<Mailbox> mailboxWithRole(const QList<Mailbox> &mailboxes, const QString &role)
{
    for (const Mailbox &mailbox : mailboxes)
        if (mailbox.role == role)
            return mailbox;
    return std::nullopt;
}

// Returns a copy, so callers may pass the temporary list from listMailboxes() and keep the result.
// The first match wins, so a lookup is only exact when the name is unique in the account.
std::optional<Mailbox> mailboxNamed(const QList<Mailbox> &mailboxes, const QString &name)
{
    for (const Mailbox &mailbox : mailboxes)
        if (mailbox.name == name)
            return mailbox;
    return std::nullopt;
}

// The event `id` as the server lists it in the days around `start`, if it does.
std::optional<CalendarEvent> cyrusEventAround(
    JMAPClient &client, const QString &account, const QString &id, const QDateTime &start)
{
    // The two-day window also keeps a weekly event to one occurrence: for a start on 4 March it
    // runs from 3 to 5 March, and the next repetition on 11 March falls outside.
    for (const CalendarEvent &each :
        await(client.events(account, start.addDays(-1), start.addDays(1), std::nullopt, 500)))
        if (each.id == id)
            return each;
    return std::nullopt;
}
} // namespace

// Qt Test runs the private slots in the order they are declared, and the mail tests rely on it:
// opening the session fills the mailbox ids, the delivery test fills `subject` and `emailId`, the
// patch test moves that message to the archive, and the last test looks for it there. Reordering
// the slots, or running one alone, leaves these fields empty. The two calendar tests sign in as
// bob with clients of their own and share nothing with the rest.
class JMAPCyrusTest : public QObject {
    Q_OBJECT
private:
    // One signed-in back end for all of alice's tests; the wrong-password test makes its own, so
    // its failure leaves this session alone.
    std::shared_ptr<JMAPBackend> backend;
    QString inboxId;
    QString archiveId;
    // Holds a UUID, so findDelivered() cannot take a message left by an earlier run for this one.
    QString subject;
    // Stays valid after the move to the archive: a JMAP email id does not depend on the mailboxes
    // the message is in.
    QString emailId;

    // The delivered message, once the server lists it (a delivery is indexed in the background).
    std::optional<Email> findDelivered()
    {
        // An empty result just means "not yet", so the caller polls. The whole subject has to be
        // equal, not merely contained.
        const auto page = await(backend->query(MailFilter::inMailbox(inboxId), 0, 50, false));
        for (const Email &email : page.emails)
            if (email.subject == subject)
                return email;
        return std::nullopt;
    }

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions, so a missing fixture shows up as
        // one clear message instead of a row of connection errors.
        QVERIFY2(!qEnvironmentVariableIsEmpty("OSTREL_CYRUS_DIR"), "the cyrus fixture did not run");
        backend = std::make_shared<JMAPBackend>(alice());
    }

    // Cyrus names its calendars and contacts by capabilities of its own and speaks an older event form:
    // bob's calendar is listed, an event made here is read back with its alert, repetition and place,
    // changed and deleted; a contact made here is listed and deleted.
    void calendarsAndContactsRoundTrip()
    {
        JMAPClient client(JMAPConfiguration {
            QStringLiteral("http://127.0.0.1:18080"), QStringLiteral("bob"), QStringLiteral("bobpw") });
        const JMAPSession session = await(client.connect());
        // Calendars and contacts are requested under the primary mail account's id. Without such
        // an account the id is empty and the capability checks below decide the outcome.
        const QString account = session.primaryMailAccountId().value_or(QString());
        QCOMPARE(session.offered(JMAPCapability::calendars, account), std::optional(JMAPCapability::cyrusCalendars));
        QCOMPARE(session.offered(JMAPCapability::contacts, account), std::optional(JMAPCapability::cyrusContacts));
        const QList<MailCalendar> calendars = await(client.calendars(account));
        // Also guards the calls to first() below, since a failed QCOMPARE leaves the function.
        QCOMPARE(calendars.size(), 1);
        QCOMPARE(calendars.first().name, std::optional<QString>(QStringLiteral("personal")));

        // The first eight hex digits of a UUID, enough to tell this run's event and contact from
        // leftovers.
        const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        const QDateTime start(QDate(2030, 3, 4), QTime(9, 30), QTimeZone("Europe/Berlin"));
        CalendarEvent event;
        event.calendarId = calendars.first().id;
        event.title = QStringLiteral("Planning ") + tag;
        event.location = QStringLiteral("Room 7");
        event.start = start;
        // 2700 seconds are 45 minutes, so the event runs from 09:30 to 10:15.
        event.end = start.addSecs(2700);
        event.timeZoneId = QStringLiteral("Europe/Berlin");
        event.recurrence = EventRecurrence::weekly;
        event.reminderMinutes = { 15 };
        // The event has no id yet, so this creates one and returns the id the server gave it.
        // Saving an event that carries an id changes it instead.
        const QString id = await(client.saveEvent(account, event));
        QVERIFY(!id.isEmpty());
        // Asks the server anew on each call, so the checks see what was stored and not a local
        // copy. The window hangs on the original `start`, which works because no later change
        // moves the event.
        const auto readBack = [&] { return cyrusEventAround(client, account, id, start); };
        std::optional<CalendarEvent> read = readBack();
        QVERIFY(read);
        QCOMPARE(read->title, event.title);
        QCOMPARE(read->calendarId, event.calendarId);
        // QDateTime equality compares instants, so this holds whichever zone the time is read back
        // in.
        QCOMPARE(read->start, start);
        QCOMPARE(read->end, event.end);
        QCOMPARE(read->location, QStringLiteral("Room 7"));
        QCOMPARE(read->recurrence, EventRecurrence::weekly);
        QCOMPARE(read->reminderMinutes, QList<int> { 15 });

        // Starts from the event as read, which carries the server's id; a change to the original
        // `event` would be saved as a second one.
        CalendarEvent changed = *read;
        changed.title = QStringLiteral("Planning, moved ") + tag;
        changed.recurrence = EventRecurrence::never;
        // The same id coming back shows that the event was updated, not replaced by a new one.
        QCOMPARE(await(client.saveEvent(account, changed)), id);
        read = readBack();
        QVERIFY(read);
        QCOMPARE(read->title, changed.title);
        QCOMPARE(read->recurrence, EventRecurrence::never);
        await(client.deleteEvent(account, id));
        QVERIFY(!readBack());

        MailContact contact(QString(), QStringLiteral("Gina Ortiz ") + tag,
            QStringLiteral("gina-") + tag + QStringLiteral("@example.com"));
        const QString contactId = await(client.saveContact(account, contact));
        QVERIFY(!contactId.isEmpty());
        // Both returns must have the same type for the lambda's return type to be deduced, hence
        // the spelled-out empty optional instead of std::nullopt.
        const auto listed = [&] {
            for (const MailContact &each : await(client.contacts(account)))
                if (each.id == contactId)
                    return std::optional(each);
            return std::optional<MailContact>();
        };
        QVERIFY(listed());
        QCOMPARE(listed()->addresses(), QStringList { QStringLiteral("gina-") + tag + QStringLiteral("@example.com") });
        await(client.deleteContact(account, contactId));
        QVERIFY(!listed());
    }

    // An event with people: Cyrus takes them only with the address replies go to, which is the one its
    // calendar schedules under. The people are read back, changed (one dropped, one added), all removed,
    // and the event deleted.
    void eventWithParticipantsRoundTrip()
    {
        JMAPClient client(JMAPConfiguration {
            QStringLiteral("http://127.0.0.1:18080"), QStringLiteral("bob"), QStringLiteral("bobpw") });
        const JMAPSession session = await(client.connect());
        const QString account = session.primaryMailAccountId().value_or(QString());
        const QList<MailCalendar> calendars = await(client.calendars(account));
        QCOMPARE(calendars.size(), 1);
        const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        const QDateTime start(QDate(2030, 5, 6), QTime(14, 0), QTimeZone("Europe/Berlin"));
        CalendarEvent event;
        event.calendarId = calendars.first().id;
        event.title = QStringLiteral("Review ") + tag;
        event.start = start;
        event.end = start.addSecs(3600);
        event.timeZoneId = QStringLiteral("Europe/Berlin");
        event.participants = { QStringLiteral("carol@example.com"), QStringLiteral("dave@example.com") };
        const QString id = await(client.saveEvent(account, event));
        QVERIFY(!id.isEmpty());
        const auto readBack = [&] { return cyrusEventAround(client, account, id, start); };
        std::optional<CalendarEvent> read = readBack();
        QVERIFY(read);
        // Compares the lists in order, so the people must come back in the order they were given.
        QCOMPARE(read->participants, event.participants);
        // The test never sets a reply address, so finding `replyTo` in the server's own form of
        // the event shows it was filled in on the way.
        QVERIFY(read->serverObject);
        const JSON *replyTo = read->serverObject->find(u"replyTo");
        QVERIFY(replyTo && replyTo->type() == JSON::Type::Object);
        // The address the calendar schedules under: the sign-in name "bob" is no address.
        QVERIFY(replyTo->toObject().value(u"imip").value_or(JSON()).toString().startsWith(QStringLiteral("mailto:bob@")));

        CalendarEvent changed = *read;
        // Carol stays, dave goes and erin comes, so a single save has to both remove and add
        // people.
        changed.participants = { QStringLiteral("carol@example.com"), QStringLiteral("erin@example.com") };
        QCOMPARE(await(client.saveEvent(account, changed)), id);
        read = readBack();
        QVERIFY(read);
        QCOMPARE(read->participants, changed.participants);

        changed = *read;
        // An empty list has to mean "remove everyone", not "leave the people as they are". The
        // title check below shows that the rest of the event survives.
        changed.participants.clear();
        QCOMPARE(await(client.saveEvent(account, changed)), id);
        read = readBack();
        QVERIFY(read);
        QCOMPARE(read->participants, QStringList());
        QCOMPARE(read->title, event.title);

        // People given to an event that had none.
        changed = *read;
        changed.participants = { QStringLiteral("frank@example.com") };
        QCOMPARE(await(client.saveEvent(account, changed)), id);
        read = readBack();
        QVERIFY(read);
        QCOMPARE(read->participants, changed.participants);
        await(client.deleteEvent(account, id));
        QVERIFY(!readBack());
    }

    void openSessionFollowsTheWellKnownRedirect()
    {
        const BackendIdentity identity = await(backend->openSession());
        QVERIFY(!identity.accountId.isEmpty());
        QCOMPARE(identity.username, QStringLiteral("alice"));
        QVERIFY(identity.capabilities.contains(QStringLiteral("urn:ietf:params:jmap:mail")));
        // The identity, the back end and its client must agree on the account, as later tests take
        // the id from the back end and pass it to the client.
        QCOMPARE(backend->accountId(), identity.accountId);
        QCOMPARE(backend->jmap()->accountId(), identity.accountId);
        const QList<Mailbox> mailboxes = await(backend->listMailboxes());
        // These checks must precede the two assignments, which dereference the optionals without
        // testing them.
        QVERIFY(mailboxWithRole(mailboxes, QStringLiteral("inbox")));
        QVERIFY(mailboxWithRole(mailboxes, QStringLiteral("archive")));
        inboxId = mailboxWithRole(mailboxes, QStringLiteral("inbox"))->id;
        archiveId = mailboxWithRole(mailboxes, QStringLiteral("archive"))->id;
    }

    void wrongPasswordIsRejected()
    {
        JMAPBackend wrong(JMAPConfiguration { alice().serverURL, QStringLiteral("alice"), QStringLiteral("nope") });
        try {
            await(wrong.openSession());
            // QFAIL records the failure and returns; it raises no JMAPError, so the handler below
            // cannot mistake it for the expected refusal.
            QFAIL("a wrong password was accepted");
        } catch (const JMAPError &error) {
            QCOMPARE(error.message(), QStringLiteral("The server rejected your username or password."));
        }
    }

    void deliveredMessageIsFoundAndRead()
    {
        subject = QStringLiteral("Ostrel test ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVERIFY(deliver(message(subject, "Hello Alice,\r\nthe quarterly figures are attached.")));
        std::optional<Email> found;
        // The expression is evaluated again until it holds or 20 seconds pass. The assignment
        // inside it keeps the message from the successful attempt for the lines below.
        QTRY_VERIFY_WITH_TIMEOUT((found = findDelivered()).has_value(), 20000);
        emailId = found->id;
        QCOMPARE(found->from->first().email, QStringLiteral("bob@example.com"));

        // An unknown id is left out of the answer instead of failing the call: two ids go in, one
        // envelope comes back.
        const QList<Email> envelopes = await(backend->envelopes({ emailId, QStringLiteral("no-such-id") }));
        QCOMPARE(envelopes.size(), 1);
        QCOMPARE(envelopes.first().subject, subject);
        QVERIFY(envelopes.first().isUnread());
        QVERIFY(envelopes.first().blobId);

        // The limit of 16 falls inside the body: "Hello Alice" takes 11 characters and fits, while
        // the full text of about 49 must arrive cut and marked as truncated.
        const QList<Email> bodies = await(backend->bodies({ emailId }, 16));
        QCOMPARE(bodies.size(), 1);
        const Email &body = bodies.first();
        QVERIFY(body.textBody && !body.textBody->isEmpty());
        // `textBody` names the parts to show, and `bodyValues` holds their text under the part id.
        const EmailBodyValue value = body.bodyValues->value(*body.textBody->first().partId);
        QVERIFY(value.value.startsWith(QStringLiteral("Hello Alice")));
        QVERIFY(value.value.size() <= 16);
        QVERIFY(value.isTruncated.value_or(false));

        const QByteArray raw = await(backend->rawMessage(emailId));
        QVERIFY(raw.contains(subject.toUtf8()));
        // This sentence lies beyond the 16-character cut, so finding it shows the raw message
        // comes whole.
        QVERIFY(raw.contains("the quarterly figures are attached."));
    }

    void keywordsAndMoveByPatch()
    {
        QVERIFY(!emailId.isEmpty());
        JMAPClient &client = *backend->jmap();
        // Email/get with an empty id list returns no messages, only the current state string. It
        // has to be taken before the keyword change, as emailChanges() reports what happened since
        // that state.
        QList<Invocation> before = await(client.callChecked({ JMAPCapability::core, JMAPCapability::mail },
            { MethodCall(QStringLiteral("Email/get"),
                { { QStringLiteral("accountId"), backend->accountId() }, { QStringLiteral("ids"), JSONArray {} } },
                QStringLiteral("g")) }));
        const QString state = before.first().arguments.member(u"state")->toString();

        await(backend->setKeywords({ emailId }, Patch { { QStringLiteral("keywords/$seen"), true } }));
        Email marked = await(backend->envelopes({ emailId })).first();
        QVERIFY(!marked.isUnread());

        const ChangesResponse changes = await(client.emailChanges(backend->accountId(), state, 500));
        QVERIFY(changes.updated.contains(emailId) || changes.created.contains(emailId));
        QVERIFY(changes.newState != state);

        // Both halves of the move go in one patch, where `true` adds a mailbox and null removes
        // one. JMAP requires a message to be in at least one mailbox, so taking it out of the
        // Inbox first would be refused.
        await(backend->setKeywords({ emailId },
            Patch { { QStringLiteral("mailboxIds/") + archiveId, true },
                { QStringLiteral("mailboxIds/") + inboxId, nullptr } }));
        const Email moved = await(backend->envelopes({ emailId })).first();
        QCOMPARE(moved.mailboxIds->size(), 1);
        QVERIFY(moved.mailboxIds->contains(archiveId));
        // The patch names only mailbox paths, so the keyword set earlier must survive the move.
        QVERIFY(!moved.isUnread());
    }

    void refusedKeywordChangeIsReported()
    {
        try {
            // JMAP reports a refused message inside an otherwise successful response, so the back
            // end has to look there and turn it into an error. Only the fixed start of the text is
            // compared; the reason after it may vary.
            await(backend->setKeywords(
                { QStringLiteral("no-such-message") }, Patch { { QStringLiteral("keywords/$flagged"), true } }));
            QFAIL("a change of a missing message was reported as done");
        } catch (const JMAPError &error) {
            QVERIFY2(error.message().startsWith(QStringLiteral(
                         "Unexpected response from the server: the server would not change those messages: ")),
                qPrintable(error.message()));
        }
    }

    void blobsRoundTrip()
    {
        // The buffer starts with undefined contents, and the loop sets every byte. Values from 0
        // to 255 include zero bytes and invalid UTF-8, so treating the data as text anywhere would
        // show up in the comparison.
        QByteArray data(70000, Qt::Uninitialized);
        for (char &byte : data)
            byte = char(QRandomGenerator::global()->bounded(256));
        JMAPClient &client = *backend->jmap();
        const JMAPClient::UploadResult uploaded
            = await(client.upload(backend->accountId(), data, QStringLiteral("application/octet-stream")));
        QVERIFY(!uploaded.blobId.isEmpty());
        // The file name contains a space on purpose to exercise: it has to be escaped when it goes
        // into the download address.
        QCOMPARE(await(client.download(backend->accountId(), uploaded.blobId, QStringLiteral("data file.bin"),
                     QStringLiteral("application/octet-stream"))),
            data);
    }

    void mailboxesAreCreatedRenamedAndDeleted()
    {
        const QString name = QStringLiteral("Ostrel ") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        await(backend->createMailbox(name, std::nullopt));
        // The new id is found by listing again and searching by name, which is why the name has to
        // be unique to this run.
        std::optional<Mailbox> created = mailboxNamed(await(backend->listMailboxes()), name);
        QVERIFY(created);

        await(backend->renameMailbox(created->id, name + QStringLiteral(" renamed")));
        QList<Mailbox> mailboxes = await(backend->listMailboxes());
        // The old name must be gone as well as the new one present, otherwise a copy would pass
        // for a rename.
        QVERIFY(!mailboxNamed(mailboxes, name));
        QVERIFY(mailboxNamed(mailboxes, name + QStringLiteral(" renamed")));

        // A mailbox with a child cannot go: the refusal is reported, and nothing is removed.
        await(backend->createMailbox(QStringLiteral("child"), created->id));
        try {
            await(backend->deleteMailbox(created->id, true));
            QFAIL("a refused delete was reported as done");
        } catch (const JMAPError &error) {
            QVERIFY2(error.message().startsWith(QStringLiteral(
                         "Unexpected response from the server: the server would not delete that mailbox: ")),
                qPrintable(error.message()));
        }
        mailboxes = await(backend->listMailboxes());
        QVERIFY(mailboxNamed(mailboxes, name + QStringLiteral(" renamed")));

        const std::optional<Mailbox> child = mailboxNamed(mailboxes, QStringLiteral("child"));
        QVERIFY(child);
        // "child" is a fixed name, so the parent id confirms that this is the mailbox made above
        // before it is deleted.
        QCOMPARE(child->parentId, created->id);
        // The child goes first; with it still there, deleting the parent would be refused as
        // before.
        await(backend->deleteMailbox(child->id, true));
        await(backend->deleteMailbox(created->id, true));
        mailboxes = await(backend->listMailboxes());
        QVERIFY(!mailboxNamed(mailboxes, name + QStringLiteral(" renamed")));
        QVERIFY(!mailboxNamed(mailboxes, QStringLiteral("child")));
    }

    void allIdsOfAMailbox()
    {
        // Relies on keywordsAndMoveByPatch() having moved the message here. It checks only that
        // the id is included, as the archive may hold other messages.
        const QStringList ids = await(backend->allIds(archiveId, 10000));
        QVERIFY(ids.contains(emailId));
    }
};

OSTREL_TEST_GUILESS_MAIN(JMAPCyrusTest)
#include "tst_jmapcyrus.moc"
