// The program's own script layout: exact renders, reading back, untouched text kept, editing.
#include "RuleFixtures.h"
#include "TestMain.h"
#include "rules/RuleSieve.h"

#include <QtTest/QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// The line feeds belong to the markers: the first marker ends its line and the second starts one,
// so the text between them is exactly the metadata.
const QString head = QStringLiteral("/* @metadata:begin\n");
const QString tail = QStringLiteral("\n@metadata:end */");

// Returns the JSON between the two markers. It relies on both being present, as they are in
// rendered scripts of this layout.
QString metadataOf(const QString &script)
{
    const qsizetype b = script.indexOf(head) + head.size();
    return script.mid(b, script.indexOf(tail) - b);
}

// Returns the Sieve part, starting with the line feeds that follow the metadata comment. Tests
// compare this part on its own where rule ids, which differ from run to run, would change the
// metadata.
QString afterMetadata(const QString &script)
{
    return script.mid(script.indexOf(tail) + tail.size());
}

// Sends a document through its text and back, as saving and loading would. The QVERIFY macro
// returns without a value and so cannot be used in a function that returns a document; a failure
// ends the program instead.
RuleDocument reread(const RuleDocument &document)
{
    auto read = RuleDocument::read(document.render());
    if (!read)
        qFatal("rendered script did not read back");
    return *read;
}

} // namespace

// A script in this layout holds its rules twice, as JSON inside a comment and as Sieve blocks
// after it. The slots check that both halves agree, that text the program did not write survives,
// and when an edit rewrites either.
class RuleDocumentTest : public QObject {
    Q_OBJECT
private slots:
    void emptyDocument()
    {
        QCOMPARE(RuleDocument().render(),
            QStringLiteral("/* @metadata:begin\n{\"rules\":[],\"version\":1}\n@metadata:end */\n\n"));
    }

    void exampleRule()
    {
        MailRule rule
            = makeRule("Work", { cond("from", "contains", "alice") }, { act("move", QStringLiteral("Archive")) });
        // The id is part of the metadata, so it is fixed to allow an exact comparison.
        rule.id = QStringLiteral("11111111-2222-3333-4444-555555555555");
        const QString script = documentWith({ rule }).render();
        // The JSON is compact, with the keys of each object in alphabetical order, so equal rules
        // always give equal text. The ids of conditions and actions are not written.
        QCOMPARE(metadataOf(script),
            QStringLiteral("{\"rules\":[{\"actions\":[{\"type\":\"move\",\"value\":\"Archive\"}],\"conditions\":["
                           "{\"comparator\":\"contains\",\"field\":\"from\",\"value\":\"alice\"}],\"enabled\":true,"
                           "\"id\":\"11111111-2222-3333-4444-555555555555\",\"matchType\":\"all\",\"name\":\"Work\","
                           "\"stopProcessing\":false}],\"version\":1}"));
        QCOMPARE(afterMetadata(script),
            QStringLiteral("\n\nrequire [\"fileinto\"];\n\n"
                           "# Rule: Work\n"
                           "if header :contains \"From\" \"alice\" {\n"
                           "    fileinto \"Archive\";\n"
                           "}\n"));
    }

