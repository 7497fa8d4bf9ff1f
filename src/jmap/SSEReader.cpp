/*
 * Collects the lines of an event stream into events: field lines fill the type and data kept
 * between calls, and a blank line hands out what was gathered and resets both.
 */
#include "jmap/SSEReader.h"

namespace ostrel {

std::optional<SSEReader::Event> SSEReader::feed(QString line)
{
    while (!line.isEmpty() && (line.back() == QLatin1Char('\r') || line.back() == QChar(0)))
        line.chop(1);
    if (line.isEmpty()) {
        std::optional<Event> event;
        // An event type without a data line yields nothing, yet it is still reset below, so it
        // cannot leak into the next event.
        if (!dataLines.isEmpty())
            event = Event { eventType, dataLines.join(QLatin1Char('\n')) };
        eventType = QStringLiteral("message");
        dataLines.clear();
        return event;
    }
    if (line.startsWith(QLatin1Char(':')))
        return std::nullopt;
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt; // a field without a value is not supported
    const QStringView field = QStringView(line).first(colon);
    QStringView value = QStringView(line).sliced(colon + 1);
    // Only one space goes: after "data:", two spaces and x leave one space and x.
    if (value.startsWith(QLatin1Char(' ')))
        value = value.sliced(1);
    if (field == QLatin1String("event"))
        eventType = value.toString();
    else if (field == QLatin1String("data"))
        dataLines.append(value.toString());
    return std::nullopt;
}

} // namespace ostrel
