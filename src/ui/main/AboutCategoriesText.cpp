/*
 * Turns one category's figures into a full sentence of one of three kinds: nothing received,
 * Primary's share of the total, or messages and senders with a few examples.
 */
#include "ui/main/AboutCategoriesText.h"

namespace ostrel::AboutCategoriesText {

namespace {

QString counted(qint64 n, const QString &noun)
{
    // Gives "1 message" but "0 messages" and "2 messages"; the noun must form its plural with a
    // plain "s".
    return QString::number(n) + QLatin1Char(' ') + noun + (n == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

QString summary(MailCategory category, const MailModel::CategoryReport &report)
{
    const qint64 n = report.counts.value(category, 0);
    // A category missing from the report reads as 0 and ends here too.
    if (n < 1)
        return QStringLiteral("No messages in the last week were categorized as ") + category.title()
            + QLatin1Char('.');
    if (category == MailCategory::primary)
        return QStringLiteral("In the last week, Ostrel categorized ") + counted(n, QStringLiteral("message"))
            + QStringLiteral(" as Primary from a total of ") + counted(report.total, QStringLiteral("message"))
            + QStringLiteral(" received.");
    const qint64 senders = report.senderCounts.value(category, 0);
    const QStringList examples = report.examples.value(category);
    QString text
        = counted(n, QStringLiteral("message")) + QStringLiteral(" from ") + counted(senders, QStringLiteral("sender"));
    // Two examples read "A and B", three read "A, B and C", and further ones are left out. Without
    // examples the sentence ends after the senders: "5 messages from 2 senders."
    if (!examples.isEmpty()) {
        text += QStringLiteral(", including mail from ");
        if (examples.size() == 1)
            text += examples.at(0);
        else if (examples.size() == 2)
            text += examples.at(0) + QStringLiteral(" and ") + examples.at(1);
        else
            text += examples.at(0) + QStringLiteral(", ") + examples.at(1) + QStringLiteral(" and ") + examples.at(2);
    }
    return text + QLatin1Char('.');
}

} // namespace ostrel::AboutCategoriesText