    // The expected texts are for single blocks, without metadata and require line, and have no
    // line feed at the end.
    void blocks_data()
    {
        QTest::addColumn<MailRule>("rule");
        QTest::addColumn<QString>("block");
        // The flags go ahead of the move although mark_flagged comes after it in the rule. In
        // Sieve, fileinto stores the message with the flags set up to that point, so a later
        // addflag would not reach the filed copy. The stop comes last.
        QTest::newRow("flags before fileinto")
            << makeRule("F", { cond("subject", "is", "x") },
                   { act("mark_read"), act("move", QStringLiteral("A")), act("mark_flagged") }, "all", true, true)
            << QStringLiteral("# Rule: F\nif header :is \"Subject\" \"x\" {\n    addflag \"\\\\Seen\";\n"
                              "    addflag \"\\\\Flagged\";\n    fileinto \"A\";\n    stop;\n}");
        QTest::newRow("no conditions") << makeRule("T", {}, { act("keep"), act("delete") })
                                       << QStringLiteral("# Rule: T\nif true {\n    keep;\n    discard;\n}");
        // A move without a mailbox files into "INBOX", and the quote and the backslash in the
        // value each get a backslash in front.
        QTest::newRow("escaped value")
            << makeRule("E", { cond("from", "is", QStringLiteral("a\"b\\c")) }, { act("move") })
            << QStringLiteral("# Rule: E\nif header :is \"From\" \"a\\\"b\\\\c\" {\n    fileinto \"INBOX\";\n}");
        // Four conditions on the same header and comparator are still written one by one; with the
        // fifth in the next row they become one header test with a list.
        QTest::newRow("four any conditions")
            << makeRule("A",
                   { cond("from", "contains", "1"), cond("from", "contains", "2"), cond("from", "contains", "3"),
                       cond("from", "contains", "4") },
                   {}, "any")
            << QStringLiteral("# Rule: A\nif anyof (header :contains \"From\" \"1\", header :contains \"From\" \"2\", "
                              "header :contains \"From\" \"3\", header :contains \"From\" \"4\") {\n}");
        // Grouping ignores case: "FROM" and "Contains" join the other four, so the list holds 1 to
        // 5 in their original order.
        QTest::newRow("five any conditions")
            << makeRule("A",
                   { cond("from", "contains", "1"), cond("FROM", "Contains", "2"), cond("from", "contains", "3"),
                       cond("from", "contains", "4"), cond("from", "contains", "5") },
                   {}, "any")
            << QStringLiteral("# Rule: A\nif header :contains \"From\" [\"1\", \"2\", \"3\", \"4\", \"5\"] {\n}");
        QTest::newRow("two all conditions")
            << makeRule("B", { cond("to", "matches", "*@x"), cond("list-id", "is", "l") }, {})
            << QStringLiteral(
                   "# Rule: B\nif allof (header :matches \"To\" \"*@x\", header :is \"List-Id\" \"l\") {\n}");
        // The name is in a comment and its line feed becomes a blank. The value has to keep its
        // meaning, so its carriage return and line feed are written as the octets 0D and 0A.
        QTest::newRow("line break in the name and value")
            << makeRule("a\nb", { cond("subject", "is", QStringLiteral("x\r\ny")) }, {})
            << QStringLiteral("# Rule: a b\nif header :is \"Subject\" \"x${hex:0D}${hex:0A}y\" {\n}");
        // The condition cannot be written, and leaving it out would give "if true" and discard
        // every message. With "if false" the rule does nothing.
        QTest::newRow("outside the vocabulary never matches") << makeRule("X", { cond("x-spam", "contains", "yes") },
            { act("delete") }) << QStringLiteral("# Rule: X\nif false {\n    discard;\n}");
    }

    void blocks()
    {
        QFETCH(MailRule, rule);
        QFETCH(QString, block);
        QCOMPARE(RuleSieve::block(rule), block);
    }

    void requireList()
    {
        // The disabled rule adds nothing to the list; "imap4flags" comes from the mark_read of the
        // enabled one.
        RuleDocument document
            = documentWith({ makeRule("a", {}, { act("mark_read"), act("move", QStringLiteral("A")) }),
                makeRule("off", {}, { act("mark_flagged") }, "all", false) });
        QCOMPARE(document.requireList(), QStringLiteral("\"fileinto\", \"imap4flags\""));
        // A disabled rule is present in the metadata alone. With no block that files a message,
        // there is no extension to require and no Sieve text after the comment.
        document = documentWith({ makeRule("off", {}, { act("move", QStringLiteral("A")) }, "all", false) });
        QCOMPARE(document.requireList(), QString());
        const QString script = document.render();
        QVERIFY(script.endsWith(QStringLiteral("@metadata:end */\n\n")));
        QVERIFY(metadataOf(script).contains(QStringLiteral("\"enabled\":false")));
    }

