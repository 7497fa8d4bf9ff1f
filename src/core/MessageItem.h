#pragma once
// One row of the message list: a message with its account and the classifier's marks.

#include "core/Email.h"
#include "core/MailCategory.h"
#include "core/MessageRef.h"

#include <QtCore/QUuid>
#include <optional>

namespace ostrel {

struct MessageItem {
    QUuid accountId;
    Email email;
    std::optional<MailCategory> category;
    bool isTimeSensitive = false;

    MessageItem() = default;
    MessageItem(
        QUuid accountId, Email email, std::optional<MailCategory> category = std::nullopt, bool isTimeSensitive = false)
        : accountId(accountId)
        , email(std::move(email))
        , category(category)
        , isTimeSensitive(isTimeSensitive)
    {
    }

    // The message key of the whole system: the account id in upper case, ":", the email id.
    QString id() const;
    MessageRef ref() const { return MessageRef { accountId, email.id }; }

    friend bool operator==(const MessageItem &, const MessageItem &) = default;
};

size_t qHash(const MessageItem &item, size_t seed = 0);

} // namespace ostrel
