#pragma once
// Sender logos through BIMI: the TXT record "default._bimi.<domain>" names an HTTPS address of the
// logo, which is downloaded, checked and kept in the cache folder. A logo is used only when the
// domain's DMARC record enforces its policy, so that mail forging the domain is refused by the
// user's server rather than shown with the real sender's logo.
//
// Lookups run on the main thread and interleave; lookups of one domain at once share one. A definite
// outcome is kept on disk ("<domain>.logo" or "<domain>.none") and never asked again; a failure that
// may pass (time-out, broken link, a server error) is remembered for this run only.

#include "platform/HTTPSession.h"

#include <QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <chrono>
#include <memory>
#include <optional>

namespace ostrel {

class BIMIResolver : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maximumLogoSize = 524288;
    static constexpr std::chrono::seconds dnsTimeout { 4 };
    static constexpr std::chrono::seconds httpTimeout { 8 };

    // Caches in `cacheFolder` (created on demand); downloads over a session of `configuration`.
    explicit BIMIResolver(
        const QString &cacheFolder, HTTPSession::Configuration configuration = {}, QObject *parent = nullptr);
    ~BIMIResolver() override;

    // The process's resolver over Folders::caches() + "/Ostrel/BIMI2".
    static BIMIResolver &shared();
    static QString defaultCacheFolder();

    // The logo bytes of the domain, or none. Never fails.
    QCoro::Task<std::optional<QByteArray>> logo(QString domain);

    // The HTTPS location of a BIMI record, or none.
    static std::optional<QUrl> locationURL(const QString &record);
    // Whether the bytes begin as an SVG document.
    static bool looksLikeSVG(const QByteArray &bytes);
    // Whether a DMARC record asks for mail that fails to be quarantined or rejected, all of it.
    static bool enforcesDMARC(const QString &record);
    // A host name of letters, digits and hyphens in dot-separated labels: the only names that reach
    // DNS or name a cache file.
    static bool isHostName(const QString &domain);

    QString cacheFolder() const { return m_folder; }

private:
    enum class Outcome { logo, none, transient };
    struct Result {
        Outcome outcome;
        QByteArray bytes;
    };
    class Lookup;

    QCoro::Task<Result> fetch(QString domain);
    QCoro::Task<Result> download(QUrl url);
    void remember(const QString &key, const Result &result);
    QString filePath(const QString &key, const char *suffix) const;

    QString m_folder;
    std::unique_ptr<HTTPSession> m_session;
    QHash<QString, std::shared_ptr<Lookup>> m_inFlight;
    QSet<QString> m_negative;
    QSet<QString> m_transient;
};

} // namespace ostrel
