// The Junk Mail tab's behaviour over back ends in memory: which content shows, the entry rules, the
// filter and count texts, removing and clearing, writes and what is read back, and the trust run.
#include "RulesUiFixtures.h"
#include "TestMain.h"

#include "pim/LocalDirectory.h"
#include "platform/UserDefaults.h"
#include "ui/rules/JunkSettingsPresenter.h"

using namespace ostrel;
using namespace ostrel::rulestest;
using Content = JunkSettingsPresenter::Content;
using Role = JunkRuleRole;

Q_DECLARE_METATYPE(Content)

namespace {

// The blocked and allowed senders the server's script holds.
std::pair<QStringList, QStringList> serverLists(const Account &account)
{
    // A back end that holds no script is read as if its script were empty.
    const std::optional<RuleDocument> document = RuleDocument::read(account.backend->script.value_or(QString()));
    // An unreadable script yields two empty lists, so a test that expects empty lists cannot tell
    // this case from a script without entries.
    if (!document)
        return {};
    // A missing rule counts as an empty list, because a list with no entries need not have a rule
    // in the script.
    const auto of = [&](Role role) {
        const std::optional<MailRule> rule = JunkList::find(*document, role);
        return rule ? JunkList::addresses(*rule) : QStringList();
    };
    // The order matters to callers: `first` is blocked and `second` is allowed.
    return { of(Role::blocked), of(Role::allowed) };
}

} // namespace

// Tests that touch the lists seed a script, let the tab appear, act through the presenter and wait
// until it is idle. They then compare what the presenter shows with what serverLists() parses from
// the back end, so a change that reaches only one side fails.
class JunkSettingsTest : public QObject {
    Q_OBJECT

    struct Tab {
        // Member order counts: the fixture must exist before `model` is bound to what it makes,
        // and `junk` comes last so that it is destroyed before the model and account it works on.
        ModelFixture fixture;
        MailModel &model = fixture.make();
        // The mailbox has the role junk but is named Spam, so a text that shows Spam must have
        // taken the name from the account.
        Account work { QStringLiteral("Work"),
            { modeltest::mailbox(QStringLiteral("s"), QStringLiteral("Spam"), QStringLiteral("junk")) } };
        std::unique_ptr<JunkSettingsPresenter> junk;

        explicit Tab(std::optional<QString> script = std::nullopt)
        {
            // The script is put in place before the model gets the account, so no read can come
            // too early and miss it. Without an argument the back end holds no script at all.
            work.backend->script = std::move(script);
            model.setAccounts({ work.account });
            junk = std::make_unique<JunkSettingsPresenter>(model);
        }
        bool appear()
        {
            // Appearing starts the read of the rules, so the lists can be relied on only after the
            // wait. The result has to be checked, as the callers do with QVERIFY.
            junk->appear();
            return idle();
        }
        bool idle()
        {
            // Both flags are needed: a save is followed by reading the rules back, and comparing
            // before that ends could catch the old lists.
            return waitFor([&] { return !junk->isSaving() && !model.isLoadingRules(); });
        }
    };

private slots:
    void content()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        // This model has been given no account, which leads to the unsupported content and its
        // explanation.
        JunkSettingsPresenter junk(model);
        QCOMPARE(junk.content(), Content::unsupported);
        QCOMPARE(junk.unsupportedDetail(),
            QStringLiteral("This account's server does not advertise it, so rules cannot be stored there. Moving mail "
                           "to Junk still trains the server's filter."));

        // A script written by other means gets its own content instead of the form, though the
        // server does support rules.
        Tab foreign(QStringLiteral("if true { keep; }\n"));
        QVERIFY(foreign.appear());
        QCOMPARE(foreign.junk->content(), Content::foreign);

