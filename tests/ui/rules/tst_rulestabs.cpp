// The Rules and Junk Mail tabs and the rule editor as widgets, offscreen: what each shows, clicks on a
// painted row, the editor's keys, the confirmations; with OSTREL_SCREENSHOTS set, each state is saved.
#include "RulesUiFixtures.h"
#include "ShownText.h"
#include "TestMain.h"

#include "Screenshots.h"
#include "ui/rules/JunkSettings.h"
#include "ui/rules/JunkSettingsPresenter.h"
#include "ui/rules/RuleEditor.h"
#include "ui/rules/RuleRowDelegate.h"
#include "ui/rules/RulesAccountPicker.h"
#include "ui/rules/RulesSettings.h"
#include "ui/rules/RulesSettingsPresenter.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

using namespace ostrel;
using namespace ostrel::rulestest;

namespace {

// Four rules whose order the tests depend on, since they address rows by number: row 1 has no
// name, row 2 gets a menu without Edit, and row 0 is the one clicked. ruleList expects 4 rows and
// editor expects 5 once one is added, so a rule added here changes both.
QList<MailRule> sampleRules()
{
    MailRule news = rule("Newsletters", "news@lists.example", "Newsletters");
    // Appended to the condition rule() has already made, so this rule carries two conditions,
    // which gives the match type "any" below something to choose between.
    news.conditions << MailRule::Condition(
        QStringLiteral("list-id"), QStringLiteral("contains"), QStringLiteral("weekly"));
    news.matchType = QStringLiteral("any");
    news.actions << MailRule::Action(QStringLiteral("mark_read"));
    MailRule off = rule(QString(), "billing@shop.example", "Receipts", false);
    MailRule locked = rule("Server spam score", "x", "Junk");
    // All three parts of the condition made by rule() are overwritten, so its "x" never reaches
    // the script. The result tests a header score by regular expression, and the list offers such
    // a rule for deletion but not for editing.
    locked.conditions.first().field = QStringLiteral("x-spam-score");
    locked.conditions.first().comparator = QStringLiteral("regex");
    locked.conditions.first().value = QStringLiteral("^[5-9]");
    MailRule boss = rule("Boss", "boss@work.example", "INBOX");
    // Assignment replaces the actions rule() made, where the newsletter rule above appends to
    // them; flagging is therefore this rule's one action.
    boss.actions = { MailRule::Action(QStringLiteral("mark_flagged")) };
    boss.stopProcessing = true;
    return { news, off, locked, boss };
}

} // namespace

// Each test writes a script to an account's backend, builds a tab on the model, waits until the
// rules have been read, and then compares what the widgets show with what the backend has stored.
// Input goes in as real mouse and key events where painting or focus matters, and through the
// presenter elsewhere.
class RulesTabsTest : public QObject {
    Q_OBJECT

    struct Window {
        // Must stay above the model: members are initialised in the order they are declared, and
        // the reference below comes from this fixture.
        ModelFixture fixture;
        MailModel &model = fixture.make();
        // Work holds a junk mailbox and a target for filing, while Home has no mailboxes and is
        // there to give the account picker a second entry.
        Account work { QStringLiteral("w@work.example"),
            { modeltest::mailbox(QStringLiteral("INBOX"), QStringLiteral("INBOX"), QStringLiteral("inbox")),
                modeltest::mailbox(QStringLiteral("Junk"), QStringLiteral("Junk"), QStringLiteral("junk")),
                modeltest::mailbox(QStringLiteral("Receipts"), QStringLiteral("Receipts")) },
            QStringLiteral("Work") };
        Account home { QStringLiteral("me@home.example"), {}, QStringLiteral("Home") };
        // Work goes in first, and ruleList expects it to be the account picked at the start. Tests
        // set the backend's script after this and before they build a tab, so the tab's own read
        // finds it.
        Window() { model.setAccounts({ work.account, home.account }); }
        // Also true when no load has begun, so call it after the tab is shown. The result has to
        // be checked by the caller, because a timeout only returns false.
        bool idle()
        {
            return waitFor([&] { return !model.isLoadingRules(); });
        }
    };

    // The fixed size keeps the layout and the screenshots independent of size hints. A QVERIFY
    // that fails here leaves only this helper: the failure is recorded, but the calling test runs
    // on.
    static void showSized(QWidget &widget)
    {
        widget.resize(940, 560);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
    }

