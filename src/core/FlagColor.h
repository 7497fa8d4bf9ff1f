#pragma once
// The colour flags of messages. A colour is stored on the server as "$flagged" plus three bit
// keywords: bit i of the raw value is "$mailflagbit" + i.

#include "core/JMAPSet.h"
#include "core/Patch.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

namespace ostrel {

class FlagColor {
public:
    enum Value : int { red = 0, orange = 1, yellow = 2, green = 3, blue = 4, purple = 5, gray = 6 };

    constexpr FlagColor(Value value)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    // Accepts 0 to 6 only.
    static std::optional<FlagColor> fromRawValue(qint64 raw);
    constexpr int rawValue() const { return int(m_value); }
    constexpr int id() const { return int(m_value); }

    static const QList<FlagColor> &allCases();
    // Every colour but green: what the colour menus offer. Green is still read from messages.
    static const QList<FlagColor> &selectable();
    // "$mailflagbit0", "$mailflagbit1", "$mailflagbit2"; index = bit number.
    static const QStringList &bitKeywords();

    QString title() const;
    // The system colour of the same name, as data ("red", "orange", ...); the widgets map it.
    QString color() const;
    // The image name the menus draw in this colour.
    static QString menuSymbol() { return QStringLiteral("flag.fill"); }
    // The bit keywords of the set bits, in bit order.
    QStringList setBits() const;
    // Sets "$flagged" and all three bits (true or null), so a previous colour's bits are cleared.
    Patch keywordPatch() const;
    // Clears "$flagged", "$completed" and the three bits.
    static Patch clearPatch();

    // The colour of a keyword map: none without "$flagged"; the unused value 7 reads as red.
    static std::optional<FlagColor> from(const std::optional<JMAPSet> &keywords);

private:
    Value m_value;
};

inline size_t qHash(FlagColor color, size_t seed = 0)
{
    return ::qHash(color.rawValue(), seed);
}

template <typename T, typename Enable> struct JSONCoder;

// Coded as its raw value, the integer 0 to 6; any other value fails the decoding.
template <> struct JSONCoder<FlagColor, void> {
    static JSON encode(FlagColor color) { return JSON(color.rawValue()); }
    static FlagColor decode(const JSON &json);
};

} // namespace ostrel