    void readBackEqualsAndRendersUnchanged()
    {
        // The test below relies on the second rule, at index 1, being the disabled one.
        QList<MailRule> rules {
            makeRule("Work", { cond("from", "contains", "alice") }, { act("move", QStringLiteral("Archive")) }),
            makeRule("off", { cond("to", "is", "x") }, { act("delete") }, "all", false),
            makeRule("Any", { cond("cc", "matches", "*a*"), cond("subject", "is", "s") }, { act("mark_flagged") },
                "any", true, true),
            makeRule("Hostile */ \"\\", { cond("from", "is", hostileTexts().join(QLatin1Char('|'))) },
                { act("move", hostileTexts().at(5)) }),
        };
        for (const QString &text : hostileTexts())
            rules << makeRule(text, { cond("subject", "contains", text) }, { act("move", text), act("mark_read") });
        const RuleDocument document = documentWith(rules);
        const QString script = document.render();
        QVERIFY(!metadataOf(script).contains(QStringLiteral("*/")));
        QVERIFY(!metadataOf(script).contains(QLatin1Char('\n')));
        const RuleDocument read = reread(document);
        QCOMPARE(read.rules.size(), rules.size());
        for (qsizetype i = 0; i < rules.size(); ++i) {
            QVERIFY2(sameContent(read.rules[i], rules[i]), qPrintable(rules[i].name));
            // Each rule read keeps the JSON object it came from, so that fields unknown to the
            // program can be written again later.
            QCOMPARE(*read.rules[i].original, RuleDocument::json(rules[i]));
        }
        // Reading does not count as a change, so the render gives the source back.
        QCOMPARE(read.render(), script);
        QVERIFY(!read.isDirty);
        // Each enabled rule is paired with its own block.
        for (const MailRule &rule : std::as_const(read.rules)) {
            // Blocks are paired with rules by id although the Sieve text holds only names.
            // Disabled rules have no block and must not take up the one of their neighbour.
            if (rule.enabled)
                QCOMPARE(read.blocks.value(rule.id), RuleSieve::block(rule));
            else
                QVERIFY(!read.blocks.contains(rule.id));
        }
        // Replacing the disabled rule rewrites the others from their stored blocks, unchanged.
        RuleDocument changed = read;
        // The edit touches a rule without a block, so the Sieve part must stay the same while the
        // metadata gets the new name.
        MailRule off = changed.rules[1];
        off.name = QStringLiteral("still off");
        changed.replace(off);
        const RuleDocument again = reread(changed);
        QCOMPARE(again.rules[1].name, QStringLiteral("still off"));
        QCOMPARE(afterMetadata(changed.render()), afterMetadata(script));
    }

    void unknownMetadataSurvives()
    {
        // Besides unknown keys, the metadata holds entries of the wrong kind: a number among the
        // conditions, an action without a type and a string among the rules. They are passed over,
        // and the valid entries next to them are still read.
        const QString script = QStringLiteral(
            "/* "
            "@metadata:begin\n{\"other\":{\"a\":[1,2.5]},\"rules\":[{\"id\":\"R1\",\"junk\":\"blocked\",\"name\":\"n\","
            "\"enabled\":true,\"conditions\":[{\"field\":\"from\",\"value\":\"x\"},7],\"actions\":[{\"type\":"
            "\"delete\"},"
            "{\"value\":\"no type\"}]},\"not a rule\"],\"version\":3}\n@metadata:end */\n\n# Rule: n\nif true {\n}\n");
        auto read = RuleDocument::read(script);
        QVERIFY(read);
        QCOMPARE(read->metadataVersion, 3);
        QCOMPARE(read->rules.size(), 1);
        const MailRule &rule = read->rules.first();
        QCOMPARE(rule.id, QStringLiteral("R1"));
        QCOMPARE(rule.conditions.size(), 1);
        // The condition has no comparator and gets "contains"; in the same way the missing match
        // type becomes "all".
        QCOMPARE(rule.conditions.first().comparator, QStringLiteral("contains"));
        QCOMPARE(rule.actions.size(), 1);
        QCOMPARE(rule.matchType, QStringLiteral("all"));
        QCOMPARE(read->render(), script);
        RuleDocument changed = *read;
        // Putting the rule back unchanged still counts as an edit and has the metadata written
        // anew. The unknown keys of both the rule and the top level have to be in that new text,
        // and the version stays 3.
        changed.replace(rule);
        const QString rendered = changed.render();
        QVERIFY(rendered.contains(QStringLiteral("\"other\":{\"a\":[1,2.5]}")));
        QVERIFY(rendered.contains(QStringLiteral("\"junk\":\"blocked\"")));
        QVERIFY(rendered.contains(QStringLiteral("\"version\":3")));
    }

