// Address suggestions: the ranking of one address against a query, the ranked and limited list, and
// the index and address book the model builds from its contacts.
#include "TestMain.h"
#include "pim/AddressMatch.h"
#include "pim/ContactIndex.h"

#include <QtTest/QtTest>

using namespace ostrel;

namespace {

// Builds small address lists and contacts in memory and checks what the matching code makes of
// them. One part scores a single address against a query, and the list checks then rely on those
// scores: suggestions sorts by them and cuts to a limit. The index checks go from contacts to a
// lookup by address and to the merged address book. The helpers turn plain strings into the types
// under test and back into string lists. Each slot builds its own data, so no state passes between
// tests and their order doesn't matter.
EmailAddress address(const QString &email, const std::optional<QString> &name = std::nullopt)
{
    return EmailAddress { name, email };
}

// Drops the names and keeps the order, so a comparison with a string list checks both which
// addresses came back and how they were ranked.
QStringList emails(const QList<EmailAddress> &list)
{
    QStringList result;
    for (const EmailAddress &a : list)
        result << a.email;
    return result;
}

// The addresses go in with empty labels and in the order given. That order matters to
// addressBookPutsContactsFirst, where only the first address of a contact is listed.
MailContact contact(const QString &id, const QString &name, const QStringList &addresses)
{
    MailContact c(id, name, QString());
    for (const QString &a : addresses)
        c.emails.append(MailContact::Labelled(QString(), a));
    return c;
}

} // namespace

// Qt Test runs the private slots and pairs each slot with the one of the same name ending in
// _data, which supplies its rows. Renaming one of a pair without the other leaves the test without
// its data.
class AddressMatchTest : public QObject {
    Q_OBJECT

private slots:
    // Lower ranks are better. The rows without an @ in the query go from 0 for an equal address,
    // through a match at the start of the address, the name or a word of it, to 5 for a match
    // elsewhere. An @ in the query changes the rules: names are ignored, and the parts before and
    // after the @ must each match the start of their counterpart.
    void rank_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name"); // "-" for no name
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("rank"); // -1 for no match

