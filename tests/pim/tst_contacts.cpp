// Contact values, JSContact cards and the older contact object: reading, writing and round trips.
#include "PimTestSupport.h"
#include "TestMain.h"
#include "pim/ContactCard.h"
#include "pim/LegacyContact.h"
#include "pim/MailContact.h"

#include <QtTest/QtTest>

using namespace ostrel;

namespace {

// An empty label stands for a value without one. Written to a card it yields no contexts member,
// and written to the older object it becomes the type "other".
MailContact::Labelled entry(const QString &label, const QString &value)
{
    return MailContact::Labelled(label, value);
}

// The contact without its labelled values' row ids, which every read makes afresh.
struct Shown {
    MailContact contact;
    explicit Shown(MailContact c)
        : contact(std::move(c))
    {
        // Setting both lists to the null id means equality depends on the labels, the values and
        // their order. Without this, two reads of the same card would differ.
        for (auto *list : { &contact.emails, &contact.phones })
            for (MailContact::Labelled &value : *list)
                value.id = QUuid();
    }
    // This defers to the contact's own comparison, so a field that comparison covers is covered
    // here too, even if toString does not print it.
    bool operator==(const Shown &other) const { return contact == other.contact; }
};

// QCOMPARE finds this overload by argument-dependent lookup when it describes a mismatch, so it
// must stay in the same namespace as Shown. QtTest takes ownership of the returned buffer and
// releases it with delete[], hence qstrdup.
char *toString(const Shown &shown)
{
    const MailContact &c = shown.contact;
    QStringList emails, phones;
    for (const auto &e : c.emails)
        emails << e.label + QLatin1Char('=') + e.value;
    for (const auto &p : c.phones)
        phones << p.label + QLatin1Char('=') + p.value;
    // The first arg call fills the nine lowest markers, %1 to %9, and the second fills the four
    // that are left, so the arguments must keep the order of the markers. Unset address books show
    // as "-", while an empty map shows as nothing.
    return qstrdup(QStringLiteral("[%1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11|%12|%13]")
                       .arg(c.id, c.prefix, c.firstName, c.middleName, c.lastName, c.suffix, c.nickname, c.organization,
                           c.jobTitle)
                       .arg(emails.join(u','), phones.join(u','), c.note,
                           c.addressBookIds ? QStringList(c.addressBookIds->keys()).join(u',') : QStringLiteral("-"))
                       .toUtf8());
}

// Parses and decodes in one step and lets a DecodingError pass through to the caller, which
// cardDecodingFailures relies on. Callers pass the bytes of a temporary QByteArray, which lives
// until the end of the whole calling expression.
ContactCard card(const char *json)
{
    return fromJSON<ContactCard>(JSON::parse(json));
}

} // namespace

// QtTest runs the private slots as tests. A slot whose name ends in _data is not a test itself but
// supplies the rows for the slot it is named after. The class has no fields, so no test depends on
// another having run before it.
class ContactsTest : public QObject {
    Q_OBJECT
private slots:
    void displayName_data();
    void displayName();
    void nameSplitting_data();
    void nameSplitting();
    void freshRowIdsMakeReadsUnequal();
    void addressBookDecoding();

    void cardReading_data();
    void cardReading();
    void cardDecodingFailures_data();
    void cardDecodingFailures();
    void rfcCardsRead();
    void cardPayload();
    void cardPayloadLeavesOutEmptyMembers();
    void cardRoundTripKeepsServerMembers();
    void updateClearsClearedFields();

    void legacyReadingAndWriting();
    void middleNameSurvivesOnlyCards();
};

