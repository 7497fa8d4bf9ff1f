// The windows the main window opens (Settings, Calendar, Contacts, a message's source) open inside the
// screen's available area, centred on the main window as far as their minimum sizes allow, however
// plain the window manager.
#include "TestMain.h"
#include "model/ModelTestSupport.h"

#include "Screenshots.h"
#include "app/WindowPlacement.h"
#include "ui/message/MessageSourceWindow.h"
#include "ui/pim/CalendarWindow.h"
#include "ui/pim/ContactsWindow.h"
#include "ui/pim/EventEditor.h"
#include "ui/settings/AccountSetupView.h"
#include "ui/settings/SettingsView.h"

#include <QtGui/QScreen>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

using namespace ostrel;
using namespace ostrel::modeltest;

class WindowPlacesTest : public QObject {
    Q_OBJECT
private slots:
    void windowsOpenInsideTheScreen()
    {
        WindowPlacement::install();
        ModelFixture fixture;
        MailModel &model = fixture.make();
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QMainWindow main;
        main.setGeometry(area.adjusted(40, 30, -40, -30));
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));

        const QList<std::pair<QString, QWidget *>> windows {
            { QStringLiteral("Settings"), SettingsWindow::open(model, fixture.preferences) },
            { QStringLiteral("Calendar"), new CalendarWindow(model, model.clock()) },
            { QStringLiteral("Contacts"), new ContactsWindow(model, fixture.preferences) },
            { QStringLiteral("source"), new MessageSourceWindow(model, std::nullopt) },
        };
        for (const auto &[name, window] : windows) {
            window->setAttribute(Qt::WA_DeleteOnClose);
            window->show();
            const QRect frame = window->frameGeometry();
            // Its title bar is on the screen, and as much of it as its minimum size allows.
            QVERIFY2(area.contains(frame.topLeft()), qPrintable(name));
            if (window->minimumHeight() <= area.height())
                QVERIFY2(frame.bottom() <= area.bottom(), qPrintable(name));
            if (window->minimumWidth() <= area.width()) {
                QVERIFY2(frame.right() <= area.right(), qPrintable(name));
                QVERIFY2(std::abs(frame.center().x() - main.frameGeometry().center().x()) <= 1
                        || frame.left() == area.left() || frame.right() == area.right(),
                    qPrintable(name));
            }
            window->close();
        }

        // The account sheet of a first start: over the main window, never a window of its own in a corner.
        auto *sheet = new AccountSetupView(
            model, std::nullopt, [] {}, &main);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        static_cast<QDialog *>(sheet)->open();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QVERIFY(area.contains(sheet->frameGeometry()));
        QVERIFY(std::abs(sheet->frameGeometry().center().x() - main.frameGeometry().center().x()) <= 1);
        test::saveScreenshot(sheet, QStringLiteral("main-first-account-sheet"));
        test::useDarkPalette(true);
        test::saveScreenshot(sheet, QStringLiteral("main-first-account-sheet-dark"));
        test::useDarkPalette(false);
        sheet->close();
    }
};

OSTREL_TEST_MAIN(WindowPlacesTest)
#include "tst_windowplaces.moc"
