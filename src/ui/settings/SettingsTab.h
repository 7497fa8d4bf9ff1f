#pragma once
// The ten tabs of the settings frame in the order of its tab bar, each with its title (also its
// identity) and the symbol shown above the title.

#include <QtCore/QList>
#include <QtCore/QString>
#include <optional>

namespace ostrel {

class SettingsTab {
public:
    enum Value { general, accounts, fonts, viewing, composing, signatures, rules, junk, personal, privacy };

    constexpr SettingsTab(Value value)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    QString title() const;
    QString id() const { return title(); }
    QString symbol() const;
    static std::optional<SettingsTab> fromTitle(const QString &title);
    static const QList<SettingsTab> &allCases();

private:
    Value m_value;
};

} // namespace ostrel