    static void shoot(QWidget *widget, const QString &name) { test::saveScreenshot(widget, name); }

private slots:
    void initTestCase()
    {
        // The offscreen platform knows no icon theme; the desktop's is found where it is installed.
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral("/usr/share/icons"));
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
    // Qt Test calls this after every data row, even one that failed or returned early, so a dark
    // row cannot colour the row after it.
    void cleanup() { test::useDarkPalette(false); }

    void ruleList_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void ruleList()
    {
        QFETCH(bool, dark);
        // Set before any widget exists, so the tab is built under the palette it is pictured with.
        test::useDarkPalette(dark);
        Window window;
        window.work.backend->script = scriptOf(sampleRules());
        RulesSettings tab(window.model);
        showSized(tab);
        QVERIFY(window.idle());
        QCOMPARE(tab.page(), QStringLiteral("list"));
        QVERIFY(tab.picker()->menu()->isVisible());
        QCOMPARE(tab.picker()->menu()->currentText(), QStringLiteral("Work"));
        QCOMPARE(tab.list()->model()->rowCount(), 4);
        // Row 1 is the rule without a name; the list puts a text of its own in the gap.
        QCOMPARE(tab.list()->model()->index(1, 0).data().toString(), QStringLiteral("Untitled rule"));
        QCOMPARE(tab.footer()->text(), QStringLiteral("Rules run top to bottom. Drag to reorder."));
        QCOMPARE(tab.menuItems(0), QStringList({ "Edit…", "Delete" }));
        // The rule on x-spam-score with a regular expression: it can be deleted here, but there is
        // no Edit.
        QCOMPARE(tab.menuItems(2), QStringList({ "Delete" }));
        shoot(&tab, dark ? QStringLiteral("rules-tab-list-dark") : QStringLiteral("rules-tab-list"));
        // The dark row is there for the picture. What follows does not depend on colours and runs
        // once, in the light row.
        if (dark)
            return;

        // A click on a row's switch turns the rule off on the server; the row shows it once read back.
        QStyleOptionViewItem option;
        // Rebuilds the option a view would hand its delegate, so that layout() returns the
        // rectangles of the painted switch and Edit button. These are in viewport coordinates,
        // which is why the clicks go to the viewport and not to the list.
        option.initFrom(tab.list()->viewport());
        option.rect = tab.list()->visualRect(tab.list()->model()->index(0, 0));
        option.state |= QStyle::State_Enabled;
        const RuleRowDelegate::Layout row = tab.delegate()->layout(option, tab.list()->model()->index(0, 0));
        QTest::mouseClick(tab.list()->viewport(), Qt::LeftButton, {}, row.check.center());
        // Two separate waits: the stored script changes first, and the row follows when its data,
        // read through Qt::UserRole + 3, turns false. Checking the row alone would not show that
        // the server was told.
        QVERIFY(waitFor([&] { return !window.work.stored().first().enabled; }));
        QVERIFY(waitFor([&] { return !tab.list()->model()->index(0, 0).data(Qt::UserRole + 3).toBool(); }));

        // The Edit button opens the editor on that rule; Escape closes it and writes nothing.
        const qsizetype writes = window.work.backend->savedScripts.size();
        // Uses the rectangles worked out before the switch was clicked, which holds as long as
        // turning a rule off does not move row 0.
        QTest::mouseClick(tab.list()->viewport(), Qt::LeftButton, {}, row.edit.center());
        QVERIFY(tab.editor());
        QCOMPARE(tab.editor()->presenter().title(), QStringLiteral("Edit Rule"));
        QTest::keyClick(tab.editor(), Qt::Key_Escape);
        QVERIFY(waitFor([&] { return !tab.editor(); }));
        // The count was taken after the switch had been saved, so it already includes that write;
        // an equal count means Escape added none.
        QCOMPARE(window.work.backend->savedScripts.size(), writes);

        // Deleting asks first.
        tab.presenter().askToDelete(tab.presenter().rules().at(1).id);
        // The confirmation is there as soon as askToDelete() returns, so it must not run an event
        // loop of its own, which would hold the test up inside the call.
        QVERIFY(tab.deleteConfirmation());
        // The stored name goes between the quotes, empty for this rule, and not the "Untitled
        // rule" of the list.
        QCOMPARE(tab.deleteConfirmation()->text(), QStringLiteral("Delete “”?"));
        shoot(tab.deleteConfirmation(), QStringLiteral("rules-tab-delete"));
        // Cancel is found by its text. If the label changed, nothing would be clicked and the wait
        // below would run out.
        for (QAbstractButton *button : tab.deleteConfirmation()->buttons())
            if (button->text() == QLatin1String("Cancel"))
                button->click();
        QVERIFY(waitFor([&] { return !tab.deleteConfirmation(); }));
        QCOMPARE(window.work.backend->savedScripts.size(), writes);
    }

