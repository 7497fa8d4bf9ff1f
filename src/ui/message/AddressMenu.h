#pragma once
// The menu of one address of a shown message (copy, write, contact, junk lists, search, and for the
// sender its category), built afresh on each click from the model's current contacts and junk lists.
// Its contact and junk entries act on the account of the message the menu belongs to.

#include "app/MenuEntry.h"
#include "core/EmailAddress.h"
#include "model/MailModel.h"

#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <optional>

namespace ostrel {

class AddressMenu {
public:
    struct JunkRows {
        QString allowedTitle;
        bool allowedHidden = false;
        QString blockedTitle;
        bool blockedHidden = false;
        friend bool operator==(const JunkRows &, const JunkRows &) = default;
    };
    // Positions of the two junk entries in entries().
    static constexpr int allowedEntry = 6;
    static constexpr int blockedEntry = 7;

    AddressMenu(MailModel &model, EmailAddress address, bool isSender, std::optional<QUuid> accountId);

    QList<MenuEntry> entries() const;
    // The junk entries for a membership (none: not known yet).
    static JunkRows junkRows(const std::optional<MailModel::JunkMembership> &membership);
    static QString junkTitle(JunkRuleRole list, bool member);
    // Whether the account's junk lists are not known yet: then refreshJunk() reads them.
    bool junkUnknown() const;
    // Reads the junk lists from the server and hands the rows they give to `apply` (on success).
    void refreshJunk(std::function<void(const JunkRows &)> apply) const;

private:
    QPointer<MailModel> m_model;
    EmailAddress m_address;
    bool m_isSender;
    std::optional<QUuid> m_accountId;
};

} // namespace ostrel
