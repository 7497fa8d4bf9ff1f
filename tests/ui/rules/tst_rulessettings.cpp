// The Rules tab's behaviour over back ends in memory: the account picker's forms, the choice of content,
// every change written through the model and read back, the editor's and the confirmation's results,
// the guard that keeps one account's rules from another, and writes that follow each other.
#include "RulesUiFixtures.h"
#include "TestMain.h"

#include "model/RulesBook.h"
#include "ui/rules/RulesAccountPickerPresenter.h"
#include "ui/rules/RulesSettingsPresenter.h"

using namespace ostrel;
using namespace ostrel::rulestest;
using State = RulesSettingsPresenter::State;
using Form = RulesAccountPickerPresenter::Form;

Q_DECLARE_METATYPE(State)

class RulesSettingsTest : public QObject {
    Q_OBJECT

    // Waits for the tab's loads and writes to end.
    static bool settled(MailModel &model, RulesSettingsPresenter &tab)
    {
        return waitFor([&] { return !model.isLoadingRules() && !tab.isSaving(); });
    }

private slots:
    void pickerForms()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        RulesAccountPickerPresenter picker(model);
        QCOMPARE(picker.form(), Form::none);
        QCOMPARE(picker.selectedIndex(), -1);

        // An account without a display name goes by its user name.
        Account home(QStringLiteral("me@home.example"), {}, QString(""));
        model.setAccounts({ home.account });
        QCOMPARE(picker.form(), Form::heading);
        QCOMPARE(picker.heading(), QStringLiteral("Rules for me@home.example"));

        Account work(QStringLiteral("w@work.example"),
            { modeltest::mailbox(QStringLiteral("wi"), QStringLiteral("Inbox")) }, QStringLiteral("Work"));
        Account club(QStringLiteral("c@club.example"), {}, QStringLiteral("Club"));
        QSignalSpy spy(&picker, &RulesAccountPickerPresenter::changed);
        model.setAccounts({ home.account, work.account, club.account });
        QCOMPARE(picker.form(), Form::menu);
        QCOMPARE(picker.entries(), QStringList({ "me@home.example", "Work", "Club" }));
        QCOMPARE(picker.selectedIndex(), 0); // nothing chosen, nothing selected: the first account

        // With no choice the menu follows the sidebar.
        model.setSelection(SidebarSelection::mailbox(work.account->ref(QStringLiteral("wi"))));
        QCOMPARE(picker.selectedIndex(), 1);

        picker.pick(2);
        QCOMPARE(model.rulesAccount(), std::optional<QUuid>(club.id()));
        QCOMPARE(picker.selectedIndex(), 2);
        const int before = spy.count();
        picker.pick(2); // the entry already chosen
        QCOMPARE(spy.count(), before);

        // A renamed account shows its new label.
        AccountCredentials renamed = club.account->credentials();
        renamed.displayName = QStringLiteral("Chess Club");
        club.account->setCredentials(renamed);
        QCOMPARE(picker.entries().last(), QStringLiteral("Chess Club"));