void ContactsTest::displayName_data()
{
    // Each row must stream its values in the order and with the types of these columns. QtTest
    // turns a plain string literal into a QString, so the text columns need no wrapping.
    QTest::addColumn<MailContact>("contact");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("emailName"); // "-" for no name, "none" for no address
    QTest::addColumn<bool>("empty");

    MailContact organization;
    // With no name parts and no address, the organization becomes the display name, and it is
    // enough for the contact not to count as empty.
    organization.organization = QStringLiteral("ABC, Inc.");
    QTest::newRow("organization only") << organization << "ABC, Inc."
                                       << "none" << false;

    MailContact addressOnly;
    // The blank first entry is passed over, so the second address is both the primary one and the
    // display name. The resulting EmailAddress has no name, rather than the address repeated as
    // its name.
    addressOnly.emails = { entry({}, {}), entry(QStringLiteral("work"), QStringLiteral("a@example.com")) };
    QTest::newRow("first address empty") << addressOnly << "a@example.com"
                                         << "-" << false;

    MailContact phoneOnly;
    // A phone number and a note give nothing to display, and a contact holding only these counts
    // as empty.
    phoneOnly.phones = { entry({}, QStringLiteral("+1 555")) };
    phoneOnly.note = QStringLiteral("note");
    QTest::newRow("phone and note only") << phoneOnly << ""
                                         << "none" << true;

    MailContact prefix;
    // Any name part, even a lone prefix, comes before the organization and the address in choosing
    // the display name.
    prefix.prefix = QStringLiteral("Dr.");
    prefix.organization = QStringLiteral("ABC");
    prefix.emails = { entry({}, QStringLiteral("d@example.com")) };
    QTest::newRow("prefix alone is the name") << prefix << "Dr."
                                              << "Dr." << false;

    MailContact gaps;
    gaps.prefix = QStringLiteral("Dr.");
    gaps.lastName = QStringLiteral("Lee");
    // The nickname plays no part while there is a proper name: prefix and last name are joined by
    // one space, and the empty first and middle names add none.
    gaps.nickname = QStringLiteral("Leo");
    QTest::newRow("missing parts leave no double space") << gaps << "Dr. Lee"
                                                         << "none" << false;

    QTest::newRow("nothing") << MailContact() << ""
                             << "none" << true;
}

void ContactsTest::displayName()
{
    QFETCH(MailContact, contact);
    QFETCH(QString, display);
    QFETCH(QString, emailName);
    QFETCH(bool, empty);
    QCOMPARE(contact.displayName(), display);
    QCOMPARE(contact.isEmpty(), empty);
    const std::optional<EmailAddress> address = contact.emailAddress();
    if (emailName == QLatin1String("none")) {
        QVERIFY(!address);
    } else {
        QVERIFY(address);
        // Both methods must settle on the same address, including when the first entry is blank.
        QCOMPARE(address->email, contact.primaryAddress().value());
        // The "-" stands in for an unset name, so a name that is set but empty would fail here
        // instead of passing as absent.
        QCOMPARE(address->name.value_or(QStringLiteral("-")), emailName);
    }
}

// The rows pin one rule: leading spaces are dropped, the text is cut at the first remaining space,
// and everything after that space becomes the last name as it stands.
void ContactsTest::nameSplitting_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::newRow("two words") << "Ann Lee"
                               << "Ann"
                               << "Lee";
    QTest::newRow("three words") << "Ann Marie Lee"
                                 << "Ann"
                                 << "Marie Lee";
    QTest::newRow("leading spaces") << "   Ann"
                                    << "Ann"
                                    << "";
    // Only one space is used up by the cut, so the second one stays at the front of the last name:
    // "Ann  Lee" gives "Ann" and " Lee".
    QTest::newRow("two spaces") << "Ann  Lee"
                                << "Ann"
                                << " Lee";
    QTest::newRow("trailing space") << "Ann "
                                    << "Ann"
                                    << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    QTest::newRow("spaces only") << "   "
                                 << ""
                                 << "";
    QTest::newRow("tab and no-break space stay inside") << "Ann\tMarie\u00a0Lee"
                                                        << "Ann\tMarie\u00a0Lee"
                                                        << "";
}

void ContactsTest::nameSplitting()
{
    QFETCH(QString, name);
    QFETCH(QString, first);
    QFETCH(QString, last);
    const MailContact contact(QStringLiteral("x"), name, QStringLiteral("a@example.com"));
    QCOMPARE(contact.firstName, first);
    QCOMPARE(contact.lastName, last);
    QCOMPARE(contact.id, QStringLiteral("x"));
    QCOMPARE(contact.addresses(), QStringList { QStringLiteral("a@example.com") });
    // An empty address adds no entry at all, rather than one blank row.
    QVERIFY(MailContact({}, name, {}).emails.isEmpty());
    // Address books stay unset, which is not the same as an empty map: unset says nothing about
    // which books the contact is in.
    QVERIFY(!contact.addressBookIds);
}

