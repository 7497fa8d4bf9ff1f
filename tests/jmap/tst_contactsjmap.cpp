// The JMAP contact operations against a scripted server: cards first, the older contact object as the
// fallback, the default address book for new contacts, refusals.
#include "PimMethodSupport.h"
#include "TestMain.h"
#include "pim/MailContact.h"

#include <QtTest/QtTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

const QString accountId = QStringLiteral("A1");

// Gives the arguments of a successful get answer. State and notFound are fixed, so a test supplies
// just the list; the same shape serves ContactCard/get, Contact/get and AddressBook/get.
JSONObject getReply(const JSON &list)
{
    return JSONObject { { QStringLiteral("accountId"), accountId }, { QStringLiteral("state"), QStringLiteral("1") },
        { QStringLiteral("list"), list }, { QStringLiteral("notFound"), JSONArray() } };
}

// Two older contacts in, one expected out: L1 has a name and an address, while L2 has nothing but
// a note. fallsBackToOlderForm counts on that difference, so giving L2 a name or an address would
// change its expected size.
const JSON legacyList = JSON::parse(R"([{"id":"L1","firstName":"Ann","lastName":"Lee","emails":[{"type":"work",
    "value":"ann@example.com"}]},{"id":"L2","notes":"only a note"}])");

// The id decides how saveContact sends the contact: without one it goes out under "create", with
// one (such as "L1") under "update".
MailContact ann(const QString &id = {})
{
    MailContact contact(id, QStringLiteral("Ann Lee"), QStringLiteral("ann@example.com"));
    return contact;
}

} // namespace

// Qt Test runs the private slots in the order of declaration. A slot ending in _data is not a test
// of its own: it fills the table for the slot with the same name, which then runs once per row.
class ContactsJMAPTest : public QObject {
    Q_OBJECT
private slots:
    void readsCards();
    void fallsBackToOlderForm_data();
    void fallsBackToOlderForm();
    void neitherForm_data();
    void neitherForm();
    void newContactGoesIntoTheDefaultBook_data();
    void newContactGoesIntoTheDefaultBook();
    void refusedCardUpdateTriesOlderForm();
    void deleting_data();
    void deleting();
    void probe();
};

// Covers the case where the server knows contact cards, so one ContactCard/get is enough and the
// older form is not asked.
void ContactsJMAPTest::readsCards()
{
    ScriptedJMAPServer server;
    JSONArray cards = pimFixture(QStringLiteral("jscontact-cards.json")).toArray();
    // This extra card has an id and a phone number but no name or address. The three contacts
    // expected below end with "ABC, Inc.", a name this card does not carry.
    cards.append(JSONObject { { QStringLiteral("id"), QStringLiteral("blank") },
        { QStringLiteral("phones"),
            JSONObject {
                { QStringLiteral("p"), JSONObject { { QStringLiteral("number"), QStringLiteral("1") } } } } } });
    server.respond = [&](const ReceivedCall &call) { return ScriptedJMAPServer::reply(call, getReply(cards)); };
    auto client = clientFor(server);
    const QList<MailContact> contacts = await(client->contacts(accountId));
    QCOMPARE(contacts.size(), 3);
    QCOMPARE(contacts[0].id, QStringLiteral("c1"));
    QCOMPARE(contacts[2].displayName(), QStringLiteral("ABC, Inc."));
    QCOMPARE(callNames(server), QStringList { "ContactCard/get c0" });
    // The optional tells a missing "ids" from an explicit null. In JMAP a null "ids" asks for all
    // records, so the null has to be on the wire.
    QCOMPARE(server.calls.first().arguments.value(u"ids"), std::optional<JSON>(JSON()));
    QCOMPARE(server.calls.first().arguments.value(u"accountId"), std::optional<JSON>(accountId));
    // A JMAP request must list the capabilities its methods belong to, or the server may refuse
    // the call; the contacts one is therefore expected next to core.
    QCOMPARE(server.usings.first(), (QStringList { "urn:ietf:params:jmap:core", "urn:ietf:params:jmap:contacts" }));
}

