#pragma once
// What the new mailbox sheet shows and does: the account's label, the mailboxes offered as parent,
// the typed name and whether "Create" may be pressed.

#include "core/Mailbox.h"
#include "core/MailboxRef.h"

#include <QtCore/QUuid>
#include <functional>
#include <optional>

namespace ostrel {

class MailModel;

class NewMailboxForm {
public:
    NewMailboxForm(MailModel &model, QUuid accountId, std::optional<MailboxRef> parent);

    // The account's name, "Account" when the account is gone.
    QString accountLabel() const;
    // "<label> (top level)": the picker's entry for no parent.
    QString topLevelTitle() const;
    // The mailboxes that may hold children, flat, in the sidebar's order among siblings applied to all.
    QList<Mailbox> candidateParents() const;

    QString name;
    // The chosen parent's id; none for the top level. Starts on the proposed parent when the sheet
    // comes on screen.
    std::optional<QString> parentId;
    bool isWorking = false;

    void appear();
    bool canCreate() const;
    // Creates the trimmed name under the chosen parent, then calls `finished` whether or not the
    // server made it (failures reach the model's error text).
    void create(std::function<void()> finished);

private:
    MailModel &m_model;
    QUuid m_accountId;
    std::optional<MailboxRef> m_parent;
};

} // namespace ostrel
