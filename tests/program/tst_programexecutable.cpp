// The real executable as built, started in a process of its own on a real X display (desktop-run.sh)
// with fresh folders and an account on the loopback Dovecot: it links no web engine, and loads the
// web module beside it once its window is up. A newsletter opened from the message list is drawn by
// that module (the colour of its HTML is read back from the screen), the web engine does not warn
// that it was started from a plugin, and the executable lists no web engine library. On a display
// without a graphics device it draws without OpenGL, quietly, and says so in its log. A link clicked
// in a message opens the browser (a script standing in for xdg-open) with the user's own
// environment, none of the variables the program set for itself. Installed with `cmake --install`,
// the program finds its spelling dictionaries where the install put them.
#include "DovecotAccount.h"
#include "ProgramTestSupport.h"
#include "TestMain.h"

#include "app/DesktopStart.h"
#include "core/AccountList.h"
#include "platform/Folders.h"
#include "platform/UserDefaults.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QtTest>
#include <optional>
#include <unistd.h>

using namespace ostrel;

namespace {

// The newsletter's block, in a colour nothing else on screen has.
const QColor executableProbeColour(0xc4, 0x1b, 0xd8);

// An HTML message to dave with this subject and body, from `from`.
QByteArray executableHtmlMessage(const QByteArray &from, const QByteArray &subject, const QByteArray &body)
{
    return "From: " + from + "\r\nTo: dave@localhost\r\nSubject: " + subject
        + "\r\nDate: Mon, 12 Jan 2037 10:00:00 +0000\r\nMessage-ID: <"
        + QUuid::createUuid().toByteArray(QUuid::WithoutBraces)
        + "@localhost>\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + body + "\r\n";
}

QByteArray executableNewsletter()
{
    return executableHtmlMessage("Weekly <news@localhost>", "Module weekly",
        "<html><body><h1>Module weekly</h1><div style=\"background:#c41bd8;width:360px;height:240px\">"
        "</div></body></html>");
}

// What the program sets for itself, and so keeps from the programs it launches.
const QStringList executableOwnVariables { QStringLiteral("QTWEBENGINE_DICTIONARIES_PATH"),
    QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("QT_XCB_GL_INTEGRATION"),
    QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("QT_MEDIA_BACKEND") };
const QString executableLink = QStringLiteral("https://example.org/launch-probe");

// A message whose body is one link, larger than any reading pane: a click anywhere in the pane's
// body lands on it. Appended last, it is the newest in the list.
QByteArray executableLinkMessage()
{
    return executableHtmlMessage("Links <links@localhost>", "Link weekly",
        "<html><body style=\"margin:0\"><a href=\"" + executableLink.toUtf8()
            + "\"><div style=\"background:#1bd8c4;width:4000px;height:4000px\"></div></a></body></html>");
}

// The output of a command on the test's display; none when it failed.
std::optional<QByteArray> executableRun(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// How many pixels of the screen have the newsletter's colour.
int executableProbePixels(const QString &shot)
{
    if (!executableRun(QStringLiteral("import"), { QStringLiteral("-window"), QStringLiteral("root"), shot }))
        return 0;
    const QImage screen = QImage(shot).convertToFormat(QImage::Format_RGB32);
    int count = 0;
    const QRgb wanted = executableProbeColour.rgb();
    for (int y = 0; y < screen.height(); y += 2) {
        const auto *line = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); x += 2)
            count += (line[x] & 0xffffff) == (wanted & 0xffffff);
    }
    return count;
}

