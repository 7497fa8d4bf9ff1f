// The rules and junk lists through the model over back ends in memory: loading every kind of script,
// the account guard, adopting a script written elsewhere, writes that follow each other, loads that
// arrive late, and the junk lists changed one address at a time or whole.
#include "ModelTestSupport.h"
#include "TestMain.h"

#include "model/RulesBook.h"
#include "pim/LocalDirectory.h"

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

const QString lockedScript
    = QStringLiteral("/* @metadata:begin\n{\"rules\":[{\"id\":\"S\",\"name\":\"spam\",\"conditions\":"
                     "[{\"field\":\"x-spam\",\"comparator\":\"regex\",\"value\":\"^yes\"}],"
                     "\"actions\":[{\"type\":\"delete\"}]}],\"version\":1}\n@metadata:end */\n\n"
                     "require [\"regex\"];\n\n# Rule: spam\nif header :regex \"X-Spam\" \"^yes\" {\n    discard;\n}\n");

MailRule rule(const QString &name, const QString &from, const QString &target)
{
    MailRule r;
    r.name = name;
    r.conditions << MailRule::Condition(QStringLiteral("from"), QStringLiteral("contains"), from);
    r.actions << MailRule::Action(QStringLiteral("move"), target);
    return r;
}

QString scriptOf(QList<MailRule> rules)
{
    RuleDocument document;
    for (const MailRule &r : rules)
        document.replace(r);
    return document.render();
}

struct Account {
    std::shared_ptr<MemoryBackend> backend = std::make_shared<MemoryBackend>();
    std::shared_ptr<MailAccount> account;

    Account(const QString &name, MailProtocol protocol = MailProtocol::jmap, QList<Mailbox> mailboxes = {})
    {
        AccountCredentials credentials = jmapCredentials(name);
        credentials.displayName = name;
        credentials.mailProtocol = protocol;
        const auto backendHere = backend;
        account = std::make_shared<MailAccount>(
            credentials, [backendHere](const AccountCredentials &) { return backendHere; });
        account->setMailboxes(mailboxes);
        backend->rulesSupported = true;
    }
    QUuid id() const { return account->id(); }
    QString upperId() const { return id().toString(QUuid::WithoutBraces).toUpper(); }
    RuleDocument stored() const { return *RuleDocument::read(*backend->script); }
};

} // namespace

class MailModelRulesTest : public QObject {
    Q_OBJECT
private slots:
    // What a load leaves for every kind of answer the server gives.
    void loadStates()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        run(model.loadRules()); // no account at all
        QVERIFY(!model.rulesAccountId() && !model.isLoadingRules());
        QVERIFY(!run(model.saveRules(RuleDocument())));
        QVERIFY(!model.errorMessage());

        Account work(QStringLiteral("Work"));
        model.setAccounts({ work.account });

        work.backend->rulesSupported = false;
        model.setRulesAreForeign(true);
        run(model.loadRules());
        QVERIFY(!model.ruleDocument() && !model.rulesAreForeign() && !model.supportsRules());
        QCOMPARE(model.rulesAccountId(), std::optional<QUuid>(work.id()));

        work.backend->rulesSupported = true;
        run(model.loadRules()); // no script on the server
        QVERIFY(model.ruleDocument() && model.ruleDocument()->rules.isEmpty());
        QCOMPARE(model.ruleDocument()->dialect, RuleDocument::SieveDialect::ostrel);

        // A script of another program keeps its carriage returns; a blank one is not foreign.
        const QString foreign = QStringLiteral("require \"fileinto\";\r\nif true { fileinto \"X\"; }\r\n");
        work.backend->script = foreign;
        run(model.loadRules());
        QVERIFY(model.rulesAreForeign() && !model.ruleDocument());
        QCOMPARE(*model.foreignRulesScript(), foreign);
        QVERIFY(fixture.logLines().contains(
            QStringLiteral("[rules] Work: script %1 bytes, metadata false, webmail markers 0, read as unreadable")
                .arg(foreign.toUtf8().size())));
        work.backend->script = QStringLiteral("  \n\r\n\t");
        run(model.loadRules());
        QVERIFY(!model.rulesAreForeign() && !model.foreignRulesScript());
        QVERIFY(model.ruleDocument() && model.ruleDocument()->rules.isEmpty());

