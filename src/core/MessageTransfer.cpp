/*
 * Writes the payload as JSON under typeIdentifier() and reads it back under the same type, turning
 * a DecodingError into none while other exceptions pass through.
 */
#include "core/MessageTransfer.h"

#include <QtCore/QMimeData>

namespace ostrel {

QMimeData *MessageTransfer::mimeData() const
{
    auto *data = new QMimeData;
    data->setData(typeIdentifier(), encodeJSONText(*this));
    return data;
}

std::optional<MessageTransfer> MessageTransfer::fromMimeData(const QMimeData &data)
{
    if (!data.hasFormat(typeIdentifier()))
        return std::nullopt;
    try {
        return decodeJSONText<MessageTransfer>(data.data(typeIdentifier()));
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

} // namespace ostrel
