/*
 * Replaces Mac font families that this desktop lacks with the family Qt picks for a generic name.
 * resolved() sorts a name into sans-serif, monospace or neither, and only a listed family that is
 * not installed reaches the generic lookup.
 */
#include "preferences/DesktopFonts.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>

namespace ostrel::DesktopFonts {

namespace {

bool hasFontDatabase()
{
    // Font queries need a QGuiApplication; with a plain QCoreApplication, or none, the cast gives
    // null.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

QString matched(const QString &generic, QFont::StyleHint hint)
{
    if (!hasFontDatabase())
        return generic;
    QFont probe(generic);
    probe.setStyleHint(hint);
    // QFontInfo reports the family really used, where QFont would repeat the name asked for.
    const QString family = QFontInfo(probe).family();
    return family.isEmpty() ? generic : family;
}

} // namespace

QString sansSerifFamily()
{
    return matched(QStringLiteral("sans-serif"), QFont::SansSerif);
}

QString monospaceFamily()
{
    return matched(QStringLiteral("monospace"), QFont::Monospace);
}

QString resolved(const QString &family)
{
    static const QStringList sans { QStringLiteral("Helvetica"), QStringLiteral("Helvetica Neue"),
        QStringLiteral("SF Pro Text"), QStringLiteral("SF Pro"), QStringLiteral("-apple-system"),
        QStringLiteral("Lucida Grande") };
    static const QStringList mono { QStringLiteral("Menlo"), QStringLiteral("SF Mono"), QStringLiteral("Monaco") };
    const bool isSans = sans.contains(family), isMono = mono.contains(family);
    // "Arial" comes back unchanged even when not installed, as it is in neither list; a missing
    // "Menlo" becomes the monospace family.
    if ((!isSans && !isMono) || !hasFontDatabase() || QFontDatabase::families().contains(family))
        return family;
    return isSans ? sansSerifFamily() : monospaceFamily();
}

} // namespace ostrel::DesktopFonts
