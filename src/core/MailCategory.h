#pragma once
// The categories the classifier sorts mail into, and "all", the choice that shows every message.
// Coded as the raw text, which is also the id; the settings keep categories by it.

#include "core/JSONCoding.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <optional>

namespace ostrel {

class MailCategory {
public:
    enum Value { all, primary, transactions, updates, promotions };

    constexpr MailCategory(Value value)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    static std::optional<MailCategory> fromRawValue(const QString &raw);
    QString rawValue() const;
    QString id() const { return rawValue(); }

    QString title() const;
    QString subtitle() const;
    // The image name, as data ("tray.full.fill", ...); the widgets map it.
    QString symbol() const;
    // The tint as a colour name: "secondary", "blue", "green", "purple" or "pink".
    QString tint() const;

    static const QList<MailCategory> &allCases();
    // Every category a message can be sorted into: all but `all`.
    static const QList<MailCategory> &classifiable();

private:
    Value m_value;
};

inline size_t qHash(MailCategory category, size_t seed = 0)
{
    return ::qHash(int(MailCategory::Value(category)), seed);
}

template <> struct JSONCoder<MailCategory> {
    static JSON encode(MailCategory category) { return JSON(category.rawValue()); }
    static MailCategory decode(const JSON &json);
};

} // namespace ostrel
