#pragma once
// The program's one diagnostic log: any thread hands it an area word and a message, and one serial worker
// appends a stamped line to "ostrel.log", keeping one older generation once the file grows past its limit.

#include "core/SerialExecutor.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <optional>

namespace ostrel {

class Clock;

class MailLog {
public:
    // Size in bytes past which "ostrel.log" becomes "ostrel.previous.log".
    static constexpr qint64 limit = 512 * 1024;

    // A log in `directory` (created with its parents on demand), stamped with `clock`'s time in its zone;
    // no directory makes an inert log that drops every line. `clock` must outlive the log.
    explicit MailLog(const std::optional<QString> &directory, const Clock &clock);
    // Waits for the lines already handed in, then closes the file.
    ~MailLog();
    MailLog(const MailLog &) = delete;
    MailLog &operator=(const MailLog &) = delete;

    // The process's log, created on first use: in `directoryOverride()` when one is set at that moment,
    // else in the user's log folder plus "Ostrel"; stamped with the system clock.
    static MailLog &shared();
    // Read only when shared() is first created; tests point the log at a folder of their own.
    static void setDirectoryOverride(const std::optional<QString> &directory);
    static std::optional<QString> directoryOverride();

    // Captures the time and queues the line; never waits for the disk, never throws.
    void write(const QString &area, const QString &message);
    // The log file, absent for an inert log.
    std::optional<QUrl> fileURL() const;
    // Blocks until every line handed in so far is on disk (shutdown and tests).
    void flush();

    // One line as written, line feed included.
    static QString line(const QDateTime &stamp, const QString &area, const QString &message);

private:
    // The worker's side works on bytes and plain system calls only: lines still queued when the
    // process exits are written while Qt's own global data may already be gone.
    void append(const QByteArray &bytes);
    void rotate();

    const Clock &m_clock;
    std::optional<QString> m_path;
    QByteArray m_fileName;     // m_path, encoded for the file system
    QByteArray m_previousName; // the older generation beside it
    int m_handle = -1;         // touched only on the worker
    SerialExecutor m_queue { QStringLiteral("com.ostrel.log") };
};

} // namespace ostrel
