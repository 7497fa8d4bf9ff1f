/*
 * Builds mail rules, renders them to script text and reads such text back, so that a test can seed
 * a server and later check what was written to it. Both directions go through RuleDocument:
 * scriptOf() renders and Account::stored() parses. An Account and the MailAccount it makes share
 * one MemoryBackend, so a script set on `backend` is the one the account's own connection works
 * with.
 */
#pragma once
// Accounts over back ends in memory whose rule scripts the tests set and read, and rules to put in them.

#include "model/ModelTestSupport.h"
#include "rules/RuleDocument.h"

namespace ostrel::rulestest {

using modeltest::MemoryBackend;

inline MailRule rule(const QString &name, const QString &from, const QString &target, bool enabled = true)
{
    MailRule r;
    r.name = name;
    r.enabled = enabled;
    r.conditions << MailRule::Condition(QStringLiteral("from"), QStringLiteral("contains"), from);
    r.actions << MailRule::Action(QStringLiteral("move"), target);
    return r;
}

inline QString scriptOf(const QList<MailRule> &rules)
{
    RuleDocument document;
    // Rules go in one by one through replace(), the document's own way of taking a rule.
    for (const MailRule &r : rules)
        document.replace(r);
    return document.render();
}

struct Account {
    std::shared_ptr<MemoryBackend> backend = std::make_shared<MemoryBackend>();
    std::shared_ptr<MailAccount> account;

    explicit Account(const QString &name, QList<Mailbox> mailboxes = {}, const QString &displayName = QString())
    {
        AccountCredentials credentials = modeltest::jmapCredentials(name);
        // Only a null display name falls back to `name`; an empty but non-null one is kept as
        // given.
        credentials.displayName = displayName.isNull() ? name : displayName;
        // The factory holds its own shared pointer instead of `this`, so it stays valid wherever
        // the Account goes.
        const auto here = backend;
        account = std::make_shared<MailAccount>(credentials, [here](const AccountCredentials &) { return here; });
        account->setMailboxes(mailboxes);
        backend->rulesSupported = true;
    }
    QUuid id() const { return account->id(); }
    // The rules the server holds now.
    QList<MailRule> stored() const
    {
        const std::optional<RuleDocument> document = RuleDocument::read(backend->script.value_or(QString()));
        // A script that cannot be read gives the same empty list as one without rules.
        return document ? document->rules : QList<MailRule>();
    }
};

inline QStringList names(const QList<MailRule> &rules)
{
    QStringList result;
    for (const MailRule &r : rules)
        result << r.name + (r.enabled ? QString() : QStringLiteral(" (off)"));
    return result;
}

using modeltest::ModelFixture;
using testing::run;

inline bool waitFor(const std::function<bool()> &condition)
{
    return ModelFixture::waitFor(condition);
}

// A rule that sends mail from any of `addresses` to Junk, as the junk lists are kept.
inline MailRule listRule(const QString &name, const QStringList &addresses)
{
    MailRule r;
    r.name = name;
    r.matchType = QStringLiteral("any");
    for (const QString &address : addresses)
        r.conditions << MailRule::Condition(QStringLiteral("from"), QStringLiteral("contains"), address);
    r.actions << MailRule::Action(QStringLiteral("move"), QStringLiteral("Junk"));
    return r;
}

} // namespace ostrel::rulestest
