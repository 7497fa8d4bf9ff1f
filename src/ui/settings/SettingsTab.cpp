/*
 * Maps each tab to its title and symbol name and fixes the order of the bar. The view loops over
 * allCases() to paint the buttons and match clicks, and fromTitle() searches the same list.
 */
#include "ui/settings/SettingsTab.h"

namespace ostrel {

QString SettingsTab::title() const
{
    // There is no default case, so a compiler that checks enum switches can point out a newly
    // added tab without a title.
    switch (m_value) {
    case general:
        return QStringLiteral("General");
    case accounts:
        return QStringLiteral("Accounts");
    case fonts:
        return QStringLiteral("Fonts & Colors");
    case viewing:
        return QStringLiteral("Viewing");
    case composing:
        return QStringLiteral("Composing");
    case signatures:
        return QStringLiteral("Signatures");
    case rules:
        return QStringLiteral("Rules");
    case junk:
        return QStringLiteral("Junk Mail");
    case personal:
        return QStringLiteral("Contacts & Calendar");
    case privacy:
        return QStringLiteral("Privacy");
    }
    return {};
}

QString SettingsTab::symbol() const
{
    switch (m_value) {
    case general:
        return QStringLiteral("gearshape");
    case accounts:
        return QStringLiteral("at");
    case fonts:
        return QStringLiteral("textformat");
    case viewing:
        return QStringLiteral("eyeglasses");
    case composing:
        return QStringLiteral("square.and.pencil");
    case signatures:
        return QStringLiteral("signature");
    case rules:
        return QStringLiteral("line.3.horizontal.decrease.circle");
    case junk:
        return QStringLiteral("xmark.bin");
    case personal:
        return QStringLiteral("person.crop.circle");
    case privacy:
        return QStringLiteral("hand.raised");
    }
    return {};
}

// The match is exact and case-sensitive: "General" gives the general tab, "general" gives nothing.
std::optional<SettingsTab> SettingsTab::fromTitle(const QString &title)
{
    for (SettingsTab tab : allCases())
        if (tab.title() == title)
            return tab;
    return std::nullopt;
}

const QList<SettingsTab> &SettingsTab::allCases()
{
    // The position here is the button's position in the bar; a tab left out would get -1 from
    // indexOf() and no proper place.
    static const QList<SettingsTab> cases { general, accounts, fonts, viewing, composing, signatures, rules, junk,
        personal, privacy };
    return cases;
}

} // namespace ostrel
