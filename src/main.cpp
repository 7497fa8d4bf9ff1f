#include "app/AppDelegate.h"
#include "app/OstrelApp.h"
#include "app/SingleInstance.h"
#include "app/SymbolIcons.h"
#include "model/MailModel.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ModelTask.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QApplication>

namespace {

// The main window with what it asks of the program: other windows by identifier (OstrelApp passes them
// on), the computer's own applications, and the menu commands' notices.
QMainWindow *makeMainWindow(ostrel::OstrelApp &app)
{
    ostrel::MainWindowActions actions;
    actions.openWindow = [&app](const QString &identifier, const std::optional<ostrel::MessageRef> &) {
        emit app.windowRequested(identifier);
    };
    actions.openDesktopApplication
        = [](const QString &, const QString &link) { QDesktopServices::openUrl(QUrl(link)); };
    auto *window = new ostrel::MainWindow(app.model(), app.preferences(), actions);
    QObject::connect(&app, &ostrel::OstrelApp::windowRequested, window,
        [window](const QString &name) { window->handleNotice(name); });
    return window;
}

} // namespace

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
    ostrel.setMainWindowFactory(makeMainWindow);
    ostrel::MailModel &model = ostrel.model();
    QObject::connect(&ostrel, &ostrel::OstrelApp::composeRequested, &model,
        [&model](const ostrel::MailtoLink &link) { model.compose(link); });
    QObject::connect(&ostrel, &ostrel::OstrelApp::revealRequested, &model, [&model](const ostrel::MessageRef &ref) {
        ostrel::launch(model, [&model, ref]() { return model.reveal(ref); });
    });
    ostrel.delegate().applicationDidFinishLaunching();
    ostrel.delegate().open(arguments);
    QPointer<QMainWindow> window = ostrel.openMainWindow();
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
