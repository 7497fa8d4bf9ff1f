#include "app/DesktopStart.h"

#include "app/WindowPlacement.h"
#include "core/MailLog.h"
#include "platform/CertificateTrust.h"
#include "platform/DesktopLaunch.h"
#include "platform/Folders.h"

#include <QtCore/QDir>
#include <QtCore/QLoggingCategory>

#include <cstdio>
#include <unistd.h>

namespace ostrel::DesktopStart {

namespace {

bool runsAsRoot = false;
bool inSoftware = false;
QtMessageHandler earlierHandler = nullptr;

// The application still makes the web views' shared OpenGL context (the web engine needs the object),
// which fails without the window system's OpenGL, and Qt says so while the application is made.
void quietWithoutOpenGl(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg
        && message.startsWith(QLatin1String("QXcbIntegration: Cannot create platform OpenGL context")))
        return;
    earlierHandler(type, context, message);
}

void drawWithoutGraphicsDevice()
{
    if (qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION") || qEnvironmentVariableIsSet("QT_QUICK_BACKEND")
        || hasGraphicsDevice())
        return;
    DesktopLaunch::setOwnVariable("QT_XCB_GL_INTEGRATION", "none");
    DesktopLaunch::setOwnVariable("QT_QUICK_BACKEND", "software");
    inSoftware = true;
    earlierHandler = qInstallMessageHandler(quietWithoutOpenGl);
    // The engine lists its whole start-up configuration when it draws without OpenGL; QT_LOGGING_RULES
    // still shows it.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
}

} // namespace

bool hasGraphicsDevice(const QString &devices)
{
    const QDir dri(devices + QStringLiteral("/dri"));
    const QStringList nodes = dri.entryList({ QStringLiteral("renderD*") }, QDir::System | QDir::Files);
    for (const QString &node : nodes)
        if (::access(QFile::encodeName(dri.filePath(node)).constData(), R_OK | W_OK) == 0)
            return true;
    return ::access(QFile::encodeName(devices + QStringLiteral("/nvidia0")).constData(), R_OK | W_OK) == 0;
}

QString rootNote()
{
    return QStringLiteral("Ostrel runs as root, so its web views run without the web engine's sandbox.");
}

void beforeApplication()
{
    drawWithoutGraphicsDevice();
    runsAsRoot = ::geteuid() == 0;
    if (!runsAsRoot)
        return;
    // Read by the web engine when it starts; the same as its --no-sandbox switch.
    DesktopLaunch::setOwnVariable("QTWEBENGINE_DISABLE_SANDBOX", "1");
    std::fprintf(stderr, "%s\n", rootNote().toLocal8Bit().constData());
}

void afterApplication()
{
    // The earlier handler stays known: a thread may still be in the quiet one.
    if (inSoftware)
        qInstallMessageHandler(earlierHandler);
    MailLog &log = MailLog::shared();
    if (runsAsRoot)
        log.write(QStringLiteral("start"), rootNote());
    if (inSoftware)
        log.write(QStringLiteral("start"), QStringLiteral("no graphics device: the web views draw in software"));
    Folders::tightenProgramFiles();
    WindowPlacement::install();
    CertificateTrust::setRefusalLog([](const QString &line) { MailLog::shared().write(QStringLiteral("tls"), line); });
    if (const qsizetype trusted = CertificateTrust::trustEnvironment())
        log.write(QStringLiteral("tls"),
            QStringLiteral("trusting %1 certificate authorities from SSL_CERT_FILE and SSL_CERT_DIR").arg(trusted));
}

} // namespace ostrel::DesktopStart