void ContactsTest::freshRowIdsMakeReadsUnequal()
{
    // Both contacts are built from the same three values, so the row ids are all that can make
    // them differ.
    const MailContact a(QStringLiteral("1"), QStringLiteral("Ann Lee"), QStringLiteral("ann@example.com"));
    const MailContact b(QStringLiteral("1"), QStringLiteral("Ann Lee"), QStringLiteral("ann@example.com"));
    QVERIFY(a != b);
    QCOMPARE(Shown(a), Shown(b));
    // A copy keeps its row ids, so it equals the original and must hash the same. The hashes of a
    // and b are not compared, since those two are unequal.
    QCOMPARE(qHash(a), qHash(MailContact(a)));
}

void ContactsTest::addressBookDecoding()
{
    // Only the id is required. A null shareWith does not make the decoding fail.
    const auto books = fromJSON<QList<AddressBook>>(
        JSON::parse(R"([{"id":"b1"},{"id":"b2","name":"Work","isDefault":true,"shareWith":null}])"));
    QCOMPARE(books.size(), 2);
    // Members that are absent stay unset instead of becoming an empty name or false.
    QVERIFY(!books[0].name && !books[0].isDefault);
    QCOMPARE(books[1].isDefault, std::optional<bool>(true));
    // One bad element fails the whole list: the first book is valid, but the second has no id, so
    // no list is returned.
    QVERIFY_THROWS_EXCEPTION(DecodingError, fromJSON<QList<AddressBook>>(JSON::parse(R"([{"id":"b1"},{"name":"x"}])")));
    // A member of the wrong type is an error and is not treated as if it were absent.
    QVERIFY_THROWS_EXCEPTION(DecodingError, fromJSON<AddressBook>(JSON::parse(R"({"id":"b1","isDefault":"yes"})")));
}

void ContactsTest::cardReading_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("names"); // prefix, first, middle, last, suffix
    // This is compared only for cards that have an email, so rows without one simply leave it
    // empty.
    QTest::addColumn<QString>("emailLabel");

    QTest::newRow("no name") << R"({"id":"1"})" << QStringList { "", "", "", "", "" } << "";
    // Without components, the full text is split as in nameSplitting: "Jane Doe" gives "Jane" and
    // "Doe".
    QTest::newRow("full text only") << R"({"id":"1","name":{"full":"Jane Doe"}})"
                                    << QStringList { "", "Jane", "", "Doe", "" } << "";
    // A given name among the components is taken as the structured name, so the last name stays
    // empty and "Doe" is not filled in from the full text.
    QTest::newRow("given only keeps empty surname")
        << R"({"id":"1","name":{"full":"Jane Doe","components":[{"kind":"given","value":"Jane"}]}})"
        << QStringList { "", "Jane", "", "", "" } << "";
    // A title alone supplies neither first nor last name, so these still come from the full text
    // while the prefix comes from the component.
    QTest::newRow("title and full text")
        << R"({"id":"1","name":{"full":"Ann Lee","components":[{"kind":"title","value":"Dr."}]}})"
        << QStringList { "Dr.", "Ann", "", "Lee", "" } << "";
    QTest::newRow("later given wins")
        << R"({"id":"1","name":{"components":[{"kind":"given","value":"A"},{"kind":"given","value":"B"}]}})"
        << QStringList { "", "B", "", "", "" } << "";
    // Reading accepts the kinds "middle" and "generation", although cardPayload shows "given2" and
    // "credential" being written. A component with an unknown kind or none is ignored without an
    // error.
    QTest::newRow("middle, generation, empty and unknown kinds")
        << R"({"id":"1","name":{"components":[{"kind":"middle","value":"M"},{"kind":"generation","value":"III"},
              {"kind":"surname","value":""},{"kind":"surname2","value":"X"},{"value":"no kind"}]}})"
        << QStringList { "", "", "M", "", "III" } << "";
    // The label is the first context in sorted order whose value is true. Here "home" is false and
    // drops out, and "private" sorts before "work" even though it comes second in the text.
    QTest::newRow("contexts sorted, true only")
        << R"({"id":"1","emails":{"e":{"address":"a@x","contexts":{"work":true,"private":true,"home":false}}}})"
        << QStringList { "", "", "", "", "" } << "private";
    QTest::newRow("only false context") << R"({"id":"1","emails":{"e":{"address":"a@x","contexts":{"work":false}}}})"
                                        << QStringList { "", "", "", "", "" } << "";
}

