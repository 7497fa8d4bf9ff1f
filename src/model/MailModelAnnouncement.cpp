// New mail and the unread badge.
#include "model/MailModel.h"

#include "model/DockBadge.h"
#include "preferences/Preferences.h"

namespace ostrel {

void MailModel::updateBadge()
{
    // The counts are the ones the servers reported with the mailbox lists, not counts of the cache.
    const bool everywhere = m_preferences->unreadCountScope() == MailboxScope::allMailboxes;
    qint64 total = 0;
    for (const AccountPointer &account : std::as_const(m_accounts)) {
        if (!everywhere) {
            total += account->unreadInbox();
            continue;
        }
        for (const Mailbox &mailbox : account->mailboxes())
            if (mailbox.role != u"trash" && mailbox.role != u"junk")
                total += mailbox.unreadEmails.value_or(0);
    }
    if (m_services.badge)
        m_services.badge->setLabel(total >= 1 ? std::optional<QString>(QString::number(total)) : std::nullopt);
}

} // namespace ostrel