// Each row is a first answer that cannot be used as cards. The prefix tells the test how to send
// it: "error:" is followed by an error type, "list:" by the JSON text of the list.
void ContactsJMAPTest::fallsBackToOlderForm_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("unknownMethod") << "error:unknownMethod";
    QTest::newRow("a refusal") << "error:forbidden";
    // A single card without an id makes the card answer unusable as a whole, so the older form is
    // asked instead of an empty result being returned.
    QTest::newRow("a card without id") << "list:[{\"name\":{\"full\":\"x\"}}]";
    // An entry in "emails" should be an object holding the address; here "e" maps straight to a
    // string.
    QTest::newRow("a card of the wrong shape") << "list:[{\"id\":\"1\",\"emails\":{\"e\":\"a@x\"}}]";
    // Nothing after the prefix means a successful answer that has no "list" member at all, which
    // is not the same as an empty list.
    QTest::newRow("no list") << "list:";
}

void ContactsJMAPTest::fallsBackToOlderForm()
{
    QFETCH(QString, answer);
    ScriptedJMAPServer server;
    server.respond = [&](const ReceivedCall &call) {
        // This check has to come first: the scripted answer is meant for the card call alone, and
        // without it the fallback would get the same unusable answer.
        if (call.name == QLatin1String("Contact/get"))
            return ScriptedJMAPServer::reply(call, getReply(legacyList));
        // mid(6) cuts off "error:", so "error:forbidden" becomes the type "forbidden".
        if (answer.startsWith(QLatin1String("error:")))
            return ScriptedJMAPServer::error(call, answer.mid(6));
        // Handled before the general case, because mid(5) of "list:" is empty and there would be
        // no JSON text to parse.
        if (answer == QLatin1String("list:"))
            return ScriptedJMAPServer::reply(call, JSONObject { { QStringLiteral("state"), QStringLiteral("1") } });
        return ScriptedJMAPServer::reply(call, getReply(JSON::parse(answer.mid(5).toUtf8())));
    };
    auto client = clientFor(server);
    const QList<MailContact> contacts = await(client->contacts(accountId));
    // The number in the call id goes up with the second attempt: c0 for the cards, c1 for the
    // older form.
    QCOMPARE(callNames(server), (QStringList { "ContactCard/get c0", "Contact/get c1" }));
    QCOMPARE(contacts.size(), 1); // the contact with only a note is blank
    QCOMPARE(contacts.first().displayName(), QStringLiteral("Ann Lee"));
    // The label comes from the "type" member of the older e-mail entry in legacyList.
    QCOMPARE(contacts.first().emails.first().label, QStringLiteral("work"));
}

// When both forms fail, the error reported is that of the second call, so each expected text names
// Contact/get.
void ContactsJMAPTest::neitherForm_data()
{
    QTest::addColumn<QString>("legacyError"); // empty: an error without a type
    QTest::addColumn<QString>("failure");
    QTest::newRow("unknownMethod") << "unknownMethod"
                                   << "Contact/get failed: unknownMethod";
    QTest::newRow("another type") << "accountNotFound"
                                  << "Contact/get failed: accountNotFound";
    // An error object without a type is reported as unknownMethod.
    QTest::newRow("no type") << ""
                             << "Contact/get failed: unknownMethod";
}

