/*
 * Gathers the PEM certificates named by two environment variables into the default TLS
 * configuration, and turns a refused server certificate into one log line. The file and the
 * folders pass through the same reader with one shared set of paths, so a certificate file reached
 * by both is read once. Connections that already exist keep the configuration they have, so the
 * certificates have to be added before the first link is opened. Refusals go to a function kept
 * under a mutex, and are dropped while none is set.
 */
#include "platform/CertificateTrust.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QSet>
#include <QtCore/QTimeZone>
#include <QtNetwork/QSslConfiguration>

namespace ostrel::CertificateTrust {

namespace {

// Held only while the function is replaced or copied, not while it runs.
QMutex logMutex;
std::function<void(const QString &)> refusalLog;

// The system's own store, which every TLS link trusts already: many environments name it in these
// variables, and reading its several hundred certificates again would hold up every start.
bool isSystemStore(const QString &canonicalPath)
{
    // Resolved once, at the first call. A store that does not exist here is left out, so the empty
    // canonical path of a missing file or folder matches nothing in the list.
    static const QStringList stores = [] {
        QStringList paths;
        for (const char *path :
            { "/etc/ssl/certs", "/etc/ssl/certs/ca-certificates.crt", "/usr/lib/ssl/certs", "/usr/lib/ssl/cert.pem" })
            if (const QString canonical = QFileInfo(QString::fromLatin1(path)).canonicalFilePath();
                !canonical.isEmpty())
                paths << canonical;
        return paths;
    }();
    return stores.contains(canonicalPath);
}

// Each file once, however many links (OpenSSL's hashed names among them) lead to it.
void readFile(const QString &path, QSet<QString> &read, QList<QSslCertificate> &into)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!info.isFile() || canonical.isEmpty() || isSystemStore(canonical) || read.contains(canonical))
        return;
    // Noted before reading, so a file that yields no certificate is not opened a second time
    // either.
    read.insert(canonical);
    into += QSslCertificate::fromPath(canonical, QSsl::Pem);
}

// One line, whatever the certificate holds: a line break there must not start a line of its own in
// the log.
QString oneLine(QString text)
{
    // The control category covers carriage return, line feed and tab; the two Unicode separators
    // have categories of their own and need naming. Each becomes one space, so the length stays
    // the same.
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return text;
}

QString distinguishedName(const QSslCertificate &certificate, bool issuer)
{
    // An attribute with several values gives one pair for each, as in "OU=Mail, OU=Web". The
    // joined text is cleaned as a whole, so names and values are both covered.
    QStringList parts;
    const QList<QByteArray> attributes
        = issuer ? certificate.issuerInfoAttributes() : certificate.subjectInfoAttributes();
    for (const QByteArray &attribute : attributes) {
        const QStringList values = issuer ? certificate.issuerInfo(attribute) : certificate.subjectInfo(attribute);
        for (const QString &value : values)
            parts << QString::fromLatin1(attribute) + u'=' + value;
    }
    return oneLine(parts.join(QStringLiteral(", ")));
}

QString utc(const QDateTime &moment)
{
    if (!moment.isValid())
        return QStringLiteral("?");
    return moment.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
}

} // namespace

QList<QSslCertificate> fromEnvironment()
{
    QList<QSslCertificate> certificates;
    QSet<QString> read;
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    if (!file.isEmpty())
        readFile(file, read, certificates);
    const QString folders = qEnvironmentVariable("SSL_CERT_DIR");
    // Empty parts are dropped because QDir takes an empty path for the current folder: "/a::/b"
    // gives just "/a" and "/b".
    for (const QString &folder : folders.split(u':', Qt::SkipEmptyParts)) {
        const QDir dir(folder);
        // The check in readFile compares a file's own path, which would let single files inside
        // the system's folder through; the folder as a whole is turned away here.
        if (isSystemStore(QFileInfo(folder).canonicalFilePath()))
            continue;
        for (const QString &name : dir.entryList(QDir::Files | QDir::Readable, QDir::Name))
            readFile(dir.filePath(name), read, certificates);
    }
    return certificates;
}

qsizetype trustEnvironment()
{
    const QList<QSslCertificate> certificates = fromEnvironment();
    if (certificates.isEmpty())
        return 0;
    // This is a copy; the additions count only once it is set as the default again.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(configuration);
    // Counts certificates, not files: a bundle of three adds 3, and the same certificate in two
    // separate files counts twice.
    return certificates.size();
}

QString refusal(const QString &host, const QList<QSslError> &errors, const QList<QSslCertificate> &chain)
{
    QStringList reasons;
    // Several errors can carry the same text, which is then given once, in the order first met.
    for (const QSslError &error : errors)
        if (!reasons.contains(error.errorString()))
            reasons << error.errorString();
    QString line = QStringLiteral("certificate of ") + oneLine(host) + QStringLiteral(" refused: ")
        + oneLine(reasons.isEmpty() ? QStringLiteral("the handshake failed") : reasons.join(QStringLiteral(", ")));
    if (chain.isEmpty() || chain.first().isNull())
        return line + QStringLiteral("; the server sent no certificate");
    const QSslCertificate &certificate = chain.first();
    line += QStringLiteral("; subject \"") + distinguishedName(certificate, false) + QStringLiteral("\"; issuer \"")
        + distinguishedName(certificate, true) + QStringLiteral("\"; valid ") + utc(certificate.effectiveDate())
        + QStringLiteral(" to ") + utc(certificate.expiryDate());
    return line;
}

void setRefusalLog(std::function<void(const QString &)> log)
{
    QMutexLocker lock(&logMutex);
    refusalLog = std::move(log);
}

void reportRefusal(const QString &host, const QList<QSslError> &errors, const QList<QSslCertificate> &chain)
{
    std::function<void(const QString &)> log;
    {
        QMutexLocker lock(&logMutex);
        // Copied so that the call happens outside the lock: a log function that itself calls
        // setRefusalLog would otherwise deadlock.
        log = refusalLog;
    }
    if (log)
        log(refusal(host, errors, chain));
}

} // namespace ostrel::CertificateTrust
