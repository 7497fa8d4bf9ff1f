#pragma once
// The payload of messages dragged onto a mailbox: the dragged row's account and the message keys
// (account id, ":", email id) of the dragged messages, carried as JSON under an exported type of its own.

#include "core/JSONCoding.h"

#include <QtCore/QStringList>
#include <QtCore/QUuid>
#include <optional>

class QMimeData;

namespace ostrel {

struct MessageTransfer {
    QUuid accountId;
    QStringList messageIds;

    // The drag-and-drop type of the payload.
    static QString typeIdentifier() { return QStringLiteral("com.ostrel.client.messages"); }

    // The drag representation: this value's JSON under typeIdentifier(). The caller owns the result.
    QMimeData *mimeData() const;
    // What a drop carries: none when it has no such payload or the payload does not decode.
    static std::optional<MessageTransfer> fromMimeData(const QMimeData &data);

    static auto jsonFields()
    {
        return std::tuple(
            jsonField("accountId", &MessageTransfer::accountId), jsonField("messageIds", &MessageTransfer::messageIds));
    }
};

} // namespace ostrel
