// Rendered scripts checked by real Sieve software: Pigeonhole's compiler and test tool run every
// script, and the webmail's own reader and writer exchange rules with ours.
#include "RuleFixtures.h"
#include "TestMain.h"
#include "rules/RoundcubeSieve.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <unistd.h>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Installed path of the webmail's Sieve parser class. It is passed to webmail_oracle.php as an
// argument, and the two webmail tests check that the file exists before they start php.
const QString webmailClass
    = QStringLiteral("/usr/share/roundcube/plugins/managesieve/lib/Roundcube/rcube_sieve_script.php");

// Result of one external program. The code stays -1 when the program did not start or crashed, so
// comparing it with 0 catches both along with ordinary error exits.
struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end and blocks meanwhile, feeding it the input on standard input and
// collecting both output channels separately.
Run run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    Run result;
    // A program that cannot be started returns the untouched result: code -1 and empty outputs.
    if (!process.waitForStarted(10000))
        return result;
    process.write(input);
    // Signals end of input once the written bytes are sent. A program that reads standard input to
    // its end would otherwise keep waiting for more.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is mapped to -1.
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Rules covering the condition and action kinds, both joins, a disabled rule, one with no
// conditions and one with more unusual tests and actions. The last two flags of makeRule are
// enabled and stop: "Flags" passes true, true, while "Off" passes false for the first.
QList<MailRule> sampleRules()
{
    QList<MailRule> rules {
        makeRule("Work", { cond("from", "contains", "alice") }, { act("move", QStringLiteral("Archive")) }),
        makeRule("Flags", { cond("subject", "is", "x"), cond("to", "matches", "*@y") },
            { act("move", QStringLiteral("A/B")), act("mark_read"), act("mark_flagged") }, "any", true, true),
        makeRule("Five",
            { cond("from", "contains", "1"), cond("from", "contains", "2"), cond("from", "contains", "3"),
                cond("from", "contains", "4"), cond("from", "contains", "5") },
            { act("delete") }, "any"),
        makeRule("Off", { cond("cc", "is", "z") }, { act("keep") }, "all", false),
        makeRule("Always", {}, { act("keep"), act("mark_flagged") }),
        makeRule("Outside", { cond("x-spam", "regex", "^yes") }, { act("delete"), act("sieve") }),
    };
    // Each hostile text is used as rule name, as value of two conditions and as folder name, so a
    // quoting mistake in any of these places shows up.
    for (const QString &text : hostileTexts())
        rules << makeRule(text, { cond("subject", "contains", text), cond("reply-to", "is", text) },
            { act("mark_read"), act("move", text) }, "any");
    return rules;
}

// Builds a document from scratch in the given dialect. The rules come by value because each one is
// moved into the document; their order is kept, which hostileTextsReadBackUnchanged relies on when
// it compares by index.
RuleDocument inDialect(QList<MailRule> rules, RuleDocument::SieveDialect dialect)
{
    RuleDocument document;
    document.dialect = dialect;
    for (MailRule &rule : rules)
        document.replace(std::move(rule));
    return document;
}

// A value holding "${", and one with a line break that brings in "encoded-character".
QList<MailRule> encodedRules()
{
    // The two rules must share a script to be of use: the line break in "Break" brings the
    // extension in, and the extension would then turn the "${hex:41}" of "Literal" into "A" unless
    // the renderer escapes it.
    return { makeRule("Literal", { cond("subject", "contains", QStringLiteral("${hex:41}")) },
                 { act("move", QStringLiteral("Literal")) }, "all", true, true),
        makeRule(
            "Break", { cond("subject", "is", QStringLiteral("x\ny")) }, { act("move", QStringLiteral("Break")) }) };
}

