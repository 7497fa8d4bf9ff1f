#pragma once
// The undo-send banner's text and countdown: whole seconds left until the waiting message goes out,
// rounded up and never below 0, recomputed every quarter second from the injected clock.

#include <QtCore/QDateTime>
#include <QtCore/QString>

namespace ostrel {

class UndoSendCountdown {
public:
    static constexpr int tickMilliseconds = 250;

    // Seconds left from `now` to `deadline`, rounded up, at least 0.
    static qint64 remaining(const QDateTime &deadline, const QDateTime &now);
    // "Sending “subject” in 7s…", or without " in …s" once nothing is left.
    static QString label(const QString &subject, qint64 remaining);
};

} // namespace ostrel
