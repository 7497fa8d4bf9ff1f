#pragma once
// Byte counts as people read them in file sizes: decimal units, fraction digits by magnitude.

#include <QtCore/QLocale>
#include <QtCore/QString>
#include <optional>

namespace ostrel {

class ByteFormat {
public:
    // Empty text for an absent count; else "Zero KB", "1 byte", "512 bytes", "2 KB", "1.5 MB", "1.23 GB"...
    // with the locale's digits and decimal separator.
    static QString string(std::optional<qint64> count, const QLocale &locale = QLocale());
};

} // namespace ostrel