        // No script at all is different from a foreign one: the form shows, loaded and with empty
        // lists.
        Tab form;
        QVERIFY(form.appear());
        QCOMPARE(form.junk->content(), Content::form);
        QVERIFY(form.junk->isLoaded());
        QCOMPARE(form.junk->junkMailboxName(), QStringLiteral("Spam"));
        QVERIFY(form.junk->blockedFootnote().startsWith(
            QStringLiteral("Mail from these senders is filed straight into Spam. ")));
        QVERIFY(form.junk->trainingText().contains(QStringLiteral("<b>Message ▸ Not Junk</b>")));
        QCOMPARE(form.junk->countText(Role::blocked), QStringLiteral("Empty"));
        // An empty list offers neither clearing nor filtering.
        QVERIFY(!form.junk->showsRemoveAll(Role::blocked) && !form.junk->showsFilter(Role::blocked));
    }

    void entries_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("address");
        // This column serves twice: as the list expected in the tab and as the one expected on the
        // server. It is empty for a refused entry.
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("trimmed and lowered") << " Spam@Example.COM " << true << QStringList({ "spam@example.com" });
        QTest::newRow("tabs around") << "\t@Bulk.Example\t" << true << QStringList({ "@bulk.example" });
        QTest::newRow("an at sign alone") << "@" << false << QStringList();
        // One character after the at sign is enough; together with the row above, this pins the
        // limit.
        QTest::newRow("an at sign and one character") << "@a" << true << QStringList({ "@a" });
        QTest::newRow("no at sign") << "spam.example" << false << QStringList();
        QTest::newRow("blank") << "  " << false << QStringList();
    }
    void entries()
    {
        QFETCH(QString, typed);
        Tab tab;
        QVERIFY(tab.appear());
        tab.junk->setEntryText(Role::blocked, typed);
        QTEST(tab.junk->canAdd(Role::blocked), "address");
        // add() is called for refused entries too, which shows that it checks the text itself and
        // does not rely on the caller asking canAdd() first.
        tab.junk->add(Role::blocked);
        QVERIFY(tab.idle());
        QTEST(tab.junk->list(Role::blocked), "stored");
        QTEST(serverLists(tab.work).first, "stored");
        // An accepted entry costs exactly one save and a refused one none, so the number of saves
        // equals the size of a list that began empty.
        QCOMPARE(tab.work.backend->savedScripts.size(), tab.junk->list(Role::blocked).size());
        // The field is cleared once the entry is in the list; refused text stays there to be
        // corrected.
        QCOMPARE(tab.junk->entryText(Role::blocked).isEmpty(), !tab.junk->list(Role::blocked).isEmpty());
    }

    // An entry already listed is not added again and stays in the field; removing takes every copy.
    void duplicatesAndRemoval()
    {
        Tab tab(scriptOf({ listRule(QStringLiteral("Blocked Senders"), { "x@y.example", "z@y.example", "x@y.example" }),
            listRule(QStringLiteral("Allowed Senders"), { "friend@y.example" }) }));
        QVERIFY(tab.appear());
        QCOMPARE(tab.junk->list(Role::blocked), QStringList({ "x@y.example", "z@y.example", "x@y.example" }));
        tab.junk->setEntryText(Role::blocked, QStringLiteral("Z@Y.example"));
        tab.junk->add(Role::blocked);
        QCOMPARE(tab.junk->entryText(Role::blocked), QStringLiteral("Z@Y.example"));
        QVERIFY(tab.work.backend->savedScripts.isEmpty());

        tab.junk->remove(Role::blocked, QStringLiteral("x@y.example"));
        QVERIFY(tab.idle());
        // Three entries shrink to one because both copies go. The allowed list is compared as
        // well, since a save writes the whole script and must carry the other rule along.
        QCOMPARE(serverLists(tab.work), std::pair(QStringList({ "z@y.example" }), QStringList({ "friend@y.example" })));
        QCOMPARE(tab.junk->list(Role::blocked), QStringList({ "z@y.example" }));
    }

    void filterAndCounts()
    {
        QStringList nine;
        // Every third address is at shop, the others at mail: numbers 3, 6 and 9 make up the three
        // matches expected below.
        for (int i = 1; i <= 9; ++i)
            nine << QStringLiteral("user%1@%2.example")
                        .arg(i)
                        .arg(i % 3 ? QStringLiteral("mail") : QStringLiteral("shop"));
        // Only the first eight are seeded; the ninth is added by hand to step over the limit for
        // the filter.
        Tab tab(scriptOf({ listRule(QStringLiteral("Allowed Senders"), nine.mid(0, 8)) }));
        QVERIFY(tab.appear());
        QCOMPARE(tab.junk->countText(Role::allowed), QStringLiteral("8 addresses"));
        // Eight entries are still too few for the filter field; with nine it appears.
        QVERIFY(!tab.junk->showsFilter(Role::allowed));
        tab.junk->setEntryText(Role::allowed, nine.last());
        tab.junk->add(Role::allowed);
        QVERIFY(tab.idle());
        QVERIFY(tab.junk->showsFilter(Role::allowed));
        QCOMPARE(tab.junk->countText(Role::allowed), QStringLiteral("9 addresses"));

        // The filter ignores case and the space around it, so this text matches like "shop".
        tab.junk->setFilter(Role::allowed, QStringLiteral(" SHOP\t"));
        QCOMPARE(tab.junk->shownEntries(Role::allowed),
            QStringList({ "user3@shop.example", "user6@shop.example", "user9@shop.example" }));
        // While a filter is set, the count gives matches out of the whole list, not just the
        // matches.
        QCOMPARE(tab.junk->countText(Role::allowed), QStringLiteral("3 of 9"));
        QVERIFY(!tab.junk->nothingMatches(Role::allowed));
        tab.junk->setFilter(Role::allowed, QStringLiteral(" Zz "));
        QCOMPARE(tab.junk->countText(Role::allowed), QStringLiteral("0 of 9"));
        // Matching trims the text, but the message quotes it as typed, with its spaces.
        QCOMPARE(
            tab.junk->nothingMatches(Role::allowed), std::optional<QString>(QStringLiteral("Nothing matches “ Zz ”.")));

        Tab one(scriptOf({ listRule(QStringLiteral("Blocked Senders"), { "a@b.example" }) }));
        QVERIFY(one.appear());
        QCOMPARE(one.junk->countText(Role::blocked), QStringLiteral("1 address"));
        // Without a filter there is no message, even though the list is short.
        QCOMPARE(one.junk->nothingMatches(Role::blocked), std::nullopt);
    }

    void listHeights_data()
    {
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("height");
        QTest::newRow("one") << 1 << 30;
        QTest::newRow("two") << 2 << 52;
        QTest::newRow("seven") << 7 << 162;
        // Each row adds 22 to a base of 8, so seven rows give 8 + 7 * 22 = 162. Eight would give
        // 184 but are held at 176, and so is any longer list.
        QTest::newRow("eight") << 8 << 176;
        QTest::newRow("twenty") << 20 << 176;
    }
    void listHeights()
    {
        QFETCH(int, shown);
        QTEST(JunkSettingsPresenter::listHeight(shown), "height");
    }

    void removeAll()
    {
        Tab tab(scriptOf({ listRule(QStringLiteral("Blocked Senders"), { "b@x.example" }),
            listRule(QStringLiteral("Allowed Senders"), { "a@x.example" }) }));
        QVERIFY(tab.appear());
        // Clearing takes two steps: asking only notes which list is meant, and nothing is removed
        // until it is confirmed.
        tab.junk->askToRemoveAll(Role::allowed);
        QCOMPARE(tab.junk->clearingTitle(), QStringLiteral("Remove every allowed sender?"));
        tab.junk->cancelRemoveAll();
        // Cancelling forgets the list that was asked about, and leaves both the entries and the
        // script untouched.
        QVERIFY(!tab.junk->clearing());
        QCOMPARE(tab.junk->list(Role::allowed).size(), 1);
        QVERIFY(tab.work.backend->savedScripts.isEmpty());

        tab.junk->askToRemoveAll(Role::blocked);
        QCOMPARE(tab.junk->clearingTitle(), QStringLiteral("Remove every blocked sender?"));
        // Confirming takes no role: it clears the list last asked about, here the blocked one, and
        // the allowed senders stay.
        tab.junk->confirmRemoveAll();
        QVERIFY(tab.idle());
        QCOMPARE(serverLists(tab.work), std::pair(QStringList(), QStringList({ "a@x.example" })));
    }

    // The switch writes the blocked rule with its mark-read action, and only once the lists were read.
    void marksAsRead()
    {
        Tab tab(scriptOf({ listRule(QStringLiteral("Blocked Senders"), { "b@x.example" }) }));
        // Before the lists are read there is no known rule to rewrite, so the switch must not
        // save; a write now could replace a list nobody has seen.
        tab.junk->setMarksAsRead(true);
        QVERIFY(tab.work.backend->savedScripts.isEmpty());
        QVERIFY(tab.appear());
        // The early attempt was dropped, not kept for later: the switch is still off after
        // loading.
        QVERIFY(!tab.junk->marksAsRead());
        tab.junk->setMarksAsRead(true);
        QVERIFY(tab.idle());
        QVERIFY(tab.model.junkMarksAsRead());
        QVERIFY(tab.junk->marksAsRead());
        // Changing the action rewrites the rule, so its addresses are checked to have survived.
        QCOMPARE(serverLists(tab.work).first, QStringList({ "b@x.example" }));
    }

    // A failed write leaves the lists as the model's document holds them.
    void failedWriteShowsWhatTheServerHolds()
    {
        Tab tab(scriptOf({ listRule(QStringLiteral("Blocked Senders"), { "b@x.example" }) }));
        QVERIFY(tab.appear());
        // The failure is set only after loading, so that it is the save that fails and not the
        // first read.
        tab.work.backend->saveFailure = std::make_exception_ptr(IMAPError::refused(QStringLiteral("NO")));
        tab.junk->setEntryText(Role::blocked, QStringLiteral("c@x.example"));
        tab.junk->add(Role::blocked);
        QVERIFY(tab.idle());
        // The new address is gone from the list again, and the error is reported through the
        // model.
        QCOMPARE(tab.junk->list(Role::blocked), QStringList({ "b@x.example" }));
        QVERIFY(tab.model.errorMessage()->startsWith(QStringLiteral("Could not save your rules: ")));
    }

    void trustNotes_data()
    {
        QTest::addColumn<qint64>("added");
        QTest::addColumn<QString>("note");
        // The values are wrapped in qint64 because QTest needs the data to have exactly the type
        // of its column; a plain int would stop the test.
        QTest::newRow("none") << qint64(0) << "Everyone in your contacts was already allowed.";
        QTest::newRow("one") << qint64(1) << "Added 1 address from your contacts.";
        QTest::newRow("many") << qint64(12) << "Added 12 addresses from your contacts.";
    }
    void trustNotes()
    {
        QFETCH(qint64, added);
        QTEST(JunkSettingsPresenter::trustNote(added), "note");
    }

    void trustingContacts()
    {
        Tab tab;
        QVERIFY(tab.appear());
        // The footnote names the source of the contacts: the server here, the computer further
        // down.
        QVERIFY(tab.junk->trustFootnote().startsWith(
            QStringLiteral("Copies the addresses from your contacts on your server ")));
        QVERIFY(!tab.junk->showsNoAccess());
        // Ann's address has a leading space and capitals, so the result also shows that contacts
        // are trimmed and lowered like typed entries.
        tab.model.setAllContacts(
            { MailContact(QStringLiteral("1"), QStringLiteral("Ann"), QStringLiteral(" Ann@X.example")),
                MailContact(QStringLiteral("2"), QStringLiteral("Bob"), QStringLiteral("bob@x.example")) });
        tab.junk->trustContacts();
        QVERIFY(tab.idle());
        QCOMPARE(tab.junk->note(), std::optional<QString>(QStringLiteral("Added 2 addresses from your contacts.")));
        QCOMPARE(serverLists(tab.work).second, QStringList({ "ann@x.example", "bob@x.example" }));
        // The second run finds both addresses already allowed, adds none and so gives the wording
        // for zero.
        tab.junk->trustContacts();
        QVERIFY(tab.idle());
        QCOMPARE(
            tab.junk->note(), std::optional<QString>(QStringLiteral("Everyone in your contacts was already allowed.")));
        // A change clears the note.
        tab.junk->setEntryText(Role::blocked, QStringLiteral("s@x.example"));
        tab.junk->add(Role::blocked);
        QVERIFY(!tab.junk->note());

        // The computer's contacts, refused: the row offering the settings shows.
        tab.fixture.preferences.setContactsSource(PersonalDataSource::mac);
        tab.fixture.defaults->setBool(LocalDirectory::contactsAccessKey, false);
        QVERIFY(tab.junk->trustFootnote().contains(QStringLiteral(" on this computer ")));
        // Access is looked up again when the application becomes active, as happens when the user
        // returns from the system's settings; the test plays that moment by hand.
        tab.junk->applicationBecameActive();
        QVERIFY(tab.junk->showsNoAccess());
        // The presenter opens nothing itself; it only emits a signal for others to act on, and the
        // spy counts it.
        QSignalSpy asked(tab.junk.get(), &JunkSettingsPresenter::privacySettingsRequested);
        tab.junk->openPrivacySettings();
        QCOMPARE(asked.count(), 1);
        tab.fixture.defaults->setBool(LocalDirectory::contactsAccessKey, true);
        tab.junk->applicationBecameActive();
        QVERIFY(!tab.junk->showsNoAccess());
    }

    // Lists changed elsewhere (a block from the message list) show here.
    void listsChangedElsewhere()
    {
        Tab tab;
        QVERIFY(tab.appear());
        // The change goes straight to the model, past the presenter, so the list can show it only
        // if the presenter follows the model.
        QVERIFY(run(tab.model.setJunkMembership(QStringLiteral("late@x.example"), Role::blocked, true)));
        QVERIFY(tab.idle());
        QCOMPARE(tab.junk->list(Role::blocked), QStringList({ "late@x.example" }));
    }
};

// The moc file has to be included at the end because the Q_OBJECT class is declared in this source
// file, not in a header.
OSTREL_TEST_GUILESS_MAIN(JunkSettingsTest)
#include "tst_junksettings.moc"
