#pragma once
// A Dovecot of a benchmark's own, started with the tests' fixture scripts in a ServerFolder beside the
// tests' instance (its ports moved by the offset given, see tests/fixtures/dovecot-start.sh). Users
// and their Maildirs are those of the fixture. Needs OSTREL_SOURCE_DIR (the source tree).

#include "ServerFolder.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <unistd.h>

namespace ostrel::bench {

class ServerDovecot {
public:
    // Makes the test authority and starts the server; ends the program when it cannot.
    explicit ServerDovecot(int portOffset)
    {
        qputenv("OSTREL_DOVECOT_PORT_OFFSET", QByteArray::number(portOffset));
        if (QProcess::execute(QStringLiteral("sh"), { fixtures() + "make-test-ca.sh", caPath() }) != 0
            || QProcess::execute(QStringLiteral("sh"), { fixtures() + "dovecot-start.sh", path(), caPath() })
                != 0)
            qFatal("could not start Dovecot");
    }
    ServerDovecot(const ServerDovecot &) = delete;
    ServerDovecot &operator=(const ServerDovecot &) = delete;

    static QString fixtures() { return QStringLiteral(OSTREL_SOURCE_DIR "/tests/fixtures/"); }
    // The server's folder, and the test authority's (what OSTREL_DOVECOT_DIR and OSTREL_TEST_CA_DIR name
    // for the tests).
    QString path() const { return m_folder.filePath(QStringLiteral("dovecot")); }
    QString caPath() const { return m_folder.filePath(QStringLiteral("ca")); }
    QString maildir(const QString &user) const { return path() + QStringLiteral("/mail/") + user + QStringLiteral("/Maildir"); }
    // The pid of the server's master process.
    qint64 masterPid() const
    {
        QFile file(path() + QStringLiteral("/run/master.pid"));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("no Dovecot master pid");
        return file.readAll().trimmed().toLongLong();
    }
    // Runs a command (the fixtures' fill script, say) as the user the server runs as: "mailtest" when
    // the benchmark runs as root, else the benchmark's own. Ends the program when it fails.
    static void runAsServerUser(QStringList command)
    {
        const QString shown = command.join(QLatin1Char(' '));
        if (geteuid() == 0)
            command = QStringList { QStringLiteral("-u"), QStringLiteral("mailtest"), QStringLiteral("--") } + command;
        const QString program = geteuid() == 0 ? QStringLiteral("runuser") : command.takeFirst();
        if (QProcess::execute(program, command) != 0)
            qFatal("failed: %s", qPrintable(shown));
    }
    // Gives the user the server runs as the files written into its folder by the benchmark itself.
    void ownFiles() const
    {
        if (geteuid() == 0)
            QProcess::execute(QStringLiteral("chown"), { QStringLiteral("-R"), QStringLiteral("mailtest:"), path() + QStringLiteral("/mail") });
    }
    void stop() const { QProcess::execute(QStringLiteral("sh"), { fixtures() + "dovecot-stop.sh", path() }); }

private:
    ServerFolder m_folder;
};

} // namespace ostrel::bench