// A foreign script holding "# Rule: " lines, adopted; two rules added; read back, the first rule
// switched off; read back again.
QString adoptedAndSwitched()
{
    // The added rules are named A and B just like the comment lines inside the adopted text, so a
    // reader that split the script at every such line would mix them up. The adopted part files
    // "old" subjects and stops.
    RuleDocument adopted = RuleDocument::adopting(QStringLiteral(
        "# Rule: B\nif header :contains \"subject\" \"old\" {\n    fileinto \"Old\";\n    stop;\n}\n# Rule: A\n"));
    adopted.replace(makeRule("A", { cond("from", "contains", "a@") }, { act("move", QStringLiteral("FolderA")) }));
    adopted.replace(makeRule("B", { cond("from", "contains", "b@") }, { act("move", QStringLiteral("FolderB")) }));
    RuleDocument read = *RuleDocument::read(adopted.render());
    // The first rule is A, the first one added. It is changed as a copy and put back with replace,
    // then the script goes through a second read and render to show that the switched state
    // survives.
    MailRule first = read.rules.first();
    first.enabled = false;
    read.replace(first);
    return RuleDocument::read(read.render())->render();
}

} // namespace

// Checks scripts from RuleDocument against outside programs. Tool paths are looked up once in
// initTestCase and stay empty when a tool is missing; each test that depends on one fails with an
// install hint. Scripts, messages and compiled output share one temporary directory under fixed
// names, so the tests rely on running one after another.
class SieveOracleTest : public QObject {
    Q_OBJECT

    QString sievec;
    QString sieveTest;
    QString php;
    // Removes itself and its contents when the test object is destroyed, compiled scripts
    // included.
    QTemporaryDir dir;

    // Writes the script as UTF-8 and returns its path. Truncating lets data rows reuse one name
    // without leftovers from a longer script. The file closes when the function returns, so the
    // text is on disk before a tool opens it.
    QString writeScript(const QString &name, const QString &script)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        file.write(script.toUtf8());
        return path;
    }

    // The folder the message is stored in, as sieve-test reports the actions it would perform.
    QStringList deliveredTo(const QString &scriptPath, const QByteArray &message)
    {
        // Overwritten by each call, so only the latest message exists at any time.
        const QString mail = dir.filePath(QStringLiteral("message.eml"));
        QFile file(mail);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(message);
        // The QFile object lives on while sieve-test runs, so it has to be closed here; otherwise
        // the message could still sit in its buffer.
        file.close();
        QStringList arguments;
        // Pigeonhole will not run mail delivery as root; as root it is told to act as nobody.
        if (::geteuid() == 0)
            arguments << "-o"
                      << "mail_uid=65534"
                      << "-o"
                      << "mail_gid=65534";
        arguments << scriptPath << mail;
        const Run result = run(sieveTest, arguments);
        // A failure is only logged here. Callers expect exactly one folder, so the empty list from
        // a run without output fails their comparison.
        if (result.code != 0)
            qWarning("sieve-test: %s", result.err.constData());
        QStringList folders;
        for (const QByteArray &line : result.out.split('\n')) {
            // Takes what follows the marker and ignores what precedes it: a line ending in "store
            // message in folder: Junk" yields "Junk". A message that is kept, explicitly or
            // because no rule took it, is reported as INBOX.
            const QByteArray marker = "store message in folder: ";
            if (const qsizetype at = line.indexOf(marker); at >= 0)
                folders << QString::fromUtf8(line.mid(at + marker.size())).trimmed();
        }
        return folders;
    }

    // Pipes a script to the webmail's parser through php and returns the rules it found as JSON.
    // Output that is not valid JSON becomes an empty array, which is why callers compare the size
    // before they look at single rules.
    QJsonArray webmailRead(const QString &script)
    {
        const Run result = run(php, { QFINDTESTDATA("webmail_oracle.php"), webmailClass, "read" }, script.toUtf8());
        if (result.code != 0)
            qWarning("php: %s", result.err.constData());
        return QJsonDocument::fromJson(result.out).array();
    }