// The program's log so far.
QByteArray executableLog(const QTemporaryDir &root)
{
    QFile log(QDir(root.filePath(QStringLiteral("state"))).filePath(QStringLiteral("Ostrel/ostrel.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

// A click at the fractions `x` and `y` of the window's width and height.
void executableClick(const QString &window, double x, double y)
{
    QSize size;
    const QByteArray geometry = executableRun(
        QStringLiteral("xdotool"), { QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window })
                                    .value_or(QByteArray());
    for (const QByteArray &line : geometry.split('\n')) {
        if (line.startsWith("WIDTH="))
            size.setWidth(line.mid(6).toInt());
        if (line.startsWith("HEIGHT="))
            size.setHeight(line.mid(7).toInt());
    }
    executableRun(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(int(size.width() * x)),
            QString::number(int(size.height() * y)), QStringLiteral("click"), QStringLiteral("1") });
}

// The window manager's stacking of its clients, the bottom one first.
QList<qulonglong> executableStacking()
{
    return programtest::propertyWindowIds({ QStringLiteral("-root") }, QStringLiteral("_NET_CLIENT_LIST_STACKING"));
}

// The program's windows on screen that the window manager manages (not the native windows inside
// them), by their X ids.
QList<qulonglong> executableWindows(const QString &nameOrClass, bool byName)
{
    const QList<qulonglong> managed = executableStacking();
    QList<qulonglong> ids;
    const QByteArray listed = executableRun(QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"),
            byName ? QStringLiteral("--name") : QStringLiteral("--class"), nameOrClass })
                                  .value_or(QByteArray());
    for (const QByteArray &line : listed.split('\n'))
        if (const qulonglong id = line.trimmed().toULongLong(); id && managed.contains(id))
            ids << id;
    return ids;
}

// Whether the window manager has the program's icon for the window. The program gives its windows
// their icon in the work it does once its first main window has settled (the reading pane's web view
// is made in the same run of work, a turn or two of the event loop later).
bool executableHasIcon(qulonglong window)
{
    return executableRun(QStringLiteral("xprop"),
        { QStringLiteral("-id"), QString::number(window), QStringLiteral("-len"), QStringLiteral("8"),
            QStringLiteral("_NET_WM_ICON") })
        .value_or(QByteArray())
        .contains("Icon (");
}

// The frame of a managed window as the X server has it: its own area and the frame the window manager
// put around it (_NET_FRAME_EXTENTS). Null when it cannot be read.
QRect executableFrame(qulonglong window)
{
    const QByteArray info
        = executableRun(QStringLiteral("xwininfo"), { QStringLiteral("-id"), QString::number(window) })
              .value_or(QByteArray());
    const auto field = [&](const QByteArray &name) {
        const qsizetype at = info.indexOf(name + ':');
        return at < 0 ? -1 : info.mid(at + name.size() + 1, 12).trimmed().split('\n').first().toInt();
    };
    const QByteArray extents = executableRun(QStringLiteral("xprop"),
        { QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_FRAME_EXTENTS") })
                                   .value_or(QByteArray());
    const QList<QByteArray> sides = extents.mid(extents.indexOf('=') + 1).split(',');
    if (info.isEmpty() || sides.size() != 4)
        return {};
    const QRect inner(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
    // left, right, top, bottom
    return inner.adjusted(-sides.at(0).trimmed().toInt(), -sides.at(2).trimmed().toInt(), sides.at(1).trimmed().toInt(),
        sides.at(3).trimmed().toInt());
}

// The screen's area for windows: the window manager's work area, else the whole root window.
QRect executableWorkArea()
{
    const QByteArray area
        = executableRun(QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA") })
              .value_or(QByteArray());
    const QList<QByteArray> values = area.mid(area.indexOf('=') + 1).split(',');
    if (values.size() >= 4)
        return QRect(values.at(0).trimmed().toInt(), values.at(1).trimmed().toInt(), values.at(2).trimmed().toInt(),
            values.at(3).trimmed().toInt());
    return {};
}

// What a start that went wrong left: whether the program still runs, the windows of its class on
// the screen by title, and the ends of its output and of its log.
QString executableState(const QTemporaryDir &root, QProcess &ostrel)
{
    QStringList titles;
    for (const qulonglong id : executableWindows(QStringLiteral("ostrel"), false))
        titles << QString::fromUtf8(
            executableRun(QStringLiteral("xdotool"), { QStringLiteral("getwindowname"), QString::number(id) })
                .value_or(QByteArray())
                .trimmed());
    const QString running = ostrel.state() == QProcess::Running
        ? QStringLiteral("running")
        : QStringLiteral("ended with %1").arg(ostrel.exitCode());
    return QStringLiteral("the program %1; its windows: %2\n-- output:\n%3\n-- log:\n%4")
        .arg(running, titles.join(QStringLiteral(", ")), QString::fromUtf8(ostrel.readAll().right(3000)),
            QString::fromUtf8(executableLog(root).right(3000)));
}

} // namespace

class ProgramExecutableTest : public QObject {
    Q_OBJECT

private slots:
    void linksNoWebEngine()
    {
        const QByteArray dynamic
            = executableRun(QStringLiteral("readelf"), { QStringLiteral("-d"), program() }).value_or(QByteArray());
        QVERIFY(dynamic.contains("NEEDED"));
        for (const char *library : { "WebEngine", "Quick", "Qml", "WebChannel" })
            QVERIFY2(!dynamic.contains(library), library);
        QVERIFY(QFile::exists(QFileInfo(program()).dir().filePath(QStringLiteral("ostrel-webengine.so"))));
    }

    void showsNewsletterThroughModule()
    {
        const AccountCredentials account = testservers::dovecotAccount(QStringLiteral("dave"));
        testservers::appendToDovecot(account, { executableNewsletter() });

        QTemporaryDir root;
        QProcess ostrel;
        QVERIFY(start(root, ostrel, account, {}));
        const auto stop = qScopeGuard([&] { end(ostrel); });

        // The main window, then the newsletter at the top of the list: a click into the list's empty
        // part gives it the focus (the list is the window's second column), Home chooses the top row.
        // Tried again only while the newsletter is still unread (the title counts it; opening it marks
        // it read): a click into the empty part while it is open would leave nothing chosen, and Home
        // does nothing on the row that is already the current one. The window is looked up again before
        // each try: with OpenGL its native window is made anew when it first shows a web view (once it
        // has settled), and input sent to the one before goes nowhere.
        QVERIFY(QTest::qWaitFor([&] { return !executableWindows(QStringLiteral("ostrel"), false).isEmpty(); }, 30000));
        const QString shot = QDir(root.path()).filePath(QStringLiteral("screen.png"));
        int pixels = 0;
        QDeadlineTimer deadline(60000);
        QElapsedTimer sinceTry;
        while (!deadline.hasExpired() && pixels < 5000) {
            const QString window = QString::number(executableWindows(QStringLiteral("ostrel"), false).value(0));
            const bool unread = executableRun(QStringLiteral("xdotool"), { QStringLiteral("getwindowname"), window })
                                    .value_or(QByteArray())
                                    .contains("unread");
            if (unread && (!sinceTry.isValid() || sinceTry.elapsed() > 5000)) {
                executableClick(window, 0.35, 0.70);
                executableRun(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("Home") });
                sinceTry.start();
            }
            QTest::qWait(500);
            pixels = executableProbePixels(shot);
        }
        if (const QString folder = qEnvironmentVariable("OSTREL_SCREENSHOTS"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            QFile::remove(QDir(folder).filePath(QStringLiteral("program-executable-newsletter.png")));
            QFile::copy(shot, QDir(folder).filePath(QStringLiteral("program-executable-newsletter.png")));
        }
        // The window manager has the program's icon for the main window.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QList<qulonglong> shown = executableWindows(QStringLiteral("ostrel"), false);
                return !shown.isEmpty() && executableHasIcon(shown.first());
            },
            10000));
        const QByteArray output = ostrel.readAll();
        // The end of the program's output says most (a failure's message is cut after 1,024 characters).
        QVERIFY2(pixels >= 5000, output.right(900).constData());
        QVERIFY2(!output.contains("initialized from a plugin"), output.constData());
        QVERIFY2(!output.contains("web view could not be loaded"), output.constData());
        QVERIFY2(!output.contains("Cannot create platform OpenGL context"), output.constData());
        QFile log(QDir(root.filePath(QStringLiteral("state"))).filePath(QStringLiteral("Ostrel/ostrel.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll().contains("no graphics device: the web views draw in software"),
            !DesktopStart::hasGraphicsDevice());
    }

    // The program starts with none of the variables it sets for itself, as from a desktop's launcher.
    // A link clicked in a message opens with the desktop's opener (a script standing in for xdg-open,
    // which writes down what it was given and the environment it got): the user's own environment,
    // without the program's settings, which the program and its web views keep (they draw the message,
    // and the log names the dictionaries the program found beside itself).
    void linkOpensInTheUsersEnvironment()
    {
        const AccountCredentials account = testservers::dovecotAccount(QStringLiteral("dave"));
        testservers::appendToDovecot(account, { executableLinkMessage() });
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("bin"))));
        const QByteArray record = QFile::encodeName(root.filePath(QStringLiteral("launched")));
        QFile opener(root.filePath(QStringLiteral("bin/xdg-open")));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\n{ printf 'argument=%s\\n' \"$@\"; env; } > '" + record + ".part' && mv '" + record
            + ".part' '" + record + "'\n");
        opener.close();
        QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment user;
        user.insert(QStringLiteral("PATH"),
            root.filePath(QStringLiteral("bin")) + QLatin1Char(':') + qEnvironmentVariable("PATH"));
        user.insert(QStringLiteral("OSTREL_USER_MARK"), QStringLiteral("from the user"));
        QStringList removed = executableOwnVariables;
        // A normal user's tests keep the web engine's sandbox off as they found it: then it is the
        // user's own value, which launched programs keep.
        if (::geteuid() != 0)
            removed.removeAll(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        QProcess ostrel;
        QVERIFY(start(root, ostrel, account, {}, user, removed));
        const auto stop = qScopeGuard([&] { end(ostrel); });

        // The message at the top of the list (a click into the list's empty part gives it the focus,
        // Home chooses the top row), then its link in the reading pane, clicked until the opener ran.
        // The window is looked up again before each try (with OpenGL it is made anew once it shows a
        // web view).
        QVERIFY(QTest::qWaitFor([&] { return !executableWindows(QStringLiteral("ostrel"), false).isEmpty(); }, 30000));
        QFile launched(QString::fromLocal8Bit(record));
        QDeadlineTimer deadline(90000);
        for (int attempt = 0; !deadline.hasExpired() && !launched.exists(); ++attempt) {
            const QString window = QString::number(executableWindows(QStringLiteral("ostrel"), false).value(0));
            if (attempt % 10 == 0) {
                executableClick(window, 0.35, 0.70);
                executableRun(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("Home") });
            }
            QTest::qWait(1000);
            executableClick(window, 0.85, 0.80);
            QTest::qWait(1000);
        }
        QVERIFY2(launched.open(QIODevice::ReadOnly), ostrel.readAll().right(900).constData());
        const QStringList lines = QString::fromUtf8(launched.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(lines.contains(QStringLiteral("argument=") + executableLink), qPrintable(lines.join(u'|')));
        QVERIFY(lines.contains(QStringLiteral("OSTREL_USER_MARK=from the user")));
        for (const QString &name : std::as_const(removed))
            QVERIFY2(lines.filter(QRegularExpression(QLatin1Char('^') + name + QLatin1Char('='))).isEmpty(),
                qPrintable(name));

        // What the program set is its own: it found its dictionaries beside itself, and on a machine
        // without a graphics device it draws in software.
        const QByteArray dictionaries = " with the dictionaries in "
            + QFile::encodeName(QFileInfo(program()).dir().filePath(QStringLiteral("qtwebengine_dictionaries")));
        QByteArray logged;
        QVERIFY2(QTest::qWaitFor([&] { return (logged = executableLog(root)).contains(dictionaries); }, 30000),
            logged.constData());
        QCOMPARE(
            logged.contains("no graphics device: the web views draw in software"), !DesktopStart::hasGraphicsDevice());
    }

    // `cmake --install` into a folder of the test's own: the installed program, started from there,
    // checks spelling with the dictionaries the install put in its data folder, and loads its installed
    // web module.
    void installedProgramFindsItsDictionaries()
    {
        QTemporaryDir root;
        const QString prefix = root.filePath(QStringLiteral("prefix"));
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(qEnvironmentVariable("OSTREL_CMAKE"),
            { QStringLiteral("--install"), qEnvironmentVariable("OSTREL_BUILD_DIR"), QStringLiteral("--prefix"),
                prefix });
        QVERIFY(install.waitForFinished(300000));
        QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
            install.readAll().right(900).constData());
        QString dictionaries;
        for (QDirIterator each(prefix, { QStringLiteral("*.bdic") }, QDir::Files, QDirIterator::Subdirectories);
             each.hasNext();)
            dictionaries = each.nextFileInfo().absolutePath();
        QVERIFY2(!dictionaries.isEmpty(), "the install put no dictionary");

        const AccountCredentials account = testservers::dovecotAccount(QStringLiteral("dave"));
        QProcess ostrel;
        const QString installed
            = QDir(prefix).filePath(qEnvironmentVariable("OSTREL_INSTALL_BINDIR") + QStringLiteral("/ostrel"));
        QVERIFY(start(root, ostrel, account, {}, {}, { QStringLiteral("QTWEBENGINE_DICTIONARIES_PATH") }, installed));
        const auto stop = qScopeGuard([&] { end(ostrel); });
        QByteArray logged;
        const QByteArray wanted = " with the dictionaries in " + QFile::encodeName(dictionaries) + '\n';
        const bool ended = QTest::qWaitFor(
            [&] { return (logged = executableLog(root)).contains(wanted) || ostrel.state() == QProcess::NotRunning; },
            60000);
        QVERIFY2(ended && logged.contains(wanted), (logged + ostrel.readAll().right(900)).constData());
        QVERIFY(!logged.contains("spelling cannot be checked"));
        QVERIFY(!logged.contains("web view could not be loaded"));
    }

    // Ten first starts, each with fresh folders and no account: every time the sheet asking for the
    // first account opens over its main window, its whole frame on the screen, and stays there once
    // the window has settled (its icon set, its reading pane made).
    void firstRunSheetOpensOnTheScreenEveryTime()
    {
        const QRect area = executableWorkArea();
        QVERIFY(!area.isEmpty());
        for (int run = 1; run <= 10; ++run) {
            QTemporaryDir root;
            QProcess ostrel;
            QVERIFY(start(root, ostrel, std::nullopt, {}));
            const auto stop = qScopeGuard([&] { end(ostrel); });
            qulonglong sheet = 0, main = 0;
            // The screen as it is, kept with the first start's and with a start that went wrong.
            const auto shoot = [&](bool keep) {
                const QString shot = QDir(root.path()).filePath(QStringLiteral("screen.png"));
                executableRun(QStringLiteral("import"), { QStringLiteral("-window"), QStringLiteral("root"), shot });
                if (const QString folder = qEnvironmentVariable("OSTREL_SCREENSHOTS"); !folder.isEmpty() && keep) {
                    QDir().mkpath(folder);
                    const QString name = QStringLiteral("program-first-run-%1.png").arg(run);
                    QFile::remove(QDir(folder).filePath(name));
                    QFile::copy(shot, QDir(folder).filePath(name));
                }
            };
            const auto failed = [&](const QString &what) {
                shoot(true);
                return QStringLiteral("start %1: %2; %3").arg(run).arg(what, executableState(root, ostrel));
            };
            const bool opened = QTest::qWaitFor(
                [&] {
                    sheet = executableWindows(QStringLiteral("^Add a Mailbox$"), true).value(0);
                    for (qulonglong id : executableWindows(QStringLiteral("ostrel"), false))
                        if (id != sheet)
                            main = id;
                    return sheet && main;
                },
                60000);
            QVERIFY2(opened, qPrintable(opened ? QString() : failed(QStringLiteral("no sheet"))));
            const bool settled = QTest::qWaitFor([&] { return executableHasIcon(main); }, 30000);
            QVERIFY2(settled, qPrintable(settled ? QString() : failed(QStringLiteral("no icon"))));
            QRect sheetFrame, mainFrame;
            const auto placed = [&] {
                // Looked up again: with OpenGL the window is made anew once it shows a web view.
                for (qulonglong id : executableWindows(QStringLiteral("ostrel"), false))
                    if (id != sheet)
                        main = id;
                sheetFrame = executableFrame(sheet);
                mainFrame = executableFrame(main);
                return !sheetFrame.isEmpty() && area.contains(sheetFrame) && mainFrame.contains(sheetFrame);
            };
            const bool over = QTest::qWaitFor(placed, 5000);
            shoot(run == 1 || !over);
            const auto text = [](const QRect &r) {
                return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
            };
            QVERIFY2(over,
                qPrintable(QStringLiteral("start %1: the sheet at %2, its window at %3, the screen's area %4")
                               .arg(run)
                               .arg(text(sheetFrame), text(mainFrame), text(area))));
        }
    }

    void linkAtLaunchOpensItsDraftInFront_data()
    {
        QTest::addColumn<bool>("openGl");
        QTest::newRow("opengl") << true;
        QTest::newRow("software") << false;
    }

    // A link the program is started with opens its draft in a compose window over the main window, and
    // that window stays in front, with the focus, once the main window has settled. With OpenGL the main
    // window's native window is made anew then (its reading pane's web view); drawn in software it is not.
    void linkAtLaunchOpensItsDraftInFront()
    {
        QFETCH(bool, openGl);
        const AccountCredentials account = testservers::dovecotAccount(QStringLiteral("dave"));
        QTemporaryDir root;
        QProcess ostrel;
        QProcessEnvironment drawing;
        drawing.insert(
            QStringLiteral("QT_XCB_GL_INTEGRATION"), openGl ? QStringLiteral("xcb_glx") : QStringLiteral("none"));
        if (!openGl)
            drawing.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        QVERIFY(
            start(root, ostrel, account, { QStringLiteral("mailto:ann@localhost?subject=Launch%20link") }, drawing));
        const auto stop = qScopeGuard([&] { end(ostrel); });

        qulonglong compose = 0, main = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QList<qulonglong> drafts = executableWindows(QStringLiteral("^Launch link$"), true);
                const QList<qulonglong> all = executableWindows(QStringLiteral("ostrel"), false);
                compose = drafts.value(0);
                main = 0;
                for (qulonglong id : all)
                    if (!drafts.contains(id))
                        main = id;
                return compose && main;
            },
            30000));
        if (openGl) {
            // The main window made anew: its first native window is gone.
            QVERIFY(QTest::qWaitFor(
                [&] { return !executableWindows(QStringLiteral("ostrel"), false).contains(main); }, 30000));
        } else {
            // Settled (the windows have the program's icon; the draft's editor was made with its window),
            // and the main window is still the one it was.
            QVERIFY(QTest::qWaitFor([&] { return executableHasIcon(main); }, 30000));
            QVERIFY(executableWindows(QStringLiteral("ostrel"), false).contains(main));
        }
        QString state;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QList<qulonglong> stacking = executableStacking();
                         const QByteArray active
                             = executableRun(QStringLiteral("xdotool"), { QStringLiteral("getactivewindow") })
                                   .value_or(QByteArray())
                                   .trimmed();
                         qsizetype highest = -1;
                         for (qulonglong id : executableWindows(QStringLiteral("ostrel"), false))
                             if (id != compose)
                                 highest = qMax(highest, stacking.indexOf(id));
                         state = QStringLiteral("the draft stacked %1, the main window %2, active %3")
                                     .arg(stacking.indexOf(compose))
                                     .arg(highest)
                                     .arg(QString::fromLatin1(active));
                         return stacking.indexOf(compose) > highest && active.toULongLong() == compose;
                     },
                     10000),
            qPrintable(state));
    }

