// The contact index, the address book and the favourites seeding: folded-name order, addresses that
// several contacts share, correspondents from the cache, and each account seeded once.
#include "ModelTestSupport.h"
#include "TestMain.h"

#include "pim/ContactIndex.h"

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

// The label is "work" for each address, so tests can tell contacts apart only by id, names and
// addresses. Empty QStrings stand for a contact without a name, and an empty list gives one
// without any address.
MailContact person(const QString &id, const QString &first, const QString &last, const QStringList &addresses)
{
    MailContact contact;
    contact.id = id;
    contact.firstName = first;
    contact.lastName = last;
    for (const QString &address : addresses)
        contact.emails.append({ QStringLiteral("work"), address });
    return contact;
}

// Flattens the book to text so that one comparison covers names, addresses and order. A missing
// name gives the bare address, while a name that is present but empty would give " <address>", so
// the two cases can't be mixed up.
QStringList entries(const QList<EmailAddress> &book)
{
    QStringList result;
    for (const EmailAddress &address : book)
        result << (address.name ? *address.name + QStringLiteral(" <") + address.email + QLatin1Char('>')
                                : address.email);
    return result;
}

// Makes a cached message whose only use here is its sender. The mailbox id "in" is the Inbox id of
// standardMailboxes(), and day must be a valid day of March, since it goes straight into QDate.
Email sentBy(const QString &id, const QString &name, const QString &address, int day)
{
    Email email(id);
    email.receivedAt = QDateTime(QDate(2026, 3, day), QTime(9, 0), QTimeZone::utc());
    email.from = QList<EmailAddress> { EmailAddress { name, address } };
    email.mailboxIds = QMap<QString, bool> { { QStringLiteral("in"), true } };
    return email;
}

// Sent and Spam get no role, unlike the other three, so seeding can find them by name alone. Trash
// stands before Spam here, which lets seedingFindsJunkByName() tell the order of seeding from the
// order of this list.
QList<Mailbox> standardMailboxes(bool withJunk)
{
    QList<Mailbox> list { mailbox(QStringLiteral("in"), QStringLiteral("Inbox"), QStringLiteral("inbox")),
        mailbox(QStringLiteral("dr"), QStringLiteral("Drafts"), QStringLiteral("drafts")),
        mailbox(QStringLiteral("se"), QStringLiteral("Sent")),
        mailbox(QStringLiteral("tr"), QStringLiteral("Trash"), QStringLiteral("trash")) };
    if (withJunk)
        list << mailbox(QStringLiteral("sp"), QStringLiteral("Spam"));
    return list;
}

} // namespace

// Each slot builds its own contacts or its own ModelFixture, so no preference or saved account
// passes from one test to the next.
class ContactIndexTest : public QObject {
    Q_OBJECT
private slots:
    void foldedNameOrder()
    {
        const QList<MailContact> source { person(
                                              QStringLiteral("1"), QStringLiteral("Zoë"), QStringLiteral("Adams"), {}),
            person(QStringLiteral("2"), QStringLiteral("Émile"), QStringLiteral("Zola"), {}),
            person(QStringLiteral("3"), QStringLiteral("zoe"), QStringLiteral("adams"), {}),
            person(QStringLiteral("4"), QStringLiteral("emile"), QStringLiteral("Blanc"), {}),
            person(QStringLiteral("5"), QString(), QString(), { QStringLiteral("Ada@example.org") }),
            person(QStringLiteral("6"), QStringLiteral("Straße"), QString(), {}) };
        // Equal keys (Zoë Adams, zoe adams) keep their source order; a contact without a name sorts by
        // its address.
        QCOMPARE(ids(ContactIndex::sortedByName(source)),
            (QStringList { QStringLiteral("5"), QStringLiteral("4"), QStringLiteral("2"), QStringLiteral("6"),
                QStringLiteral("1"), QStringLiteral("3") }));
    }

