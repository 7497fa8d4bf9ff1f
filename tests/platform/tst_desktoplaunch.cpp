// Programs the program launches start with the user's environment: what the program set for itself
// is put back as the user had it (set or not), and a link or file goes to the desktop's opener found
// on the user's PATH, a link without one to the browser the user names; a launcher put in place takes
// every launch instead.
#include "TestMain.h"

#include "platform/DesktopLaunch.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace ostrel;

namespace {

// A script in `folder` that writes its name, its arguments and the variable OSTREL_PROBE to
// `folder`/ran, one a line.
bool writeProbe(const QString &folder, const QString &name)
{
    QFile script(QDir(folder).filePath(name));
    if (!script.open(QIODevice::WriteOnly))
        return false;
    const QByteArray ran = QFile::encodeName(QDir(folder).filePath(QStringLiteral("ran")));
    script.write("#!/bin/sh\n{ echo " + name.toUtf8() + "; printf '%s\\n' \"$@\"; echo \"probe=$OSTREL_PROBE\"; } > '"
        + ran + ".part' && /bin/mv '" + ran + ".part' '" + ran + "'\n");
    script.close();
    return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList ran(const QString &folder)
{
    QFile file(QDir(folder).filePath(QStringLiteral("ran")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class DesktopLaunchTest : public QObject {
    Q_OBJECT
private slots:
    void launchedProgramsGetTheUsersValues()
    {
        qputenv("OSTREL_USER_SET", "user");
        qunsetenv("OSTREL_USER_UNSET");
        DesktopLaunch::setOwnVariable("OSTREL_USER_SET", "program");
        DesktopLaunch::setOwnVariable("OSTREL_USER_UNSET", "program");
        // Set again: the user's value is still the one from before the first.
        DesktopLaunch::setOwnVariable("OSTREL_USER_SET", "program again");
        QCOMPARE(qgetenv("OSTREL_USER_SET"), QByteArray("program again"));
        QCOMPARE(qgetenv("OSTREL_USER_UNSET"), QByteArray("program"));
        const QProcessEnvironment user = DesktopLaunch::userEnvironment();
        QCOMPARE(user.value(QStringLiteral("OSTREL_USER_SET")), QStringLiteral("user"));
        QVERIFY(!user.contains(QStringLiteral("OSTREL_USER_UNSET")));
        QCOMPARE(user.value(QStringLiteral("PATH")), qEnvironmentVariable("PATH"));

        QTemporaryDir folder;
        QVERIFY(writeProbe(folder.path(), QStringLiteral("probe")));
        QVERIFY(DesktopLaunch::start(QDir(folder.path()).filePath(QStringLiteral("probe")), { QStringLiteral("a b") }));
        QTRY_COMPARE(ran(folder.path()),
            QStringList({ QStringLiteral("probe"), QStringLiteral("a b"), QStringLiteral("probe=") }));
    }

    // Which program opens what: xdg-open on the user's PATH, else the user's browser for a link;
    // nothing for a file without an opener, or for an address without a scheme.
    void openerForALinkOrFile_data()
    {
        QTest::addColumn<bool>("withOpener");
        QTest::addColumn<QString>("browserVariable");
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("ranProgram"); // empty: nothing starts
        const QUrl link(QStringLiteral("https://example.org/a?b=c d"));
        const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/a file.pdf"));
        QTest::newRow("link, opener") << true << "BROWSER" << link << "xdg-open";
        QTest::newRow("file, opener") << true << "" << file << "xdg-open";
        QTest::newRow("link, browser") << false << "BROWSER" << link << "browser";
        QTest::newRow("link, default browser") << false << "DEFAULT_BROWSER" << link << "browser";
        QTest::newRow("file, browser only") << false << "BROWSER" << file << "";
        QTest::newRow("link, nothing") << false << "" << link << "";
        QTest::newRow("no scheme") << true << "" << QUrl(QStringLiteral("--help")) << "";
    }

    void openerForALinkOrFile()
    {
        QFETCH(bool, withOpener);
        QFETCH(QString, browserVariable);
        QFETCH(QUrl, url);
        QFETCH(QString, ranProgram);
        QTemporaryDir folder;
        QVERIFY(writeProbe(folder.path(), QStringLiteral("browser")));
        if (withOpener)
            QVERIFY(writeProbe(folder.path(), QStringLiteral("xdg-open")));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(folder.path()));
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
        if (!browserVariable.isEmpty())
            qputenv(browserVariable.toLatin1(), "browser");
        qputenv("OSTREL_PROBE", "seen");
        const auto restore = qScopeGuard([&] {
            qputenv("PATH", path);
            qunsetenv("BROWSER");
            qunsetenv("DEFAULT_BROWSER");
        });
        const bool started = DesktopLaunch::open(url);
        QCOMPARE(started, !ranProgram.isEmpty());
        if (!started)
            return;
        QTRY_COMPARE(ran(folder.path()),
            QStringList({ ranProgram, QString::fromLatin1(url.toEncoded()), QStringLiteral("probe=seen") }));
    }

    // The browser variable without xdg-open: commands separated by colons, tried in turn until one
    // starts; "%s" is the address where it stands, else the address comes last; "%%" is a percent
    // sign. "missing" is on no PATH, "plain" is a file that cannot be run.
    void browserVariable_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("ran"); // the program and its arguments; empty: nothing starts
        const QString a = QStringLiteral("https://example.org/a?b=c%20d");
        QTest::newRow("one command") << "browser" << QStringList { "browser", a };
        QTest::newRow("first missing") << "missing:browser" << QStringList { "browser", a };
        QTest::newRow("first cannot run") << "plain:browser --x" << QStringList { "browser", "--x", a };
        QTest::newRow("first starts") << "browser:other" << QStringList { "browser", a };
        QTest::newRow("address placed") << "browser %s" << QStringList { "browser", a };
        QTest::newRow("address between") << "browser --new %s --x" << QStringList { "browser", "--new", a, "--x" };
        QTest::newRow("address inside a word") << "browser --open=%s" << QStringList { "browser", "--open=" + a };
        QTest::newRow("percent sign") << "browser 100%% %s" << QStringList { "browser", "100%", a };
        QTest::newRow("arguments, no placeholder")
            << "browser --new-window" << QStringList { "browser", "--new-window", a };
        QTest::newRow("quoted argument") << "browser \"a b\" %s" << QStringList { "browser", "a b", a };
        QTest::newRow("empty entries") << "::  :browser:" << QStringList { "browser", a };
        QTest::newRow("all fail") << "missing:plain %s:also-missing --x" << QStringList {};
        QTest::newRow("only colons") << ":::" << QStringList {};
    }

    void browserVariable()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, ran);
        QTemporaryDir folder;
        QVERIFY(writeProbe(folder.path(), QStringLiteral("browser")));
        QVERIFY(writeProbe(folder.path(), QStringLiteral("other")));
        QFile plain(QDir(folder.path()).filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("#!/bin/sh\n");
        plain.close();
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(folder.path()));
        qunsetenv("DEFAULT_BROWSER");
        qputenv("BROWSER", value.toUtf8());
        qputenv("OSTREL_PROBE", "seen");
        const auto restore = qScopeGuard([&] {
            qputenv("PATH", path);
            qunsetenv("BROWSER");
        });
        const bool started = DesktopLaunch::open(QUrl(QStringLiteral("https://example.org/a?b=c d")));
        QCOMPARE(started, !ran.isEmpty());
        if (!started)
            return;
        QTRY_COMPARE(::ran(folder.path()), ran + QStringList { QStringLiteral("probe=seen") });
    }

    // With a launcher in place, whatever would start goes to it in place of a process, and its answer
    // is the caller's.
    void launcherTakesEveryLaunch()
    {
        QTemporaryDir folder;
        QVERIFY(writeProbe(folder.path(), QStringLiteral("xdg-open")));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(folder.path()));
        QList<QStringList> taken;
        bool answer = false;
        DesktopLaunch::setLauncher([&](const QString &program, const QStringList &arguments) {
            taken.append(QStringList { program } + arguments);
            return answer;
        });
        const auto restore = qScopeGuard([&] {
            qputenv("PATH", path);
            DesktopLaunch::setLauncher({});
        });
        const QString opener = QDir(folder.path()).filePath(QStringLiteral("xdg-open"));
        QVERIFY(!DesktopLaunch::open(QUrl(QStringLiteral("https://example.org/"))));
        answer = true;
        QVERIFY(DesktopLaunch::start(opener, { QStringLiteral("--x") }));
        QCOMPARE(taken,
            (QList<QStringList> {
                { opener, QStringLiteral("https://example.org/") }, { opener, QStringLiteral("--x") } }));
    }
};

OSTREL_TEST_GUILESS_MAIN(DesktopLaunchTest)

#include "tst_desktoplaunch.moc"