        // The chosen account goes: the sidebar's account is shown again.
        model.setAccounts({ home.account, work.account });
        QCOMPARE(picker.selectedIndex(), 1);
    }

    void contentFollowsTheServer_data()
    {
        QTest::addColumn<bool>("supported");
        QTest::addColumn<std::optional<QString>>("script");
        QTest::addColumn<State>("state");
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<QString>("footer");
        const QString own = QStringLiteral("Rules run top to bottom. Drag to reorder.");
        QTest::newRow("no rules on this server")
            << false << std::optional<QString>() << State::noRules << QStringList() << own;
        QTest::newRow("no script") << true << std::optional<QString>() << State::list << QStringList() << own;
        QTest::newRow("blank script") << true << std::optional<QString>(QStringLiteral(" \n\t\n")) << State::list
                                      << QStringList() << own;
        QTest::newRow("own layout") << true
                                    << std::optional<QString>(scriptOf(
                                           { rule("News", "news@", "News"), rule(QString(), "x@", "X", false) }))
                                    << State::list << QStringList({ "News", " (off)" }) << own;
        QTest::newRow("webmail layout") << true
                                        << std::optional<QString>(QStringLiteral(
                                               "require [\"fileinto\"];\n# rule:[Lists]\nif header :contains "
                                               "\"from\" \"list@\"\n{\n\tfileinto \"Lists\";\n}\n"))
                                        << State::list << QStringList({ "Lists" })
                                        << QStringLiteral(
                                               "Shared with your webmail. Rules run top to bottom; drag to reorder.");
        QTest::newRow("written elsewhere") << true << std::optional<QString>(QStringLiteral("if true { keep; }\n"))
                                           << State::foreign << QStringList() << own;
    }
    void contentFollowsTheServer()
    {
        QFETCH(bool, supported);
        QFETCH(std::optional<QString>, script);
        ModelFixture fixture;
        MailModel &model = fixture.make();
        RulesSettingsPresenter tab(model);
        QCOMPARE(tab.state(), State::noRules); // no account: nothing to offer

        Account work(QStringLiteral("Work"));
        work.backend->rulesSupported = supported;
        work.backend->script = script;
        work.backend->scriptGate.isOpen = false;
        model.setAccounts({ work.account });
        tab.appear();
        if (supported)
            QCOMPARE(tab.state(), State::loading);
        work.backend->scriptGate.open();
        QVERIFY(settled(model, tab));
        QTEST(tab.state(), "state");
        QTEST(names(tab.rules()), "rules");
        QTEST(tab.footerText(), "footer");
        QCOMPARE(tab.showsEmptyNotice(), tab.rules().isEmpty());
        if (tab.state() == State::foreign)
            QCOMPARE(tab.foreignScript(), *script);

        // A reload with rules on screen keeps the list up meanwhile.
        work.backend->scriptGate.isOpen = false;
        tab.applicationBecameActive();
        QCOMPARE(model.isLoadingRules(), supported);
        if (model.ruleDocument() || !supported)
            QTEST(tab.state(), "state");
        else
            QCOMPARE(tab.state(), State::loading);
        work.backend->scriptGate.open();
        QVERIFY(settled(model, tab));
    }

    // Switching, adding, editing, moving and deleting reach the server and show once read back; the
    // editor's Cancel and a dismissed confirmation write nothing.
    void changesAreWrittenAndReadBack()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        Account work(QStringLiteral("Work"));
        const MailRule news = rule("News", "news@", "News");
        const MailRule bills = rule(QString(), "bills@", "Bills");
        work.backend->script = scriptOf({ news, bills });
        model.setAccounts({ work.account });
        RulesSettingsPresenter tab(model);
        tab.appear();
        QVERIFY(settled(model, tab));

        work.backend->saveGate.isOpen = false;
        tab.setEnabled(news.id, false);
        QVERIFY(tab.isSaving());
        QCOMPARE(names(tab.rules()), QStringList({ "News", "" })); // the screen waits for the server
        work.backend->saveGate.open();
        QVERIFY(settled(model, tab));
        QCOMPARE(names(work.stored()), QStringList({ "News (off)", "" }));
        QCOMPARE(names(tab.rules()), names(work.stored()));

        QSignalSpy editing(&tab, &RulesSettingsPresenter::editingChanged);
        tab.addRule();
        QVERIFY(tab.editing() && tab.isNew());
        const MailRule fresh = *tab.editing();
        QVERIFY(fresh.name.isEmpty() && fresh.enabled && fresh.matchType == QLatin1String("all"));
        QCOMPARE(fresh.conditions.size(), 1);
        QCOMPARE(fresh.conditions.first().field, QStringLiteral("from"));
        QCOMPARE(fresh.conditions.first().comparator, QStringLiteral("contains"));
        QVERIFY(fresh.conditions.first().value.isEmpty());
        QCOMPARE(fresh.actions.size(), 1);
        QCOMPARE(fresh.actions.first().value, std::optional<QString>(QStringLiteral("INBOX")));
        QVERIFY(!QUuid::fromString(fresh.id).isNull());
        tab.finishEditing(std::nullopt);
        QVERIFY(!tab.editing());
        QCOMPARE(work.backend->savedScripts.size(), 1);

        tab.addRule();
        MailRule added = *tab.editing();
        added.name = QStringLiteral("Shop");
        added.conditions.first().value = QStringLiteral("shop@");
        tab.finishEditing(added);
        QVERIFY(!tab.editing());
        QVERIFY(settled(model, tab));
        QCOMPARE(names(tab.rules()), QStringList({ "News (off)", "", "Shop" })); // a new rule lands last

        tab.edit(news.id);
        QVERIFY(tab.editing() && !tab.isNew());
        MailRule renamed = *tab.editing();
        renamed.name = QStringLiteral("Newsletters");
        tab.finishEditing(renamed);
        QVERIFY(settled(model, tab));
        QCOMPARE(names(tab.rules()), QStringList({ "Newsletters (off)", "", "Shop" })); // kept its place

        tab.move({ 2 }, 0);
        QVERIFY(settled(model, tab));
        QCOMPARE(names(work.stored()), QStringList({ "Shop", "Newsletters (off)", "" }));
        const qsizetype writes = work.backend->savedScripts.size();
        tab.move({ 1 }, 1); // dropped where it stood
        tab.move({ 1 }, 2);
        QVERIFY(settled(model, tab));
        QCOMPARE(work.backend->savedScripts.size(), writes);

        // The unnamed rule's title has nothing between the quotes.
        tab.askToDelete(bills.id);
        QCOMPARE(tab.deleteTitle(), QStringLiteral("Delete “”?"));
        tab.cancelDelete();
        QVERIFY(!tab.deleting());
        tab.confirmDelete();
        QCOMPARE(work.backend->savedScripts.size(), writes);
        tab.askToDelete(bills.id);
        tab.confirmDelete();
        QVERIFY(!tab.deleting());
        QVERIFY(settled(model, tab));
        QCOMPARE(names(work.stored()), QStringList({ "Shop", "Newsletters (off)" }));
    }

    // A rule the program cannot rewrite opens no editor but can still be switched and deleted.
    void ruleThatCannotBeRewritten()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        Account work(QStringLiteral("Work"));
        MailRule locked = rule("Spam", "x", "Junk");
        locked.conditions.first().field = QStringLiteral("x-spam");
        locked.conditions.first().comparator = QStringLiteral("regex");
        work.backend->script = scriptOf({ locked });
        model.setAccounts({ work.account });
        RulesSettingsPresenter tab(model);
        tab.appear();
        QVERIFY(settled(model, tab));
        QVERIFY(!tab.rules().first().isFullyUnderstood());
        tab.edit(locked.id);
        QVERIFY(!tab.editing());
        tab.setEnabled(locked.id, false);
        QVERIFY(settled(model, tab));
        QCOMPARE(names(work.stored()), QStringList({ "Spam (off)" }));
    }

    // After a failed read there is no document: whatever the editor or the confirmation hand back is
    // dropped without a write.
    void nothingWrittenWithoutADocument()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        Account work(QStringLiteral("Work"));
        work.backend->scriptFailure = std::make_exception_ptr(IMAPError::refused(QStringLiteral("NO")));
        model.setAccounts({ work.account });
        RulesSettingsPresenter tab(model);
        tab.appear();
        QVERIFY(settled(model, tab));
        QCOMPARE(tab.state(), State::list);
        QVERIFY(tab.showsEmptyNotice());
        QVERIFY(model.errorMessage()->startsWith(QStringLiteral("Could not read your rules: ")));
        tab.addRule();
        QVERIFY(tab.editing());
        MailRule added = *tab.editing();
        added.conditions.first().value = QStringLiteral("a@");
        tab.finishEditing(added);
        QVERIFY(!tab.isSaving());
        QVERIFY(work.backend->savedScripts.isEmpty());
    }

    // Two switches made before the first write has been read back both reach the server.
    void quickChangesAllReachTheServer()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        Account work(QStringLiteral("Work"));
        const MailRule a = rule("A", "a@", "A"), b = rule("B", "b@", "B");
        work.backend->script = scriptOf({ a, b });
        model.setAccounts({ work.account });
        RulesSettingsPresenter tab(model);
        tab.appear();
        QVERIFY(settled(model, tab));

        work.backend->saveGate.isOpen = false;
        tab.setEnabled(a.id, false);
        tab.setEnabled(b.id, false);
        QVERIFY(tab.isSaving());
        work.backend->saveGate.open();
        QVERIFY(settled(model, tab));
        QCOMPARE(names(work.stored()), QStringList({ "A (off)", "B (off)" }));
        QCOMPARE(names(tab.rules()), names(work.stored()));
    }

    // A load of account A that answers after account B was chosen never shows, and nothing of A's is
    // written to B; with the shown account following the sidebar, A's list stays on screen while B's
    // load runs, but it cannot be changed.
    void rulesStayWithTheirAccount()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        Account a(QStringLiteral("A"), { modeltest::mailbox(QStringLiteral("ai"), QStringLiteral("INBOX")) });
        Account b(QStringLiteral("B"), { modeltest::mailbox(QStringLiteral("bi"), QStringLiteral("INBOX")) });
        const MailRule ofA = rule("Only A", "a@", "A"), ofB = rule("Only B", "b@", "B");
        a.backend->script = scriptOf({ ofA });
        b.backend->script = scriptOf({ ofB });
        model.setAccounts({ a.account, b.account });
        RulesSettingsPresenter tab(model);
        RulesAccountPickerPresenter picker(model);
        tab.appear();
        QVERIFY(settled(model, tab));
        QCOMPARE(names(tab.rules()), QStringList({ "Only A" }));

        // A's reload is held back; B is picked meanwhile and answers first.
        a.backend->scriptGate.isOpen = false;
        tab.applicationBecameActive();
        picker.pick(1);
        QVERIFY(settled(model, tab));
        QCOMPARE(names(tab.rules()), QStringList({ "Only B" }));
        a.backend->scriptGate.open();
        QVERIFY(waitFor([&] { return a.backend->scriptGate.isOpen; }));
        QCoreApplication::processEvents();
        QCOMPARE(names(tab.rules()), QStringList({ "Only B" }));
        QVERIFY(tab.isEditable());
        QVERIFY(a.backend->savedScripts.isEmpty() && b.backend->savedScripts.isEmpty());

        // Without a choice the sidebar decides; B's load is held back while A's list is on screen.
        model.setRulesAccount(std::nullopt);
        model.setSelection(SidebarSelection::mailbox(a.account->ref(QStringLiteral("ai"))));
        QVERIFY(settled(model, tab));
        QCOMPARE(names(tab.rules()), QStringList({ "Only A" }));
        b.backend->scriptGate.isOpen = false;
        model.setSelection(SidebarSelection::mailbox(b.account->ref(QStringLiteral("bi"))));
        QVERIFY(model.isLoadingRules());
        QCOMPARE(names(tab.rules()), QStringList({ "Only A" }));
        QCOMPARE(tab.state(), State::list);
        QVERIFY(!tab.isEditable());
        tab.setEnabled(ofA.id, false);
        tab.addRule();
        tab.askToDelete(ofA.id);
        QVERIFY(!tab.isSaving() && !tab.editing() && !tab.deleting());
        b.backend->scriptGate.open();
        QVERIFY(settled(model, tab));
        QCOMPARE(names(tab.rules()), QStringList({ "Only B" }));
        QVERIFY(tab.isEditable());
        QVERIFY(a.backend->savedScripts.isEmpty() && b.backend->savedScripts.isEmpty());
    }

    // Choosing in the menu the account the strip already shows (by fallback) empties the model's rules:
    // the tab reads them again rather than standing empty.
    void choosingTheShownAccountReloads()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        Account a(QStringLiteral("A")), b(QStringLiteral("B"));
        a.backend->script = scriptOf({ rule("Only A", "a@", "A") });
        model.setAccounts({ a.account, b.account });
        RulesSettingsPresenter tab(model);
        RulesAccountPickerPresenter picker(model);
        tab.appear();
        QVERIFY(settled(model, tab));
        QCOMPARE(picker.selectedIndex(), 0);
        picker.pick(0);
        QVERIFY(model.isLoadingRules() || model.ruleDocument());
        QVERIFY(settled(model, tab));
        QCOMPARE(names(tab.rules()), QStringList({ "Only A" }));
    }

    void takingOverAScriptWrittenElsewhere()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        Account work(QStringLiteral("Work"));
        const QString foreign = QStringLiteral("if header :contains \"subject\" \"x\" { discard; }\n");
        work.backend->script = foreign;
        model.setAccounts({ work.account });
        RulesSettingsPresenter tab(model);
        tab.appear();
        QVERIFY(settled(model, tab));
        QCOMPARE(tab.state(), State::foreign);

        work.backend->saveFailure = std::make_exception_ptr(IMAPError::refused(QStringLiteral("NO")));
        work.backend->saveGate.isOpen = false;
        tab.adopt();
        QVERIFY(tab.isSaving());
        work.backend->saveGate.open();
        QVERIFY(settled(model, tab));
        QCOMPARE(tab.state(), State::foreign);
        QVERIFY(model.errorMessage()->startsWith(QStringLiteral("Could not save your rules: ")));

        work.backend->saveFailure = nullptr;
        tab.adopt();
        QVERIFY(settled(model, tab));
        QCOMPARE(tab.state(), State::list);
        QVERIFY(tab.rules().isEmpty());
        QVERIFY(work.backend->script->contains(foreign));
    }
};

OSTREL_TEST_GUILESS_MAIN(RulesSettingsTest)
#include "tst_rulessettings.moc"
