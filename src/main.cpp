#include "app/MainWindow.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ostrel"));
    QApplication::setOrganizationDomain(QStringLiteral("ostrel.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.ostrel.client"));
    ostrel::MainWindow window;
    window.show();
    // For smoke tests: quit after the given number of milliseconds.
    const int quitAfter = qEnvironmentVariableIntValue("OSTREL_QUIT_AFTER_MS");
    if (quitAfter > 0)
        QTimer::singleShot(quitAfter, &app, &QApplication::quit);
    return app.exec();
}
