/*
 * Turns a deadline into whole seconds and those seconds into the banner's sentence, with no state
 * of its own.
 */
#include "ui/main/UndoSendCountdown.h"

namespace ostrel {

qint64 UndoSendCountdown::remaining(const QDateTime &deadline, const QDateTime &now)
{
    const qint64 milliseconds = now.msecsTo(deadline);
    if (milliseconds <= 0)
        return 0;
    // Rounds up in integers: 1 ms gives 1000 / 1000 = 1, 1000 ms still 1, and 1001 ms gives 2.
    return (milliseconds + 999) / 1000;
}

QString UndoSendCountdown::label(const QString &subject, qint64 remaining)
{
    QString text = QStringLiteral("Sending \u201C") + subject + QStringLiteral("\u201D");
    if (remaining >= 1)
        text += QStringLiteral(" in ") + QString::number(remaining) + u's';
    return text + QStringLiteral("…");
}

} // namespace ostrel
