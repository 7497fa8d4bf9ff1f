#include "app/DesktopStart.h"

#include "app/WindowPlacement.h"
#include "core/MailLog.h"
#include "platform/CertificateTrust.h"
#include "platform/Folders.h"

#include <cstdio>
#include <unistd.h>

namespace ostrel::DesktopStart {

namespace {

bool runsAsRoot = false;

} // namespace

QString rootNote()
{
    return QStringLiteral("Ostrel runs as root, so its web views run without the web engine's sandbox.");
}

void beforeApplication()
{
    runsAsRoot = ::geteuid() == 0;
    if (!runsAsRoot)
        return;
    // Read by the web engine when it starts; the same as its --no-sandbox switch.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    std::fprintf(stderr, "%s\n", rootNote().toLocal8Bit().constData());
}

void afterApplication()
{
    MailLog &log = MailLog::shared();
    if (runsAsRoot)
        log.write(QStringLiteral("start"), rootNote());
    Folders::tightenProgramFiles();
    WindowPlacement::install();
    CertificateTrust::setRefusalLog([](const QString &line) { MailLog::shared().write(QStringLiteral("tls"), line); });
    if (const qsizetype trusted = CertificateTrust::trustEnvironment())
        log.write(QStringLiteral("tls"),
            QStringLiteral("trusting %1 certificate authorities from SSL_CERT_FILE and SSL_CERT_DIR").arg(trusted));
}

} // namespace ostrel::DesktopStart