private:
    static QString program() { return qEnvironmentVariable("OSTREL_PROGRAM"); }

    // Starts the executable (`executable`, else the one built) with fresh folders under `root` holding
    // `account` (none: a first start), as a user starts it, with the variables of `extra` and without those `removed`.
    static bool start(QTemporaryDir &root, QProcess &ostrel, const std::optional<AccountCredentials> &account,
        const QStringList &arguments, const QProcessEnvironment &extra = {}, const QStringList &removed = {},
        const QString &executable = program())
    {
        if (!root.isValid())
            return false;
        for (const char *folder : { "home", "data", "state", "cache", "config", "runtime" })
            if (!QDir().mkpath(root.filePath(QLatin1String(folder))))
                return false;
        QFile::setPermissions(
            root.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        {
            Folders::setTestRoot(root.path());
            UserDefaults defaults(UserDefaults::programSuite, Folders::config());
            if (account)
                AccountList::save({ *account }, defaults);
            defaults.synchronize();
            Folders::setTestRoot(QString());
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), root.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("OSTREL_QUIT_AFTER_MS"));
        for (const QString &name : extra.keys())
            env.insert(name, extra.value(name));
        for (const QString &name : removed)
            env.remove(name);
        ostrel.setProcessEnvironment(env);
        ostrel.setProcessChannelMode(QProcess::MergedChannels);
        ostrel.start(executable, arguments);
        return ostrel.waitForStarted();
    }

    static void end(QProcess &ostrel)
    {
        ostrel.terminate();
        if (!ostrel.waitForFinished(20000)) {
            ostrel.kill();
            ostrel.waitForFinished();
        }
    }
};

OSTREL_TEST_GUILESS_MAIN(ProgramExecutableTest)

#include "tst_programexecutable.moc"