void ContactsJMAPTest::neitherForm()
{
    QFETCH(QString, legacyError);
    QFETCH(QString, failure);
    ScriptedJMAPServer server;
    server.respond = [&](const ReceivedCall &call) {
        // The answer is built by hand as the JMAP triple of name, arguments and call id, since
        // this case needs an error whose arguments are empty. The call id is copied so the answer
        // belongs to its request.
        if (call.name == QLatin1String("Contact/get") && legacyError.isEmpty())
            return JSONArray { QStringLiteral("error"), JSONObject(), call.callId };
        return ScriptedJMAPServer::error(
            call, call.name == QLatin1String("Contact/get") ? legacyError : QStringLiteral("unknownMethod"));
    };
    auto client = clientFor(server);
    // The qualifier is needed: the fetched string named failure hides the helper function of the
    // same name.
    QCOMPARE(test::failure(client->contacts(accountId)), failure);

    // A broken link is passed on as it is.
    ScriptedJMAPServer broken;
    // Connecting comes before the handler is swapped. From then on every request gets a 500, so a
    // session not yet loaded would fail too, and the test would not reach the contact call.
    auto other = clientFor(broken);
    (void)await(other->connect());
    broken.http.setHandler([](const ScriptedRequest &) { return ScriptedReply::json("{}", 500); });
    QCOMPARE(test::failure(other->contacts(accountId)), QStringLiteral("The server returned HTTP 500 — {}"));
}

// Each row scripts the address books and the answer to the save, then gives the addressBookIds the
// card should carry and the id the save should return.
void ContactsJMAPTest::newContactGoesIntoTheDefaultBook_data()
{
    QTest::addColumn<QString>("books");
    QTest::addColumn<QString>("sentBooks"); // raw text of the card's addressBookIds, "-" for none
    QTest::addColumn<QString>("created"); // raw text of "created"
    QTest::addColumn<QString>("result");
    QTest::newRow("second is default") << R"([{"id":"b1"},{"id":"b2","isDefault":true}])"
                                       << R"({"b2":true})"
                                       << R"({"new":{"id":"n7"}})"
                                       << "n7";
    // With no book marked as default the first one in the list is used: b1 here, though b2 is
    // listed with an explicit false.
    QTest::newRow("none marked") << R"([{"id":"b1"},{"id":"b2","isDefault":false}])"
                                 << R"({"b1":true})"
                                 << R"({"new":{"id":"n7"}})"
                                 << "n7";
    QTest::newRow("no address book") << "[]"
                                     << "-"
                                     << R"({"new":{"id":"n7"}})"
                                     << "n7";
    // A refused AddressBook/get does not stop the save. The card is sent without addressBookIds,
    // just as when the list is empty.
    QTest::newRow("address books unreadable") << "error"
                                              << "-"
                                              << R"({"new":{"id":"n7"}})"
                                              << "n7";
    // A "created" map without the entry "new" is not a failure; the save then returns an empty id.
    QTest::newRow("created lists no new") << "[]"
                                          << "-"
                                          << "{}"
                                          << "";
}

void ContactsJMAPTest::newContactGoesIntoTheDefaultBook()
{
    QFETCH(QString, books);
    QFETCH(QString, sentBooks);
    QFETCH(QString, created);
    QFETCH(QString, result);
    ScriptedJMAPServer server;
    server.respond = [&](const ReceivedCall &call) {
        if (call.name == QLatin1String("AddressBook/get"))
            return books == QLatin1String("error")
                ? ScriptedJMAPServer::error(call, QStringLiteral("forbidden"))
                : ScriptedJMAPServer::reply(call, getReply(JSON::parse(books.toUtf8())));
        return ScriptedJMAPServer::reply(
            call, JSONObject { { QStringLiteral("created"), JSON::parse(created.toUtf8()) } });
    };
    auto client = clientFor(server);
    QCOMPARE(await(client->saveContact(accountId, ann())), result);
    // The book lookup has to come before the set, because its result goes into the card.
    QCOMPARE(callNames(server), (QStringList { "AddressBook/get a0", "ContactCard/set s0" }));
    // Index 1 is the ContactCard/set, after the lookup. The card sits under the creation key
    // "new", the same key the scripted "created" answer uses for the new id.
    const JSON card = *server.calls.at(1).arguments.find(u"create")->member(u"new");
    const JSON *sent = card.member(u"addressBookIds");
    // member() gives a null pointer for an absent member, which is turned into "-" so that one
    // column covers both cases.
    QCOMPARE(sent ? sent->rawText() : QStringLiteral("-"), sentBooks);
    // Raw text is compared, so the generated key "e1", the "@type" and the order of the members
    // are all fixed by this line.
    QCOMPARE(card.member(u"emails")->rawText(),
        QStringLiteral(R"({"e1":{"@type":"EmailAddress","address":"ann@example.com"}})"));

    // A contact that names its address books (an empty map included) asks for none.
    server.calls.clear();
    MailContact named = ann();
    named.addressBookIds = QMap<QString, bool>();
    (void)await(client->saveContact(accountId, named));
    QCOMPARE(callNames(server), QStringList { "ContactCard/set s0" });
}

