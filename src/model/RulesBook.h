#pragma once
// What the model keeps about rule scripts beyond the observed rules state: whose rules the shown state
// describes, which load is the current one, one writer at a time per account with the document each
// account was last written with, and the per-account cache of the junk lists.

#include "model/NewestLoad.h"
#include "rules/JunkList.h"

#include <QCoroTask>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QUuid>
#include <optional>

namespace ostrel {

class RulesBook : public QObject {
    Q_OBJECT
public:
    struct Lists {
        QSet<QString> allowed;
        QSet<QString> blocked;
        friend bool operator==(const Lists &, const Lists &) = default;
    };

    // --- Loads ---------------------------------------------------------------------------------
    // A new load supersedes every earlier one: their results are dropped when they arrive.
    quint64 startLoad() { return ++m_loadTicket; }
    bool isCurrent(quint64 ticket) const { return ticket == m_loadTicket; }
    void dropLoads() { ++m_loadTicket; }
    // The account the shown rules state (document or foreign script) was loaded for.
    std::optional<QUuid> shownAccount;
    // The rules account as last seen, to tell a real change of it.
    std::optional<QUuid> lastRulesAccount;

    // --- Writes --------------------------------------------------------------------------------
    // Waits until no other write of the account runs, then holds the account until release().
    QCoro::Task<> acquire(QUuid account);
    void release(const QUuid &account);
    // Records the document the server now holds (stored or read here): the next writer builds on it.
    void written(const QUuid &account, const RuleDocument &document);
    std::optional<RuleDocument> lastWritten(const QUuid &account) const;
    // An edited copy of a document as it must be written now: unchanged when it was read from what
    // this program last stored for the account, else its edit (against the script it was read from)
    // applied to that last stored document.
    RuleDocument onLatest(const QUuid &account, RuleDocument edited) const;
    // The caller's edit (from `base` to `edited`) applied to `latest`: changed and new rules replace
    // or join, removed ones go, and the caller's order holds for the rules it knew.
    static RuleDocument rebase(const RuleDocument &latest, const RuleDocument &base, const RuleDocument &edited);

    // --- Junk lists ----------------------------------------------------------------------------
    // Entries are replaced from documents, never removed.
    QHash<QUuid, Lists> junkListCache;
    // A read of a script whose document may go into the cache starts.
    quint64 startJunkRead() { return m_junkReads.start(); }
    // Caches the lists of a document read under `ticket`, unless a read of the account's script that
    // started later, or a write, put its lists there already: an older answer never replaces a newer one.
    void cache(const RuleDocument &document, const QUuid &account, quint64 ticket);
    // Caches the lists of a document just stored on the server: the newest there is, so the reads
    // still under way are dropped.
    void cache(const RuleDocument &document, const QUuid &account);
    // Trimmed of white space at both ends, lower-cased, empty and repeated entries dropped.
    static QStringList tidy(const QStringList &entries);

signals:
    void released(QUuid account);

private:
    void keep(const RuleDocument &document, const QUuid &account);

    quint64 m_loadTicket = 0;
    NewestLoad m_junkReads;
    QSet<QUuid> m_busy;
    QHash<QUuid, RuleDocument> m_written;
};

} // namespace ostrel
