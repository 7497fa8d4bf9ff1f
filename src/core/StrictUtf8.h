#pragma once
// Bytes read as UTF-8 without replacement characters: text that must be exactly what was stored or
// sent (a password, a server's reply, a decoded escape) is either valid UTF-8 or not text at all.

#include <QtCore/QByteArrayView>
#include <QtCore/QString>
#include <optional>

namespace ostrel {

// None when an invalid or cut sequence stands anywhere in the bytes.
std::optional<QString> strictUtf8(QByteArrayView bytes);

} // namespace ostrel
