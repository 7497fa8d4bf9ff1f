#pragma once
// Account ids are UUIDs written in the standard 36-character upper-case form and read in either case.

#include <QtCore/QString>
#include <QtCore/QUuid>
#include <optional>

namespace ostrel {

QString uuidText(const QUuid &id);
// Writes the 36 characters of uuidText(id) at `out`, for texts that hold the id among other text.
void writeUuidText(const QUuid &id, QChar *out);
// The UUID of a 36-character text in either case; none for anything else (braces included).
std::optional<QUuid> uuidFromText(const QString &text);

} // namespace ostrel