private slots:
    // Qt Test calls this once before the other tests. Missing tools are not an error here, so that
    // tests which do not need them can still run.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // QTemporaryDir creates a directory only its owner can enter. When the suite runs as root,
        // sieve-test acts as another user and needs read and search permission to reach the script
        // and message.
        QFile::setPermissions(dir.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                | QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
        sievec = QStandardPaths::findExecutable(QStringLiteral("sievec"));
        sieveTest = QStandardPaths::findExecutable(QStringLiteral("sieve-test"));
        php = QStandardPaths::findExecutable(QStringLiteral("php"));
    }

    // Renders every script up front, one per row; everyRenderCompiles then only has to compile
    // them.
    void everyRenderCompiles_data()
    {
        QTest::addColumn<QString>("script");
        using D = RuleDocument::SieveDialect;
        // A document without rules must still give a script the compiler accepts, in either
        // dialect.
        QTest::newRow("empty") << RuleDocument().render();
        QTest::newRow("empty webmail") << inDialect({}, D::roundcube).render();
        QTest::newRow("own") << inDialect(sampleRules(), D::ostrel).render();
        QTest::newRow("webmail") << inDialect(sampleRules(), D::roundcube).render();
        // The adopted text starts with its own require and then a command. Sieve allows require
        // only ahead of other commands, so simply joining it with a rule that needs further
        // extensions would not compile.
        RuleDocument adopted = RuleDocument::adopting(QStringLiteral("require \"vacation\";\nvacation \"away\";\n"));
        adopted.replace(
            makeRule("m", { cond("from", "is", "x") }, { act("move", QStringLiteral("X")), act("mark_read") }));
        QTest::newRow("adopted") << adopted.render();
        // Adds to the document after a round trip, with quotes in the folder name so that escaping
        // is covered here too.
        QTest::newRow("adopted, read back and changed") << [&] {
            RuleDocument read = *RuleDocument::read(adopted.render());
            read.replace(makeRule("n", {}, { act("move", QStringLiteral("\"Y\"")) }));
            return read.render();
        }();
        // Starts from rules that were read back, not from the samples themselves. Switching turns
        // "Off" on and the others off, so each rule is compiled in both states across this row and
        // the "webmail" row.
        RuleDocument toggled = *RuleDocument::read(inDialect(sampleRules(), D::roundcube).render());
        for (MailRule rule : toggled.rules) {
            rule.enabled = !rule.enabled;
            toggled.replace(rule);
        }
        QTest::newRow("webmail, every rule switched") << toggled.render();
        for (const D dialect : { D::ostrel, D::roundcube }) {
            const QString name = RuleDocument::dialectName(dialect);
            QTest::addRow("%s, literal ${ with the extension", qPrintable(name))
                << inDialect(encodedRules(), dialect).render();
            // "Literal" is first rendered alone, without the rule that needs the extension. Adding
            // "Break" afterwards brings the extension in, so text already kept from the earlier
            // script now has to be protected.
            RuleDocument kept = *RuleDocument::read(inDialect({ encodedRules().first() }, dialect).render());
            kept.replace(encodedRules().last());
            QTest::addRow("%s, kept text protected", qPrintable(name)) << kept.render();
        }
        QTest::newRow("adopted with rule lines, switched") << adoptedAndSwitched();
    }

    // Compiles one row's script, with the binary going into the temporary directory. On failure
    // the message shows the compiler's errors followed by the whole script.
    void everyRenderCompiles()
    {
        QVERIFY2(
            !sievec.isEmpty(), "sievec (dovecot-sieve) is not installed; scripts/install-deps.sh --tests installs it");
        QFETCH(QString, script);
        const QString path = writeScript(QStringLiteral("compile.sieve"), script);
        const Run result = run(sievec, { path, dir.filePath(QStringLiteral("compile.svbin")) });
        QVERIFY2(result.code == 0, (result.err + "\n" + script.toUtf8()).constData());
    }

    // Round trip through our own renderer and reader, with no outside tool. The sizes are compared
    // first because the loop indexes both lists.
    void hostileTextsReadBackUnchanged()
    {
        const QList<MailRule> rules = sampleRules();
        const RuleDocument read = *RuleDocument::read(inDialect(rules, RuleDocument::SieveDialect::ostrel).render());
        QCOMPARE(read.rules.size(), rules.size());
        for (qsizetype i = 0; i < rules.size(); ++i)
            QVERIFY2(sameContent(read.rules[i], rules[i]), qPrintable(rules[i].name));
    }

    // The dialect travels as an int and is cast back by the test.
    // literalEncodedSequenceMatchesItself uses the same two rows.
    void blockedSenderGoesToJunk_data()
    {
        QTest::addColumn<int>("dialect");
        QTest::newRow("own") << int(RuleDocument::SieveDialect::ostrel);
        QTest::newRow("webmail") << int(RuleDocument::SieveDialect::roundcube);
    }

    void blockedSenderGoesToJunk()
    {
        QVERIFY2(!sieveTest.isEmpty(),
            "sieve-test (dovecot-sieve) is not installed; scripts/install-deps.sh --tests installs it");
        QFETCH(int, dialect);
        // Order matters: the allowed rule comes first and stops the script, so a friend never
        // reaches the blocked list. The blocked rule joins its conditions with "any": the first
        // message matches the full address, the second only "@worse.example".
        const RuleDocument document = inDialect(
            { makeRule("Allowed senders", { cond("from", "contains", "friend@good.example") }, { act("keep") }, "any",
                  true, true),
                makeRule("Blocked senders",
                    { cond("from", "contains", "spam@bad.example"), cond("from", "contains", "@worse.example") },
                    { act("mark_read"), act("move", QStringLiteral("Junk")) }, "any", true, true) },
            RuleDocument::SieveDialect(dialect));
        const QString path = writeScript(QStringLiteral("junk.sieve"), document.render());
        const QByteArray blocked
            = "From: Spammer <spam@bad.example>\r\nTo: me@example.com\r\nSubject: buy\r\n\r\nx\r\n";
        const QByteArray other = "From: someone@worse.example\r\nTo: me@example.com\r\nSubject: hi\r\n\r\nx\r\n";
        const QByteArray allowed
            = "From: Friend <friend@good.example>\r\nTo: me@example.com\r\nSubject: hi\r\n\r\nx\r\n";
        QCOMPARE(deliveredTo(path, blocked), QStringList { "Junk" });
        QCOMPARE(deliveredTo(path, other), QStringList { "Junk" });
        // The folder here comes from the allowed rule's keep.
        QCOMPARE(deliveredTo(path, allowed), QStringList { "INBOX" });
    }

    // With "encoded-character" in force, a value holding "${" still matches itself, not its decoding.
    void literalEncodedSequenceMatchesItself_data() { blockedSenderGoesToJunk_data(); }

    void literalEncodedSequenceMatchesItself()
    {
        QVERIFY2(!sieveTest.isEmpty(),
            "sieve-test (dovecot-sieve) is not installed; scripts/install-deps.sh --tests installs it");
        QFETCH(int, dialect);
        const QString path = writeScript(
            QStringLiteral("encoded.sieve"), inDialect(encodedRules(), RuleDocument::SieveDialect(dialect)).render());
        // If the extension decoded the value, the rule would look for "A": this message would miss
        // it and the next one, whose subject is "A", would land in "Literal". The pair checks both
        // directions.
        QCOMPARE(deliveredTo(path, "From: a@x\r\nSubject: costs ${hex:41}\r\n\r\nx\r\n"), QStringList { "Literal" });
        QCOMPARE(deliveredTo(path, "From: a@x\r\nSubject: A\r\n\r\nx\r\n"), QStringList { "INBOX" });
    }

    // An adopted script whose text holds "# Rule: " lines: after a rule is switched off, every other
    // rule and the adopted script still filter.
    void adoptedScriptAndRulesKeepFiltering()
    {
        QVERIFY2(!sieveTest.isEmpty(),
            "sieve-test (dovecot-sieve) is not installed; scripts/install-deps.sh --tests installs it");
        const QString path = writeScript(QStringLiteral("adopted.sieve"), adoptedAndSwitched());
        // The subject does not contain "old", so the adopted part passes the message on; A is off
        // and B files it.
        QCOMPARE(deliveredTo(path, "From: b@x\r\nSubject: hi\r\n\r\nx\r\n"), QStringList { "FolderB" });
        // Only A would match this sender, and it is switched off, so the message stays in the
        // inbox.
        QCOMPARE(deliveredTo(path, "From: a@x\r\nSubject: hi\r\n\r\nx\r\n"), QStringList { "INBOX" });
        // Rule B matches this sender too. Getting "Old" alone shows that the adopted text runs
        // ahead of the rules and that its stop still takes effect.
        QCOMPARE(deliveredTo(path, "From: b@x\r\nSubject: old\r\n\r\nx\r\n"), QStringList { "Old" });
    }

    // Renders three rules in the webmail's dialect and checks what its own parser makes of them,
    // field by field, then does the same for values that need encoding.
    void webmailReadsOurScript()
    {
        QVERIFY2(!(php.isEmpty() || !QFile::exists(webmailClass)),
            "php-cli and roundcube-plugins are not installed; scripts/install-deps.sh --tests installs them");
        const QList<MailRule> rules {
            makeRule("Work", { cond("from", "contains", "a"), cond("from", "contains", "b") },
                { act("mark_read"), act("move", QStringLiteral("Archive")) }, "any"),
            makeRule("Off \"q\" \\ */",
                { cond("subject", "is", QStringLiteral("x\"y\\z")), cond("to", "matches", "*@t") },
                { act("delete"), act("keep") }, "all", false, true),
            makeRule("Always", {}, { act("mark_flagged") }),
        };
        const QJsonArray read = webmailRead(inDialect(rules, RuleDocument::SieveDialect::roundcube).render());
        QCOMPARE(read.size(), 3);

        QJsonObject work = read[0].toObject();
        QCOMPARE(work["name"].toString(), QStringLiteral("Work"));
        QCOMPARE(work["disabled"].toBool(), false);
        // Both conditions test the same header in the same way and are joined by "any", so they
        // arrive as one test with two values. A Sieve header test holds when any of its values
        // matches, so the meaning is unchanged.
        QCOMPARE(work["tests"].toArray().size(), 1);
        QJsonObject test = work["tests"].toArray()[0].toObject();
        QCOMPARE(test["arg1"].toString(), QStringLiteral("from"));
        QCOMPARE(test["type"].toString(), QStringLiteral("contains"));
        QCOMPARE(test["arg2"].toArray(), QJsonArray({ "a", "b" }));
        QJsonArray actions = work["actions"].toArray();
        // The flag has to come before the move, because fileinto stores the message with the flags
        // set up to that point.
        QCOMPARE(actions[0].toObject()["type"].toString(), QStringLiteral("addflag"));
        QCOMPARE(actions[0].toObject()["target"].toString(), QStringLiteral("\\Seen"));
        QCOMPARE(actions[1].toObject()["target"].toString(), QStringLiteral("Archive"));

        QJsonObject off = read[1].toObject();
        QCOMPARE(off["name"].toString(), QStringLiteral("Off \"q\" \\ */"));
        QCOMPARE(off["disabled"].toBool(), true);
        QCOMPARE(off["join"].toBool(), true); // allof
        const QJsonArray tests = off["tests"].toArray();
        QCOMPARE(tests.size(), 2);
        QCOMPARE(tests[0].toObject()["arg2"].toString(), QStringLiteral("x\"y\\z"));
        QCOMPARE(tests[1].toObject()["type"].toString(), QStringLiteral("matches"));
        QStringList types;
        for (const auto &a : off["actions"].toArray())
            types << a.toObject()["type"].toString();
        // The delete action is written as discard, and the final stop comes from the rule's stop
        // flag, not from its action list.
        QCOMPARE(types, QStringList({ "discard", "keep", "stop" }));

        QJsonObject always = read[2].toObject();
        // A rule without conditions is written with the test "true", so it applies to every
        // message.
        QCOMPARE(always["tests"].toArray()[0].toObject()["test"].toString(), QStringLiteral("true"));

        // The webmail does not decode encoded characters: it reads every rule with the escapes as
        // written, so what it writes back means the same.
        const QJsonArray encoded
            = webmailRead(inDialect(encodedRules(), RuleDocument::SieveDialect::roundcube).render());
        QCOMPARE(encoded.size(), 2);
        // Hex 24 is "$". With only that character encoded, Sieve decodes the value once to
        // "${hex:41}" and the remaining "{hex:41}" stays plain text.
        QCOMPARE(encoded[0].toObject()["tests"].toArray()[0].toObject()["arg2"].toString(),
            QStringLiteral("${hex:24}{hex:41}"));
        QCOMPARE(
            encoded[1].toObject()["tests"].toArray()[0].toObject()["arg2"].toString(), QStringLiteral("x${hex:0A}y"));
    }

    // The opposite direction: the webmail's writer turns the JSON rules into a script, which we
    // read, compare, change and hand back to its parser.
    void weReadTheWebmailsScript()
    {
        QVERIFY2(!(php.isEmpty() || !QFile::exists(webmailClass)),
            "php-cli and roundcube-plugins are not installed; scripts/install-deps.sh --tests installs them");
        QFile file(QFINDTESTDATA("webmail_rules.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray rules = file.readAll();
        const Run result = run(php, { QFINDTESTDATA("webmail_oracle.php"), webmailClass, "write" }, rules);
        QCOMPARE(result.code, 0);
        const QString script = QString::fromUtf8(result.out);
        const auto document = RuleDocument::read(script);
        QVERIFY2(document, result.out.constData());
        // The dialect is recognised from the script text alone; nothing else tells the reader
        // where it came from.
        QCOMPARE(document->dialect, RuleDocument::SieveDialect::roundcube);
        QCOMPARE(document->rules.size(), 4);
        QVERIFY(sameContent(document->rules[0],
            makeRule("Work", { cond("from", "contains", "a"), cond("from", "contains", "b") },
                { act("mark_read"), act("move", QStringLiteral("Archive")) }, "any"),
            false));
        QVERIFY(sameContent(document->rules[1],
            makeRule("Off \"q\" \\", { cond("subject", "is", QStringLiteral("x\"y\\z")) }, { act("delete") }, "all",
                false, true),
            false));
        QVERIFY(sameContent(document->rules[2],
            makeRule("Both", { cond("to", "is", "t"), cond("list-id", "matches", "*l*") },
                { act("move", QStringLiteral("Lists")), act("mark_flagged") }, "all"),
            false));
        // The fourth rule uses a regex test. It is kept in the document even though it is not
        // fully understood, so that saving does not lose it.
        QVERIFY(!document->rules[3].isFullyUnderstood());
        // Unchanged, it is written back as the webmail wrote it (with LF line ends); after a change the
        // webmail still reads every rule, the one we cannot read included, byte for byte.
        QString lf = script;
        // Rendering uses LF alone, so CRLF line ends are converted before the exact comparison.
        lf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(document->render(), lf);
        // Works on a copy, since the document read above is const. Only the first rule changes, so
        // the others should pass through untouched.
        RuleDocument changed = *document;
        MailRule work = changed.rules[0];
        work.enabled = false;
        changed.replace(work);
        const QString rewritten = changed.render();
        // The blocks hold original rule text under the rule's id; the unreadable rule's block must
        // appear unaltered in the new script.
        QVERIFY(rewritten.contains(changed.blocks.value(changed.rules[3].id)));
        const QJsonArray read = webmailRead(rewritten);
        QCOMPARE(read.size(), 4);
        QCOMPARE(read[0].toObject()["disabled"].toBool(), true);
        QCOMPARE(read[3].toObject()["tests"].toArray()[0].toObject()["type"].toString(), QStringLiteral("regex"));
        // The compile check is an extra here: this test requires only php and the webmail, so it
        // still passes where sievec is not installed.
        if (!sievec.isEmpty()) {
            const QString path = writeScript(QStringLiteral("webmail.sieve"), rewritten);
            QCOMPARE(run(sievec, { path, dir.filePath(QStringLiteral("webmail.svbin")) }).code, 0);
        }
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
OSTREL_TEST_GUILESS_MAIN(SieveOracleTest)
#include "tst_sieveoracle.moc"