void ContactsTest::cardReading()
{
    QFETCH(QString, json);
    QFETCH(QStringList, names);
    QFETCH(QString, emailLabel);
    const MailContact contact = card(json.toUtf8()).contact();
    // The extra parentheses are needed because the preprocessor would otherwise take the commas
    // inside the braces as separators between macro arguments.
    QCOMPARE((QStringList { contact.prefix, contact.firstName, contact.middleName, contact.lastName, contact.suffix }),
        names);
    // Many rows have no emails, and first() must not be called on an empty list.
    if (!contact.emails.isEmpty())
        QCOMPARE(contact.emails.first().label, emailLabel);
}

// Each row is well-formed JSON, so the failure must come from decoding the card and not from
// parsing the text.
void ContactsTest::cardDecodingFailures_data()
{
    QTest::addColumn<QString>("json");
    QTest::newRow("no id") << R"({"name":{"full":"x"}})";
    QTest::newRow("emails holds a string") << R"({"id":"1","emails":{"e1":"a@example.com"}})";
    // The number 1 is not accepted in place of true.
    QTest::newRow("context not a Boolean") << R"({"id":"1","emails":{"e1":{"address":"a","contexts":{"w":1}}}})";
    QTest::newRow("components not a list") << R"({"id":"1","name":{"components":{}}})";
    QTest::newRow("not an object") << R"(["id"])";
}

void ContactsTest::cardDecodingFailures()
{
    QFETCH(QString, json);
    QVERIFY_THROWS_EXCEPTION(DecodingError, card(json.toUtf8()));
}

void ContactsTest::rfcCardsRead()
{
    const auto cards = fromJSON<QList<ContactCard>>(test::fixture(QStringLiteral("jscontact-cards.json")));
    QCOMPARE(cards.size(), 3);
    const MailContact diego = cards[0].contact();
    // The full name joins prefix, first, middle, last and suffix in that order, with single
    // spaces.
    QCOMPARE(diego.fullName(), QStringLiteral("Dr. Diego Maria Rivera Jr."));
    QCOMPARE(diego.nickname, QStringLiteral("Johnny"));
    QCOMPARE(diego.organization, QStringLiteral("ABC, Inc."));
    QCOMPARE(diego.jobTitle, QStringLiteral("Research Scientist"));
    QCOMPARE(diego.note, QStringLiteral("Open office hours are 1600 to 1715 EST, Mon-Fri"));
    QCOMPARE(diego.addresses(), (QStringList { "jqpublic@xyz.example.com", "jane_doe@example.com" }));
    QCOMPARE(diego.emails[0].label, QStringLiteral("work"));
    // An address without a true context gets an empty label, not a default one.
    QCOMPARE(diego.emails[1].label, QString());
    QCOMPARE(diego.phones.size(), 2);
    QCOMPARE(diego.phones[0].label, QStringLiteral("private"));
    QCOMPARE(diego.addressBookIds, (std::optional<QMap<QString, bool>>({ { "b1", true } })));
    QCOMPARE(cards[1].contact().displayName(), QStringLiteral("Jane Doe"));
    QCOMPARE(cards[1].contact().emails[0].label, QStringLiteral("private"));
    // This card yields no personal name, so the organization is displayed, and that also keeps the
    // contact from counting as empty.
    QCOMPARE(cards[2].contact().displayName(), QStringLiteral("ABC, Inc."));
    QVERIFY(!cards[2].contact().isEmpty());
}

