#pragma once
// What the program settles with the desktop it starts on, before and right after the application
// object exists: how the web views draw on a display without a graphics device, the web engine's
// sandbox for a start as root, owner-only files, window placement, the certificate authorities the
// user names for OpenSSL-based programs, and the log line of a refused certificate.

#include <QtCore/QString>

namespace ostrel::DesktopStart {

// Before the QApplication is made. Without a graphics device (hasGraphicsDevice) the program makes no
// OpenGL context: the window system's OpenGL would be the software rasteriser, whose loading costs the
// first frame about 100 ms and gains nothing over drawing in software, so it stays off and the web
// views' scene graph draws in software; a user's own choice of either (QT_XCB_GL_INTEGRATION,
// QT_QUICK_BACKEND) stands. The web engine's sandbox cannot run as root, and without it the engine
// refuses to start at all: as root, web views run without it (said once on the terminal); a normal
// user keeps the sandbox. These settings are the program's own: what it launches starts with the
// user's environment (DesktopLaunch).
void beforeApplication();
// Once the QApplication exists: the notes of a start as root and of drawing in software go into the
// log (the first on the terminal too), the program's files become private, every window opens inside
// the screen, the authorities of SSL_CERT_FILE and SSL_CERT_DIR are trusted beside the system's, and
// refused certificates are logged.
void afterApplication();

// The note a start as root writes.
QString rootNote();

// Whether the machine has a graphics device the user may open under `devices`: a DRM render node
// (dri/renderD*) or the NVIDIA driver's device (nvidia0).
bool hasGraphicsDevice(const QString &devices = QStringLiteral("/dev"));

} // namespace ostrel::DesktopStart