    // What makes a script the program's own is both markers and, between them, a JSON object whose
    // "rules" is an array. An empty array is enough, a missing one is not.
    void notOwnLayout_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("no markers") << QStringLiteral("require \"fileinto\";\nkeep;\n");
        QTest::newRow("no end marker") << QStringLiteral("/* @metadata:begin\n{\"rules\":[]}\n");
        QTest::newRow("rules missing") << QStringLiteral("/* @metadata:begin\n{\"version\":1}\n@metadata:end */\n");
        QTest::newRow("rules an object") << QStringLiteral("/* @metadata:begin\n{\"rules\":{}}\n@metadata:end */\n");
        QTest::newRow("not JSON") << QStringLiteral("/* @metadata:begin\n{\"rules\":[\n@metadata:end */\n");
        QTest::newRow("truncated") << QStringLiteral("/* @metadata:begin\n{\"rules\":[{\"id\":\"a");
        // The 5000 open brackets have to end in a refusal and not in exhausted stack space.
        QTest::newRow("deeply nested") << QStringLiteral("/* @metadata:begin\n{\"rules\":[], \"x\":")
                + QString(5000, '[') + QStringLiteral("\n@metadata:end */\n");
    }

    void notOwnLayout()
    {
        QFETCH(QString, script);
        // The first call tries this layout alone, the second also the webmail one. None of the
        // scripts has a webmail marker, so both give nothing.
        QVERIFY(!RuleDocument::parse(script));
        QVERIFY(!RuleDocument::read(script));
    }

    void crlfReadsLikeLF()
    {
        const QString lfScript = documentWith({ makeRule("a", { cond("from", "is", "x") }, { act("keep") }) }).render();
        QString crlf = lfScript;
        crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        auto read = RuleDocument::read(crlf);
        QVERIFY(read);
        // The line endings are converted on reading, so the stored source already has plain line
        // feeds and later comparisons need not care.
        QCOMPARE(read->source, lfScript);
        QCOMPARE(read->render(), lfScript);
    }

    void requireUpdatedInPreamble()
    {
        RuleDocument document = documentWith({ makeRule("k", {}, { act("keep") }) });
        RuleDocument read = reread(document);
        // A keep needs no extension, so there is no require line, and the preamble is just the
        // spacing between the metadata and the first block.
        QCOMPARE(read.preamble, QStringLiteral("\n\n"));
        // The move is the first action that needs an extension. The require line is put in front
        // of the existing rule, since Sieve allows it only ahead of other commands.
        read.replace(makeRule("m", {}, { act("move", QStringLiteral("A")) }));
        QVERIFY(afterMetadata(read.render()).startsWith(QStringLiteral("\n\nrequire [\"fileinto\"];\n\n# Rule: k")));

        RuleDocument vacation;
        // The vacation command is not a rule, so its extension must stay in the list although no
        // rule asks for it. The old require line is replaced by one with the combined list, and
        // the text after it remains.
        vacation.preamble = QStringLiteral("\n\nrequire [\"fileinto\",\"vacation\"];\nvacation \"away\";\n\n");
        vacation.replace(makeRule("f", {}, { act("mark_read") }));
        QCOMPARE(afterMetadata(vacation.render()),
            QStringLiteral("\n\nrequire [\"fileinto\", \"imap4flags\", \"vacation\"];\nvacation \"away\";\n\n"
                           "# Rule: f\nif true {\n    addflag \"\\\\Seen\";\n}\n"));
    }

    void foreignRequireForms_data()
    {
        QTest::addColumn<QString>("preamble");
        QTest::addColumn<QString>("written");
        // Sieve allows a single string in place of a list; adding a second extension turns it into
        // a list.
        QTest::newRow("single string") << QStringLiteral("\n\nrequire \"vacation\";\nvacation \"x\";\n")
                                       << QStringLiteral(
                                              "\n\nrequire [\"fileinto\", \"vacation\"];\nvacation \"x\";\n");
        // The word and the bracket are inside a comment. Taking them for the command would change
        // the comment and leave fileinto undeclared, so a new line goes in front of it.
        QTest::newRow("word only in a comment")
            << QStringLiteral("\n\n# we require nothing [really];\nkeep;\n")
            << QStringLiteral("\n\nrequire [\"fileinto\"];\n\n# we require nothing [really];\nkeep;\n");
        // The require in the comment is passed over and the real one after it is extended, in its
        // old place.
        QTest::newRow("bracket comment first")
            << QStringLiteral("\n\n/* require [\"x\"]; */\nrequire [\"body\"];\n")
            << QStringLiteral("\n\n/* require [\"x\"]; */\nrequire [\"fileinto\", \"body\"];\n");
    }

    void foreignRequireForms()
    {
        QFETCH(QString, preamble);
        QFETCH(QString, written);
        RuleDocument document;
        document.preamble = preamble;
        document.replace(makeRule("m", {}, { act("move", QStringLiteral("A")) }));
        // The block of the added rule follows the preamble, so only the beginning is compared.
        QVERIFY(afterMetadata(document.render()).startsWith(written));
    }

    void blockKeepsTrailingLines()
    {
        // The note stands after the closing brace of the first rule, with two empty lines before
        // the next header.
        const QString script
            = QStringLiteral("/* @metadata:begin\n{\"rules\":[{\"id\":\"A\",\"name\":\"a\"},{\"id\":\"B\","
                             "\"name\":\"b\"}],\"version\":1}\n@metadata:end */\n\n# Rule: a\nif true {\n"
                             "}\n# trailing note of a\n\n\n# Rule: b\nif true {\n}\n");
        auto read = RuleDocument::read(script);
        QVERIFY(read);
        // A block reaches up to the next rule header, so the note belongs to the rule above it.
        // Empty lines at the end are not part of the block.
        QCOMPARE(read->blocks.value("A"), QStringLiteral("# Rule: a\nif true {\n}\n# trailing note of a"));
        RuleDocument changed = *read;
        changed.replace(changed.rules[1]);
        // The document puts its own single empty line between blocks, whatever number was there
        // before.
        QVERIFY(changed.render().contains(QStringLiteral("}\n# trailing note of a\n\n# Rule: b")));
    }

    // Text ahead of the metadata comment has no field in the document. It is present as long as
    // the source is rendered as read, and is lost once an edit has the script built anew from the
    // metadata on.
    void foreignTextInFrontIsDroppedOnChange()
    {
        const QString own = documentWith({ makeRule("a", {}, { act("keep") }) }).render();
        auto read = RuleDocument::read(QStringLiteral("# someone's note\n") + own);
        QVERIFY(read);
        QVERIFY(read->render().startsWith(QStringLiteral("# someone's note")));
        read->replace(read->rules.first());
        QVERIFY(read->render().startsWith(head));
    }

    // Without an enabled rule the script ends with the two line feeds after the metadata, and
    // rebuilding it after an edit adds no further ones.
    void allDisabled()
    {
        RuleDocument read = reread(documentWith({ makeRule("off", {}, { act("keep") }, "all", false) }));
        QCOMPARE(read.preamble, QStringLiteral("\n\n"));
        read.replace(read.rules.first());
        QCOMPARE(afterMetadata(read.render()), QStringLiteral("\n\n"));
    }

    void adopting()
    {
        // A script of nothing but blanks counts as no script: there is nothing to adopt, but the
        // document is still marked as changed so that it can be saved.
        const RuleDocument blank = RuleDocument::adopting(QStringLiteral(" \r\n\t"));
        QVERIFY(blank.isDirty && !blank.adoptedForeignScript && blank.preamble.isEmpty());
        QCOMPARE(blank.render(), RuleDocument().render());

        RuleDocument adopted
            = RuleDocument::adopting(QStringLiteral("\r\nif header :is \"x-a\" \"b\" { discard; }\r\n\r\n"));
        QVERIFY(adopted.adoptedForeignScript);
        // The foreign text gets plain line feeds, two in front to separate it from the metadata,
        // and a single one at its end whatever number it had.
        QCOMPARE(adopted.preamble, QStringLiteral("\n\nif header :is \"x-a\" \"b\" { discard; }\n"));
        adopted.replace(makeRule("m", {}, { act("move", QStringLiteral("A")) }));
        // The require line goes ahead of the foreign commands and not next to the new rule,
        // because Sieve refuses a require after another command.
        QCOMPARE(afterMetadata(adopted.render()),
            QStringLiteral("\n\nrequire [\"fileinto\"];\n\nif header :is \"x-a\" \"b\" { discard; }\n"
                           "# Rule: m\nif true {\n    fileinto \"A\";\n}\n"));
        // Read back, the foreign script is kept byte for byte.
        const RuleDocument read = reread(adopted);
        QCOMPARE(
            read.preamble, QStringLiteral("\n\nrequire [\"fileinto\"];\n\nif header :is \"x-a\" \"b\" { discard; }\n"));
    }

    // Foreign text in front of the blocks is never taken for a block, whatever it holds: switching a
    // rule off later must not drop another rule's Sieve, nor any of the foreign text.
    void foreignRuleLinesAreNeverBlocks_data()
    {
        QTest::addColumn<QString>("foreign");
        QTest::addColumn<bool>("firstEnabled");
        // The first line has the same form as the header that starts a block in this layout.
        const QString comment = QStringLiteral("# Rule: from the old tool\nif header :is \"x-old\" \"1\" { discard; }");
        QTest::newRow("a comment line") << comment << true;
        // The names are those of the rules added below, in reverse order, so pairing by name alone
        // would pick the wrong lines.
        QTest::newRow("naming one of the rules")
            << QStringLiteral("# Rule: B\nif header :is \"x-old\" \"1\" { discard; }\n# Rule: A") << true;
        // A "text:" string runs until a line with a single dot. The header inside it is data, and
        // cutting there would split the string.
        QTest::newRow("in a multi-line string")
            << QStringLiteral("if header :is \"subject\" text:\n# Rule: A\nhello\n.\n{ discard; }") << true;
        // With both rules off, no real block follows that could be mistaken for or told apart from
        // the comment.
        QTest::newRow("only disabled rules") << comment << false;
    }

    void foreignRuleLinesAreNeverBlocks()
    {
        QFETCH(QString, foreign);
        QFETCH(bool, firstEnabled);
        RuleDocument adopted = RuleDocument::adopting(foreign);
        adopted.replace(makeRule(
            "A", { cond("from", "is", "a") }, { act("move", QStringLiteral("FolderA")) }, "all", firstEnabled));
        adopted.replace(makeRule(
            "B", { cond("from", "is", "b") }, { act("move", QStringLiteral("FolderB")) }, "all", firstEnabled));
        RuleDocument read = reread(adopted);
        for (const MailRule &rule : std::as_const(read.rules)) {
            if (rule.enabled)
                QCOMPARE(read.blocks.value(rule.id), RuleSieve::block(rule));
        }
        // The whole foreign text must be in the preamble, which is where edits leave it alone.
        QVERIFY(read.preamble.contains(foreign));

        MailRule first = read.rules.first();
        // Depending on the row this switches rule A off or on, while B stays as it was. A wrong
        // pairing would show as a missing folder or as lost foreign text.
        first.enabled = !first.enabled;
        read.replace(first);
        const RuleDocument again = reread(read);
        const QString sieve = afterMetadata(again.render());
        QVERIFY2(sieve.contains(foreign), qPrintable(sieve));
        // A disabled rule has no Sieve text, so its folder name appears in this part exactly when
        // the rule is enabled.
        QCOMPARE(sieve.contains(QStringLiteral("FolderA")), first.enabled);
        QCOMPARE(sieve.contains(QStringLiteral("FolderB")), again.rules[1].enabled);
        for (const MailRule &rule : again.rules) {
            if (rule.enabled)
                QCOMPARE(again.blocks.value(rule.id), RuleSieve::block(rule));
        }
    }

    // While "encoded-character" is required, the server decodes every "${" of every string; a value
    // holding "${" must still mean itself.
    void literalEncodedSequencesStayLiteral()
    {
        // The value has the form of an encoded "A" but is meant as the nine characters themselves.
        const MailRule literal
            = makeRule("L", { cond("subject", "contains", QStringLiteral("${hex:41}")) }, { act("keep") });
        // The line feed needs an encoded character and so brings the extension into the script.
        const MailRule lineBreak = makeRule("N", { cond("subject", "is", QStringLiteral("x\ny")) }, { act("keep") });
        QVERIFY(afterMetadata(documentWith({ literal }).render()).contains(QStringLiteral("\"${hex:41}\"")));
        const QString both = afterMetadata(documentWith({ literal, lineBreak }).render());
        QVERIFY(both.contains(QStringLiteral("require [\"encoded-character\"];")));
        // Hex 24 is the dollar sign. The server decodes it once, gets "${hex:41}" and does not
        // decode the result again.
        QVERIFY2(both.contains(QStringLiteral("\"${hex:24}{hex:41}\"")), qPrintable(both));

        // A foreign script that requires the extension puts it in force for the rules too.
        RuleDocument adopted = RuleDocument::adopting(
            QStringLiteral("require [\"encoded-character\"];\nif header :is \"x\" \"${hex:41}\" { discard; }"));
        adopted.replace(literal);
        const QString withForeign = afterMetadata(adopted.render());
        // The foreign string and the rule hold the same characters but not the same meaning: the
        // foreign one was written to be decoded and stays, while the rule's value is literal and
        // is protected.
        QVERIFY(withForeign.contains(QStringLiteral("\"${hex:24}{hex:41}\" {")));
        QVERIFY(withForeign.contains(QStringLiteral("\"x\" \"${hex:41}\" { discard; }"))); // its own, as written

        // Text kept from a script written without the extension is protected once it comes into force.
        RuleDocument read = reread(documentWith({ literal }));
        // The added text covers the places where "${" can stand: a comment, a list of strings, a
        // string with an escaped quote in front of it, and a multi-line string. The escaped quote
        // must not be taken for the end of the string.
        read.preamble += QStringLiteral("# a note on ${x}\nif header :is \"x\" [\"${a}\", \"b\\\"${\"] { keep; }\n"
                                        "if header :is \"y\" text:\n${line}\n.\n{ keep; }\n\n");
        read.replace(lineBreak);
        const QString protectedText = afterMetadata(read.render());
        QVERIFY2(protectedText.contains(QStringLiteral("# a note on ${x}\n")), qPrintable(protectedText));
        QVERIFY(protectedText.contains(QStringLiteral("[\"${hex:24}{a}\", \"b\\\"${hex:24}{\"]")));
        QVERIFY(protectedText.contains(QStringLiteral("text:\n${hex:24}{line}\n.\n")));
        QVERIFY(
            protectedText.contains(QStringLiteral("# Rule: L\nif header :contains \"Subject\" \"${hex:24}{hex:41}\"")));
        // Written with the extension in force, it is not protected a second time.
        RuleDocument later = reread(read);
        later.replace(makeRule("M", {}, { act("keep") }));
        // The four are two in the list, one in the multi-line string and one in the block of rule
        // L. Rule M has no value and adds none.
        QCOMPARE(afterMetadata(later.render()).count(QStringLiteral("${hex:24}")), 4);
    }

    void editing()
    {
        RuleDocument document = documentWith(
            { makeRule("0", {}, {}), makeRule("1", {}, {}), makeRule("2", {}, {}), makeRule("3", {}, {}) });
        // The document is captured by reference, so each call reads the current order.
        auto names = [&] {
            QStringList out;
            for (const MailRule &r : std::as_const(document.rules))
                out << r.name;
            return out.join(QString());
        };
        // The target is a position in the list before the move: rule 0 goes in front of the rule
        // at index 3, which gives 1203.
        document.move({ 0 }, 3);
        QCOMPARE(names(), QStringLiteral("1203"));
        // Several rules move as a group and keep their order: the rules at indexes 2 and 3 are 0
        // and 3, and they land in front of 1 and 2.
        document.move({ 2, 3 }, 0);
        QCOMPARE(names(), QStringLiteral("0312"));
        // An index past the end, here 9, is passed over, and a target past the end means the end.
        // Only the rule at index 1, which is 3, moves.
        document.move({ 1, 9 }, 99);
        QCOMPARE(names(), QStringLiteral("0123"));
        const QString id = document.rules[1].id;
        // These rules were never read from a script, so a stored block is put in by hand to see
        // that remove takes it away together with the rule.
        document.blocks.insert(id, QStringLiteral("# Rule: 1"));
        document.remove(id);
        QCOMPARE(names(), QStringLiteral("023"));
        QVERIFY(!document.blocks.contains(id) && !document.edited.contains(id));
        QVERIFY(document.isDirty);
    }

    // A rule the vocabulary cannot express keeps its Sieve text through edits, on and off, and
    // reloads; written from its fields it would lose its test and act on every message.
    void ruleOutsideTheVocabularyKeepsItsText()
    {
        const QString block = QStringLiteral("# Rule: spam\nif header :regex \"X-Spam\" \"^yes\" {\n    discard;\n}");
        // The metadata repeats the condition with a field and comparator that the vocabulary
        // lacks, so the block below is the only complete form of the rule.
        const QString script
            = QStringLiteral("/* @metadata:begin\n{\"rules\":[{\"id\":\"S\",\"name\":\"spam\",\"conditions\":"
                             "[{\"field\":\"x-spam\",\"comparator\":\"regex\",\"value\":\"^yes\"}],"
                             "\"actions\":[{\"type\":\"delete\"}]}],\"version\":1}\n@metadata:end */\n\n"
                             "require [\"regex\"];\n\n")
            + block + QLatin1Char('\n');
        RuleDocument document = *RuleDocument::read(script);
        MailRule rule = document.rules.first();
        QVERIFY(!rule.isFullyUnderstood());

        rule.enabled = false;
        document.replace(rule);
        RuleDocument reloaded = reread(document);
        // The text of the disabled rule has left the Sieve part. Since the rule gets it back after
        // this reload, it has to travel inside the metadata.
        QVERIFY(!afterMetadata(reloaded.render()).contains(QStringLiteral("discard")));
        rule = reloaded.rules.first();
        QVERIFY(!rule.enabled);
        rule.enabled = true;
        rule.name = QStringLiteral("spam\nrenamed");
        reloaded.replace(rule);
        reloaded = reread(reloaded);
        // The header line follows the new name, with the line feed as a blank, while the test and
        // the action are those of the original block and not "if false".
        QCOMPARE(reloaded.blocks.value("S"),
            QStringLiteral("# Rule: spam renamed\nif header :regex \"X-Spam\" \"^yes\" {\n    discard;\n}"));
        // The stored test still uses the extension, though no action or comparator in the
        // vocabulary asks for it, so its require line has to outlast the time the rule was off.
        QVERIFY(reloaded.render().contains(QStringLiteral("require [\"regex\"];")));
    }
};

OSTREL_TEST_GUILESS_MAIN(RuleDocumentTest)
#include "tst_ruledocument.moc"
