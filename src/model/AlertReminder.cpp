/*
 * Builds a reminder's id and its minutes of notice from times in milliseconds.
 */
#include "model/AlertReminder.h"

#include <QtCore/QLocale>

namespace ostrel {

QString AlertReminder::makeId(const QString &eventId, const std::optional<QString> &alertId, const QDateTime &start)
{
    const double seconds = double(start.toMSecsSinceEpoch()) / 1000.0;
    QString text = QString::number(seconds, 'f', QLocale::FloatingPointShortest);
    // A start at 1700000000500 ms gives "1700000000.5"; a whole second prints without a point and
    // becomes "1700000000.0".
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return eventId + QLatin1Char('|') + alertId.value_or(QStringLiteral("server")) + QLatin1Char('|') + text;
}

int AlertReminder::minutesUntil(const QDateTime &now, const QDateTime &start)
{
    const qint64 milliseconds = now.msecsTo(start);
    // 90000 ms gives 1 and 59999 ms gives 0; the cap keeps the narrowing to int from overflowing.
    return milliseconds > 0 ? int(std::min<qint64>(milliseconds / 60000, std::numeric_limits<int>::max())) : 0;
}

} // namespace ostrel
