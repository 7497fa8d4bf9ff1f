// The rule editor's behaviour: when OK may be pressed, how fields, conditions and actions are changed
// and handed back, and that the result comes once.
#include "TestMain.h"
#include "rules/RuleSieve.h"
#include "ui/rules/RuleEditorPresenter.h"

#include <QtTest/QtTest>

using namespace ostrel;

namespace {

// The smallest rule that can be complete: one condition with text and one action.
MailRule oneAndOne(const QString &value = QStringLiteral("a@"))
{
    MailRule rule;
    rule.conditions << MailRule::Condition(QStringLiteral("from"), QStringLiteral("contains"), value);
    rule.actions << MailRule::Action(QStringLiteral("move"), QStringLiteral("INBOX"));
    return rule;
}

// Records what an editor hands back. The count is needed beside the rule, because an empty `rule`
// means either that the editor was cancelled or that it never called. finish() captures `this`, so
// a Result must stay in place and outlive the editor.
struct Result {
    int calls = 0;
    std::optional<MailRule> rule;
    RuleEditorPresenter::Finish finish()
    {
        return [this](const std::optional<MailRule> &r) {
            ++calls;
            rule = r;
        };
    }
};

} // namespace

// Each editor works on its own copy of a rule and reports through the Finish callback: confirm()
// passes the edited rule, cancel() passes nothing, and whichever succeeds first ends the matter.
class RuleEditorTest : public QObject {
    Q_OBJECT
private slots:
    void completeness_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<int>("actions");
        QTest::addColumn<bool>("complete");
        QTest::newRow("one filled condition, one action") << QStringList({ "a@" }) << 1 << true;
        QTest::newRow("spaces and tabs only") << QStringList({ " \t " }) << 1 << false;
        QTest::newRow("text with spaces around") << QStringList({ "  a  " }) << 1 << true;
        // Only spaces and tabs count as blank. QString::trimmed() would strip the line break too,
        // and a check built on it would fail this row.
        QTest::newRow("a line break is text") << QStringList({ "\n" }) << 1 << true;
        // Each condition needs text; one blank value makes the whole rule incomplete.
        QTest::newRow("one of two blank") << QStringList({ "a", "" }) << 1 << false;
        QTest::newRow("no condition") << QStringList() << 1 << false;
        QTest::newRow("no action") << QStringList({ "a" }) << 0 << false;
    }
    void completeness()
    {
        QFETCH(QStringList, values);
        QFETCH(int, actions);
        MailRule rule;
        for (const QString &value : values)
            rule.conditions << MailRule::Condition(QStringLiteral("subject"), QStringLiteral("is"), value);
        // A delete action needs no mailbox, so only the number of actions matters here.
        for (int i = 0; i < actions; ++i)
            rule.actions << MailRule::Action(QStringLiteral("delete"));
        Result result;
        RuleEditorPresenter editor(rule, false, {}, result.finish());
        QTEST(editor.isComplete(), "complete");
        // OK does nothing while the rule is incomplete; then it hands back the rule as typed.
        editor.confirm();
        // An incomplete rule must not call back at all, not even with an empty result.
        QCOMPARE(result.calls, editor.isComplete() ? 1 : 0);
        if (result.rule)
            QCOMPARE(*result.rule, rule);
    }

    void titlesAndMenus()
    {
        // The second argument alone decides the title. No callback is given, as these editors are
        // never confirmed or cancelled.
        QCOMPARE(RuleEditorPresenter(MailRule(), true, {}, {}).title(), QStringLiteral("New Rule"));
        QCOMPARE(RuleEditorPresenter(MailRule(), false, {}, {}).title(), QStringLiteral("Edit Rule"));
        // The order of the labels is the order of the indexes: List-Id is the fifth, hence the 4
        // expected below.
        QCOMPARE(RuleEditorPresenter::fieldLabels(), QStringList({ "From", "To", "Cc", "Subject", "List-Id" }));
        QCOMPARE(RuleSieve::editableComparators(), QStringList({ "contains", "is", "matches" }));
        QCOMPARE(RuleEditorPresenter::actionLabels(),
            QStringList({ "move to", "mark as read", "flag", "delete", "keep in Inbox" }));
        QCOMPARE(RuleEditorPresenter::matchChoices(), QStringList({ "all", "any" }));
        // Values read from a server that the menus do not offer show no choice, and stay.
        QCOMPARE(RuleEditorPresenter::fieldIndex(QStringLiteral("sender")), -1);
        QCOMPARE(RuleEditorPresenter::fieldIndex(QStringLiteral("bcc")), -1);
        QCOMPARE(RuleEditorPresenter::fieldIndex(QStringLiteral("list-id")), 4);
        QCOMPARE(RuleEditorPresenter::comparatorIndex(QStringLiteral("regex")), -1);
        QCOMPARE(RuleEditorPresenter::matchIndex(QStringLiteral("allof")), -1);
    }

    // Rows are added with their defaults and removed by id, never below one; values survive a change of
    // field or type; the result keeps everything as typed and the rule's id and metadata.
    void editingRows()
    {
        MailRule rule = oneAndOne(QStringLiteral("  news@  "));
        // Set so that the end of the test can check that the editor passes on data it does not
        // edit.
        rule.original = JSONObject();
        Result result;
        RuleEditorPresenter editor(rule, false, { "INBOX", "Archive" }, result.finish());
        QVERIFY(!editor.canRemoveCondition() && !editor.canRemoveAction());
        const QUuid first = rule.conditions.first().id;
        // With a single condition left the call does nothing; the same call works below once there
        // is a second row.
        editor.removeCondition(first);
        QCOMPARE(editor.rule().conditions.size(), 1);

        editor.addCondition();
        QVERIFY(editor.canRemoveCondition());
        // This is a copy, so later edits do not show in it; only its id is used from here on, and
        // the values are read again from editor.rule().
        const MailRule::Condition added = editor.rule().conditions.last();
        QCOMPARE(added.field, QStringLiteral("from"));
        QCOMPARE(added.comparator, QStringLiteral("contains"));
        QVERIFY(added.value.isEmpty());
        QVERIFY(added.id != first);
        // A new row starts blank and therefore makes a complete rule incomplete until it gets a
        // value.
        QVERIFY(!editor.isComplete());
        // The value is set first on purpose: the changes of field and comparator that follow must
        // not clear it.
        editor.setValue(added.id, QStringLiteral("Sale"));
        editor.setField(added.id, QStringLiteral("subject"));
        editor.setComparator(added.id, QStringLiteral("is"));
        QCOMPARE(editor.rule().conditions.last().value, QStringLiteral("Sale"));
        editor.removeCondition(first);
        QCOMPARE(editor.rule().conditions.size(), 1);
        QCOMPARE(editor.rule().conditions.first().id, added.id);

        editor.addAction();
        const MailRule::Action action = editor.rule().actions.last();
        QCOMPARE(action.type, QStringLiteral("move"));
        // A new move action takes the first mailbox offered and stores it at once.
        QCOMPARE(action.value, std::optional<QString>(QStringLiteral("INBOX")));
        editor.setActionMailbox(action.id, QStringLiteral("Archive"));
        // Marking as read needs no mailbox, yet Archive is kept meanwhile and is back when the
        // type returns to move.
        editor.setActionType(action.id, QStringLiteral("mark_read"));
        editor.setActionType(action.id, QStringLiteral("move"));
        QCOMPARE(editor.rule().actions.last().value, std::optional<QString>(QStringLiteral("Archive")));

        editor.setName(QString());
        editor.setMatchType(QStringLiteral("any"));
        editor.setStopProcessing(true);
        editor.setEnabled(false);
        QVERIFY(editor.isComplete()); // an empty name is fine
        editor.confirm();
        // The rule was already handed back, so this must neither call again nor replace it with an
        // empty result.
        editor.cancel(); // the result is handed back once
        QCOMPARE(result.calls, 1);
        QVERIFY(result.rule);
        QCOMPARE(result.rule->id, rule.id);
        QCOMPARE(result.rule->original, rule.original);
        QCOMPARE(result.rule->matchType, QStringLiteral("any"));
        QVERIFY(result.rule->stopProcessing && !result.rule->enabled);
        // The first condition was removed, so the one left is the added row with its changed
        // field.
        QCOMPARE(result.rule->conditions.first().field, QStringLiteral("subject"));
        QCOMPARE(result.rule->actions.size(), 2);
    }

    void moveMailboxChoice()
    {
        MailRule rule;
        // A move action without a mailbox, as a rule from elsewhere may have.
        rule.actions << MailRule::Action(QStringLiteral("move"));
        RuleEditorPresenter offered(rule, false, { "INBOX", "Archive" }, {});
        // The menu shows the first mailbox offered as a stand-by, but showing it does not change
        // the rule.
        QCOMPARE(offered.shownMailbox(rule.actions.first()), QStringLiteral("INBOX"));
        QCOMPARE(offered.rule().actions.first().value, std::nullopt); // nothing stored until picked

        RuleEditorPresenter none(rule, false, {}, {});
        // With no mailboxes offered INBOX is still shown, but an added action stores no value,
        // unlike in editingRows() where there was a first mailbox to take.
        QCOMPARE(none.shownMailbox(rule.actions.first()), QStringLiteral("INBOX"));
        none.addAction();
        QCOMPARE(none.rule().actions.last().value, std::nullopt);
    }

    void cancelHandsBackNothing()
    {
        Result result;
        RuleEditorPresenter editor(oneAndOne(), true, {}, result.finish());
        editor.setName(QStringLiteral("changed"));
        editor.cancel();
        // The rule is complete, so confirm() would normally hand it back; it is ignored only
        // because cancel() came first.
        editor.confirm();
        // One call with no rule is what tells a cancelled editor from one that never answered.
        QCOMPARE(result.calls, 1);
        QVERIFY(!result.rule);
    }
};

OSTREL_TEST_GUILESS_MAIN(RuleEditorTest)
#include "tst_ruleeditor.moc"
