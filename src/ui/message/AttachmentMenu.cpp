/*
 * Turns one attachment into a list of labelled entries, each holding a closure that calls
 * AttachmentActions when it is chosen. Building the list saves and opens nothing; it only looks up
 * which applications fit the attachment's file name. The closures capture copies and not the
 * builder, so the list can outlive the object that made it. Commands for the whole group appear
 * from two siblings up.
 */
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

QList<MenuEntry> AttachmentMenu::entries() const
{
    // Local copies for the lambdas: naming the members inside them would capture `this`, which may
    // be gone when an entry is chosen.
    const AttachmentActions actions = m_actions;
    const EmailBodyPart part = m_part;
    QList<MenuEntry> list;
    list << MenuEntry::item(QStringLiteral("Open"), [actions, part] { actions.open(part, std::nullopt); });
    QList<MenuEntry> applications;
    for (const DesktopApplication &application :
        MessageViewServices::shared().applications(AttachmentOpener::fileName(part)))
        applications << MenuEntry::item(
            application.name, [actions, part, application] { actions.open(part, application); });
    // With no matching application the submenu is left out, not shown empty.
    if (!applications.isEmpty())
        list << MenuEntry::submenu(QStringLiteral("Open With"), applications);
    list << MenuEntry::separator();
    list << MenuEntry::item(QStringLiteral("Save to Downloads"), [actions, part] { actions.saveToDownloads(part); });
    list << MenuEntry::item(QStringLiteral("Save As…"), [actions, part] { actions.saveAs(part, false); });
    list << MenuEntry::item(QStringLiteral("Show in File Manager"), [actions, part] { actions.reveal(part); });
    // For three siblings the first label reads “Save All 3 Attachments to Downloads”.
    if (m_siblings.size() >= 2) {
        const QList<EmailBodyPart> siblings = m_siblings;
        const QString count = QString::number(siblings.size());
        list << MenuEntry::separator();
        list << MenuEntry::item(QStringLiteral("Save All ") + count + QStringLiteral(" Attachments to Downloads"),
            [actions, siblings] { actions.saveAll(siblings, actions.downloadsFolder(), true); });
        list << MenuEntry::item(
            QStringLiteral("Save All ") + count + QStringLiteral(" Attachments to…"), [actions, siblings] {
                // An empty result from the folder chooser ends the command with nothing saved.
                if (const std::optional<QString> folder = actions.chooseFolderForAll(siblings.size()))
                    actions.saveAll(siblings, *folder, false);
            });
    }
    list << MenuEntry::separator();
    list << MenuEntry::item(QStringLiteral("Quick Look"), [actions, part] { actions.quickLook(part); });
    list << MenuEntry::item(QStringLiteral("Copy Name"), [actions, part] { actions.copyName(part); });
    return list;
}

} // namespace ostrel