        work.backend->script = scriptOf({ rule(QStringLiteral("a"), QStringLiteral("x@y"), QStringLiteral("A")) });
        run(model.loadRules());
        QCOMPARE(model.rules().size(), 1);
        QVERIFY(fixture.logLines().last().endsWith(QStringLiteral("read as ostrel/1")));

        // A failed read keeps the foreign state and reports.
        work.backend->scriptFailure = std::make_exception_ptr(IMAPError::transport(QStringLiteral("link down")));
        run(model.loadRules());
        QVERIFY(!model.ruleDocument() && !model.isLoadingRules());
        QCOMPARE(*model.errorMessage(), QStringLiteral("Could not read your rules: link down"));
    }

    // Saving before any load, or after the picked account moved on, is refused and loads the
    // target's own rules; nothing reaches either server.
    void accountGuard()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        Account a(QStringLiteral("Alpha")), b(QStringLiteral("Beta"));
        a.backend->script = scriptOf({ rule(QStringLiteral("mine"), QStringLiteral("a@a"), QStringLiteral("A")) });
        model.setAccounts({ a.account, b.account });

        QVERIFY(!run(model.saveRules(RuleDocument())));
        QVERIFY(fixture.logLines().contains(QStringLiteral("[rules] refused to write rules from nowhere to Alpha")));
        QCOMPARE(*model.errorMessage(),
            QStringLiteral("Those rules belong to a different account. Alpha's own rules have been loaded — please "
                           "try again."));
        QCOMPARE(model.rules().size(), 1);

        const RuleDocument alphas = *model.ruleDocument();
        model.setRulesAccount(b.id());
        QVERIFY(!model.ruleDocument()); // a change of account clears what was shown
        QVERIFY(!run(model.saveRules(alphas)));
        QVERIFY(fixture.logLines().contains(
            QStringLiteral("[rules] refused to write rules from %1 to Beta").arg(a.upperId())));
        QVERIFY(a.backend->savedScripts.isEmpty() && b.backend->savedScripts.isEmpty());
        QCOMPARE(model.rulesAccountId(), std::optional<QUuid>(b.id()));
        QVERIFY(model.ruleDocument() && model.rules().isEmpty());

        // Now Beta's rules are shown, a save goes to Beta and reloads.
        RuleDocument copy = *model.ruleDocument();
        copy.replace(rule(QStringLiteral("b"), QStringLiteral("b@b"), QStringLiteral("B")));
        QVERIFY(run(model.saveRules(copy)));
        QCOMPARE(b.stored().rules.first().name, QStringLiteral("b"));
        QCOMPARE(model.rules().size(), 1);
        QVERIFY(fixture.logLines().contains(QStringLiteral("[rules] saved 1 rule(s) to Beta")));

        // A failed save reports and leaves the shown document alone.
        b.backend->saveFailure = std::make_exception_ptr(IMAPError::refused(QStringLiteral("NO quota")));
        copy.replace(rule(QStringLiteral("c"), QStringLiteral("c@c"), QStringLiteral("C")));
        QVERIFY(!run(model.saveRules(copy)));
        QCOMPARE(*model.errorMessage(), QStringLiteral("Could not save your rules: NO quota"));
        QCOMPARE(model.rules().size(), 1);
        QVERIFY(fixture.logLines().last().startsWith(QStringLiteral("[rules] save failed: ")));
    }

    // Account A's load answers only after the user picked B and B's rules were shown: A's answer is
    // dropped, and a save writes B's rules to B alone.
    void lateLoadIsDropped()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        Account a(QStringLiteral("Alpha")), b(QStringLiteral("Beta"));
        a.backend->script
            = scriptOf({ rule(QStringLiteral("alpha rule"), QStringLiteral("a@a"), QStringLiteral("A")) });
        b.backend->script = scriptOf({ rule(QStringLiteral("beta rule"), QStringLiteral("b@b"), QStringLiteral("B")) });
        model.setAccounts({ a.account, b.account });

        a.backend->scriptGate.isOpen = false;
        auto slow = model.loadRules();
        model.setRulesAccount(b.id());
        run(model.loadRules());
        a.backend->scriptGate.open();
        run(std::move(slow));
        QCOMPARE(model.rulesAccountId(), std::optional<QUuid>(b.id()));
        QCOMPARE(model.rules().first().name, QStringLiteral("beta rule"));
        QVERIFY(!model.isLoadingRules());

        RuleDocument copy = *model.ruleDocument();
        MailRule changed = copy.rules.first();
        changed.enabled = false;
        copy.replace(changed);
        QVERIFY(run(model.saveRules(copy)));
        QVERIFY(a.backend->savedScripts.isEmpty());
        QCOMPARE(b.stored().rules.size(), 1);
        QCOMPARE(b.stored().rules.first().name, QStringLiteral("beta rule"));

        // The same with the sidebar moving instead of the picker: the shown rules stay Alpha's until
        // Beta's answer, so a save in between is refused.
        model.setRulesAccount(std::nullopt);
        run(model.loadRules()); // Alpha, the first account
        const RuleDocument alphas = *model.ruleDocument();
        b.backend->scriptGate.isOpen = false;
        model.setRulesAccount(b.id());
        auto pending = model.loadRules();
        auto refused = model.saveRules(alphas);
        b.backend->scriptGate.open();
        run(std::move(pending));
        QVERIFY(!run(std::move(refused)));
        QCOMPARE(b.backend->savedScripts.size(), 1);
    }

    // Two changes made on the same shown document, the second before the first is stored: both end up
    // in the script.
    void quickChangesBothReachTheServer()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        Account work(QStringLiteral("Work"));
        work.backend->script = scriptOf({ rule(QStringLiteral("x"), QStringLiteral("x@x"), QStringLiteral("X")),
            rule(QStringLiteral("y"), QStringLiteral("y@y"), QStringLiteral("Y")) });
        model.setAccounts({ work.account });
        run(model.loadRules());

        const auto toggled = [&](int index) {
            RuleDocument copy = *model.ruleDocument();
            MailRule r = copy.rules[index];
            r.enabled = false;
            copy.replace(r);
            return copy;
        };
        work.backend->saveGate.isOpen = false;
        auto first = model.saveRules(toggled(0));
        auto second = model.saveRules(toggled(1));
        work.backend->saveGate.open();
        QVERIFY(run(std::move(first)));
        QVERIFY(run(std::move(second)));
        QCOMPARE(work.backend->savedScripts.size(), 2);
        const RuleDocument stored = work.stored();
        QCOMPARE(stored.rules.size(), 2);
        QVERIFY(!stored.rules[0].enabled && !stored.rules[1].enabled);
        QVERIFY(!model.rules()[0].enabled && !model.rules()[1].enabled);
    }

    // Saving the account's settings while its rules are being written gives the account a new back end;
    // the write goes on with the back end it started with, which lives until it has answered.
    void saveKeepsItsBackEndWhileTheAccountIsReplaced()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        auto first = std::make_shared<MemoryBackend>();
        auto second = std::make_shared<MemoryBackend>();
        first->rulesSupported = second->rulesSupported = true;
        first->saveGate.isOpen = false;
        const std::weak_ptr<MemoryBackend> firstAlive = first;
        QList<std::shared_ptr<MailBackend>> made { first, second };
        const AccountCredentials credentials = jmapCredentials(QStringLiteral("Work"));
        auto account = std::make_shared<MailAccount>(
            credentials, [&made](const AccountCredentials &) { return made.takeFirst(); });
        model.setAccounts({ account });
        run(model.loadRules());

        RuleDocument document = *model.ruleDocument();
        document.replace(rule(QStringLiteral("x"), QStringLiteral("x@x"), QStringLiteral("X")));
        Gate &gate = first->saveGate;
        auto save = model.saveRules(document);
        first.reset();
        account->replaceClient(credentials);
        QVERIFY(account->backend() == second);
        QVERIFY(!firstAlive.expired());
        gate.open();
        QVERIFY(run(std::move(save)));
        QVERIFY(firstAlive.expired());
        QVERIFY(second->savedScripts.isEmpty());
    }

    // A rule the editor cannot express keeps its Sieve text when switched off and on through the server.
    void lockedRuleKeepsItsText()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        Account work(QStringLiteral("Work"));
        work.backend->script = lockedScript;
        model.setAccounts({ work.account });
        run(model.loadRules());
        for (bool on : { false, true }) {
            RuleDocument copy = *model.ruleDocument();
            MailRule r = copy.rules.first();
            QVERIFY(!r.isFullyUnderstood());
            r.enabled = on;
            copy.replace(r);
            QVERIFY(run(model.saveRules(copy)));
        }
        QVERIFY(
            work.backend->script->contains(QStringLiteral("if header :regex \"X-Spam\" \"^yes\" {\n    discard;\n}")));
        QVERIFY(work.backend->script->contains(QStringLiteral("require [\"regex\"];")));
    }

    // A script written elsewhere is taken over whole; the foreign state clears only when stored.
    void adoptingAForeignScript()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        Account work(QStringLiteral("Work"));
        const QString foreign = QStringLiteral(
            "require [\"fileinto\", \"envelope\"];\nif envelope :is \"to\" \"a@b\" {\n  fileinto \"Lists.A\";\n}\n");
        work.backend->script = foreign;
        model.setAccounts({ work.account });
        QVERIFY(!run(model.adoptForeignRules())); // nothing foreign loaded yet
        run(model.loadRules());
        QVERIFY(model.rulesAreForeign());

        work.backend->saveFailure = std::make_exception_ptr(IMAPError::refused(QStringLiteral("NO")));
        QVERIFY(!run(model.adoptForeignRules()));
        QVERIFY(model.rulesAreForeign() && model.foreignRulesScript());

        work.backend->saveFailure = nullptr;
        QVERIFY(run(model.adoptForeignRules()));
        QVERIFY(!model.rulesAreForeign() && !model.foreignRulesScript());
        QVERIFY(work.backend->script->contains(foreign.mid(foreign.indexOf(QLatin1String("if envelope")))));
        QVERIFY(model.ruleDocument());
    }

    void ruleMailboxNames()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        QVERIFY(model.ruleMailboxNames().isEmpty());
        Account jmap(QStringLiteral("J"), MailProtocol::jmap,
            { mailbox(QStringLiteral("m1"), QStringLiteral("Archive")),
                mailbox(QStringLiteral("m2"), QStringLiteral("inbox")),
                mailbox(QStringLiteral("m3"), QStringLiteral("Sent")),
                mailbox(
                    QStringLiteral("m4"), QStringLiteral("2024"), std::nullopt, std::nullopt, QStringLiteral("m1")) });
        Account imap(QStringLiteral("I"), MailProtocol::imap,
            { mailbox(QStringLiteral("INBOX"), QStringLiteral("INBOX")),
                mailbox(QStringLiteral("INBOX.Junk"), QStringLiteral("Junk"), QStringLiteral("junk")) });
        model.setAccounts({ jmap.account, imap.account });
        QCOMPARE(model.ruleMailboxNames(), QStringList({ "INBOX", "Archive", "Archive/2024", "inbox", "Sent" }));
        QCOMPARE(model.junkMailboxName(), QStringLiteral("Junk"));
        model.setRulesAccount(imap.id());
        QCOMPARE(model.ruleMailboxNames(), QStringList({ "INBOX", "INBOX.Junk" }));
        QCOMPARE(model.junkMailboxName(), QStringLiteral("INBOX.Junk"));
    }

    // One address at a time: tidied, put on and taken off, a no-op that writes nothing, the cache
    // answering, and the refusals.
    void junkMembership()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        Account work(QStringLiteral("Work"), MailProtocol::imap,
            { mailbox(QStringLiteral("INBOX"), QStringLiteral("INBOX")),
                mailbox(QStringLiteral("INBOX.Junk"), QStringLiteral("Junk"), QStringLiteral("junk")) });
        Account other(QStringLiteral("Other"));
        model.setAccounts({ work.account, other.account });
        QVERIFY(!model.junkMembership(QStringLiteral("a@b")));
        QVERIFY(!run(model.setJunkMembership(QStringLiteral(" \t"), JunkRuleRole::blocked, true)));

        QVERIFY(run(model.setJunkMembership(QStringLiteral("  Bob@Example.COM\t"), JunkRuleRole::blocked, true)));
        RuleDocument stored = work.stored();
        QCOMPARE(stored.rules.size(), 1);
        const MailRule blocked = stored.rules.first();
        QCOMPARE(blocked.name, QStringLiteral("Blocked Senders"));
        QCOMPARE(JunkList::addresses(blocked), QStringList { "bob@example.com" });
        QCOMPARE(blocked.actions.last().value, std::optional<QString>(QStringLiteral("INBOX.Junk")));
        QVERIFY(
            fixture.logLines().contains(QStringLiteral("[rules] added bob@example.com to Blocked Senders on Work")));
        QCOMPARE(model.junkMembership(QStringLiteral(" BOB@example.com")), (MailModel::JunkMembership { false, true }));

        // Already there: nothing is written.
        QVERIFY(run(model.setJunkMembership(QStringLiteral("bob@example.com"), JunkRuleRole::blocked, true)));
        QCOMPARE(work.backend->savedScripts.size(), 1);

        // The allowed list goes above the blocked one; removal keeps the emptied rule, switched off.
        QVERIFY(run(model.setJunkMembership(QStringLiteral("Ann@x.org"), JunkRuleRole::allowed, true)));
        QVERIFY(run(model.setJunkMembership(QStringLiteral("bob@EXAMPLE.com"), JunkRuleRole::blocked, false)));
        stored = work.stored();
        QCOMPARE(stored.rules.size(), 2);
        QCOMPARE(JunkList::roleOf(stored.rules[0]), std::optional(JunkRuleRole::allowed));
        QVERIFY(!stored.rules[1].enabled && stored.rules[1].conditions.isEmpty());
        QVERIFY(fixture.logLines().contains(
            QStringLiteral("[rules] removed bob@example.com from Blocked Senders on Work")));
        QCOMPARE(model.junkMembership(QStringLiteral("ann@x.org")), (MailModel::JunkMembership { true, false }));

        // Another account: its own script, the shown rules left alone.
        QVERIFY(run(model.setJunkMembership(QStringLiteral("c@d"), JunkRuleRole::blocked, true, other.id())));
        QCOMPARE(JunkList::find(other.stored(), JunkRuleRole::blocked)->actions.last().value,
            std::optional<QString>(QStringLiteral("Junk")));
        QVERIFY(!model.ruleDocument());

        // A foreign script: the takeover message, and the cache keeps answering.
        work.backend->script = QStringLiteral("keep;\n");
        QVERIFY(!run(model.setJunkMembership(QStringLiteral("e@f"), JunkRuleRole::blocked, true)));
        QCOMPARE(*model.errorMessage(),
            QStringLiteral("Work's filter script was not written here. Open Settings › Rules to take it over first."));
        QVERIFY(!run(model.refreshJunkLists()));
        QCOMPARE(model.junkMembership(QStringLiteral("ann@x.org")), (MailModel::JunkMembership { true, false }));

        work.backend->rulesSupported = false;
        QVERIFY(!run(model.setJunkMembership(QStringLiteral("e@f"), JunkRuleRole::blocked, true)));
        QCOMPARE(*model.errorMessage(),
            QStringLiteral("Work cannot store rules on its server, so it has no junk lists to change."));
        work.backend->rulesSupported = true;
        work.backend->script.reset();
        work.backend->scriptFailure = std::make_exception_ptr(IMAPError::transport(QStringLiteral("gone")));
        QVERIFY(!run(model.setJunkMembership(QStringLiteral("E@f"), JunkRuleRole::allowed, true)));
        QCOMPARE(*model.errorMessage(), QStringLiteral("Could not change Allowed Senders for e@f: gone"));
    }

    // A change of one address on the shown account reloads the shown rules, and a rules save after it
    // builds on the script with the address.
    void membershipThenRulesSave()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        Account work(QStringLiteral("Work"));
        work.backend->script = scriptOf({ rule(QStringLiteral("x"), QStringLiteral("x@x"), QStringLiteral("X")) });
        model.setAccounts({ work.account });
        run(model.loadRules());
        const RuleDocument before = *model.ruleDocument();
        QVERIFY(run(model.setJunkMembership(QStringLiteral("spam@x"), JunkRuleRole::blocked, true)));
        QCOMPARE(model.blockedSenders(), QStringList { "spam@x" });

        RuleDocument old = before; // an editor still holding the copy from before
        MailRule x = old.rules.first();
        x.enabled = false;
        old.replace(x);
        model.setRuleDocument(before); // as if the reload had not been seen
        QVERIFY(run(model.saveRules(old)));
        QCOMPARE(JunkList::addresses(*JunkList::find(work.stored(), JunkRuleRole::blocked)), QStringList { "spam@x" });
    }

    // Both lists at once, and the contacts import.
    void saveBothListsAndTrustContacts()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        Account work(QStringLiteral("Work"));
        model.setAccounts({ work.account });
        QVERIFY(!run(model.saveJunkLists({}, {}, false))); // nothing loaded
        run(model.loadRules());
        QVERIFY(run(model.saveJunkLists({}, {}, false)));
        RuleDocument stored = work.stored();
        QCOMPARE(stored.rules.size(), 2);
        QVERIFY(!stored.rules[0].enabled && !stored.rules[1].enabled);

        QVERIFY(run(
            model.saveJunkLists({ QStringLiteral(" X@Y "), QStringLiteral("x@y") }, { QStringLiteral("a@b") }, true)));
        QCOMPARE(model.blockedSenders(), QStringList { "x@y" });
        QVERIFY(model.junkMarksAsRead());

        QVERIFY(!run(model.trustContacts()));
        QCOMPARE(*model.errorMessage(), QStringLiteral("There are no contacts on the server to trust yet."));
        MailContact ann;
        ann.emails = { { QString(), QStringLiteral(" Ann@Home.org ") }, { QString(), QStringLiteral("nope") },
            { QString(), QStringLiteral("a@b") } };
        model.setAllContacts({ ann });
        QCOMPARE(run(model.trustContacts()), std::optional<qint64>(1));
        QCOMPARE(model.allowedSenders(), QStringList({ "a@b", "ann@home.org" }));
        const qsizetype writes = work.backend->savedScripts.size();
        QCOMPARE(run(model.trustContacts()), std::optional<qint64>(0));
        QCOMPARE(work.backend->savedScripts.size(), writes);
        QVERIFY(model.junkMarksAsRead()); // the blocked list kept its setting
    }

    // Contacts of the computer: the answers about access, then an import of what it holds.
    void trustTheComputersContacts()
    {
        ModelFixture fixture;
        fixture.preferences.setContactsSource(PersonalDataSource::mac);
        MailContact friendOf;
        friendOf.emails = { { QString(), QStringLiteral("Pal@Home.org") } };
        fixture.directory.stored = { friendOf };
        MailModel &model = fixture.make();
        Account work(QStringLiteral("Work"));
        model.setAccounts({ work.account });
        run(model.loadRules());

        QVERIFY(!run(model.trustContacts())); // not asked yet, and no one to ask
        QCOMPARE(*model.errorMessage(),
            QStringLiteral("Without access to Contacts, Ostrel cannot build an allowed list from them."));
        fixture.defaults->setBool(LocalDirectory::contactsAccessKey, false);
        QVERIFY(!run(model.trustContacts()));
        QVERIFY(model.errorMessage()->startsWith(QStringLiteral("Ostrel is not allowed to read the contacts on this computer")));
        QVERIFY(work.backend->savedScripts.isEmpty());

        fixture.defaults->setBool(LocalDirectory::contactsAccessKey, true);
        QCOMPARE(run(model.trustContacts()), std::optional<qint64>(1));
        QCOMPARE(model.allowedSenders(), QStringList { "pal@home.org" });
    }

    // An edit made on an older copy lands on the document stored since: changed, removed and
    // reordered rules as the caller left them, rules only the later write added where it put them.
    void editOnTheLatestDocument()
    {
        const MailRule a = rule(QStringLiteral("a"), QStringLiteral("a@a"), QStringLiteral("A"));
        const MailRule b = rule(QStringLiteral("b"), QStringLiteral("b@b"), QStringLiteral("B"));
        const MailRule c = rule(QStringLiteral("c"), QStringLiteral("c@c"), QStringLiteral("C"));
        const MailRule added = rule(QStringLiteral("added"), QStringLiteral("n@n"), QStringLiteral("N"));
        const RuleDocument base = *RuleDocument::read(scriptOf({ a, b, c }));
        RuleDocument latest = *RuleDocument::read(scriptOf({ a, b, c })); // fresh condition ids
        latest.replace(added);
        MailRule changedB = base.rules[1];
        changedB.enabled = false;
        latest.replace(changedB); // the later write switched b off

        RuleDocument edited = base;
        edited.remove(a.id);
        edited.move({ 1 }, 0); // c before b
        const RuleDocument result = RulesBook::rebase(latest, base, edited);
        QStringList names;
        for (const MailRule &r : result.rules)
            names << r.name;
        QCOMPARE(names, QStringList({ "c", "b", "added" }));
        QVERIFY(!result.rules[1].enabled); // untouched by the caller: the later write's state holds
    }

    // The list rules' role and their place in a document.
    void junkRulesInADocument()
    {
        MailRule named = rule(QStringLiteral("Blocked Senders"), QStringLiteral("a@b"), QStringLiteral("Junk"));
        named.original = JSONObject();
        named.original->insert(QStringLiteral("ostrelRole"), QStringLiteral("allowed"));
        QCOMPARE(JunkList::roleOf(named), std::optional(JunkRuleRole::allowed));
        named.original->insert(QStringLiteral("ostrelRole"), 3);
        QCOMPARE(JunkList::roleOf(named), std::optional(JunkRuleRole::blocked));
        MailRule lower = rule(QStringLiteral("allowed senders"), QStringLiteral("a@b"), QStringLiteral("Junk"));
        QCOMPARE(JunkList::roleOf(lower), std::optional(JunkRuleRole::allowed));
        lower.name = QStringLiteral(" allowed senders");
        QVERIFY(!JunkList::roleOf(lower));

        RuleDocument document;
        document.replace(rule(QStringLiteral("user"), QStringLiteral("u@u"), QStringLiteral("U")));
        const MailRule allowed
            = JunkList::build(JunkRuleRole::allowed, { QStringLiteral("a@b") }, QStringLiteral("Junk"), false, {});
        JunkList::put(document, allowed, JunkRuleRole::allowed);
        JunkList::put(document, JunkList::build(JunkRuleRole::blocked, {}, QStringLiteral("Junk"), true, {}),
            JunkRuleRole::blocked);
        QStringList names;
        for (const MailRule &r : document.rules)
            names << r.name;
        QCOMPARE(names, QStringList({ "Allowed Senders", "Blocked Senders", "user" }));
        // A list rule moved down by the user is replaced where it stands, keeping its id and name.
        document.move({ 0 }, 3);
        MailRule renamed = *JunkList::find(document, JunkRuleRole::allowed);
        renamed.name = QStringLiteral("Friends");
        document.replace(renamed);
        const MailRule rebuilt = JunkList::build(JunkRuleRole::allowed, { QStringLiteral("c@d") },
            QStringLiteral("Junk"), false, JunkList::find(document, JunkRuleRole::allowed));
        JunkList::put(document, rebuilt, JunkRuleRole::allowed);
        QCOMPARE(document.rules.last().name, QStringLiteral("Friends"));
        QCOMPARE(document.rules.last().id, allowed.id);
        QCOMPARE(RulesBook::tidy({ QStringLiteral(" A@B\t"), QStringLiteral("a@b"), QStringLiteral("  "),
                     QStringLiteral("c@d\n") }),
            QStringList({ "a@b", "c@d\n" }));
    }
};

OSTREL_TEST_GUILESS_MAIN(MailModelRulesTest)
#include "tst_mailmodelrules.moc"