void ContactsTest::cardPayload()
{
    MailContact contact;
    contact.firstName = QStringLiteral("Ann");
    contact.middleName = QStringLiteral("M");
    contact.suffix = QStringLiteral("PhD");
    // The blank entry is not written but still counts in the numbering: the second email becomes
    // "e2", and there is no "e1". The label is used as the context name with its capital letter
    // kept.
    contact.emails = { entry({}, {}), entry(QStringLiteral("Work"), QStringLiteral("ann@example.com")) };
    contact.phones = { entry({}, QStringLiteral("+1 555")) };
    contact.addressBookIds = QMap<QString, bool> { { "b2", true } };
    const JSON payload = ContactCard::payload(contact);
    const JSON expected = JSON::parse(R"({
        "@type":"Card","version":"1.0",
        "name":{"@type":"Name","full":"Ann M PhD","components":[
            {"@type":"NameComponent","kind":"given","value":"Ann"},
            {"@type":"NameComponent","kind":"given2","value":"M"},
            {"@type":"NameComponent","kind":"credential","value":"PhD"}]},
        "emails":{"e2":{"@type":"EmailAddress","address":"ann@example.com","contexts":{"Work":true}}},
        "phones":{"p1":{"@type":"Phone","number":"+1 555"}},
        "addressBookIds":{"b2":true}})");
    // The absent last name leaves no component and no gap in "full". Comparing the serialized text
    // means that any surplus member fails the test too.
    QCOMPARE(payload.rawText(), expected.rawText());
}

void ContactsTest::cardPayloadLeavesOutEmptyMembers()
{
    MailContact contact;
    contact.emails = { entry({}, {}) };
    // When a card is created, an empty map is left out of the payload just like the blank email.
    contact.addressBookIds = QMap<QString, bool>();
    const JSONObject payload = ContactCard::payload(contact);
    QCOMPARE(payload.keys(), (QStringList { "@type", "version" }));
    const JSONObject legacy = LegacyContact::payload(contact);
    // The older object, unlike the card, has all ten of its members written even when the contact
    // is empty: text fields as empty strings and lists as empty arrays.
    QCOMPARE(legacy.keys(),
        (QStringList { "company", "emails", "firstName", "jobTitle", "lastName", "nickname", "notes", "phones",
            "prefix", "suffix" }));
    QCOMPARE(legacy.value(u"notes"), std::optional<JSON>(QString()));
    QCOMPARE(legacy.value(u"emails"), std::optional<JSON>(JSONArray()));
}

// A card read, shown and written back as an update keeps every member the server sent that the
// contact does not carry (addresses, uid, kind...), and reads back as the same contact.
void ContactsTest::cardRoundTripKeepsServerMembers()
{
    const JSON cards = test::fixture(QStringLiteral("jscontact-cards.json"));
    // This confirms the fixture is a list before the loop, which would otherwise have nothing
    // meaningful to go through.
    QVERIFY(cards.type() == JSON::Type::Array);
    for (const JSON &server : cards.toArray()) {
        const MailContact contact = fromJSON<ContactCard>(server).contact();
        // The true argument asks for the update form of the payload, which is laid over the
        // server's object the way an update would be.
        const JSONObject stored = test::applyPatch(server.toObject(), ContactCard::payload(contact, true));
        // Both sides come from separate reads with different row ids, so they are compared through
        // Shown.
        QCOMPARE(Shown(fromJSON<ContactCard>(stored).contact()), Shown(contact));
        // A member missing from the server's card is unset on both sides, so this also checks that
        // the update does not add it.
        for (const char *kept : { "uid", "kind", "addresses" })
            QCOMPARE(stored.value(QLatin1String(kept)), server.toObject().value(QLatin1String(kept)));
        // A new card made from the contact reads back the same too.
        JSONObject created = ContactCard::payload(contact);
        // The payload carries no id, but a card cannot be decoded without one, so the test adds it
        // as if the card had been stored.
        created.insert(QStringLiteral("id"), contact.id);
        QCOMPARE(Shown(fromJSON<ContactCard>(created).contact()), Shown(contact));
    }
}

