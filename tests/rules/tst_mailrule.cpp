// The rule value and its vocabulary: defaults, what counts as understood, labels and summaries.
#include "RuleFixtures.h"
#include "TestMain.h"
#include "rules/RuleSieve.h"

#include <QtCore/QRegularExpression>
#include <QtTest/QtTest>

using namespace ostrel;
using namespace ostrel::testing;

// Each _data function fills a table, and Qt Test runs the slot of the same name once per row. The
// other slots run once.
class MailRuleTest : public QObject {
    Q_OBJECT
private slots:
    void newRule()
    {
        const MailRule rule;
        // The id is an upper-case UUID without braces, in groups of 8, 4, 4, 4 and 12 digits.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(rule.id)
                    .hasMatch());
        QVERIFY(rule.name.isEmpty());
        QVERIFY(rule.enabled);
        QCOMPARE(rule.matchType, QStringLiteral("all"));
        QVERIFY(rule.conditions.isEmpty() && rule.actions.isEmpty());
        QVERIFY(!rule.stopProcessing);
        QVERIFY(!rule.original);
        QVERIFY(MailRule().id != rule.id);
    }

    void equalityCoversIds()
    {
        // The copy is what makes the two equal: it carries over the ids of the rule and its
        // condition, which a second makeRule call would draw anew.
        MailRule a = makeRule("x", { cond("from", "is", "a") }, {});
        MailRule b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        b.conditions[0].id = QUuid::createUuid();
        QVERIFY(a != b);
        // Starting again from a leaves the rule's own id as the one difference in the next check.
        b = a;
        b.id = MailRule().id;
        QVERIFY(a != b);
    }

    // The summary text and the understood flag are separate expectations: a rule outside the
    // vocabulary still gets a readable summary, built from its raw names.
    void summary_data()
    {
        QTest::addColumn<MailRule>("rule");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("understood");
        QTest::newRow("empty") << makeRule("r", {}, {}) << QString() << true;
        QTest::newRow("example") << makeRule("r",
            { cond("from", "contains", "alice"), cond("subject", "contains", "invoice") },
            { act("move", QStringLiteral("Archive")), act("mark_read") })
                                 << QStringLiteral(
                                        "From contains \u201Calice\u201D and Subject contains \u201Cinvoice\u201D"
                                        " \u2192 move to Archive, mark as read")
                                 << true;
        QTest::newRow("any joins with or") << makeRule("r", { cond("to", "is", "a"), cond("cc", "is", "b") }, {}, "any")
                                           << QStringLiteral("To is \u201Ca\u201D or Cc is \u201Cb\u201D") << true;
        // The match type is compared with its case, so "ANY" does not count as "any" and the
        // conditions are joined with "and".
        QTest::newRow("ANY in capitals is all")
            << makeRule("r", { cond("to", "is", "a"), cond("cc", "is", "b") }, {}, "ANY")
            << QStringLiteral("To is \u201Ca\u201D and Cc is \u201Cb\u201D") << true;
        QTest::newRow("actions only") << makeRule("r", {}, { act("mark_flagged"), act("delete"), act("keep") })
                                      << QStringLiteral("flag, delete, keep in Inbox") << true;
        // The field is looked up without regard to case and shown by its label, while the
        // comparator is shown as it was written. Both still count as understood.
        QTest::newRow("field in capitals") << makeRule("r", { cond("FROM", "Contains", "x") }, {})
                                           << QStringLiteral("From Contains \u201Cx\u201D") << true;
        QTest::newRow("reply-to label") << makeRule("r", { cond("reply-to", "is", "x") }, {})
                                        << QStringLiteral("Reply-To is \u201Cx\u201D") << true;
        QTest::newRow("field outside the table")
            << makeRule("r", { cond("x-spam", "contains", "yes") }, { act("delete") })
            << QStringLiteral("x-spam contains \u201Cyes\u201D \u2192 delete") << false;
        QTest::newRow("comparator outside the table") << makeRule("r", { cond("from", "regex", ".*") }, {})
                                                      << QStringLiteral("From regex \u201C.*\u201D") << false;
        // Unlike fields and comparators, action types must match in case. "Move" is therefore an
        // unknown type, shown by its bare name without the value "A".
        QTest::newRow("action type is case-sensitive")
            << makeRule("r", {}, { act("Move", QStringLiteral("A")) }) << QStringLiteral("Move") << false;
        // A missing mailbox shows as "?" but does not make the rule less understood, since that
        // flag depends on the vocabulary and not on the values.
        QTest::newRow("move without value")
            << makeRule("r", {}, { act("move") }) << QStringLiteral("move to ?") << true;
        // This is the action type that the webmail reader gives to a rule it keeps as text.
        QTest::newRow("opaque") << makeRule("r", {}, { act("sieve") }) << QStringLiteral("sieve") << false;
    }

    void summary()
    {
        QFETCH(MailRule, rule);
        QFETCH(QString, summary);
        QFETCH(bool, understood);
        QCOMPARE(rule.summary(), summary);
        QCOMPARE(rule.isFullyUnderstood(), understood);
    }

    void vocabulary()
    {
        // The table of headers is larger than the list offered for editing: "reply-to" has a label
        // and is understood above, yet it is not among the editable fields.
        QCOMPARE(RuleSieve::headers().size(), 8);
        QCOMPARE(RuleSieve::editableFields(), QStringList({ "from", "to", "cc", "subject", "list-id" }));
        QCOMPARE(RuleSieve::editableComparators(), QStringList({ "contains", "is", "matches" }));
        QCOMPARE(RuleSieve::fieldLabel(QStringLiteral("LIST-ID")), QStringLiteral("List-Id"));
        // A field outside the table comes back unchanged, while a known one such as "LIST-ID" gets
        // the spelling of the table.
        QCOMPARE(RuleSieve::fieldLabel(QStringLiteral("X-Mailer")), QStringLiteral("X-Mailer"));
    }
};

OSTREL_TEST_GUILESS_MAIN(MailRuleTest)
#include "tst_mailrule.moc"
