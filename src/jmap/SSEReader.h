#pragma once
// The line parser of a server-sent event stream ("text/event-stream"), one value per stream. It keeps
// the event type and data lines of the event being collected; ids and reconnection times are ignored.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

namespace ostrel {

struct SSEReader {
    struct Event {
        QString event;
        QString data; // the data lines joined with "\n"
        friend bool operator==(const Event &, const Event &) = default;
    };

    QString eventType = QStringLiteral("message");
    QStringList dataLines;

    // Takes one line without its line feed (a trailing carriage return is dropped); answers the event
    // that a blank line completes, when it has data.
    std::optional<Event> feed(QString line);
};

} // namespace ostrel
