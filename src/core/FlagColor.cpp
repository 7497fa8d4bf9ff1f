/*
 * Translates between a colour and the keywords that store it on a message. Writing goes through
 * keywordPatch() or clearPatch(), reading through from(), and both directions take bit i from
 * entry i of bitKeywords(), so the order of that list is part of the stored format.
 */
#include "core/FlagColor.h"
#include "core/JSONCoding.h"
#include "core/Keyword.h"

namespace ostrel {

std::optional<FlagColor> FlagColor::fromRawValue(qint64 raw)
{
    // Tested at 64 bits before the cast to the int-based enum, so 4294967297 cannot wrap round to
    // 1 and pass as orange.
    if (raw < 0 || raw > 6)
        return std::nullopt;
    return FlagColor(Value(raw));
}

FlagColor JSONCoder<FlagColor, void>::decode(const JSON &json)
{
    if (const std::optional<FlagColor> color = FlagColor::fromRawValue(JSONCoder<qint64>::decode(json)))
        return *color;
    json_detail::throwInvalidRawValue(json);
}

const QList<FlagColor> &FlagColor::allCases()
{
    static const QList<FlagColor> cases { red, orange, yellow, green, blue, purple, gray };
    return cases;
}

const QList<FlagColor> &FlagColor::selectable()
{
    static const QList<FlagColor> cases { red, orange, yellow, blue, purple, gray };
    return cases;
}

const QStringList &FlagColor::bitKeywords()
{
    static const QStringList keywords { QStringLiteral("$mailflagbit0"), QStringLiteral("$mailflagbit1"),
        QStringLiteral("$mailflagbit2") };
    return keywords;
}

QString FlagColor::title() const
{
    switch (m_value) {
    case red:
        return QStringLiteral("Red");
    case orange:
        return QStringLiteral("Orange");
    case yellow:
        return QStringLiteral("Yellow");
    case green:
        return QStringLiteral("Green");
    case blue:
        return QStringLiteral("Blue");
    case purple:
        return QStringLiteral("Purple");
    case gray:
        return QStringLiteral("Gray");
    }
    return {};
}

QString FlagColor::color() const
{
    // Derived from the title, so rewording or translating a title would also change the name the
    // widgets look up.
    return title().toLower();
}

QStringList FlagColor::setBits() const
{
    QStringList bits;
    for (int i = 0; i < 3; ++i) {
        // Purple is 5, binary 101, so it yields the keywords of bits 0 and 2.
        if (rawValue() & (1 << i))
            bits.append(bitKeywords()[i]);
    }
    return bits;
}

Patch FlagColor::keywordPatch() const
{
    // Each path names one keyword, so the patch leaves the message's other keywords alone.
    static const QString prefix = QStringLiteral("keywords/");
    Patch patch;
    patch.insert(prefix + Keyword::flagged, true);
    // Going from green (3) to blue (4) writes null, null, true; writing only the set bit would
    // leave 7.
    for (int i = 0; i < 3; ++i)
        patch.insert(prefix + bitKeywords()[i], (rawValue() & (1 << i)) ? JSON(true) : JSON());
    return patch;
}

Patch FlagColor::clearPatch()
{
    static const QString prefix = QStringLiteral("keywords/");
    Patch patch;
    patch.insert(prefix + Keyword::flagged, JSON());
    patch.insert(prefix + Keyword::completed, JSON());
    for (const QString &bit : bitKeywords())
        patch.insert(prefix + bit, JSON());
    return patch;
}

std::optional<FlagColor> FlagColor::from(const std::optional<JMAPSet> &keywords)
{
    if (!holds(keywords, Keyword::flagged))
        return std::nullopt;
    // A flagged message with no bit keyword stays at 0, which is red; bits 1 and 2 together give
    // 6, gray.
    int raw = 0;
    for (int i = 0; i < 3; ++i) {
        if (holds(keywords, bitKeywords()[i]))
            raw |= 1 << i;
    }
    // All three bits (7) name no colour; such a message still shows as flagged, in red.
    return fromRawValue(raw).value_or(FlagColor(red));
}

} // namespace ostrel