// One contact is saved three times: the older form accepts it, then refuses it, then both methods
// fail outright.
void ContactsJMAPTest::refusedCardUpdateTriesOlderForm()
{
    ScriptedJMAPServer server;
    // The lambda holds this by reference and reads it when a call arrives, so assigning a new text
    // scripts the next save.
    QString legacyAnswer;
    server.respond = [&](const ReceivedCall &call) {
        // The method itself succeeds and the refusal is for the single record. That is a different
        // path from a method-level error, and it leads to the older form as well.
        if (call.name == QLatin1String("ContactCard/set"))
            return ScriptedJMAPServer::reply(call,
                JSONObject { { QStringLiteral("notUpdated"),
                    JSON::parse(R"({"L1":{"type":"invalidProperties","properties":["name"]}})") } });
        return ScriptedJMAPServer::reply(call, JSON::parse(legacyAnswer.toUtf8()).toObject());
    };
    auto client = clientFor(server);
    MailContact contact = ann(QStringLiteral("L1"));
    contact.addressBookIds = QMap<QString, bool> { { QStringLiteral("b1"), true } };
    // In a JMAP set answer a null under "updated" means the change was made and the server has
    // nothing to add, so it counts as success.
    legacyAnswer = R"({"updated":{"L1":null}})";
    QCOMPARE(await(client->saveContact(accountId, contact)), QStringLiteral("L1"));
    QCOMPARE(callNames(server), (QStringList { "ContactCard/set s0", "Contact/set s1" }));
    // The card update clears what the contact lacks; the older form always writes every field.
    const JSON card = *server.calls.at(0).arguments.find(u"update")->member(u"L1");
    QCOMPARE(*card.member(u"nicknames"), JSON());
    const JSON legacy = *server.calls.at(1).arguments.find(u"update")->member(u"L1");
    QCOMPARE(legacy.member(u"firstName")->toString(), QStringLiteral("Ann"));
    // The field must be present, since the pointer is dereferenced, but its text may be empty:
    // QString() compares equal to an empty string.
    QCOMPARE(legacy.member(u"nickname")->toString(), QString());

    // Both forms now refuse, with different types. The message carries "forbidden" from the older
    // form, not "invalidProperties" from the card.
    legacyAnswer = R"({"notUpdated":{"L1":{"type":"forbidden"}}})";
    QCOMPARE(failure(client->saveContact(accountId, contact)),
        QStringLiteral("Unexpected response from the server: the server would not save that contact: forbidden"));
    legacyAnswer = R"({"updated":{"L1":null}})";
    // Replaces the whole responder, so from here both methods fail at method level and the last
    // error is the one reported.
    server.respond
        = [&](const ReceivedCall &call) { return ScriptedJMAPServer::error(call, QStringLiteral("unknownMethod")); };
    QCOMPARE(failure(client->saveContact(accountId, contact)), QStringLiteral("Contact/set failed: unknownMethod"));
}

