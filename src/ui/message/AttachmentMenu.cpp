#include "ui/message/AttachmentMenu.h"

#include "ui/message/AttachmentOpener.h"
#include "ui/message/MessageViewServices.h"

namespace ostrel {

AttachmentMenu::AttachmentMenu(const AttachmentActions &actions, EmailBodyPart part, QList<EmailBodyPart> siblings)
    : m_actions(actions)
    , m_part(std::move(part))
    , m_siblings(std::move(siblings))
{
}

QList<MessageMenuEntry> AttachmentMenu::entries() const
{
    const AttachmentActions actions = m_actions;
    const EmailBodyPart part = m_part;
    QList<MessageMenuEntry> list;
    list << MessageMenuEntry::action(QStringLiteral("Open"), [actions, part] { actions.open(part, std::nullopt); });
    QList<MessageMenuEntry> applications;
    for (const DesktopApplication &application :
        MessageViewServices::shared().applications(AttachmentOpener::fileName(part)))
        applications << MessageMenuEntry::action(
            application.name, [actions, part, application] { actions.open(part, application); });
    if (!applications.isEmpty())
        list << MessageMenuEntry::submenu(QStringLiteral("Open With"), applications);
    list << MessageMenuEntry::separator();
    list << MessageMenuEntry::action(QStringLiteral("Save to Downloads"), [actions, part] { actions.saveToDownloads(part); });
    list << MessageMenuEntry::action(QStringLiteral("Save As…"), [actions, part] { actions.saveAs(part, false); });
    list << MessageMenuEntry::action(QStringLiteral("Show in File Manager"), [actions, part] { actions.reveal(part); });
    if (m_siblings.size() >= 2) {
        const QList<EmailBodyPart> siblings = m_siblings;
        const QString count = QString::number(siblings.size());
        list << MessageMenuEntry::separator();
        list << MessageMenuEntry::action(QStringLiteral("Save All ") + count + QStringLiteral(" Attachments to Downloads"),
            [actions, siblings] { actions.saveAll(siblings, actions.downloadsFolder(), true); });
        list << MessageMenuEntry::action(
            QStringLiteral("Save All ") + count + QStringLiteral(" Attachments to…"), [actions, siblings] {
                if (const std::optional<QString> folder = actions.chooseFolderForAll(siblings.size()))
                    actions.saveAll(siblings, *folder, false);
            });
    }
    list << MessageMenuEntry::separator();
    list << MessageMenuEntry::action(QStringLiteral("Quick Look"), [actions, part] { actions.quickLook(part); });
    list << MessageMenuEntry::action(QStringLiteral("Copy Name"), [actions, part] { actions.copyName(part); });
    return list;
}

} // namespace ostrel
