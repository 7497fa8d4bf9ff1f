/*
 * Builds the value that describes one of the main window's sheets, with a factory for each kind,
 * and derives a text id from it. id() relies on the factories: the rename, delete and erase kinds
 * carry a mailbox reference, which it reads without a check.
 */
#include "ui/main/MailboxSheet.h"

#include "core/Uuid.h"

namespace ostrel {

MailboxSheet MailboxSheet::newMailbox(const QUuid &accountId, const std::optional<MailboxRef> &parent)
{
    MailboxSheet sheet(Kind::newMailbox);
    sheet.m_accountId = accountId;
    sheet.m_ref = parent;
    return sheet;
}

MailboxSheet MailboxSheet::renameMailbox(const MailboxRef &ref, const QString &currentName)
{
    MailboxSheet sheet(Kind::renameMailbox);
    sheet.m_accountId = ref.accountId;
    sheet.m_ref = ref;
    sheet.m_name = currentName;
    return sheet;
}

// Needs the same account, reference and name as renaming, so it borrows that factory and changes
// only the kind.
MailboxSheet MailboxSheet::deleteMailbox(const MailboxRef &ref, const QString &name)
{
    MailboxSheet sheet = renameMailbox(ref, name);
    sheet.m_kind = Kind::deleteMailbox;
    return sheet;
}

MailboxSheet MailboxSheet::eraseMailbox(const MailboxRef &ref, const QString &name)
{
    MailboxSheet sheet = renameMailbox(ref, name);
    sheet.m_kind = Kind::eraseMailbox;
    return sheet;
}

MailboxSheet MailboxSheet::accountInfo(const QUuid &accountId)
{
    MailboxSheet sheet(Kind::accountInfo);
    sheet.m_accountId = accountId;
    return sheet;
}

MailboxSheet MailboxSheet::editAccount(const QUuid &accountId)
{
    MailboxSheet sheet(Kind::editAccount);
    sheet.m_accountId = accountId;
    return sheet;
}

MailboxSheet MailboxSheet::addAccount()
{
    return MailboxSheet(Kind::addAccount);
}

MailboxSheet MailboxSheet::settings()
{
    return MailboxSheet(Kind::settings);
}

QString MailboxSheet::id() const
{
    const QString uuid = uuidText(m_accountId);
    switch (m_kind) {
    case Kind::newMailbox:
        // The parent is optional here, so "-" stands in for it and keeps the id apart from that of
        // a new mailbox under a parent.
        return QStringLiteral("new:") + uuid + QLatin1Char(':') + (m_ref ? m_ref->mailboxId : QStringLiteral("-"));
    case Kind::renameMailbox:
        // For the mailbox id "m7" this is "rename:m7"; the name is not part of it, so a changed
        // name leaves the id as it was.
        return QStringLiteral("rename:") + m_ref->mailboxId;
    case Kind::deleteMailbox:
        return QStringLiteral("delete:") + m_ref->mailboxId;
    case Kind::eraseMailbox:
        return QStringLiteral("erase:") + m_ref->mailboxId;
    case Kind::accountInfo:
        return QStringLiteral("info:") + uuid;
    case Kind::editAccount:
        return QStringLiteral("edit:") + uuid;
    case Kind::addAccount:
        return QStringLiteral("add");
    case Kind::settings:
        return QStringLiteral("settings");
    }
    // Not reached for the kinds above. With no default case, the compiler can warn when a new kind
    // is not handled.
    return {};
}

} // namespace ostrel
