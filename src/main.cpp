#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/OstrelApp.h"
#include "app/SingleInstance.h"
#include "app/SymbolIcons.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ostrel"));
    QApplication::setOrganizationDomain(QStringLiteral("ostrel.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.ostrel.client"));
    QApplication::setWindowIcon(ostrel::SymbolIcons::applicationIcon());

    // A second launch (a mailto: link from another program) hands its arguments over and ends.
    const QStringList arguments = QApplication::arguments().mid(1);
    if (ostrel::SingleInstance::handOver(arguments, 2000))
        return 0;
    ostrel::SingleInstance instance;
    instance.listen();

    ostrel::OstrelApp ostrel;
    ostrel.delegate().applicationDidFinishLaunching();
    ostrel.delegate().open(arguments);
    ostrel::MainWindow *window = ostrel.openMainWindow();
    QObject::connect(&instance, &ostrel::SingleInstance::argumentsReceived, &ostrel, [&](const QStringList &handed) {
        ostrel.delegate().open(handed);
        if (handed.isEmpty() && window) {
            window->showNormal();
            window->raise();
            window->activateWindow();
        }
    });

    // For smoke tests: quit after the given number of milliseconds.
    const int quitAfter = qEnvironmentVariableIntValue("OSTREL_QUIT_AFTER_MS");
    if (quitAfter > 0)
        QTimer::singleShot(quitAfter, &app, &QApplication::quit);
    return app.exec();
}