void ContactsTest::updateClearsClearedFields()
{
    const JSON server = test::fixture(QStringLiteral("jscontact-cards.json")).toArray().first();
    MailContact contact = fromJSON<ContactCard>(server).contact();
    contact.nickname.clear();
    contact.note.clear();
    contact.phones.clear();
    // All five name parts have to be empty for the name member as a whole to be cleared.
    contact.prefix.clear();
    contact.firstName.clear();
    contact.middleName.clear();
    contact.lastName.clear();
    contact.suffix.clear();
    const JSONObject patch = ContactCard::payload(contact, true);
    // In the update form a cleared field is written as null, which removes the member. If it were
    // left out, as in a new card, the old value would remain on the server.
    for (const char *cleared : { "nicknames", "notes", "phones", "name" })
        QCOMPARE(patch.value(QLatin1String(cleared)), std::optional<JSON>(JSON()));
    QVERIFY(patch.contains(u"addressBookIds"));
    const MailContact back = fromJSON<ContactCard>(test::applyPatch(server.toObject(), patch)).contact();
    QCOMPARE(back.nickname, QString());
    QCOMPARE(back.note, QString());
    QVERIFY(back.phones.isEmpty());
    // With the name and nickname gone, the display name falls back to the organization, which was
    // not cleared. This also shows that the update left it in place.
    QCOMPARE(back.displayName(), QStringLiteral("ABC, Inc."));
    // Without address books an update does not take the card out of them.
    contact.addressBookIds.reset();
    QVERIFY(!ContactCard::payload(contact, true).contains(u"addressBookIds"));
}

void ContactsTest::legacyReadingAndWriting()
{
    const auto legacy = fromJSON<LegacyContact>(JSON::parse(R"({"id":"L1","firstName":"Ann","lastName":"Lee",
        "company":"ABC","notes":"hi","emails":[{"type":"work","value":"a@x"},{"value":""},{"type":"home"}],
        "phones":[{"value":"+1"}],"addressBookId":"ignored"})"));
    const MailContact contact = legacy.contact();
    QCOMPARE(contact.displayName(), QStringLiteral("Ann Lee"));
    QCOMPARE(contact.organization, QStringLiteral("ABC"));
    QCOMPARE(contact.note, QStringLiteral("hi"));
    QCOMPARE(contact.emails.size(), 2); // the entry without a value is skipped, the empty one kept
    QCOMPARE(contact.emails[0].label, QStringLiteral("work"));
    QVERIFY(!contact.addressBookIds);
    // Writing is stricter than reading: of the two emails kept above, the blank one is dropped
    // here and only the work address goes out.
    const JSONObject payload = LegacyContact::payload(contact);
    QCOMPARE(JSON(payload.value(u"emails").value()).rawText(), QStringLiteral(R"([{"type":"work","value":"a@x"}])"));
    // A phone without a label is written with the type "other", since the older form gives each
    // entry a type.
    QCOMPARE(JSON(payload.value(u"phones").value()).rawText(), QStringLiteral(R"([{"type":"other","value":"+1"}])"));
    // The payload leaves the id to its caller and has no member for a middle name.
    QVERIFY(!payload.contains(u"id") && !payload.contains(u"middleName"));
    QVERIFY_THROWS_EXCEPTION(DecodingError, fromJSON<LegacyContact>(JSON::parse(R"({"firstName":"x"})")));
    // Emails must be a list in the older object, whereas a card holds them in an object keyed by
    // entry.
    QVERIFY_THROWS_EXCEPTION(DecodingError, fromJSON<LegacyContact>(JSON::parse(R"({"id":"1","emails":{}})")));
}

void ContactsTest::middleNameSurvivesOnlyCards()
{
    // The empty address leaves the contact without emails, so the phone is the only labelled value
    // to follow through both forms.
    MailContact contact(QStringLiteral("1"), QStringLiteral("Ann Lee"), QString());
    contact.middleName = QStringLiteral("Marie");
    contact.phones = { entry({}, QStringLiteral("+1")) };
    JSONObject asCard = ContactCard::payload(contact);
    // As payloads carry no id, both forms need one added before they can be read back.
    asCard.insert(QStringLiteral("id"), QStringLiteral("1"));
    QCOMPARE(fromJSON<ContactCard>(asCard).contact().middleName, QStringLiteral("Marie"));
    JSONObject asLegacy = LegacyContact::payload(contact);
    asLegacy.insert(QStringLiteral("id"), QStringLiteral("1"));
    const MailContact back = fromJSON<LegacyContact>(asLegacy).contact();
    QCOMPARE(back.middleName, QString());
    // The label changes on this round trip: it was empty, was written as "other" and is read back
    // as such.
    QCOMPARE(back.phones.first().label, QStringLiteral("other"));
}

// The .moc include below brings in the meta-object code that Q_OBJECT needs for a class defined in
// a source file. It must come after the class, and without it the program does not link.
OSTREL_TEST_GUILESS_MAIN(ContactsTest)
#include "tst_contacts.moc"