    void sharedAddressesAndTheAddressBook()
    {
        const QList<MailContact> source {
            person(QStringLiteral("a"), QStringLiteral("Ann"), QStringLiteral("Lee"),
                { QStringLiteral("Ann@Example.org"), QStringLiteral("ann@home.example"),
                    QStringLiteral("lee@x.example") }),
            person(QStringLiteral("b"), QString(), QString(), { QStringLiteral("bob@example.org") }),
            person(QStringLiteral("c"), QStringLiteral("Cy"), QString(), { QStringLiteral("ANN@example.org") }),
            person(QStringLiteral("d"), QStringLiteral("Dee"), QString(), {}),
        };
        const ContactIndex byAddress(source);
        QCOMPARE(byAddress.size(), 4);
        // The later contact wins a shared address; every address of a contact is looked up.
        QCOMPARE(byAddress.contact(QStringLiteral("ann@example.org"))->id, QStringLiteral("c"));
        // Ann loses only the address she shares with Cy; her third one still leads to her.
        QCOMPARE(byAddress.contact(QStringLiteral("lee@x.example"))->id, QStringLiteral("a"));

        // These four cover the cases in turn: the first address of a contact in other case, a
        // contact's second address, an unknown address without a name, and that same address again
        // with a name.
        const QList<EmailAddress> correspondents { EmailAddress {
                                                       QStringLiteral("Someone"), QStringLiteral("bob@EXAMPLE.org") },
            EmailAddress { QStringLiteral("Home"), QStringLiteral("ann@home.example") },
            EmailAddress { std::nullopt, QStringLiteral("new@example.org") },
            EmailAddress { QStringLiteral("Again"), QStringLiteral("NEW@example.org") } };
        // First addresses only, without a name when the contact has none; a correspondent already
        // there (any case) adds nothing, one that matches only a second address is added.
        QCOMPARE(entries(ContactIndex::addressBook(source, { correspondents })),
            (QStringList { QStringLiteral("Ann Lee <Ann@Example.org>"), QStringLiteral("bob@example.org"),
                QStringLiteral("Home <ann@home.example>"), QStringLiteral("new@example.org") }));
    }

    // The computer's contacts feed the index and the book; the cache adds the correspondents.
    void modelBuildsFromTheChosenSource()
    {
        ModelFixture fixture;
        // The source, the directory and the account are all set before make() and start(), so the
        // model finds them when it first loads.
        fixture.preferences.setContactsSource(PersonalDataSource::mac);
        // Zed is stored before Ann on purpose: allContacts() must come back sorted as a, z, while
        // the address book keeps the stored order.
        fixture.directory.stored = { person(QStringLiteral("z"), QStringLiteral("Zed"), QString(),
                                         { QStringLiteral("zed@example.org") }),
            person(QStringLiteral("a"), QStringLiteral("Ann"), QString(), { QStringLiteral("ann@example.org") }) };
        const AccountCredentials ann = jmapCredentials(QStringLiteral("ann"));
        fixture.saveAccount(ann, standardMailboxes(true));
        MailModel &model = fixture.make();
        ChangeCounter counter(model);
        run(model.start());
        QVERIFY(model.usesMacContacts());
        QCOMPARE(ids(model.allContacts()), (QStringList { QStringLiteral("a"), QStringLiteral("z") }));
        QCOMPARE(model.contact(QStringLiteral("ZED@example.org"))->id, QStringLiteral("z"));
        QVERIFY(!model.contact(QStringLiteral("nobody@example.org")));
        QCOMPARE(entries(model.addressBook()),
            (QStringList { QStringLiteral("Zed <zed@example.org>"), QStringLiteral("Ann <ann@example.org>") }));

        run(model.store()->save(
            QList<Email> {
                sentBy(QStringLiteral("e1"), QStringLiteral("Old name"), QStringLiteral("zed@example.org"), 1),
                sentBy(QStringLiteral("e2"), QStringLiteral("Pat"), QStringLiteral("pat@example.org"), 2) },
            uuidText(ann.id)));
        // Loading at start may already have notified, so the count is taken here and the check
        // below concerns the second connection alone.
        const int contactNotes = counter.of(MailModel::Property::allContacts);
        run(model.connect(model.accounts().first()));
        // The same contacts again notify nobody.
        QCOMPARE(counter.of(MailModel::Property::allContacts), contactNotes);
        // Contacts come first and the correspondent from the cache follows them.
        QCOMPARE(entries(model.addressBook()),
            (QStringList { QStringLiteral("Zed <zed@example.org>"), QStringLiteral("Ann <ann@example.org>"),
                QStringLiteral("Pat <pat@example.org>") }));
    }