        QTest::newRow("address equals the query") << "ann@x.org"
                                                  << "-"
                                                  << "ann@x.org" << 0;
        QTest::newRow("address in capitals equals") << "Ann@X.org"
                                                    << "-"
                                                    << "ann@x.org" << 0;
        // The name Zed doesn't match, so the address alone earns the 1.
        QTest::newRow("address begins with it") << "anna@x.org"
                                                << "Zed"
                                                << "ann" << 1;
        QTest::newRow("name begins with it") << "lee@x.org"
                                             << "Ann Lee"
                                             << "ann" << 3;
        QTest::newRow("a word of the name begins with it") << "lee@x.org"
                                                           << "Lee Ann"
                                                           << "ann" << 4;
        QTest::newRow("name contains it") << "jo@x.org"
                                          << "Joanna"
                                          << "ann" << 5;
        QTest::newRow("address contains it") << "joanna@x.org"
                                             << "-"
                                             << "ann" << 5;
        // Only 5, as for plain containment, not the 4 that "Lee Ann" gets: the tab doesn't start a
        // new word.
        QTest::newRow("tab is not a word break") << "z@x.org"
                                                 << "Lee\tAnn"
                                                 << "ann" << 5;
        QTest::newRow("no match") << "bob@x.org"
                                  << "Bob"
                                  << "ann" << -1;
        QTest::newRow("@ query: address begins with it") << "ann@x.org"
                                                         << "-"
                                                         << "ann@" << 1;
        QTest::newRow("@ query: local part begins with it") << "anna@x.org"
                                                            << "-"
                                                            << "ann@" << 2;
        QTest::newRow("@ query: local and domain begin") << "anna@example.org"
                                                         << "-"
                                                         << "ann@ex" << 2;
        QTest::newRow("@ query: domain differs") << "anna@other.org"
                                                 << "-"
                                                 << "ann@ex" << -1;
        QTest::newRow("@ query: names never match") << "z@other.org"
                                                    << "ann@ex"
                                                    << "ann@ex" << -1;
        QTest::newRow("@ query: only a domain") << "zed@example.org"
                                                << "-"
                                                << "@ex" << 2;
        QTest::newRow("@ query: address without @") << "annex"
                                                    << "-"
                                                    << "@ex" << -1;
        // An empty domain in the query fits other domains, but an address whose own domain is
        // empty doesn't match, even though "ann" begins with "an".
        QTest::newRow("@ query: address ending in @") << "ann@"
                                                      << "-"
                                                      << "an@" << -1;
        QTest::newRow("@ query: address ending in @, other local") << "bob@"
                                                                   << "-"
                                                                   << "ann@" << -1;
        QTest::newRow("@ query: leading @ skipped") << "@@ann@ex.org"
                                                    << "-"
                                                    << "@ex" << 2;
        // The name spells é as e plus a combining accent and the query as one character. They
        // match only if both are brought to the same normal form first.
        QTest::newRow("canonically equivalent") << "x@y.z"
                                                << "Rene\u0301 Ito"
                                                << "ren\u00e9" << 3;
        QTest::newRow("full lower-casing") << "x@y.z"
                                           << "\u0130pek"
                                           << "i\u0307p" << 3;
        QTest::newRow("diacritics are not folded") << "x@y.z"
                                                   << "Zoë"
                                                   << "zoe" << -1;
    }

    void rank()
    {
        QFETCH(QString, address);
        QFETCH(QString, name);
        QFETCH(QString, query);
        QFETCH(int, rank);
        // The column can't hold an empty optional, so "-" stands for a missing name on the way in
        // and -1 for a missing rank on the way out.
        const auto result
            = AddressMatch::rank(address, name == QLatin1String("-") ? std::nullopt : std::optional(name), query);
        QCOMPARE(result.value_or(-1), rank);
    }

    // Ranked best first, equal ranks in address-book order (so contacts, listed first, come before
    // addresses from cached mail), cut to the limit after sorting.
    void suggestionsAreRankedAndLimited()
    {
        const QList<EmailAddress> book {
            address("joanna@contact.org", "Joanna Contact"),
            address("lee@contact.org", "Lee Ann"),
            address("ann.contact@x.org", "Ann Contact"),
            address("zed@x.org", "Ann Zed"),
            address("anna@cached.org"),
            address("ann"),
            address("joann@cached.org"),
        };
        // "ann" stands sixth in the book but equals the query, so it leads with 0. The two
        // addresses beginning with it follow with 1, then Ann Zed with 3 and Lee Ann with 4. Both
        // "joann" addresses have 5 and keep their book order, which needs a stable sort.
        QCOMPARE(emails(AddressMatch::suggestions(book, QStringLiteral("ann"), 8)),
            (QStringList { "ann", "ann.contact@x.org", "anna@cached.org", "zed@x.org", "lee@contact.org",
                "joanna@contact.org", "joann@cached.org" }));
        // The query is trimmed, the no-break space included, and its case ignored. Cutting to 3
        // before sorting would have returned Joanna and Lee.
        QCOMPARE(emails(AddressMatch::suggestions(book, QStringLiteral(" \tANN\u00a0"), 3)),
            (QStringList { "ann", "ann.contact@x.org", "anna@cached.org" }));
        QVERIFY(AddressMatch::suggestions(book, QStringLiteral("ann"), 0).isEmpty());
        QCOMPARE(AddressMatch::suggestions(book, QStringLiteral("ann"), 100).size(), 7);
    }

    void shortQueriesSuggestNothing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("count");
        QTest::newRow("one character") << "a" << 0;
        QTest::newRow("one character in spaces") << "  a \t" << 0;
        // The length is counted in characters, not UTF-16 code units. The book below holds an
        // address beginning with this emoji, so the empty result comes from the length and not
        // from a lack of matches.
        QTest::newRow("one emoji of two code units") << "\U0001F600" << 0;
        QTest::newRow("two characters") << "an" << 1;
        QTest::newRow("line breaks are not trimmed") << "a\n" << 0;
    }

    void shortQueriesSuggestNothing()
    {
        QFETCH(QString, typed);
        QFETCH(int, count);
        const QList<EmailAddress> book { address("ann@x.org"), address("\U0001F600@x.org") };
        QCOMPARE(AddressMatch::suggestions(book, typed, 8).size(), count);
    }

    // The address of a contact is found whatever its case, never with spaces around it; of two
    // contacts sharing an address the later one wins.
    void contactForAddress()
    {
        const ContactIndex index({ contact("1", "Ann Lee", { "Ann@Example.org", "shared@x.org" }),
            contact("2", "Bob Ray", { "bob@x.org", "SHARED@x.org" }) });
        // On a miss, value_or supplies an empty contact, so the comparison of ids fails with a
        // message instead of reading an empty optional.
        QCOMPARE(index.contact(QStringLiteral("ANN@example.ORG")).value_or(MailContact()).id, QStringLiteral("1"));
        QCOMPARE(index.contact(QStringLiteral("shared@X.org")).value_or(MailContact()).id, QStringLiteral("2"));
        QCOMPARE(index.contact(QStringLiteral(" ann@example.org")), std::nullopt);
        QCOMPARE(index.contact(QStringLiteral("ann@example.org ")), std::nullopt);
        QCOMPARE(index.contact(QStringLiteral("nobody@x.org")), std::nullopt);
    }

    // Each contact's first address with its full name, then each account's cached addresses (500 at
    // most), every address once in lower case, the first kept.
    void addressBookPutsContactsFirst()
    {
        MailContact organization;
        organization.organization = QStringLiteral("Acme");
        organization.emails.append(MailContact::Labelled(QString(), QStringLiteral("info@acme.example")));
        const QList<MailContact> contacts { contact("1", "Ann Lee", { "ann@x.org", "ann.second@x.org" }),
            contact("2", "No Address", {}), organization };
        // Compared in lower case, the first entry repeats Ann Lee's address and is dropped, so the
        // name from the contact stays.
        QList<EmailAddress> cachedA { address("ANN@x.org", "Cached Ann"), address("new@x.org", "New") };
        QList<EmailAddress> cachedB;
        for (int i = 0; i < 600; ++i)
            cachedB.append(address(QStringLiteral("m%1@x.org").arg(i)));
        // Entry 601 of this account, past the cap of 500, so it must not appear.
        cachedB.append(address("late@x.org"));
        const QList<EmailAddress> book = ContactIndex::addressBook(contacts, { cachedA, cachedB });
        // Two contacts have an address, the first account adds one new address and the second its
        // first 500. The cap holds for each account by itself: a shared one would end the list
        // before m499.
        QCOMPARE(book.size(), 2 + 1 + 500);
        QCOMPARE(book[0], address("ann@x.org", "Ann Lee"));
        QCOMPARE(book[1], address("info@acme.example")); // the organization is never the name
        QCOMPARE(book[2], address("new@x.org", "New"));
        QCOMPARE(book.last().email, QStringLiteral("m499@x.org"));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after it,
// or the program doesn't link.
OSTREL_TEST_GUILESS_MAIN(AddressMatchTest)
#include "tst_addressmatch.moc"
