#pragma once
// The context menu of a row of the message list as plain data. Its commands act on the clicked row's
// target keys: the selection in list order when the row is selected, else the row alone, so a right
// click outside the selection leaves the selection as it is.

#include "app/MenuEntry.h"
#include "core/MessageRef.h"

#include <QtCore/QString>
#include <functional>

namespace ostrel {

class MailModel;

class MessageActionsMenu {
public:
    // Opens a window by identifier ("ostrel-message", "ostrel-source") with a message.
    using OpenWindow = std::function<void(const QString &identifier, const MessageRef &message)>;

    MessageActionsMenu(MailModel &model, QString anchor, OpenWindow openWindow = {});

    QStringList targetKeys() const;
    bool isUnread() const;
    bool isCompleted() const;
    bool hasFlag() const;

    QList<MenuEntry> entries() const;

private:
    std::function<void()> openWindow(const QString &identifier) const;

    MailModel &m_model;
    QString m_anchor;
    OpenWindow m_openWindow;
};

} // namespace ostrel
