// The webmail rule layout: exact blocks, the reader's accepted shapes, opaque rules kept byte for byte.
#include "RuleFixtures.h"
#include "TestMain.h"
#include "rules/RoundcubeSieve.h"
#include "rules/SieveScanner.h"

#include <QtTest/QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// The expected block has no line feed at its end, so it can be compared both with a single block
// and as part of a whole script. The doubled backslash before Seen is Sieve's own escape and
// stands for one backslash in the flag name.
const QString workBlock = QStringLiteral("# rule:[Work]\nif anyof (header :contains \"from\" [\"a\", \"b\"])\n{\n"
                                         "\taddflag \"\\\\Seen\";\n\tfileinto \"Archive\";\n}");

// Gives nothing both when the script is refused and when it holds more or fewer rules than one. A
// name or value that managed to start a second rule therefore fails the calling test.
std::optional<MailRule> readOne(const QString &block)
{
    auto document = RoundcubeSieve::parse(block + QLatin1Char('\n'));
    if (!document || document->rules.size() != 1)
        return std::nullopt;
    return document->rules.first();
}

// The shape of a rule that the reader could not take apart: no conditions and a single "sieve"
// action standing for the stored text.
bool isOpaque(const MailRule &rule)
{
    return rule.conditions.isEmpty() && rule.actions.size() == 1 && rule.actions.first().type == QLatin1String("sieve");
}

} // namespace

// Most slots work on single blocks through readOne; the later ones render and read whole
// documents, where the require line decides how strings are written and decoded.
class RoundcubeSieveTest : public QObject {
    Q_OBJECT
private slots:
    void writesAndReadsTheExample()
    {
        // Two conditions with the same field and comparator under "any" are written as one header
        // test with the list ["a", "b"], and reading that list gives the two conditions back.
        const MailRule work = makeRule("Work", { cond("from", "contains", "a"), cond("from", "contains", "b") },
            { act("mark_read"), act("move", QStringLiteral("Archive")) }, "any");
        QCOMPARE(RoundcubeSieve::block(work), workBlock);
        const auto read = readOne(workBlock);
        QVERIFY(read);
        // This layout has no place for ids, so the rule read back has a new one and the comparison
        // leaves ids out.
        QVERIFY(sameContent(*read, work, false));

        MailRule off = work;
        off.enabled = false;
        // Switching a rule off puts "false #" in front of its test. The comment runs to the end of
        // the line, which is why the opening brace has to stand on the next one.
        const QString offBlock = RoundcubeSieve::block(off);
        QVERIFY(
            offBlock.contains(QStringLiteral("\nif false # anyof (header :contains \"from\" [\"a\", \"b\"])\n{\n")));
        QVERIFY(sameContent(*readOne(offBlock), off, false));
    }

    void blockShapes_data()
    {
        QTest::addColumn<MailRule>("rule");
        QTest::addColumn<QString>("ifLine");
        QTest::newRow("no conditions") << makeRule("t", {}, { act("keep") }) << "if true";
        QTest::newRow("no conditions, off") << makeRule("t", {}, { act("keep") }, "all", false) << "if false # true";
        // A single condition still gets the allof wrapper, which keeps the match type readable
        // from the text. Field and comparator are written in lower case.
        QTest::newRow("single all") << makeRule("s", { cond("Subject", "IS", "x") }, {})
                                    << "if allof (header :is \"subject\" \"x\")";
        // The two conditions test different headers, so they cannot share a list and stay separate
        // tests.
        QTest::newRow("mixed any") << makeRule("m", { cond("from", "is", "x"), cond("to", "is", "y") }, {}, "any")
                                   << "if anyof (header :is \"from\" \"x\", header :is \"to\" \"y\")";
    }

    void blockShapes()
    {
        QFETCH(MailRule, rule);
        QFETCH(QString, ifLine);
        const QString block = RoundcubeSieve::block(rule);
        // Index 0 holds the "# rule:[...]" marker, so the if line is at index 1.
        QCOMPARE(block.split(QLatin1Char('\n')).at(1), ifLine);
        const auto read = readOne(block);
        QVERIFY(read);
        MailRule expected = rule;
        // The writer puts fields and comparators in lower case, so "Subject" and "IS" come back as
        // "subject" and "is".
        for (auto &c : expected.conditions) {
            c.field = c.field.toLower();
            c.comparator = c.comparator.toLower();
        }
        // "if true" carries no match type, so a rule without conditions reads back with the
        // default.
        if (expected.conditions.isEmpty())
            expected.matchType = QStringLiteral("all");
        QVERIFY(sameContent(*read, expected, false));
    }