    // Three states of one account in turn. The inner blocks destroy each tab before the next is
    // built, so a single tab at a time follows the model.
    void foreignAndUnsupported()
    {
        Window window;
        const QString foreign = QStringLiteral(
            "# Written by hand\nrequire [\"fileinto\"];\nif address :is \"from\" \"boss@work.example\" {\n"
            "    fileinto \"Important\";\n    stop;\n}\n");
        // Set as raw text and not through scriptOf(), so it is a script Ostrel did not write. Both
        // tabs then show their "foreign" page, and the script view must repeat the text exactly,
        // down to its last line break.
        window.work.backend->script = foreign;
        {
            RulesSettings tab(window.model);
            showSized(tab);
            QVERIFY(window.idle());
            QCOMPARE(tab.page(), QStringLiteral("foreign"));
            QCOMPARE(tab.scriptView()->toPlainText(), foreign);
            QVERIFY(tab.adoptButton()->isDefault());
            shoot(&tab, QStringLiteral("rules-tab-foreign"));
        }
        {
            JunkSettings junk(window.model);
            showSized(junk);
            QVERIFY(window.idle());
            QCOMPARE(junk.page(), QStringLiteral("foreign"));
            shoot(&junk, QStringLiteral("rules-junk-foreign"));
        }
        // Changed before the next tab is built, which then has to settle on the "noRules" page,
        // although the backend still holds a script.
        window.work.backend->rulesSupported = false;
        window.model.setAccounts({ window.work.account }); // one account: the heading, no menu
        RulesSettings tab(window.model);
        showSized(tab);
        QVERIFY(window.idle());
        QCOMPARE(tab.page(), QStringLiteral("noRules"));
        QVERIFY(!tab.picker()->menu()->isVisible());
        QCOMPARE(tab.picker()->heading()->text(), QStringLiteral("Rules for Work"));
        shoot(&tab, QStringLiteral("rules-tab-unsupported"));
    }

