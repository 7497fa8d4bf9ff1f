/*
 * Turns the waiting accounts into the offer's wording, which depends on the labels alone: one
 * account is named, several are only counted.
 */
#include "model/MissingArchive.h"

namespace ostrel {

QStringList MissingArchive::accountLabels() const
{
    QStringList labels;
    for (const Waiting &waiting : accounts)
        labels.append(waiting.label);
    return labels;
}

QString MissingArchive::message(const QStringList &labels)
{
    if (labels.isEmpty())
        return QStringLiteral("There is nowhere to archive these messages.");
    // The empty list has returned above, so first() has a label to read; two labels give "2
    // accounts have no Archive mailbox…".
    if (labels.size() == 1)
        return labels.first() + QStringLiteral(" has no Archive mailbox. Create one and move the messages there?");
    return QString::number(labels.size())
        + QStringLiteral(" accounts have no Archive mailbox. Create one in each and move the messages there?");
}

} // namespace ostrel
