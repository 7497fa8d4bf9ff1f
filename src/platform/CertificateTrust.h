#pragma once
// The certificate authorities a user names for OpenSSL-based programs, SSL_CERT_FILE (a file of PEM
// certificates) and SSL_CERT_DIR (folders of PEM files, separated by colons), trusted by every TLS link
// of the process beside the system's; and the one log line that tells why a server's certificate was
// refused. Certificate checks are never switched off here.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslError>
#include <functional>

namespace ostrel::CertificateTrust {

// The certificates the two variables name, read now; none when neither is set or readable. The system's
// own store (/etc/ssl/certs and its bundle), which the links trust already, is not read again.
QList<QSslCertificate> fromEnvironment();
// Adds them to the default TLS configuration, which every new socket and HTTP request takes; the
// number added.
qsizetype trustEnvironment();

// "certificate of <host> refused: <errors>; subject …; issuer …; valid … to …", about the server's
// own certificate (the first of the chain). Texts from the certificate are kept on one line.
QString refusal(const QString &host, const QList<QSslError> &errors, const QList<QSslCertificate> &chain);
// Where refusals are written (the program's log); nowhere until one is set.
void setRefusalLog(std::function<void(const QString &line)> log);
void reportRefusal(const QString &host, const QList<QSslError> &errors, const QList<QSslCertificate> &chain);

} // namespace ostrel::CertificateTrust
