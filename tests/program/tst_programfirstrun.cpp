// The program as main() assembles it, started for the first time (no account, no settings) on a real X
// display with a window manager (desktop-run.sh): the sheet that asks for a first account opens over the
// main window, its frame inside the window's, transient for that window (not for the program's group)
// and above it in the window manager's stacking, so that it is seen without raising anything. The same on
// a dark GTK desktop (test_programfirstrun_dark). Both before and after the reading pane makes its web view
// once the window has settled, which with OpenGL makes the window's native window anew.
#include "ProgramTestSupport.h"
#include "Screenshots.h"
#include "TestMain.h"

#include "app/DesktopStart.h"
#include "core/Keychain.h"
#include "core/MailLog.h"
#include "model/MailModel.h"
#include "platform/Folders.h"
#include "platform/MemorySecretStore.h"
#include "program/Program.h"
#include "ui/main/MainWindow.h"
#include "ui/web/HTMLMessageView.h"

#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

using namespace ostrel;
using programtest::eventually;

class ProgramFirstRunTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Program> m_program;
    QString m_state;

    // Whether the sheet is where it belongs, as the window manager has it; m_state says where it is if not.
    bool sheetOverItsWindow(MainWindow *window, QDialog *sheet)
    {
        const QRect main = window->frameGeometry();
        const QRect own = sheet->frameGeometry();
        const QList<qulonglong> transientFor = programtest::propertyWindowIds(
            { QStringLiteral("-id"), QString::number(sheet->winId()) }, QStringLiteral("WM_TRANSIENT_FOR"));
        const QList<qulonglong> stacking
            = programtest::propertyWindowIds({ QStringLiteral("-root") }, QStringLiteral("_NET_CLIENT_LIST_STACKING"));
        const qsizetype mainAt = stacking.indexOf(window->winId());
        const qsizetype sheetAt = stacking.indexOf(sheet->winId());
        m_state = QStringLiteral("the sheet at %1,%2 %3x%4 (stacked %5, transient for %6), its window at %7,%8 %9x%10 "
                                 "(stacked %11)")
                      .arg(own.x())
                      .arg(own.y())
                      .arg(own.width())
                      .arg(own.height())
                      .arg(sheetAt)
                      .arg(transientFor.isEmpty() ? QStringLiteral("nothing")
                                                  : QStringLiteral("0x") + QString::number(transientFor.first(), 16))
                      .arg(main.x())
                      .arg(main.y())
                      .arg(main.width())
                      .arg(main.height())
                      .arg(mainAt);
        return sheet->isVisible() && main.contains(own) && transientFor == QList<qulonglong> { window->winId() }
        && mainAt >= 0 && sheetAt > mainAt;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
        Keychain::setStore(std::make_shared<MemorySecretStore>());
    }

    // Started with no account: the window comes on screen, and the sheet over it, as the user sees them.
    void firstRunSheetOpensOverTheWindow()
    {
        m_program = std::make_unique<Program>();
        auto *window = qobject_cast<MainWindow *>(m_program->launch({}));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(eventually([&] { return window->currentSheet() && window->currentSheet()->isVisible(); }));
        QVERIFY(m_program->model().accounts().isEmpty());
        QPointer<QDialog> sheet = window->currentSheet();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        // Once the window has settled, its reading pane makes its web view (with OpenGL, and with it the
        // window's native window anew): the sheet is over it after that as well.
        QVERIFY(eventually([&] { return window->findChild<HTMLMessageView *>() != nullptr; }));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY2(eventually([&] { return sheet && sheetOverItsWindow(window, sheet); }, 10000), qPrintable(m_state));
        // Still window-modal over its own window.
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->windowHandle()->transientParent(), window->windowHandle());
        // The window's own widgets draw into it: one that became a native window of its own (the menu
        // bar, the toolbar) would stay black once the window composes its content with OpenGL.
        for (QWidget *part : window->findChildren<QWidget *>())
            QVERIFY2(part->isWindow() || !part->internalWinId(), qPrintable(part->metaObject()->className()));
        if (!test::screenshotFolder().isEmpty()) {
            QDir().mkpath(test::screenshotFolder());
            const QImage shot = window->screen()->grabWindow(0).toImage();
            const bool dark = qEnvironmentVariable("GTK_THEME").endsWith(QLatin1String(":dark"));
            QVERIFY(shot.save(QDir(test::screenshotFolder())
                                  .filePath(dark ? QStringLiteral("desktop-first-run-gtk-dark.png")
                                                 : QStringLiteral("desktop-first-run.png"))));
        }
        sheet->reject();
        QVERIFY(eventually([&] { return !window->currentSheet(); }));
    }

    void cleanupTestCase() { m_program.reset(); }
};

OSTREL_TEST_ENTRY(ProgramFirstRunTest, programtest::runOnDesktopAsMain<ProgramFirstRunTest>)

#include "tst_programfirstrun.moc"
