// The program starts, shows its main window and exits cleanly.
#include "app/MainWindow.h"

#include <QtCore/QProcess>
#include <QtTest/QtTest>

// Checks the main window inside the test process, then launches the built program as a child
// process and judges it by how it ends.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void showsAndCloses()
    {
        ostrel::MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Ostrel"));
        QVERIFY(window.close());
    }

    void executableStartsAndExits()
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Nothing here closes the child's window, so the child has to end by itself within the 30
        // seconds allowed below.
        env.insert(QStringLiteral("OSTREL_QUIT_AFTER_MS"), QStringLiteral("500"));
        process.setProcessEnvironment(env);
        process.start(qEnvironmentVariable("OSTREL_BINARY"), {});
        QVERIFY(process.waitForStarted());
        QVERIFY(process.waitForFinished(30000));
        // Checked first because the exit code means something only after a normal exit.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
