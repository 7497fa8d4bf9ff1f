// Server-side rules and the junk lists of one account at a time. Every write of an account's script
// waits for the write before it and builds on the document that write stored, so two quick changes
// both reach the server; the shown rules belong to the account they were loaded for, and a load that
// finishes after the rules account moved on is dropped, so one account's rules never reach another.
#include "core/MailBackend.h"
#include "core/MailError.h"
#include "core/MailLog.h"
#include "model/MailModel.h"
#include "model/RulesBook.h"
#include "pim/LocalDirectory.h"
#include "preferences/Preferences.h"

#include <QtCore/QCollator>
#include <algorithm>

namespace ostrel {

namespace {

const QString rulesArea = QStringLiteral("rules");

// Turns a caught exception into text for the log by rethrowing it and sorting it by type. The
// pointer must hold an exception: rethrowing a null one is undefined, so writeRules calls this
// only after a failure was captured.
QString diagnostic(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// The name the account's Sieve files into: an IMAP mailbox's id is its full hierarchical name; a JMAP
// mailbox's path is its ancestors' names and its own, joined by "/".
QString sieveName(const MailAccount &account, const Mailbox &mailbox)
{
    if (account.credentials().mailProtocol != MailProtocol::jmap)
        return mailbox.id;
    QStringList path { mailbox.name };
    std::optional<QString> parent = mailbox.parentId;
    // Walks from the mailbox up to its topmost ancestor, putting each name in front: "2024" inside
    // "Invoices" inside "Archive" becomes "Archive/Invoices/2024". A parent the account does not
    // know ends the walk with the path gathered so far, and the limit of 64 steps ends it if
    // parents ever form a circle.
    for (int depth = 0; parent && depth < 64; ++depth) {
        const std::optional<Mailbox> above = account.mailbox(parent);
        if (!above)
            break;
        path.prepend(above->name);
        parent = above->parentId;
    }
    return path.join(QLatin1Char('/'));
}

// Falls back to the plain name "Junk" both for a null account and for one without a mailbox in the
// junk role, so callers always get a name to file into.
QString junkMailboxOf(const MailAccount *account)
{
    if (account)
        if (const std::optional<Mailbox> junk = account->mailbox(MailboxRole::junk))
            return sieveName(*account, *junk);
    return QStringLiteral("Junk");
}

bool marksRead(const std::optional<MailRule> &rule)
{
    return rule && std::any_of(rule->actions.cbegin(), rule->actions.cend(), [](const MailRule::Action &a) {
        return a.type == QLatin1String("mark_read");
    });
}

} // namespace

// Creates the book on first use. The const methods cannot call this, so they test m_rulesBook
// themselves and treat a missing book as nothing loaded yet.
RulesBook &MailModel::rulesBook()
{
    if (!m_rulesBook)
        m_rulesBook = std::make_shared<RulesBook>();
    return *m_rulesBook;
}

void MailModel::rulesAccountDidChange()
{
    RulesBook &book = rulesBook();
    // Repeated notices for the same account stop here; otherwise each one would throw away rules
    // that are still valid for it.
    if (book.lastRulesAccount == m_rulesAccount)
        return;
    book.lastRulesAccount = m_rulesAccount;
    // With no document, rules() and both sender lists read as empty until the new account's load
    // answers, so nothing of the previous account stays on display.
    setRuleDocument(std::nullopt);
    setRulesAreForeign(false);
    setForeignRulesScript(std::nullopt);
    // What is still on its way belongs to the account before.
    book.shownAccount.reset();
    if (m_isLoadingRules) {
        // A dropped load returns at its next ticket check without touching the loading flag, so
        // the flag has to be cleared here or it would stay set.
        book.dropLoads();
        setIsLoadingRules(false);
    }
}

// Picks the account whose rules are worked on: the one chosen for rules, else the selected one,
// else the first in the list. Null only when there are no accounts, which callers must check.
MailModel::AccountPointer MailModel::rulesTarget() const
{
    if (AccountPointer picked = account(m_rulesAccount))
        return picked;
    if (AccountPointer selected = selectedAccount())
        return selected;
    return m_accounts.isEmpty() ? nullptr : m_accounts.first();
}

QList<MailRule> MailModel::rules() const
{
    return m_ruleDocument ? m_ruleDocument->rules : QList<MailRule>();
}

// Needs both marks to agree. m_rulesAccountId is set when a load starts and shownAccount when it
// has answered, so during a load, or after a failed one, the first may match the target while the
// second does not.
bool MailModel::rulesShownForTarget() const
{
    const AccountPointer target = rulesTarget();
    return target && m_rulesBook && m_rulesBook->shownAccount == target->id() && m_rulesAccountId == target->id();
}

// Asks the server in two steps, whether it supports rules and then for the script, and checks the
// ticket after each wait. Ends in one of four states: unsupported, failed, a document to edit
// (possibly empty), or a foreign script kept aside as text.
QCoro::Task<> MailModel::loadRules()
{
    const AccountPointer target = rulesTarget();
    if (!target)
        co_return;
    RulesBook &book = rulesBook();
    const quint64 ticket = book.startLoad();
    const QUuid id = target->id();
    // Drawn before the server is asked and handed to cache() with the result, so the junk lists
    // read here are dated by when the read began, not by when it came back.
    const quint64 junkRead = book.startJunkRead();
    const QPointer<MailModel> self(this);
    setIsLoadingRules(true);
    // Set before the answer is in, while shownAccount still lags behind; saveRules compares both
    // and refuses to write in that gap.
    setRulesAccountId(id);
    const std::shared_ptr<MailBackend> backend = target->backend();
    const bool supported = co_await backend->supportsRules();
    // The model is tested first because the book belongs to it and may be gone after the wait. An
    // outdated load leaves the loading flag alone, since it now belongs to whatever replaced this
    // load.
    if (!self || !book.isCurrent(ticket))
        co_return;
    setSupportsRules(supported, supported ? std::nullopt : backend->rulesUnavailable());
    const auto shown = [&] { book.shownAccount = id; };
    // An account without rule support still counts as shown: the answer is known, there is just no
    // document to edit.
    if (!supported) {
        shown();
        setRuleDocument(std::nullopt);
        setRulesAreForeign(false);
        setIsLoadingRules(false);
        co_return;
    }
    std::optional<QString> script;
    std::exception_ptr failure;
    try {
        script = co_await backend->rulesScript();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !book.isCurrent(ticket))
        co_return;
    if (failure) {
        // After a failed read the account no longer counts as shown, so saveRules refuses to
        // write. Otherwise an edit made without knowing the server's script could replace it.
        book.shownAccount.reset();
        setRuleDocument(std::nullopt);
        setErrorMessage(QStringLiteral("Could not read your rules: ") + ostrel::errorMessage(failure));
        setIsLoadingRules(false);
        co_return;
    }
    shown();
    if (!script) {
        // No script on the server is an empty document, not a missing one: the user can add a
        // first rule, and saveJunkLists, which needs a document, works too.
        setRuleDocument(RuleDocument());
        setRulesAreForeign(false);
    } else {
        const std::optional<RuleDocument> document = RuleDocument::read(*script);
        // The log line carries sizes, counts and the dialect, but none of the script's own text.
        // The size is counted in UTF-8 bytes, which is larger than the string's length when names
        // hold accented letters.
        QString line = target->label() + QStringLiteral(": script ") + QString::number(script->toUtf8().size())
            + QStringLiteral(" bytes, metadata ")
            + (RuleDocument::describes(*script) ? QStringLiteral("true") : QStringLiteral("false"))
            + QStringLiteral(", webmail markers ") + QString::number(script->count(QStringLiteral("# rule:[")))
            + QStringLiteral(", read as ");
        line += document
            ? RuleDocument::dialectName(document->dialect) + QLatin1Char('/') + QString::number(document->rules.size())
            : QStringLiteral("unreadable");
        m_log->write(rulesArea, line);
        if (document) {
            book.written(id, *document); // what the server holds now: later edits build on it
            setRuleDocument(document);
            book.cache(*document, id, junkRead);
            setRulesAreForeign(false);
        } else if (isBlank(*script)) {
            // A script of nothing but white space cannot be parsed but holds nothing to lose, so
            // it is treated like no script instead of being offered for adoption.
            setRulesAreForeign(false);
            setForeignRulesScript(std::nullopt);
            setRuleDocument(RuleDocument());
        } else {
            // The unreadable script is kept word for word for adoptForeignRules, and the missing
            // document keeps the junk list edits from building on it. The account was already
            // marked as shown above, which is what lets the adopted rules pass the check in
            // saveRules.
            setRuleDocument(std::nullopt);
            setRulesAreForeign(true);
            setForeignRulesScript(script);
        }
    }
    setIsLoadingRules(false);
}

// Writes only when the shown rules are those of the current target. The document carries no
// account of its own, so this comparison is what stops one account's rules from being stored on
// another after a switch.
QCoro::Task<bool> MailModel::saveRules(RuleDocument document)
{
    const AccountPointer target = rulesTarget();
    if (!target)
        co_return false;
    RulesBook &book = rulesBook();
    // The guard also refuses while the shown rules are still another account's (a load of the
    // target started but has not answered yet).
    if (!m_rulesAccountId || *m_rulesAccountId != target->id() || book.shownAccount != target->id()) {
        // Names the source for the log: the account being loaded if it differs from the target,
        // else the one last shown. With the target's load started but unanswered and nothing shown
        // before, this is empty and the log says "nowhere".
        const std::optional<QUuid> from
            = m_rulesAccountId && *m_rulesAccountId != target->id() ? m_rulesAccountId : book.shownAccount;
        m_log->write(rulesArea,
            QStringLiteral("refused to write rules from ")
                + (from ? from->toString(QUuid::WithoutBraces).toUpper() : QStringLiteral("nowhere"))
                + QStringLiteral(" to ") + target->label());
        const QPointer<MailModel> self(this);
        co_await loadRules();
        if (!self)
            co_return false;
        // Set after the reload, so this message is the one left standing if the load reported an
        // error too. The refused document is not kept; the change has to be made again on the
        // rules now shown.
        setErrorMessage(QStringLiteral("Those rules belong to a different account. ") + target->label()
            + QStringLiteral("'s own rules have been loaded — please try again."));
        co_return false;
    }
    co_return co_await writeRules(target, std::move(document));
}

// The path for whole-document saves: wait for the account's turn, merge onto the latest stored
// document, send, record, release, then reload what is shown. Returns true once the server has
// accepted the script, whatever the reload afterwards does.
QCoro::Task<bool> MailModel::writeRules(AccountPointer target, RuleDocument document)
{
    RulesBook &book = rulesBook();
    const QPointer<MailModel> self(this);
    const QUuid id = target->id();
    // Waits until no other write for this account is under way. From here every way out with the
    // model still alive must reach release(), or later writes for the account would wait for good.
    co_await book.acquire(id);
    // A write stored since the caller's copy was read: the caller's change goes onto it.
    document = book.onLatest(id, std::move(document));
    std::exception_ptr failure;
    // Held for the whole call: saving the account's settings meanwhile replaces its back end.
    const std::shared_ptr<MailBackend> backend = target->backend();
    try {
        co_await backend->saveRulesScript(document.render());
    } catch (...) {
        failure = std::current_exception();
    }
    // The back end outlives the model when the model goes during the call; its book went with it.
    if (!self)
        co_return false;
    // Recorded before the release, so the next waiting write already finds this document to build
    // on. A failed write is not recorded, because the server did not confirm it.
    if (!failure)
        book.written(id, document);
    book.release(id);
    if (failure) {
        setErrorMessage(QStringLiteral("Could not save your rules: ") + ostrel::errorMessage(failure));
        m_log->write(rulesArea, QStringLiteral("save failed: ") + diagnostic(failure));
        co_return false;
    }
    m_log->write(rulesArea,
        QStringLiteral("saved ") + QString::number(document.rules.size()) + QStringLiteral(" rule(s) to ")
            + target->label());
    // Reload only while the target is still the account whose rules are shown.
    if (m_rulesAccountId == id)
        co_await loadRules();
    co_return true;
}

// Converts the kept foreign script and saves it like any edit. The text and the foreign flag are
// cleared only after a successful save, so a failed attempt can be repeated.
QCoro::Task<bool> MailModel::adoptForeignRules()
{
    if (!m_foreignRulesScript || !m_rulesAreForeign)
        co_return false;
    const QPointer<MailModel> self(this);
    const bool saved = co_await saveRules(RuleDocument::adopting(*m_foreignRulesScript));
    if (self && saved) {
        setForeignRulesScript(std::nullopt);
        setRulesAreForeign(false);
    }
    co_return saved;
}

QStringList MailModel::ruleMailboxNames() const
{
    const AccountPointer target = rulesTarget();
    if (!target)
        return {};
    QStringList names;
    for (const Mailbox &mailbox : target->mailboxes())
        names << sieveName(*target, mailbox);
    const QString inbox = QStringLiteral("INBOX");
    if (!names.contains(inbox))
        names.prepend(inbox);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // INBOX goes first and the rest follow by locale without regard to case: Work, INBOX, archive
    // becomes INBOX, archive, Work. Comparing INBOX with itself must give false, as the sort
    // requires a strict order. Names differing only in case may compare equal and then keep the
    // account's order.
    std::stable_sort(names.begin(), names.end(), [&](const QString &a, const QString &b) {
        if (a == inbox)
            return b != inbox;
        if (b == inbox)
            return false;
        return collator.compare(a, b) < 0;
    });
    return names;
}

// --- Junk lists --------------------------------------------------------------------------------

QStringList MailModel::allowedSenders() const
{
    if (!m_ruleDocument)
        return {};
    const auto rule = JunkList::find(*m_ruleDocument, JunkRuleRole::allowed);
    return rule ? JunkList::addresses(*rule) : QStringList();
}

QStringList MailModel::blockedSenders() const
{
    if (!m_ruleDocument)
        return {};
    const auto rule = JunkList::find(*m_ruleDocument, JunkRuleRole::blocked);
    return rule ? JunkList::addresses(*rule) : QStringList();
}

bool MailModel::junkMarksAsRead() const
{
    return m_ruleDocument && marksRead(JunkList::find(*m_ruleDocument, JunkRuleRole::blocked));
}

QString MailModel::junkMailboxName() const
{
    return junkMailboxOf(rulesTarget().get());
}

QCoro::Task<bool> MailModel::saveJunkLists(QStringList blocked, QStringList allowed, bool marksAsRead)
{
    if (!m_ruleDocument)
        co_return false;
    // Edits a copy, so a refused or failed save leaves the shown rules as they were. Both lists
    // are replaced in that one copy and reach the server in a single write; each existing rule is
    // passed to build() along with its new addresses.
    RuleDocument copy = *m_ruleDocument;
    blocked = RulesBook::tidy(blocked);
    allowed = RulesBook::tidy(allowed);
    JunkList::put(copy,
        JunkList::build(
            JunkRuleRole::allowed, allowed, QStringLiteral("Junk"), false, JunkList::find(copy, JunkRuleRole::allowed)),
        JunkRuleRole::allowed);
    JunkList::put(copy,
        JunkList::build(JunkRuleRole::blocked, blocked, junkMailboxName(), marksAsRead,
            JunkList::find(copy, JunkRuleRole::blocked)),
        JunkRuleRole::blocked);
    co_return co_await saveRules(std::move(copy));
}

MailModel::AccountPointer MailModel::junkAccount(const std::optional<QUuid> &id) const
{
    if (AccountPointer found = account(id))
        return found;
    if (AccountPointer selected = selectedAccount())
        return selected;
    return m_accounts.isEmpty() ? nullptr : m_accounts.first();
}

// Answers from the cache without asking the server. No value means the lists have not been read
// for this account, which differs from an answer of false and false, where the address is known to
// be on neither.
std::optional<MailModel::JunkMembership> MailModel::junkMembership(
    const QString &address, std::optional<QUuid> accountId) const
{
    const AccountPointer owner = junkAccount(accountId);
    if (!owner || !m_rulesBook)
        return std::nullopt;
    const auto entry = m_rulesBook->junkListCache.constFind(owner->id());
    if (entry == m_rulesBook->junkListCache.cend())
        return std::nullopt;
    // The address gets the same tidying as those being saved, so the lookup compares like with
    // like.
    const QStringList tidied = RulesBook::tidy({ address });
    const QString key = tidied.isEmpty() ? QString() : tidied.first();
    return JunkMembership { entry->allowed.contains(key), entry->blocked.contains(key) };
}

// Reads an account's junk lists into the cache without touching the shown rules, so it can run for
// an account other than the one in the rules view. Failures return false silently; no error is
// shown.
QCoro::Task<bool> MailModel::refreshJunkLists(std::optional<QUuid> accountId)
{
    const AccountPointer owner = junkAccount(accountId);
    if (!owner)
        co_return false;
    const QPointer<MailModel> self(this);
    const std::shared_ptr<MailBackend> backend = owner->backend();
    const QUuid id = owner->id();
    const quint64 ticket = rulesBook().startJunkRead();
    if (!co_await backend->supportsRules())
        co_return false;
    std::optional<QString> script;
    try {
        script = co_await backend->rulesScript();
    } catch (...) {
        co_return false;
    }
    if (!self || !script)
        co_return false;
    const std::optional<RuleDocument> document = RuleDocument::read(*script);
    if (!document)
        co_return false;
    rulesBook().cache(*document, id, ticket);
    co_return true;
}

// Puts one address on a junk list or takes it off, for any account, shown or not. It reads the
// script fresh from the server instead of using m_ruleDocument, which may belong to another
// account.
QCoro::Task<bool> MailModel::setJunkMembership(
    QString address, JunkRuleRole list, bool member, std::optional<QUuid> accountId)
{
    const QStringList tidied = RulesBook::tidy({ address });
    if (tidied.isEmpty())
        co_return false;
    const QString key = tidied.first();
    const AccountPointer owner = junkAccount(accountId);
    if (!owner)
        co_return false;
    const QPointer<MailModel> self(this);
    const std::shared_ptr<MailBackend> backend = owner->backend();
    const QString title = JunkList::title(list);
    const auto failed = [&](const std::exception_ptr &error) {
        setErrorMessage(QStringLiteral("Could not change ") + title + QStringLiteral(" for ") + key
            + QStringLiteral(": ") + ostrel::errorMessage(error));
    };
    if (!co_await backend->supportsRules()) {
        if (self)
            setErrorMessage(owner->label() + QStringLiteral(" cannot store rules on its server, ")
                + QStringLiteral("so it has no junk lists to change."));
        co_return false;
    }
    if (!self)
        co_return false;
    const QUuid id = owner->id();
    RulesBook &book = rulesBook();
    // Read, change and write under the account's writer, so a rules save in between is not lost.
    co_await book.acquire(id);
    // Gives up the account's turn and passes the result through. Each exit after acquire() uses
    // it, except those where the model is gone and the book with it.
    const auto done = [&book, id](bool result) {
        book.release(id);
        return result;
    };
    const quint64 ticket = book.startJunkRead();
    std::optional<QString> script;
    try {
        script = co_await backend->rulesScript();
    } catch (...) {
        if (!self)
            co_return false;
        failed(std::current_exception());
        co_return done(false);
    }
    if (!self)
        co_return false;
    // No script yet means starting from an empty document. The result can therefore be missing
    // only when a script was there but could not be read, which is why the script may be
    // dereferenced below.
    std::optional<RuleDocument> document = script ? RuleDocument::read(*script) : RuleDocument();
    if (!document) {
        // Another program's script is left untouched, since saving would replace it whole. Only a
        // blank one is treated as empty.
        if (!isBlank(*script)) {
            setErrorMessage(owner->label() + QStringLiteral("'s filter script was not written here. ")
                + QStringLiteral("Open Settings › Rules to take it over first."));
            co_return done(false);
        }
        document = RuleDocument();
    }
    const std::optional<MailRule> current = JunkList::find(*document, list);
    QStringList addresses = current ? JunkList::addresses(*current) : QStringList();
    // Nothing to change when the list already agrees: adding a listed address compares true with
    // true, removing an unlisted one false with false. That is a success without a write, and what
    // was read still refreshes the cache.
    if (addresses.contains(key) == member) {
        book.cache(*document, id, ticket);
        co_return done(true);
    }
    if (member)
        addresses << key;
    else
        addresses.removeAll(key);
    const bool blocked = list == JunkRuleRole::blocked;
    JunkList::put(*document,
        JunkList::build(list, addresses, blocked ? junkMailboxOf(owner.get()) : QStringLiteral("Junk"),
            blocked && marksRead(current), current),
        list);
    std::exception_ptr failure;
    try {
        co_await backend->saveRulesScript(document->render());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        failed(failure);
        co_return done(false);
    }
    book.written(id, *document);
    done(true);
    // No ticket this time: these lists are what was just written, not the outcome of a read that
    // may have been overtaken.
    book.cache(*document, id);
    m_log->write(rulesArea,
        (member ? QStringLiteral("added ") : QStringLiteral("removed ")) + key
            + (member ? QStringLiteral(" to ") : QStringLiteral(" from ")) + title + QStringLiteral(" on ")
            + owner->label());
    // loadRules reads the rules target, so it is worth running only when the changed account is
    // the one in the rules view.
    if (m_rulesAccountId == id)
        co_await loadRules();
    co_return true;
}

// Adds the addresses of all contacts to the allowed list of the shown rules. Returns how many
// entries that added, 0 when the list already held them all, and no value when nothing could be
// done.
QCoro::Task<std::optional<qint64>> MailModel::trustContacts()
{
    const QPointer<MailModel> self(this);
    const bool fromComputer = m_preferences->contactsSource() == PersonalDataSource::mac;
    if (fromComputer) {
        LocalDirectory &directory = localDirectory();
        // Refills the computer's contacts and rebuilds the index, which the collecting step below
        // depends on. Its captures are references into this coroutine, so it must be awaited here
        // and never left to run by itself.
        const auto readContacts = [&]() -> QCoro::Task<bool> {
            QList<MailContact> read = co_await directory.contacts();
            if (!self)
                co_return false;
            setMacContacts(read);
            rebuildContactIndex();
            co_return true;
        };
        switch (directory.contactsAccess()) {
        case LocalDirectory::Access::notDetermined: {
            const bool granted = co_await directory.requestContactsAccess();
            if (!self)
                co_return std::nullopt;
            if (!granted) {
                setErrorMessage(
                    QStringLiteral("Without access to Contacts, Ostrel cannot build an allowed list from them."));
                co_return std::nullopt;
            }
            if (!co_await readContacts())
                co_return std::nullopt;
            break;
        }
        case LocalDirectory::Access::granted:
            // Contacts read earlier are reused; the directory is asked only when none are held.
            if (m_macContacts.isEmpty() && !co_await readContacts())
                co_return std::nullopt;
            break;
        case LocalDirectory::Access::denied:
            setErrorMessage(QStringLiteral("Ostrel is not allowed to read the contacts on this computer. Grant access "
                                           "in Settings › Contacts & Calendar, then try again."));
            co_return std::nullopt;
        }
    }
    QStringList collected;
    for (const MailContact &contact : m_allContacts)
        for (const QString &address : contact.addresses()) {
            const QString trimmed = address.trimmed();
            // Entries without an "@" cannot be a sender's address and are skipped.
            if (trimmed.contains(QLatin1Char('@')))
                collected << trimmed;
        }
    if (collected.isEmpty()) {
        setErrorMessage(fromComputer
                ? QStringLiteral("Your contacts on this computer hold no email addresses to trust.")
                : QStringLiteral("There are no contacts on the server to trust yet."));
        co_return std::nullopt;
    }
    const QStringList current = allowedSenders();
    const QStringList updated = RulesBook::tidy(current + collected);
    // Sizes alone would not prove the list unchanged, because tidying may drop doubles while a new
    // address comes in; so the sets are compared as well. When they match, the server is spared a
    // write.
    if (updated.size() <= current.size()
        && QSet<QString>(updated.cbegin(), updated.cend()) == QSet<QString>(current.cbegin(), current.cend()))
        co_return 0;
    if (!m_ruleDocument)
        co_return std::nullopt;
    // With 5 senders before and 8 after, this reports 3. The blocked list and its mark-as-read
    // setting are passed along unchanged because saveJunkLists writes both lists.
    if (co_await saveJunkLists(blockedSenders(), updated, junkMarksAsRead()))
        co_return qint64(updated.size() - current.size());
    co_return std::nullopt;
}

} // namespace ostrel
