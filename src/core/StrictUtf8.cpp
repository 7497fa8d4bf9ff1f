/*
 * Decodes in one stateless pass, so a sequence cut off at the end counts as an error too.
 */
#include "core/StrictUtf8.h"

#include <QtCore/QStringDecoder>

namespace ostrel {

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace ostrel
