/*
 * Supplies the choices for the font and colour pickers and finds the row a stored value belongs
 * to. Each list is a local static, built on first use and shared by reference afterwards, so a row
 * number stays valid between filling a picker and handling a pick.
 */
#include "ui/settings/FontSettingsPresenter.h"

#include <QtGui/QFontDatabase>

namespace ostrel {

const QList<double> &FontSettingsPresenter::sizes()
{
    static const QList<double> list { 10, 11, 12, 13, 14, 16, 18, 20, 24 };
    return list;
}

// The first call needs a running QGuiApplication, since QFontDatabase depends on it.
const QStringList &FontSettingsPresenter::families()
{
    // A family installed later shows after a restart.
    static const QStringList list = QFontDatabase::families();
    return list;
}

const QList<FontSettingsPresenter::Colour> &FontSettingsPresenter::colours()
{
    static const QList<Colour> list { { QStringLiteral("Blue"), QStringLiteral("blue") },
        { QStringLiteral("Green"), QStringLiteral("green") }, { QStringLiteral("Purple"), QStringLiteral("purple") },
        { QStringLiteral("Gray"), QStringLiteral("gray") } };
    return list;
}

std::optional<int> FontSettingsPresenter::sizeRow(double size)
{
    // The match is exact: 12 gives row 2, while 12.5 gives none.
    const qsizetype row = sizes().indexOf(size);
    return row < 0 ? std::nullopt : std::optional<int>(int(row));
}

std::optional<int> FontSettingsPresenter::familyRow(const QString &family, const QStringList &families)
{
    const qsizetype row = families.indexOf(family);
    return row < 0 ? std::nullopt : std::optional<int>(int(row));
}

std::optional<int> FontSettingsPresenter::familyRow(
    const QString &stored, const QString &inUse, const QStringList &families)
{
    if (const std::optional<int> row = familyRow(stored, families))
        return row;
    return familyRow(inUse, families);
}

std::optional<int> FontSettingsPresenter::colourRow(const QString &value)
{
    // Compares the stored value, not the label, and case counts: "gray" gives row 3, "Gray" gives
    // none.
    for (int row = 0; row < colours().size(); ++row)
        if (colours().at(row).value == value)
            return row;
    return std::nullopt;
}

} // namespace ostrel
