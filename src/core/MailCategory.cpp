/*
 * Keeps the texts of each category in one constant table and answers the accessors by indexing it
 * with the enum value. fromRawValue() goes the other way, from text to value, and the JSON decoder
 * builds on it, turning an unknown text into an exception.
 */
#include "core/MailCategory.h"

namespace ostrel {

namespace {

// The texts are read through QLatin1String, one byte per character, so they must stay within
// Latin-1.
struct CategoryInfo {
    const char *raw;
    const char *title;
    const char *subtitle;
    const char *symbol;
    const char *tint;
};

// Indexed by MailCategory::Value.
constexpr CategoryInfo categories[] = {
    { "all", "All Mail", "Everything in this mailbox", "tray.full.fill", "secondary" },
    { "primary", "Primary", "Messages that Matter Most", "person.fill", "blue" },
    { "transactions", "Transactions", "Receipts, Orders, and Deliveries", "cart.fill", "green" },
    { "updates", "Updates", "News, Subscriptions, and Social", "text.bubble.fill", "purple" },
    { "promotions", "Promotions", "Special Offers, Deals, and More", "megaphone.fill", "pink" },
};

} // namespace

std::optional<MailCategory> MailCategory::fromRawValue(const QString &raw)
{
    // The row number becomes the value, so rows must keep the enum's order: "updates" matches at
    // row 3, and Value(3) is updates. The comparison is exact, including case.
    for (int i = 0; i < int(std::size(categories)); ++i) {
        if (raw == QLatin1String(categories[i].raw))
            return MailCategory(Value(i));
    }
    return std::nullopt;
}

QString MailCategory::rawValue() const
{
    // The index is not checked; a new enumerator needs its row in the table first.
    return QLatin1String(categories[m_value].raw);
}

QString MailCategory::title() const
{
    return QLatin1String(categories[m_value].title);
}

QString MailCategory::subtitle() const
{
    return QLatin1String(categories[m_value].subtitle);
}

QString MailCategory::symbol() const
{
    return QLatin1String(categories[m_value].symbol);
}

QString MailCategory::tint() const
{
    return QLatin1String(categories[m_value].tint);
}

const QList<MailCategory> &MailCategory::allCases()
{
    static const QList<MailCategory> cases { all, primary, transactions, updates, promotions };
    return cases;
}

const QList<MailCategory> &MailCategory::classifiable()
{
    // Listed by hand, so a new category must be added here as well as in allCases().
    static const QList<MailCategory> cases { primary, transactions, updates, promotions };
    return cases;
}

MailCategory JSONCoder<MailCategory>::decode(const JSON &json)
{
    const QString raw = JSONCoder<QString>::decode(json);
    if (const std::optional<MailCategory> category = MailCategory::fromRawValue(raw))
        return *category;
    throw DecodingError(DecodingError::Kind::DataCorrupted,
        QStringLiteral("Cannot initialize MailCategory from invalid String value %1").arg(raw));
}

} // namespace ostrel
