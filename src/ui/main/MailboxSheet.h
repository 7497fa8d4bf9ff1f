#pragma once
// The main window's one sheet: which mailbox or account sheet is wanted, with what it needs. Identified
// by a text; equal by case and values (two accounts' mailboxes of one id share an identifier but differ).

#include "core/MailboxRef.h"

#include <QtCore/QString>
#include <QtCore/QUuid>
#include <optional>

namespace ostrel {

class MailboxSheet {
public:
    enum class Kind {
        newMailbox,
        renameMailbox,
        deleteMailbox,
        eraseMailbox,
        accountInfo,
        editAccount,
        addAccount,
        settings
    };

    static MailboxSheet newMailbox(const QUuid &accountId, const std::optional<MailboxRef> &parent);
    static MailboxSheet renameMailbox(const MailboxRef &ref, const QString &currentName);
    static MailboxSheet deleteMailbox(const MailboxRef &ref, const QString &name);
    static MailboxSheet eraseMailbox(const MailboxRef &ref, const QString &name);
    static MailboxSheet accountInfo(const QUuid &accountId);
    static MailboxSheet editAccount(const QUuid &accountId);
    static MailboxSheet addAccount();
    static MailboxSheet settings();

    Kind kind() const { return m_kind; }
    // The account of newMailbox, accountInfo and editAccount; the ref's account for the mailbox cases.
    const QUuid &accountId() const { return m_accountId; }
    // The parent of newMailbox; the mailbox of rename, delete and erase.
    const std::optional<MailboxRef> &ref() const { return m_ref; }
    // The mailbox name of rename (its current name), delete and erase.
    const QString &name() const { return m_name; }
    QString id() const;

    friend bool operator==(const MailboxSheet &, const MailboxSheet &) = default;

private:
    explicit MailboxSheet(Kind kind)
        : m_kind(kind)
    {
    }
    Kind m_kind;
    QUuid m_accountId;
    std::optional<MailboxRef> m_ref;
    QString m_name;
};

} // namespace ostrel