// "(no error)" is the text the failure helper gives for an operation that succeeds, which lets one
// column hold both outcomes.
void ContactsJMAPTest::deleting_data()
{
    QTest::addColumn<QString>("cardAnswer");
    QTest::addColumn<QString>("legacyAnswer");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("failure");
    QTest::newRow("card destroyed") << R"({"destroyed":["L1"]})"
                                    << "" << QStringList { "ContactCard/set d0" } << "(no error)";
    // An empty "destroyed" list is not a refusal, but the card counts as deleted only when its id
    // is listed, so the older form is tried.
    QTest::newRow("card not listed") << R"({"destroyed":[]})"
                                     << R"({"destroyed":["L1"]})"
                                     << QStringList { "ContactCard/set d0", "Contact/set d1" } << "(no error)";
    QTest::newRow("older form unknown id")
        << R"({"notDestroyed":{"L1":{"type":"notFound"}}})"
        << R"({"notDestroyed":{"L1":{"type":"notFound"}}})" << QStringList { "ContactCard/set d0", "Contact/set d1" }
        << "Unexpected response from the server: the server would not delete that contact: notFound";
    // The older form is read more leniently than the card form: an answer with neither "destroyed"
    // nor "notDestroyed" passes as a deletion.
    QTest::newRow("older form says nothing")
        << "error"
        << "{}" << QStringList { "ContactCard/set d0", "Contact/set d1" } << "(no error)";
}

void ContactsJMAPTest::deleting()
{
    QFETCH(QString, cardAnswer);
    QFETCH(QString, legacyAnswer);
    QFETCH(QStringList, calls);
    QFETCH(QString, failure);
    ScriptedJMAPServer server;
    server.respond = [&](const ReceivedCall &call) {
        const QString &answer = call.name == QLatin1String("Contact/set") ? legacyAnswer : cardAnswer;
        if (answer == QLatin1String("error"))
            return ScriptedJMAPServer::error(call, QStringLiteral("unknownMethod"));
        return ScriptedJMAPServer::reply(call, JSON::parse(answer.toUtf8()).toObject());
    };
    auto client = clientFor(server);
    QCOMPARE(test::failure(client->deleteContact(accountId, QStringLiteral("L1"))), failure);
    QCOMPARE(callNames(server), calls);
    // Both attempts must ask for exactly this one id, whichever form is used.
    for (const ReceivedCall &call : server.calls)
        QCOMPARE(call.arguments.value(u"destroy")->rawText(), QStringLiteral(R"(["L1"])"));
}

void ContactsJMAPTest::probe()
{
    ScriptedJMAPServer server;
    // Captured by reference, so flipping it changes what the running server answers.
    bool cards = true;
    server.respond = [&](const ReceivedCall &call) {
        return cards ? ScriptedJMAPServer::reply(call, getReply(JSONArray()))
                     : ScriptedJMAPServer::error(call, QStringLiteral("unknownMethod"));
    };
    auto client = clientFor(server);
    QVERIFY(await(client->usesContactCards(accountId)));
    QCOMPARE(server.calls.first().callId, QStringLiteral("probe"));
    // An empty array asks for no records, in contrast to the null in readsCards, so the probe
    // learns whether the method exists without fetching contacts.
    QCOMPARE(server.calls.first().arguments.value(u"ids"), std::optional<JSON>(JSONArray()));
    cards = false;
    // The same client asks again and gets the other answer, so the first result must not be
    // remembered between calls.
    QVERIFY(!await(client->usesContactCards(accountId)));
    QCOMPARE(await(client->defaultAddressBookId(accountId)), std::nullopt);
    // Even a failing link gives "no cards" and "no default book" here, whereas contacts() passes
    // such a failure on. The session was loaded by the earlier calls.
    server.http.setHandler([](const ScriptedRequest &) { return ScriptedReply::json("{}", 500); });
    QVERIFY(!await(client->usesContactCards(accountId)));
    QCOMPARE(await(client->defaultAddressBookId(accountId)), std::nullopt);
}

// The Q_OBJECT class is declared in a .cpp, so its moc file has to be included here after the
// class.
OSTREL_TEST_GUILESS_MAIN(ContactsJMAPTest)
#include "tst_contactsjmap.moc"