    void favouritesAreSeededOncePerAccount()
    {
        ModelFixture fixture;
        const AccountCredentials ann = jmapCredentials(QStringLiteral("ann"));
        // The account starts with no mailboxes. The back end is kept so that the test can change
        // what the server lists between connections.
        const auto backend = fixture.saveAccount(ann, {});
        // This favourite belongs to a random account id that the fixture doesn't have. Seeding
        // must leave it in first place and only append.
        const MailboxRef existing { QUuid::createUuid(), QStringLiteral("elsewhere") };
        // The Inbox is a favourite beforehand, so seeding must recognise it and not add it twice.
        fixture.preferences.setFavorites({ existing, MailboxRef { ann.id, QStringLiteral("in") } });
        MailModel &model = fixture.make();
        run(model.start());
        const auto account = model.accounts().first();
        // No mailboxes yet: not marked, so the next connection tries again.
        QVERIFY(!fixture.preferences.seededAccounts().contains(ann.id));

        backend->serverMailboxes = standardMailboxes(false);
        run(model.connect(account));
        QVERIFY(fixture.preferences.seededAccounts().contains(ann.id));
        // Inbox stays where it was; Sent is found by its name; there is no Junk.
        QCOMPARE(fixture.preferences.favorites(),
            (QList<MailboxRef> { existing, account->ref(QStringLiteral("in")), account->ref(QStringLiteral("dr")),
                account->ref(QStringLiteral("se")), account->ref(QStringLiteral("tr")) }));

        // A favourite the user removed is not brought back, nor is a new Junk mailbox added.
        fixture.preferences.removeFavorite(account->ref(QStringLiteral("dr")));
        // The server now also lists Spam, which seeding would take for Junk if it ran again.
        backend->serverMailboxes = standardMailboxes(true);
        run(model.syncMailboxes(account, true));
        run(model.connect(account));
        // Five favourites less the removed Drafts leave 4. A second seeding would add Drafts and
        // Spam and give 6. The two checks after this one name the culprit, as a bare count could
        // hide one swapped for another.
        QCOMPARE(fixture.preferences.favorites().size(), 4);
        QVERIFY(!fixture.preferences.isFavorite(account->ref(QStringLiteral("dr"))));
        QVERIFY(!fixture.preferences.isFavorite(account->ref(QStringLiteral("sp"))));
    }

    void seedingFindsJunkByName()
    {
        ModelFixture fixture;
        const AccountCredentials ann = jmapCredentials(QStringLiteral("ann"));
        fixture.saveAccount(ann, standardMailboxes(true));
        MailModel &model = fixture.make();
        run(model.start());
        const auto account = model.accounts().first();
        // The mailboxes are there from the beginning, so start() is enough to seed. Spam comes
        // before Trash although the server lists it last: favourites follow a fixed order of
        // roles, not that of the mailbox list.
        QCOMPARE(fixture.preferences.favorites(),
            (QList<MailboxRef> { account->ref(QStringLiteral("in")), account->ref(QStringLiteral("dr")),
                account->ref(QStringLiteral("se")), account->ref(QStringLiteral("sp")),
                account->ref(QStringLiteral("tr")) }));
    }
};

// The class is declared in a .cpp file, so the moc output has to be included below it; without
// that the meta-object code for Q_OBJECT would be missing.
OSTREL_TEST_GUILESS_MAIN(ContactIndexTest)
#include "tst_contactindex.moc"
