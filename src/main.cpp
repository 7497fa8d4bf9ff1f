#include "app/DesktopStart.h"
#include "app/SingleInstance.h"
#include "app/StartupProbe.h"
#include "program/Program.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

int main(int argc, char **argv)
{
    ostrel::StartupProbe::markMain();
    // The web views (loaded with the web module after the first frame) share one GL context, which the
    // application makes only when told before it exists. The web engine needs the object even where the
    // program draws without OpenGL (DesktopStart).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    ostrel::DesktopStart::beforeApplication();
    QApplication application(argc, argv);
    ostrel::StartupProbe::install(QStringLiteral("messageList"));
    ostrel::DesktopStart::afterApplication();
    ostrel::Program::configureApplication();

    // A second launch (a mailto: link from another program, or the launcher again) hands its arguments
    // over and ends.
    const QStringList arguments = QApplication::arguments().mid(1);
    if (ostrel::SingleInstance::handOver(arguments, 2000))
        return 0;
    ostrel::SingleInstance instance;
    instance.listen();

    ostrel::Program program;
    QObject::connect(&instance, &ostrel::SingleInstance::argumentsReceived, &program, &ostrel::Program::receive);
    program.launch(arguments);

    // For smoke tests: quit after the given number of milliseconds.
    const int quitAfter = qEnvironmentVariableIntValue("OSTREL_QUIT_AFTER_MS");
    if (quitAfter > 0)
        QTimer::singleShot(quitAfter, &application, &QApplication::quit);
    return application.exec();
}
