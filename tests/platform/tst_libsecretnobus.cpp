// With no session bus the keyring cannot be reached: every call fails with the keyring's own clear
// error, and the password is never written anywhere else.
#include "TestMain.h"
#include "platform/LibsecretStore.h"

#include <QtCore/QDirIterator>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <cstdlib>

using namespace ostrel;

class LibsecretNoBusTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Before the first D-Bus call of the process, so GLib cannot find or start any bus.
        for (const char *name : { "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY" })
            unsetenv(name);
        for (const char *name : { "HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" })
            setenv(name, m_home.path().toLocal8Bit().constData(), 1);
    }

    void everyCallReportsTheError()
    {
        LibsecretStore store;
        const SecretItemName name { QStringLiteral("com.ostrel.client"), QStringLiteral("alice@example.org"), {} };
        const auto expectError = [](const std::function<void()> &call) {
            try {
                call();
            } catch (const SecretStoreError &error) {
                return error.message();
            }
            return QString();
        };
        const QString writeError = expectError([&] { store.write(name, "s3cret-n0bus"); });
        QVERIFY2(writeError.contains(QLatin1String("D-Bus")), qPrintable(writeError));
        QVERIFY(!expectError([&] { store.read(name); }).isEmpty());
        QVERIFY(!expectError([&] { store.remove(name); }).isEmpty());
    }

    void passwordLandsInNoFile()
    {
        QDirIterator files(m_home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains("s3cret-n0bus"), qPrintable(file.fileName()));
        }
    }
};

OSTREL_TEST_GUILESS_MAIN(LibsecretNoBusTest)
#include "tst_libsecretnobus.moc"
