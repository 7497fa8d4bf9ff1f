// New mail and the unread badge.
#include "model/MailModel.h"

#include "core/MailBackend.h"
#include "core/MailLog.h"
#include "model/DockBadge.h"
#include "model/NotificationPresenter.h"
#include "model/SoundPlayer.h"
#include "preferences/Preferences.h"

namespace ostrel {

namespace {

const QString notifyArea = QStringLiteral("notify");
// One pass announces at most this many of the messages it found, so a flood of mail never becomes a
// flood of banners.
constexpr qsizetype announcedAtMost = 5;

// The sender's name as stored unless it is only spaces and tabs, else the address; "New Message"
// without any address.
QString bannerTitle(const Email &email)
{
    const std::optional<EmailAddress> sender = email.primaryFrom();
    if (!sender)
        return QStringLiteral("New Message");
    const bool blankName = !sender->name
        || std::all_of(sender->name->cbegin(), sender->name->cend(), [](QChar c) { return c == u' ' || c == u'\t'; });
    return blankName ? sender->email : *sender->name;
}

} // namespace

QCoro::Task<> MailModel::announce(AccountPointer account, QStringList created)
{
    if (created.isEmpty())
        co_return;
    const QString unreadable = QStringLiteral("could not read the ") + QString::number(created.size())
        + QStringLiteral(" new message(s) to announce");
    // The Inbox found now is the one used after the wait.
    const std::optional<Mailbox> inbox = account->mailbox(MailboxRole::inbox);
    const std::shared_ptr<MailBackend> backend = account->backend();
    if (!inbox || !account->jmapAccountId() || !backend) {
        m_log->write(notifyArea, unreadable);
        co_return;
    }
    const QPointer<MailModel> self(this);
    QList<Email> envelopes;
    try {
        envelopes = co_await backend->envelopes(created.mid(0, announcedAtMost));
    } catch (const std::exception &) {
        if (self)
            m_log->write(notifyArea, unreadable);
        co_return;
    }
    if (!self)
        co_return;

    const bool everywhere = m_preferences->notificationScope() == MailboxScope::allMailboxes;
    qsizetype unread = 0;
    bool announced = false;
    for (const Email &email : std::as_const(envelopes)) {
        if (!email.isUnread())
            continue;
        ++unread;
        if (!everywhere && !holds(email.mailboxIds, inbox->id))
            continue;
        // Whether the presenter may show the banner does not change what counts as announced: the
        // sound and the badge still follow.
        if (m_services.notifications)
            m_services.notifications->present(bannerTitle(email), email.displaySubject(),
                email.preview.value_or(QString()), MessageRef { account->id(), email.id });
        announced = true;
    }
    m_log->write(notifyArea,
        QString::number(envelopes.size()) + QStringLiteral(" fetched, ") + QString::number(unread)
            + QStringLiteral(" unread, scope ")
            + (everywhere ? QStringLiteral("all mailboxes") : QStringLiteral("inbox only"))
            + QStringLiteral(", announced ") + (announced ? QStringLiteral("true") : QStringLiteral("false")));
    if (!announced)
        co_return;
    // The Inbox's sound, wherever the announced messages were filed.
    if (m_services.sounds)
        m_services.sounds->play(*m_preferences, account->ref(inbox->id));
    emit newMessages();
    updateBadge();
}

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
