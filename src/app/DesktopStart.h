#pragma once
// What the program settles with the desktop it starts on, before and right after the application
// object exists: the web engine's sandbox for a start as root, owner-only files, window placement,
// the certificate authorities the user names for OpenSSL-based programs, and the log line of a
// refused certificate.

#include <QtCore/QString>

namespace ostrel::DesktopStart {

// Before the QApplication is made. The web engine's sandbox cannot run as root, and without it the
// engine refuses to start at all: as root, web views run without it (said once on the terminal); a
// normal user keeps the sandbox.
void beforeApplication();
// Once the QApplication exists: the note of a start as root goes into the log too, the program's
// files become private, every window opens inside the screen, the authorities of SSL_CERT_FILE and
// SSL_CERT_DIR are trusted beside the system's, and refused certificates are logged.
void afterApplication();

// The note a start as root writes.
QString rootNote();

} // namespace ostrel::DesktopStart