    // With no account there is nothing to load, so the page is checked without waiting. It is the
    // same "noRules" page an unsupporting server gets; the hidden picker tells the two apart.
    void noAccount()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        RulesSettings tab(model);
        showSized(tab);
        QVERIFY(!tab.picker()->isVisible());
        QCOMPARE(tab.page(), QStringLiteral("noRules"));
    }

    // The editor for a new rule: OK waits for a value, Return then confirms, and the rule lands last.
    void editor()
    {
        Window window;
        window.work.backend->script = scriptOf(sampleRules());
        RulesSettings tab(window.model);
        showSized(tab);
        QVERIFY(window.idle());
        QTest::mouseClick(tab.addButton(), Qt::LeftButton);
        // Kept so that the check after Return can tell that this same editor is still open, and
        // not another one opened in its place.
        RuleEditor *editor = tab.editor();
        QVERIFY(editor);
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        QCOMPARE(editor->presenter().title(), QStringLiteral("New Rule"));
        QVERIFY(!editor->okButton()->isEnabled());
        // Return while OK is disabled must do nothing: the editor stays open and its presenter
        // unfinished.
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(tab.editor() == editor && !editor->presenter().isFinished());

        // The value field has no accessor, so it is found by its placeholder. The loop does not
        // stop at a match and the last one wins, so it has to run before addCondition() brings in
        // a further row.
        QList<QLineEdit *> fields = editor->findChildren<QLineEdit *>();
        QLineEdit *value = nullptr;
        for (QLineEdit *field : fields)
            if (field->placeholderText() == QLatin1String("Value"))
                value = field;
        QVERIFY(value);
        QTest::keyClicks(editor->nameField(), QStringLiteral("Receipts"));
        // The spaces on both sides are deliberate: the stored rule must hold them as typed, which
        // is checked at the end.
        QTest::keyClicks(value, QStringLiteral(" receipts@shop.example "));
        QVERIFY(editor->okButton()->isEnabled());
        editor->presenter().addCondition();
        editor->presenter().addAction();
        // Lets the new rows be created and laid out before the picture is taken.
        QCoreApplication::processEvents();
        shoot(editor, QStringLiteral("rules-editor"));
        // The condition just added has no value yet, which disables OK for the whole rule.
        // Removing it enables OK again while the added action stays, so that action was not what
        // held it back.
        QVERIFY(!editor->okButton()->isEnabled());
        editor->presenter().removeCondition(editor->presenter().rule().conditions.last().id);
        QVERIFY(editor->okButton()->isEnabled());
        QTest::keyClick(editor->nameField(), Qt::Key_Return);
        QVERIFY(waitFor([&] { return !tab.editor(); }));
        // The four sample rules and the new one. Saving runs on after the editor has closed, hence
        // a wait of its own.
        QVERIFY(waitFor([&] { return window.work.stored().size() == 5; }));
        const MailRule added = window.work.stored().last();
        QCOMPARE(added.name, QStringLiteral("Receipts"));
        QCOMPARE(added.conditions.first().value, QStringLiteral(" receipts@shop.example "));
        QCOMPARE(added.actions.size(), 2);
    }

    void junkTab_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void junkTab()
    {
        QFETCH(bool, dark);
        test::useDarkPalette(dark);
        Window window;
        // The third blocked address is long on purpose: it puts the check for a missing horizontal
        // scroll bar to the test.
        window.work.backend->script = scriptOf({ listRule(QStringLiteral("Blocked Senders"),
                                                     { "offers@deals.example", "@spam.example",
                                                         "a-very-long-sender-address-for-the-list@"
                                                         "marketing.subdomain.example" }),
            listRule(QStringLiteral("Allowed Senders"), { "friend@home.example" }) });
        // Contacts are set to come from the Mac while access to them is recorded as refused, the
        // state in which the tab shows its row about missing access. Both are set before the tab
        // is built.
        window.fixture.preferences.setContactsSource(PersonalDataSource::mac);
        window.fixture.defaults->setBool(LocalDirectory::contactsAccessKey, false);
        JunkSettings junk(window.model);
        showSized(junk);
        QVERIFY(window.idle());
        QCOMPARE(junk.page(), QStringLiteral("form"));
        const JunkSettings::Block &blocked = junk.block(JunkRuleRole::blocked);
        QCOMPARE(blocked.count->text(), QStringLiteral("3 addresses"));
        // The two heights checked here fit 22 pixels a row plus 8 around them: 3 × 22 + 8 = 74 for
        // the blocked list, 22 + 8 = 30 for the single allowed entry.
        QCOMPARE(blocked.entries->height(), 74);
        QVERIFY(!blocked.filter->isVisible());
        // Each list is as tall as its rows, each row whole in view, with no scroll bar of its own.
        for (const JunkRuleRole role : { JunkRuleRole::blocked, JunkRuleRole::allowed }) {
            QListView *entries = junk.block(role).entries;
            QVERIFY(!entries->verticalScrollBar()->isVisible());
            QVERIFY(!entries->horizontalScrollBar()->isVisible());
            const int rows = entries->model()->rowCount();
            // QRect::bottom() is the last pixel inside the row, so it must be strictly less than
            // the viewport's height. Both lists have entries here; with none, rows - 1 would give
            // no valid index.
            QVERIFY(entries->visualRect(entries->model()->index(rows - 1, 0)).bottom() < entries->viewport()->height());
        }
        QCOMPARE(junk.block(JunkRuleRole::allowed).entries->height(), 30);
        QVERIFY(junk.noAccessRow()->isVisible());
        QVERIFY(!junk.note()->isVisible());
        shoot(&junk, dark ? QStringLiteral("rules-junk-dark") : QStringLiteral("rules-junk"));
        if (dark)
            return;

        // Typing an address enables Add; Return adds it, lower-case, and clears the field.
        const JunkSettings::Block &allowed = junk.block(JunkRuleRole::allowed);
        QVERIFY(!allowed.add->isEnabled());
        // A lone "@" is not yet an entry. With the text typed next it becomes "@Family.Example",
        // which stands for a whole domain.
        QTest::keyClicks(allowed.entry, QStringLiteral("@"));
        QVERIFY(!allowed.add->isEnabled());
        QTest::keyClicks(allowed.entry, QStringLiteral("Family.Example"));
        QVERIFY(allowed.add->isEnabled());
        QTest::keyClick(allowed.entry, Qt::Key_Return);
        QVERIFY(waitFor([&] { return allowed.count->text() == QLatin1String("2 addresses"); }));
        QVERIFY(allowed.entry->text().isEmpty());
        // The new entry comes after the one already there, in lower case.
        QCOMPARE(window.model.allowedSenders(), QStringList({ "friend@home.example", "@family.example" }));

        // Remove All asks first.
        QTest::mouseClick(allowed.removeAll, Qt::LeftButton);
        QVERIFY(junk.removeAllConfirmation());
        QCOMPARE(junk.removeAllConfirmation()->text(), QStringLiteral("Remove every allowed sender?"));
        // Stands for the user's refusal; both allowed entries must outlast it.
        junk.removeAllConfirmation()->reject();
        QVERIFY(waitFor([&] { return !junk.removeAllConfirmation(); }));
        QCOMPARE(window.model.allowedSenders().size(), 2);

        // One entry's remove button.
        const QRect first = blocked.entries->visualRect(blocked.shown->index(0, 0));
        // The button is painted, not a widget, so the click is aimed 12 pixels in from the row's
        // right edge, at half its height.
        QTest::mouseClick(
            blocked.entries->viewport(), Qt::LeftButton, {}, QPoint(first.right() - 4 - 8, first.center().y()));
        // The count going from 3 to 2 shows that one entry went; the check after it shows that it
        // was the one clicked.
        QVERIFY(waitFor([&] { return window.model.blockedSenders().size() == 2; }));
        QVERIFY(!window.model.blockedSenders().contains(QStringLiteral("offers@deals.example")));
    }

    // A rule's name and the Junk mailbox's name, as the server holds them, show as written in the delete
    // confirmation and the Junk tab's notes: never as markup, a link, an image or a shortcut mark.
    void outsideTextShowsAsWritten_data() { test::hostileTextRows(); }
    void outsideTextShowsAsWritten()
    {
        QFETCH(QString, text);
        ModelFixture fixture;
        MailModel &model = fixture.make();
        // Built by hand and not with Window, because the junk mailbox's name is the text under
        // test and changes with each data row.
        Account work(QStringLiteral("w@work.example"),
            { modeltest::mailbox(QStringLiteral("INBOX"), QStringLiteral("INBOX"), QStringLiteral("inbox")),
                modeltest::mailbox(QStringLiteral("J"), text, QStringLiteral("junk")) });
        work.backend->script = scriptOf({ rule(text, QStringLiteral("a@b.example"), QStringLiteral("INBOX")) });
        model.setAccounts({ work.account });

        RulesSettings rules(model);
        showSized(rules);
        // Waits for a rule as well as for the end of loading, because first() on an empty list is
        // not allowed.
        QVERIFY(waitFor([&] { return !model.isLoadingRules() && !model.rules().isEmpty(); }));
        rules.presenter().askToDelete(model.rules().first().id);
        QVERIFY(rules.deleteConfirmation());
        // Built while the confirmation is still open, so that one call can search both for places
        // where the text is shown wrongly.
        JunkSettings junk(model);
        showSized(junk);
        QVERIFY(waitFor([&] { return !model.isLoadingRules() && junk.page() == QLatin1String("form"); }));
        const QStringList wrong = test::wronglyShown({ rules.deleteConfirmation(), &junk }, text);
        // A failure prints every wrong place, one to a line.
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
        rules.deleteConfirmation()->reject();
    }
};

// The .moc file is included below because the class with Q_OBJECT is declared in this .cpp and not
// in a header; without it the meta-object code would be missing at link time.
OSTREL_TEST_MAIN(RulesTabsTest)
#include "tst_rulestabs.moc"
