#pragma once
// The Fonts & Colors tab's choices: the nine sizes, the installed font families (read once per
// process), the four quote colours, and which entry a stored value selects (none when it is not in
// the list, so a value typed into the settings file by hand selects nothing). The font is the exception:
// a stored family that is not installed is shown as the family new messages are written in instead.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

namespace ostrel {

class FontSettingsPresenter {
public:
    struct Colour {
        QString label;
        QString value;
    };
    static const QList<double> &sizes();
    static const QStringList &families();
    static const QList<Colour> &colours();
    static inline const QString fontNote = QStringLiteral("Used for new messages and for plain-text mail you read.");

    static std::optional<int> sizeRow(double size);
    static std::optional<int> familyRow(const QString &family, const QStringList &families);
    // The row of `stored`, or, when it is not installed, of `inUse` (the family the fallback font
    // resolves to).
    static std::optional<int> familyRow(const QString &stored, const QString &inUse, const QStringList &families);
    static std::optional<int> colourRow(const QString &value);
};

} // namespace ostrel
