// The program as a user starts it on a fresh desktop: started as root it still comes up (its web
// views without the sandbox, said once on the terminal and in the log), everything it writes under
// the XDG folders is its user's alone, also what an earlier version left readable, and it finds its
// spelling dictionaries or runs without them.
#include "TestMain.h"
#include "app/DesktopStart.h"

#include <QtCore/QDirIterator>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <optional>

#include "FileModes.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace ostrel;
using ostrel::test::modeOf;

class DesktopStartTest : public QObject {
    Q_OBJECT

    struct Run {
        int exitCode = -1;
        QByteArray errors;
    };

    // Starts the program offscreen with its folders in `home`, lets it run for a few seconds and quits it.
    // `dictionaries` names the spelling dictionaries' folder; without it the program finds its own.
    static Run start(const QTemporaryDir &home, const QStringList &arguments = {},
        const std::optional<QString> &dictionaries = std::nullopt)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("OSTREL_QUIT_AFTER_MS"), QStringLiteral("4000"));
        env.insert(QStringLiteral("HOME"), home.path());
        for (const char *name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME" })
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        // The program must turn the sandbox off by itself.
        env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
        if (dictionaries)
            env.insert(QStringLiteral("QTWEBENGINE_DICTIONARIES_PATH"), *dictionaries);
        else
            env.remove(QStringLiteral("QTWEBENGINE_DICTIONARIES_PATH"));
        process.setProcessEnvironment(env);
        process.start(qEnvironmentVariable("OSTREL_BINARY"), arguments);
        Run run;
        if (!process.waitForStarted() || !process.waitForFinished(90000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.errors = process.readAllStandardError();
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        return run;
    }

private slots:
    // What counts as a graphics device: a render node or the NVIDIA driver's device the user may open;
    // a display card's node alone (not for rendering) does not.
    void graphicsDevice_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("device");
        QTest::newRow("nothing") << QStringList() << false << false;
        QTest::newRow("card only") << QStringList { QStringLiteral("dri/card0") } << false << false;
        QTest::newRow("render node") << QStringList { QStringLiteral("dri/card0"), QStringLiteral("dri/renderD128") }
                                     << false << true;
        QTest::newRow("nvidia") << QStringList { QStringLiteral("nvidia0"), QStringLiteral("nvidiactl") } << false
                                << true;
        // Root opens anything: only a normal user meets a node closed to them.
        if (::geteuid() != 0)
            QTest::newRow("render node closed to the user")
                << QStringList { QStringLiteral("dri/renderD128") } << true << false;
    }

    void graphicsDevice()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, closed);
        QFETCH(bool, device);
        QTemporaryDir devices;
        for (const QString &name : files) {
            const QString path = devices.filePath(name);
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            if (closed)
                QVERIFY(file.setPermissions(QFileDevice::Permissions()));
        }
        QCOMPARE(DesktopStart::hasGraphicsDevice(devices.path()), device);
    }

    void firstStartAsRootReachesTheMainWindowWithPrivateFiles()
    {
        if (::geteuid() != 0)
            QSKIP("the program is not run as root here");
        QTemporaryDir home;
        // An earlier version's log, open to everyone.
        const QString logs = home.filePath(QStringLiteral(".local/state/Ostrel"));
        QVERIFY(QDir().mkpath(logs));
        QFile old(logs + QStringLiteral("/ostrel.log"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("2024-01-01 00:00:00.000  [sync] an earlier line\n");
        old.close();
        QVERIFY(::chmod(QFile::encodeName(old.fileName()).constData(), 0644) == 0);
        QVERIFY(::chmod(QFile::encodeName(logs).constData(), 0755) == 0);

        const mode_t mask = ::umask(022);
        const Run run = start(home);
        ::umask(mask);
        QVERIFY2(run.exitCode == 0, run.errors.constData());
        QCOMPARE(run.errors.count(DesktopStart::rootNote().toUtf8()), 1);

        // The main window started the model, which opened the cache.
        const QString data = home.filePath(QStringLiteral(".local/share/Ostrel"));
        QVERIFY(QFileInfo::exists(data + QStringLiteral("/mail.sqlite")));
        QFile log(logs + QStringLiteral("/ostrel.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray lines = log.readAll();
        QCOMPARE(lines.count("[start] " + DesktopStart::rootNote().toUtf8()), 1);

        QStringList checked;
        const QString config = home.filePath(QStringLiteral(".config/com.ostrel.client.json"));
        QVERIFY(QFileInfo::exists(config));
        QCOMPARE(modeOf(config), 0600);
        for (const QString &folder : { data, logs, home.filePath(QStringLiteral(".cache/Ostrel")) }) {
            if (!QFileInfo::exists(folder))
                continue;
            QCOMPARE(modeOf(folder), 0700);
            QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                QDirIterator::Subdirectories);
            while (entries.hasNext()) {
                const QString path = entries.next();
                const int expected = QFileInfo(path).isDir() ? 0700 : 0600;
                QVERIFY2(modeOf(path) == expected, qPrintable(path + QStringLiteral(" %1").arg(modeOf(path), 0, 8)));
                checked << path;
            }
        }
        QVERIFY(checked.contains(data + QStringLiteral("/mail.sqlite")));
        QVERIFY(checked.contains(logs + QStringLiteral("/ostrel.log")));
    }

    // Run from the build tree the program finds the dictionaries made beside it; with none it runs all
    // the same, a draft opens, and the log says once that spelling cannot be checked (the warmed
    // editor and the draft's both come up).
    void spellingDictionariesOrOneLineSayingThereAreNone_data()
    {
        QTest::addColumn<bool>("withDictionaries");
        QTest::addColumn<int>("lines");
        QTest::newRow("beside the binary") << true << 0;
        QTest::newRow("none") << false << 1;
    }
    void spellingDictionariesOrOneLineSayingThereAreNone()
    {
        QFETCH(bool, withDictionaries);
        QFETCH(int, lines);
        QTemporaryDir home;
        QTemporaryDir empty;
        const Run run = start(home, { QStringLiteral("mailto:friend@example.org?subject=Spelling") },
            withDictionaries ? std::nullopt : std::optional<QString>(empty.path()));
        QVERIFY2(run.exitCode == 0, run.errors.constData());
        QFile log(home.filePath(QStringLiteral(".local/state/Ostrel/ostrel.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY2(text.contains("[compose] presented a pooled window"), text.constData());
        QCOMPARE(text.count("[compose] spelling cannot be checked"), lines);
    }
};

OSTREL_TEST_GUILESS_MAIN(DesktopStartTest)
#include "tst_desktopstart.moc"
