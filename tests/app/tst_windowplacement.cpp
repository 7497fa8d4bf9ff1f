// Where windows open: inside the available area of a screen, centred on the main window when they have
// no place of their own, a place off every screen brought back, the title bar kept reachable.
#include "TestMain.h"
#include "app/WindowPlacement.h"

#include <QtGui/QScreen>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMainWindow>

using namespace ostrel;

using Request = WindowPlacement::Request;
Q_DECLARE_METATYPE(Request)

class WindowPlacementTest : public QObject {
    Q_OBJECT

private slots:
    void place_data()
    {
        QTest::addColumn<Request>("request");
        QTest::addColumn<QRect>("placed");
        // The primary screen under a 27-pixel top panel, and a second one to its right.
        const QRect main(300, 200, 1180, 760);
        auto request = [](QSize size, QSize minimum = {}) {
            Request r;
            r.size = size;
            r.minimum = minimum;
            return r;
        };
        Request r = request({ 820, 600 });
        r.anchor = main;
        QTest::newRow("centred on the main window") << r << QRect(480, 280, 820, 600);
        QTest::newRow("taller than the screen: cut to it")
            << request({ 960, 1200 }, { 940, 580 }) << QRect(480, 27, 960, 1053);
        QTest::newRow("larger than the screen even at its minimum: the top-left corner shows")
            << request({ 2100, 1200 }, { 2100, 1200 }) << QRect(0, 27, 2100, 1200);
        r = request({ 960, 660 });
        r.anchor = QRect(1500, 300, 400, 300);
        QTest::newRow("main window near the right edge: moved in") << r << QRect(960, 120, 960, 660);
        r = request({ 300, 300 });
        r.own = QRect(5000, 5000, 680, 520);
        r.anchor = main;
        QTest::newRow("saved place off every screen: back over the main window") << r << QRect(550, 320, 680, 520);
        r.own = QRect(2000, 100, 680, 520);
        QTest::newRow("saved place on the second screen: kept") << r << QRect(2000, 100, 680, 520);
        r.own = QRect(2000, 800, 680, 520);
        QTest::newRow("saved place partly below its screen: moved up") << r << QRect(2000, 504, 680, 520);
        r = request({ 800, 1060 });
        r.frame = QMargins(2, 30, 2, 2);
        QTest::newRow("the frame with its title bar fits too") << r << QRect(560, 57, 800, 1021);
        // A saved place restored with the window manager's frame around it (a 20-pixel title bar): the
        // whole frame ends up on one screen, the place itself kept where it is.
        r = request({ 300, 300 });
        r.frame = QMargins(1, 20, 1, 5);
        r.own = QRect(400, 300, 680, 560);
        QTest::newRow("framed, already inside: kept") << r << QRect(400, 300, 680, 560);
        r.own = QRect(400, 30, 680, 560);
        QTest::newRow("framed, title bar above the top: moved down") << r << QRect(400, 47, 680, 560);
        r.own = QRect(-200, 300, 680, 560);
        QTest::newRow("framed, off the left: moved right") << r << QRect(1, 300, 680, 560);
        r.own = QRect(1500, 300, 680, 560);
        QTest::newRow("framed, across two screens: onto the one it shows on most")
            << r << QRect(1919 - 680, 300, 680, 560);
        r.own = QRect(1700, 300, 680, 560);
        QTest::newRow("framed, across two screens, mostly the second: onto it") << r << QRect(1921, 300, 680, 560);
        r.own = QRect(100, 100, 2400, 1400);
        QTest::newRow("framed, larger than the screen: cut to it") << r << QRect(1, 47, 1918, 1028);
    }
    void place()
    {
        QFETCH(Request, request);
        QFETCH(QRect, placed);
        const QList<QRect> screens { QRect(0, 27, 1920, 1053), QRect(1920, 0, 1280, 1024) };
        QCOMPARE(WindowPlacement::place(request, screens), placed);
    }

    // Installed, it places each window and dialog once, as it first shows.
    void windowsOpenOverTheMainWindowInsideTheScreen()
    {
        WindowPlacement::install();
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QMainWindow main;
        main.setGeometry(area.left() + 40, area.top() + 30, 500, 400);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        const QPoint centre = main.frameGeometry().center();

        QWidget window;
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY((window.frameGeometry().center() - centre).manhattanLength() <= 2);

        QDialog sheet(&main);
        sheet.resize(260, 120);
        sheet.show();
        QVERIFY((sheet.frameGeometry().center() - centre).manhattanLength() <= 2);

        QWidget lost;
        lost.setGeometry(area.right() + 4000, area.bottom() + 4000, 300, 200);
        lost.show();
        QVERIFY(area.contains(lost.frameGeometry()));

        QWidget large;
        large.setMinimumSize(area.width() + 100, 100);
        large.resize(area.width() + 200, area.height() + 200);
        large.show();
        QCOMPARE(large.frameGeometry().topLeft(), area.topLeft());
        QCOMPARE(large.frameGeometry().height(), area.height());

        // Moved by the user after it first showed, a window stays where it was put.
        window.hide();
        window.move(area.topLeft() + QPoint(5, 5));
        window.show();
        QCOMPARE(window.pos(), area.topLeft() + QPoint(5, 5));
    }
};

OSTREL_TEST_MAIN(WindowPlacementTest)
#include "tst_windowplacement.moc"
