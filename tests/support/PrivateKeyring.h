#pragma once
// Test programs that use the real Secret Service run themselves again inside a private session bus
// with a GNOME Keyring of their own, so the user's keyring is never touched:
//     if (!testing::inPrivateKeyringSession())
//         return testing::runInPrivateKeyringSession(argc, argv);

#include "TestMain.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

namespace ostrel::testing {

inline constexpr const char *privateKeyringMarker = "OSTREL_PRIVATE_KEYRING";

inline bool inPrivateKeyringSession()
{
    return qgetenv(privateKeyringMarker) == "1";
}

// Runs this program again inside dbus-run-session with a fresh home and an unlocked keyring, and ends
// the keyring daemon by its process id afterwards (it would outlive the session).
inline int runInPrivateKeyringSession(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    if (!home.isValid()) {
        qCritical("cannot create a temporary home");
        return 1;
    }
    // The daemon runs in the foreground so that its process id is known for certain; gdbus waits until
    // it owns the service name, which it takes some time after starting.
    const QString script = QStringLiteral(
        "printf test > \"$HOME/.unlock\"\n"
        "gnome-keyring-daemon --foreground --unlock --components=secrets < \"$HOME/.unlock\" >/dev/null 2>&1 &\n"
        "pid=$!\n"
        "if ! gdbus wait --session --timeout 60 org.freedesktop.secrets; then kill \"$pid\"; exit 90; fi\n"
        "\"$0\" \"$@\"; status=$?\n"
        "kill \"$pid\"; wait \"$pid\"\n"
        "exit $status\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_DATA_HOME",
             "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "GNOME_KEYRING_CONTROL" })
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QString::fromLatin1(privateKeyringMarker), QStringLiteral("1"));
    QStringList arguments { QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script,
        QCoreApplication::applicationFilePath(), QString::fromLatin1(currentTestClass()) };
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QProcess session;
    session.setProcessEnvironment(env);
    session.setProcessChannelMode(QProcess::ForwardedChannels);
    session.start(QStringLiteral("dbus-run-session"), arguments);
    if (!session.waitForStarted() || !session.waitForFinished(240000)) {
        qCritical("dbus-run-session did not run: %s", qPrintable(session.errorString()));
        return 1;
    }
    if (session.exitCode() == 90)
        qCritical("the keyring daemon did not start on the private session bus");
    return session.exitCode();
}

} // namespace ostrel::testing
