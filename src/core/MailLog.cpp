#include "core/MailLog.h"

#include "core/Clock.h"
#include "platform/Folders.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <cstdio>
#include <QtCore/QLocale>
#include <QtCore/QMutex>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ostrel {

namespace {

QMutex overrideMutex;
std::optional<QString> overrideFolder;

QString fileName()
{
    return QStringLiteral("ostrel.log");
}
QString previousFileName()
{
    return QStringLiteral("ostrel.previous.log");
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

} // namespace

MailLog::MailLog(const std::optional<QString> &directory, const Clock &clock)
    : m_clock(clock)
{
    if (!directory || directory->isEmpty())
        return;
    Folders::makePrivateFolder(*directory);
    m_path = QDir(*directory).filePath(fileName());
    m_fileName = QFile::encodeName(*m_path);
    m_previousName = QFile::encodeName(QDir(*directory).filePath(previousFileName()));
}

MailLog::~MailLog()
{
    m_queue.waitForIdle();
    if (m_handle >= 0)
        ::close(m_handle);
}

MailLog &MailLog::shared()
{
    static MailLog log(
        [] {
            if (auto folder = directoryOverride())
                return folder;
            const QString base = Folders::logs();
            return base.isEmpty() ? std::optional<QString>() : std::optional<QString>(base + QStringLiteral("/Ostrel"));
        }(),
        Clock::system());
    return log;
}

void MailLog::setDirectoryOverride(const std::optional<QString> &directory)
{
    QMutexLocker lock(&overrideMutex);
    overrideFolder = directory;
}

std::optional<QString> MailLog::directoryOverride()
{
    QMutexLocker lock(&overrideMutex);
    return overrideFolder;
}

void MailLog::write(const QString &area, const QString &message)
{
    if (!m_path)
        return;
    // Stamped and formatted here, on the caller's thread, at the moment of the event.
    QByteArray bytes = line(m_clock.now().toTimeZone(m_clock.timeZone()), area, message).toUtf8();
    m_queue.post([this, bytes = std::move(bytes)] { append(bytes); });
}

std::optional<QUrl> MailLog::fileURL() const
{
    if (!m_path)
        return std::nullopt;
    return QUrl::fromLocalFile(*m_path);
}

void MailLog::flush()
{
    m_queue.waitForIdle();
}

QString MailLog::line(const QDateTime &stamp, const QString &area, const QString &message)
{
    // The POSIX locale keeps the stamp's digits and separators fixed whatever the user's locale.
    static const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
    return QLocale::c().toString(stamp, format) + QStringLiteral("  [") + area + QStringLiteral("] ") + message
        + QLatin1Char('\n');
}

void MailLog::append(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (m_handle < 0) {
        // Append mode puts every write at the current end, even if the file was truncated meanwhile.
        m_handle = ::open(m_fileName.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (m_handle < 0)
            return;
    }
    writeAll(m_handle, bytes);
    const off_t offset = ::lseek(m_handle, 0, SEEK_END);
    if (offset < 0)
        return;
    // A file may end exactly at the limit; only the line that carries it past rotates it.
    if (offset <= limit)
        return;
    rotate();
}

void MailLog::rotate()
{
    ::close(m_handle);
    m_handle = -1;
    // rename() replaces an older generation in one step.
    ::rename(m_fileName.constData(), m_previousName.constData());
}

} // namespace ostrel