    // The rows with actions are shapes that the reader turns into fields although the writer would
    // lay them out differently. The rows without actions are valid blocks whose meaning the fields
    // cannot hold.
    void readerShapes_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("matchType");
        QTest::addColumn<int>("conditions");
        QTest::addColumn<QStringList>("actions"); // empty: an opaque rule
        QTest::addColumn<bool>("stop");
        const QStringList none;
        QTest::newRow("bare header test") << "if header :contains \"Subject\" \"x\" { keep; }"
                                          << "all" << 1 << QStringList { "keep" } << false;
        // A header test holds as soon as one string of its list matches, so two strings become two
        // conditions joined by "any".
        QTest::newRow("string list") << "if header :is \"subject\" [\"x\", \"y\"] { discard; }"
                                     << "any" << 2 << QStringList { "delete" } << false;
        // This comparator is Sieve's default, so the test means the same with the tag as without
        // it.
        QTest::newRow("comparator tag") << "if header :comparator \"i;ascii-casemap\" :is \"from\" \"x\" { keep; }"
                                        << "all" << 1 << QStringList { "keep" } << false;
        QTest::newRow("fileinto :create") << "if true { fileinto :create \"A\"; }"
                                          << "all" << 0 << QStringList { "move" } << false;
        // One command with two flags becomes two actions, in the order of the list.
        QTest::newRow("flag list") << "if true { addflag [\"\\\\Seen\", \"\\\\Flagged\"]; }"
                                   << "all" << 0 << QStringList { "mark_read", "mark_flagged" } << false;
        // The stop command sets stopProcessing and does not appear among the actions, even when it
        // comes ahead of them.
        QTest::newRow("stop first") << "if true { stop; keep; }"
                                    << "all" << 0 << QStringList { "keep" } << true;
        QTest::newRow("comments skipped") << "# note\nif true\n{ # a\n keep; # b\n}"
                                          << "all" << 0 << QStringList { "keep" } << false;
        // The test means (from is a or from is b) and to is c. A rule has one match type for all
        // its conditions, so neither "all" nor "any" could express it, and the block is kept as
        // text.
        QTest::newRow("list in allof with another test")
            << "if allof (header :is \"from\" [\"a\", \"b\"], header :is \"to\" \"c\") { keep; }"
            << "" << 0 << none << false;
        // Sieve would fall back to :is here, but the reader wants the match type spelled out and
        // otherwise keeps the block as text.
        QTest::newRow("no match tag") << "if header \"from\" \"a\" { keep; }"
                                      << "" << 0 << none << false;
        QTest::newRow("regex") << "if header :regex \"from\" \"a\" { keep; }"
                               << "" << 0 << none << false;
        // An address test compares the address inside the header and not the whole header value,
        // so reading it as a header condition would change what it matches.
        QTest::newRow("address test") << "if address :is \"from\" \"a\" { keep; }"
                                      << "" << 0 << none << false;
        QTest::newRow("exists") << "if exists \"x-spam\" { keep; }"
                                << "" << 0 << none << false;
        QTest::newRow("not") << "if not header :is \"from\" \"a\" { keep; }"
                             << "" << 0 << none << false;
        QTest::newRow("header outside the table") << "if header :is \"x-spam\" \"a\" { keep; }"
                                                  << "" << 0 << none << false;
        // With :copy the message is also kept where it was, which a plain move would not do.
        QTest::newRow("fileinto :copy") << "if true { fileinto :copy \"A\"; }"
                                        << "" << 0 << none << false;
        QTest::newRow("fileinto two mailboxes") << "if true { fileinto [\"A\", \"B\"]; }"
                                                << "" << 0 << none << false;
        QTest::newRow("setflag answered") << "if true { setflag \"\\\\Answered\"; }"
                                          << "" << 0 << none << false;
        // The actions of a rule form a flat list, so a condition inside the braces has nowhere to
        // go.
        QTest::newRow("nested if") << "if true { if true { keep; } }"
                                   << "" << 0 << none << false;
        QTest::newRow("redirect") << "if true { redirect \"a@b\"; }"
                                  << "" << 0 << none << false;
    }

    void readerShapes()
    {
        QFETCH(QString, body);
        QFETCH(QString, matchType);
        QFETCH(int, conditions);
        QFETCH(QStringList, actions);
        QFETCH(bool, stop);
        const QString block = QStringLiteral("# rule:[r]\n") + body;
        const auto rule = readOne(block);
        QVERIFY(rule);
        // An empty list of actions marks the row as an opaque rule; its other columns are
        // placeholders and are not compared.
        if (actions.isEmpty()) {
            QVERIFY(isOpaque(*rule));
            QVERIFY(!rule->isFullyUnderstood());
            return;
        }
        QCOMPARE(rule->matchType, matchType);
        QCOMPARE(rule->conditions.size(), conditions);
        QStringList types;
        for (const auto &a : rule->actions)
            types << a.type;
        QCOMPARE(types, actions);
        QCOMPARE(rule->stopProcessing, stop);
    }

    // These scripts fail as a whole, unlike the opaque rows above: where the reader cannot tell
    // with certainty where rules begin and end, it returns no document at all instead of a partial
    // one.
    void unreadableScripts_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("no marker") << QStringLiteral("require \"fileinto\";\nif true { keep; }\n");
        // The text after the closing brace belongs to the same if command, so the rule cannot be
        // cut out as a block of its own.
        QTest::newRow("else branch") << QStringLiteral("# rule:[a]\nif true { keep; } else { discard; }\n");
        QTest::newRow("name without bracket") << QStringLiteral("# rule:[a\nif true { keep; }\n");
        QTest::newRow("no if") << QStringLiteral("# rule:[a]\nkeep;\n");
        QTest::newRow("unterminated string") << QStringLiteral("# rule:[a]\nif header :is \"from\" \"x { keep; }\n");
        QTest::newRow("unclosed brace") << QStringLiteral("# rule:[a]\nif true { keep;\n");
        QTest::newRow("truncated") << QStringLiteral("# rule:[a]\nif");
        // A marker counts at the start of a line; after a command it is an ordinary comment.
        QTest::newRow("marker inside a line") << QStringLiteral("keep; # rule:[a]\n");
    }

    void unreadableScripts()
    {
        QFETCH(QString, script);
        QVERIFY(!RoundcubeSieve::parse(script));
        // The general reader tries both layouts, so the refusal has to hold there as well.
        QVERIFY(!RuleDocument::read(script));
    }

    void documentRoundTrip()
    {
        const QString script = QStringLiteral("require [\"fileinto\",\"imap4flags\"];\r\n# rule:[Work]\r\n"
                                              "if anyof (header :contains \"from\" [\"a\", \"b\"])\r\n{\r\n"
                                              "\taddflag \"\\\\Seen\";\r\n\tfileinto \"Archive\";\r\n}\r\n\r\n"
                                              "# rule:[spam]\r\nif header :regex \"x-spam\" \"y\" { discard; }\r\n");
        auto document = RuleDocument::read(script);
        QVERIFY(document);
        QCOMPARE(document->dialect, RuleDocument::SieveDialect::roundcube);
        // The preamble is the text before the first marker, without the line feed that ends it.
        QCOMPARE(document->preamble, QStringLiteral("require [\"fileinto\",\"imap4flags\"];"));
        QString lf = script;
        lf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // An unedited document renders its source text with nothing changed but the line endings:
        // the require list keeps its spacing, and the empty line between the rules remains.
        QCOMPARE(document->render(), lf);

        // After a change, untouched blocks come back as read, without empty lines between blocks.
        document->replace(makeRule("New", { cond("to", "is", "me") }, { act("delete") }, "all", false));
        // The edit has the require line written anew, which shows in the blank after the comma.
        // The spam rule is opaque and still comes back word for word, and the new disabled rule
        // has its test behind "false #".
        QCOMPARE(document->render(),
            QStringLiteral("require [\"fileinto\", \"imap4flags\"];\n") + workBlock
                + QStringLiteral("\n# rule:[spam]\nif header :regex \"x-spam\" \"y\" { discard; }\n"
                                 "# rule:[New]\nif false # allof (header :is \"to\" \"me\")\n{\n\tdiscard;\n}\n"));
    }

    void preambleWithoutRequire()
    {
        RuleDocument document;
        document.dialect = RuleDocument::SieveDialect::roundcube;
        document.preamble = QStringLiteral("\n  # my filters\n\n");
        // The rule is off, yet its fileinto stays in the script as a command. Sieve wants an
        // extension declared for commands that never run too, so the require line must name it.
        document.replace(makeRule("m", {}, { act("move", QStringLiteral("A")) }, "all", false));
        QCOMPARE(document.render(),
            QStringLiteral("require [\"fileinto\"];\n# my filters\n# rule:[m]\n"
                           "if false # true\n{\n\tfileinto \"A\";\n}\n"));
        // With no preamble the require line is followed directly by the first marker, with no
        // empty line between them.
        document.preamble.clear();
        QVERIFY(document.render().startsWith(QStringLiteral("require [\"fileinto\"];\n# rule:[m]")));
    }

    void ownLayoutWithoutRulesFallsBackToWebmail()
    {
        // Valid metadata with an empty list of rules would make this a document of the program's
        // own layout without rules. The webmail block after it has to win, or its rule would go
        // unseen.
        const QString script = QStringLiteral("/* @metadata:begin\n{\"rules\":[],\"version\":1}\n@metadata:end */\n")
            + workBlock + QLatin1Char('\n');
        auto document = RuleDocument::read(script);
        QVERIFY(document);
        QCOMPARE(document->dialect, RuleDocument::SieveDialect::roundcube);
        // The metadata comment is gone from the text. The leading line feed is the one that stood
        // between the comment and the first marker.
        QCOMPARE(document->render(), QStringLiteral("\n") + workBlock + QLatin1Char('\n'));
    }

    // An opaque rule is switched by rewriting only its if line; its test and actions stay as read.
    void opaqueRuleSwitchesWithoutLosingItsText()
    {
        // The brace shares a line with the test here, which matters below: commenting out the rest
        // of that line would take the brace with it.
        const QString block = QStringLiteral("# rule:[spam]\nif header :regex \"x-spam\" \"^y\" {\n\tdiscard;\n}");
        auto document = *RoundcubeSieve::parse(block);
        MailRule rule = document.rules.first();
        rule.enabled = false;
        document.replace(rule);
        const QString off
            = QStringLiteral("# rule:[spam]\nif false # header :regex \"x-spam\" \"^y\"\n{\n\tdiscard;\n}");
        QCOMPARE(document.blocks.value(rule.id), off);
        auto reread = *RuleDocument::read(document.render());
        QVERIFY(!reread.rules.first().enabled);
        MailRule on = reread.rules.first();
        on.enabled = true;
        reread.replace(on);
        // Switching back on uncovers the test but leaves the brace on its own line, so the text
        // has the same meaning as the first block without being identical to it.
        QCOMPARE(reread.blocks.value(on.id),
            QStringLiteral("# rule:[spam]\nif header :regex \"x-spam\" \"^y\"\n{\n\tdiscard;\n}"));

        // A test over several lines cannot be commented out: the rule stays as it is.
        const QString multi = QStringLiteral("# rule:[m]\nif anyof (exists \"a\",\n  exists \"b\")\n{\n\tdiscard;\n}");
        auto second = *RoundcubeSieve::parse(multi);
        MailRule m = second.rules.first();
        m.enabled = false;
        second.replace(m);
        // The document turns the change down: after replace the rule is enabled again and its
        // block is the old one. A caller has to look at the document, not at its own copy, to
        // learn the state.
        QVERIFY(second.rules.first().enabled);
        QCOMPARE(second.blocks.value(m.id), multi);
    }

    void hostileNamesAndValues()
    {
        for (const QString &text : hostileTexts()) {
            const MailRule rule = makeRule(text, { cond("subject", "is", text) }, { act("move", text) });
            const auto read = readOne(RoundcubeSieve::block(rule));
            QVERIFY2(read, qPrintable(text));
            // Names stand in a comment of one line, so each carriage return and each line feed
            // becomes a blank; "\r\n" gives two.
            QCOMPARE(read->name,
                QString(text)
                    .replace(QLatin1Char('\n'), QLatin1Char(' '))
                    .replace(QLatin1Char('\r'), QLatin1Char(' ')));
            // A value with a line feed is written with encoded characters. The lone block has no
            // require line, so the reader would leave them undecoded;
            // valuesReadBackFromTheWholeScript covers these values.
            if (!text.contains(QLatin1Char('\n'))) {
                QCOMPARE(read->conditions.first().value, text);
                QCOMPARE(read->actions.first().value, text);
            }
        }
    }

    // Read back from a whole script, every value comes back as it was: line breaks and "${" go through
    // encoded characters, which the reader decodes because the script requires them.
    void valuesReadBackFromTheWholeScript()
    {
        QList<MailRule> rules;
        // The extra text looks like an encoded character but is meant literally, so the writer has
        // to protect it. The names are a plain "r" because names lose their line breaks and would
        // not compare equal.
        for (const QString &text : hostileTexts() + QStringList { QStringLiteral("${hex:41} and ${unicode:42}") })
            rules << makeRule(QStringLiteral("r"), { cond("subject", "is", text) }, { act("move", text) });
        RuleDocument document;
        document.dialect = RuleDocument::SieveDialect::roundcube;
        for (const MailRule &rule : std::as_const(rules))
            document.replace(rule);
        const QString script = document.render();
        QVERIFY(script.startsWith(QStringLiteral("require [\"fileinto\", \"encoded-character\"];\n")));
        const auto read = RuleDocument::read(script);
        QVERIFY(read);
        QCOMPARE(read->rules.size(), rules.size());
        for (qsizetype i = 0; i < rules.size(); ++i)
            QVERIFY2(sameContent(read->rules[i], rules[i], false), qPrintable(rules[i].conditions.first().value));
    }

    void encodedCharacters_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QVariant>("decoded"); // invalid: the server refuses the script
        QTest::newRow("line break") << "a${hex:0A}b" << QVariant("a\nb");
        // The keyword may be in any case, and blanks or tabs may surround the octets: 4f is "O"
        // and 6B is "k".
        QTest::newRow("blanks and case") << "${HEX: 4f\t6B }" << QVariant("Ok");
        // Octets from neighbouring sequences are joined before they are read as UTF-8. C3 and A9
        // are each incomplete alone and together give U+00E9.
        QTest::newRow("octets across sequences") << "${hex:c3}${hex:A9}" << QVariant("\u00e9");
        // One sequence may hold several code points, and leading zeros are allowed: 041 is 0x41,
        // the letter "A".
        QTest::newRow("unicode") << "${unicode:263a} ${Unicode: 1F600 041}" << QVariant("\u263a \U0001F600A");
        // The middle sequence gives "$", which then stands in front of "{hex:41}". The result
        // looks like a new sequence but must not be decoded again.
        QTest::newRow("decoded once") << "$${hex:24}{hex:41}" << QVariant("$${hex:41}");
        // An octet has at most two digits. From here to the other name, the text does not have the
        // form of an encoded character and so stays as it is, without an error.
        QTest::newRow("three hex digits stay") << "${hex:4F6}" << QVariant("${hex:4F6}");
        QTest::newRow("no value stays") << "${hex:}" << QVariant("${hex:}");
        QTest::newRow("unclosed stays") << "${hex:41" << QVariant("${hex:41");
        QTest::newRow("no separating blank stays") << "${unicode:41x}" << QVariant("${unicode:41x}");
        QTest::newRow("other name stays") << "${name:41}" << QVariant("${name:41}");
        // This one and the next two are well formed but name no valid text, so the result is a
        // failure and not the unchanged value.
        QTest::newRow("surrogate") << "${unicode:D800}" << QVariant();
        // Leading zeros do not count; the value is 0x110000, one past the last Unicode code point,
        // 0x10FFFF.
        QTest::newRow("beyond Unicode") << "${unicode:0000000110000}" << QVariant();
        QTest::newRow("octets not UTF-8") << "${hex:FF}" << QVariant();
    }

    void encodedCharacters()
    {
        QFETCH(QString, value);
        QFETCH(QVariant, decoded);
        const std::optional<QString> result = SieveScanner::decodingEncodedCharacters(value);
        // An invalid QVariant stands for refusal, so a result must be present exactly when the row
        // holds a text.
        QCOMPARE(result.has_value(), decoded.isValid());
        if (result)
            QCOMPARE(*result, decoded.toString());

        // In a rule: decoded only when the script requires the extension; refused, the rule is kept
        // locked with its text.
        const QString block
            = QStringLiteral("# rule:[x]\nif header :is \"subject\" \"") + value + QStringLiteral("\"\n{\n\tkeep;\n}");
        // Without the require line the characters have no special meaning, so even the values that
        // would be refused read as ordinary text.
        const MailRule plain = RoundcubeSieve::parse(block + QLatin1Char('\n'))->rules.first();
        QCOMPARE(plain.conditions.first().value, value);
        const QString script = QStringLiteral("require [\"encoded-character\"];\n") + block + QLatin1Char('\n');
        const RuleDocument document = *RoundcubeSieve::parse(script);
        const MailRule &rule = document.rules.first();
        if (result) {
            QCOMPARE(rule.conditions.first().value, *result);
        } else {
            QVERIFY(isOpaque(rule));
            QCOMPARE(document.blocks.value(rule.id), block);
        }
    }

    // Stored blocks of a script that did not require the extension are protected once a new rule
    // brings it in; a comment keeps its text.
    void storedBlocksProtectedWhenTheExtensionComesIn()
    {
        // The "${x}" stands once in a comment and once in a string. The script does not require
        // the extension, so both are plain text at this point.
        const QString script = QStringLiteral("require [\"fileinto\"];\n# rule:[old]\n# costs ${x}\n"
                                              "if header :contains \"subject\" \"${x}\"\n{\n\tfileinto \"F\";\n}\n");
        RuleDocument document = *RuleDocument::read(script);
        QCOMPARE(document.rules.first().conditions.first().value, QStringLiteral("${x}"));
        // The line feed in the new value can be written only as an encoded character, so this rule
        // is what makes the document require the extension.
        document.replace(makeRule("new", { cond("subject", "is", QStringLiteral("a\nb")) }, { act("keep") }));
        const QString rendered = document.render();
        // Hex 24 is the dollar sign, so "${hex:24}{x}" decodes to "${x}". The comment is not a
        // string and is not decoded, so changing it would alter the user's text.
        QVERIFY2(rendered.contains(QStringLiteral("# costs ${x}\nif header :contains \"subject\" \"${hex:24}{x}\"")),
            qPrintable(rendered));
        const RuleDocument read = *RuleDocument::read(rendered);
        QCOMPARE(read.rules.first().conditions.first().value, QStringLiteral("${x}"));
        QCOMPARE(read.rules.last().conditions.first().value, QStringLiteral("a\nb"));
    }

    void scanner()
    {
        // Unescaped, the input is :contains"a\"b\\" ["x","y",] : x, and the calls below consume it
        // from left to right, so their order is part of the test.
        SieveScanner s(QStringLiteral(":contains\"a\\\"b\\\\\" [\"x\",\"y\",] : x"));
        QCOMPARE(s.word(), QStringLiteral(":contains"));
        QCOMPARE(s.string(), QStringLiteral("a\"b\\"));
        // The list is found past the blank in front of it, and the comma after the last item adds
        // no empty string.
        QCOMPARE(s.stringList(), QStringList({ "x", "y" }));
        s.skipWhitespace();
        // A colon with no letters after it is not a word, but it is used up all the same, so a
        // caller cannot try to read it again as something else.
        QVERIFY(!s.word());
        QCOMPARE(s.peek(), QLatin1Char(' ')); // the lone ":" was consumed
        QVERIFY(!SieveScanner(QStringLiteral("\"open")).string());
        // The final backslash has no character to escape and there is no closing quote, so there
        // is no string.
        QVERIFY(!SieveScanner(QStringLiteral("\"ends\\")).string());
        // An empty list is a valid result and differs from the failure that the unclosed list
        // below gives.
        QCOMPARE(SieveScanner(QStringLiteral("[]")).stringList(), QStringList());
        QVERIFY(!SieveScanner(QStringLiteral("[\"a\"")).stringList());
    }
};

OSTREL_TEST_GUILESS_MAIN(RoundcubeSieveTest)
#include "tst_roundcubesieve.moc"
