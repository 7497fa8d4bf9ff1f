/*
 * Finds a domain's logo through DNS and HTTPS and caches what it learns. logo() asks the sets in
 * memory first, then the files on disk, then a lookup already under way, and only then starts
 * fetch(), which reads two TXT records and hands the address to download(). The Result that comes
 * back is sorted by its Outcome in remember(), which decides how long the answer lasts. Callers
 * that arrive during a lookup share its Lookup object and wake on its finished signal.
 */
#include "app/BIMIResolver.h"

#include "core/StrictUtf8.h"
#include "platform/DNSTextRecord.h"
#include "platform/Folders.h"

#include <QCoroSignal>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QSaveFile>
#include <QtGui/QImage>

namespace ostrel {

// One lookup under way; every caller for the domain waits for its end.
class BIMIResolver::Lookup : public QObject {
    Q_OBJECT
public:
    // Set before finished is emitted, so a caller holding the object can tell that the signal has
    // gone by and does not wait for it forever.
    bool done = false;
    std::optional<QByteArray> result;
signals:
    void finished();
};

namespace {

QString trimmedOfSpacesAndTabs(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text.at(begin) == u' ' || text.at(begin) == u'\t'))
        ++begin;
    while (end > begin && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(begin, end - begin);
}

// The tags of a "tag=value; ..." record, names lower-cased, values trimmed.
QList<std::pair<QString, QString>> tags(const QString &record)
{
    QList<std::pair<QString, QString>> result;
    for (const QString &piece : record.split(u';', Qt::SkipEmptyParts)) {
        const QString tag = trimmedOfSpacesAndTabs(piece);
        // Split at the first equals sign only, so a value may contain more of them; a piece
        // without one is skipped. "V=DMARC1; p=Reject" gives (v, DMARC1) and (p, Reject).
        const qsizetype equals = tag.indexOf(u'=');
        if (equals < 0)
            continue;
        result.append(
            { trimmedOfSpacesAndTabs(tag.left(equals)).toLower(), trimmedOfSpacesAndTabs(tag.mid(equals + 1)) });
    }
    return result;
}

} // namespace

BIMIResolver::BIMIResolver(const QString &cacheFolder, HTTPSession::Configuration configuration, QObject *parent)
    : QObject(parent)
    , m_folder(cacheFolder)
{
    configuration.additionalHeaders.append(std::pair<QByteArray, QByteArray>("Accept", "image/svg+xml"));
    configuration.requestTimeout = httpTimeout;
    m_session = std::make_unique<HTTPSession>(std::move(configuration));
}

BIMIResolver::~BIMIResolver() = default;

QString BIMIResolver::defaultCacheFolder()
{
    return Folders::caches() + QStringLiteral("/Ostrel/BIMI2");
}

BIMIResolver &BIMIResolver::shared()
{
    // Never deleted, so it outlives the coroutines that run on it.
    static BIMIResolver *resolver = new BIMIResolver(defaultCacheFolder());
    return *resolver;
}

bool BIMIResolver::isHostName(const QString &domain)
{
    // At least one dot is required, so a bare name such as "localhost" is refused.
    if (domain.isEmpty() || domain.size() > 253 || !domain.contains(u'.'))
        return false;
    for (const QString &label : domain.split(u'.')) {
        // An empty label comes from a leading, trailing or doubled dot, so "example.com." and ".."
        // both fail here.
        if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-'))
            return false;
        for (const QChar c : label) {
            const char16_t u = c.unicode();
            // Only ASCII passes, so an international name must arrive in its "xn--" form. Slashes
            // are excluded too, which filePath() depends on.
            const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
            if (!allowed)
                return false;
        }
    }
    return true;
}

std::optional<QUrl> BIMIResolver::locationURL(const QString &record)
{
    for (const QString &rawPiece : record.split(u';', Qt::SkipEmptyParts)) {
        const QString piece = trimmedOfSpacesAndTabs(rawPiece);
        if (!piece.toLower().startsWith(QLatin1String("l=")))
            continue;
        const QUrl url(trimmedOfSpacesAndTabs(piece.mid(2)), QUrl::StrictMode);
        // The first "l=" tag decides: if its address is empty, malformed or not HTTPS, the answer
        // is none, even when another "l=" follows.
        if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty())
            return std::nullopt;
        return url;
    }
    return std::nullopt;
}

bool BIMIResolver::looksLikeSVG(const QByteArray &bytes)
{
    const std::optional<QString> head = strictUtf8(bytes.left(512));
    if (!head)
        return false;
    const QString text = head->trimmed().toLower();
    if (text.startsWith(QLatin1String("<svg")))
        return true;
    // After an XML declaration the svg tag must still begin within the 512 bytes examined; a long
    // leading comment can push it out of reach.
    return text.startsWith(QLatin1String("<?xml")) && text.contains(QLatin1String("<svg"));
}

bool BIMIResolver::enforcesDMARC(const QString &record)
{
    const auto list = tags(record);
    // The version tag comes first (RFC 7489, 6.3).
    if (list.isEmpty() || list.first().first != QLatin1String("v")
        || list.first().second.toUpper() != QLatin1String("DMARC1"))
        return false;
    QString policy;
    QString percent = QStringLiteral("100");
    // A repeated tag overwrites the earlier one. "v=DMARC1; p=reject" passes with the default of
    // 100, while "v=DMARC1; p=reject; pct=50" and "p=none" do not.
    for (const auto &[name, value] : list) {
        if (name == QLatin1String("p"))
            policy = value.toLower();
        else if (name == QLatin1String("pct"))
            percent = value;
    }
    return (policy == QLatin1String("quarantine") || policy == QLatin1String("reject"))
        && percent == QLatin1String("100");
}

QString BIMIResolver::filePath(const QString &key, const char *suffix) const
{
    // Only validated host names get here: the name cannot leave the folder.
    return m_folder + u'/' + key + QLatin1String(suffix);
}

// The domain is taken by value because the coroutine suspends and the caller's string may be gone
// when it resumes.
QCoro::Task<std::optional<QByteArray>> BIMIResolver::logo(QString domain)
{
    // Lower-cased once, so "Example.COM" and "example.com" share one lookup, one set entry and one
    // cache file.
    const QString key = domain.toLower();
    if (!isHostName(key))
        co_return std::nullopt;
    if (m_negative.contains(key) || m_transient.contains(key))
        co_return std::nullopt;
    Folders::makePrivateFolder(m_folder);
    {
        QFile cached(filePath(key, ".logo"));
        if (cached.open(QIODevice::ReadOnly)) {
            QByteArray bytes = cached.readAll();
            // An empty file is treated as no cache entry, and the search goes on.
            if (!bytes.isEmpty())
                co_return bytes;
        }
    }
    if (QFile::exists(filePath(key, ".none"))) {
        m_negative.insert(key);
        co_return std::nullopt;
    }
    // Nothing suspends between this check and the insert below, so two callers cannot both start a
    // lookup for one domain. The shared pointer keeps the Lookup alive for its waiters after it
    // has left the table.
    if (auto running = m_inFlight.value(key)) {
        if (!running->done)
            co_await qCoro(running.get(), &Lookup::finished);
        co_return std::optional<QByteArray>(running->result); // a copy: QCoro moves from an lvalue
    }
    auto lookup = std::make_shared<Lookup>();
    m_inFlight.insert(key, lookup);
    QPointer<BIMIResolver> self(this);
    const Result result = co_await fetch(key);
    // The resolver may have been deleted during the await, so its members are touched only through
    // the guard. The outcome is remembered before the entry is removed, so a later caller finds
    // one or the other.
    if (self) {
        self->remember(key, result);
        self->m_inFlight.remove(key);
    }
    lookup->done = true;
    if (result.outcome == Outcome::logo)
        lookup->result = result.bytes;
    emit lookup->finished();
    co_return std::optional<QByteArray>(lookup->result); // a copy: the waiters read it later
}

QCoro::Task<BIMIResolver::Result> BIMIResolver::fetch(QString domain)
{
    const DNSTextAnswer bimi = co_await DNSTextRecord::query(QStringLiteral("default._bimi.") + domain, dnsTimeout);
    // Only a failed query is transient. An answer without a usable record gives none, which is
    // kept on disk.
    if (bimi.status == DNSTextAnswer::Status::failed)
        co_return Result { Outcome::transient, {} };
    // The first record of this version decides; later ones are not looked at.
    std::optional<QString> record;
    for (const QString &text : bimi.records) {
        if (text.toLower().contains(QLatin1String("v=bimi1"))) {
            record = text;
            break;
        }
    }
    if (!record)
        co_return Result { Outcome::none, {} };
    const auto location = locationURL(*record);
    if (!location)
        co_return Result { Outcome::none, {} };

    // Asked only once there is an address worth downloading, which spares domains without BIMI the
    // second query.
    const DNSTextAnswer dmarc = co_await DNSTextRecord::query(QStringLiteral("_dmarc.") + domain, dnsTimeout);
    if (dmarc.status == DNSTextAnswer::Status::failed)
        co_return Result { Outcome::transient, {} };
    QStringList policies;
    for (const QString &text : dmarc.records)
        if (text.trimmed().toLower().startsWith(QLatin1String("v=dmarc1")))
            policies.append(text);
    // More than one policy record counts as none (RFC 7489, 6.6.3).
    if (policies.size() != 1 || !enforcesDMARC(policies.first()))
        co_return Result { Outcome::none, {} };

    co_return co_await download(*location);
}

QCoro::Task<BIMIResolver::Result> BIMIResolver::download(QUrl url)
{
    HTTPRequest request;
    request.url = url;
    request.timeout = httpTimeout;
    try {
        std::unique_ptr<HTTPStream> stream = co_await m_session->open(request);
        const int status = stream->response().status;
        // A 503 may pass and is tried again in the next run; a 404, like other statuses outside
        // 200 to 299, is final.
        if (status >= 500)
            co_return Result { Outcome::transient, {} };
        if (status < 200 || status > 299)
            co_return Result { Outcome::none, {} };
        QByteArray body;
        while (auto piece = co_await stream->read()) {
            body += *piece;
            // Read no further than the limit: an endless body costs no more than that.
            if (body.size() > maximumLogoSize)
                co_return Result { Outcome::none, {} };
        }
        if (body.isEmpty())
            co_return Result { Outcome::none, {} };
        // Bytes that do not begin as SVG are still accepted if QImage can decode them, so a bitmap
        // logo works too.
        if (looksLikeSVG(body) || !QImage::fromData(body).isNull())
            co_return Result { Outcome::logo, body };
        co_return Result { Outcome::none, {} };
    } catch (const HTTPError &) {
        co_return Result { Outcome::transient, {} };
    }
}

void BIMIResolver::remember(const QString &key, const Result &result)
{
    switch (result.outcome) {
    case Outcome::logo: {
        QSaveFile file(filePath(key, ".logo"));
        // Permissions are narrowed before the bytes are written, and the file takes its final name
        // only at commit(), so logo() does not read a half-written one. If opening fails, nothing
        // is cached and the next call looks the domain up again.
        if (file.open(QIODevice::WriteOnly) && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            file.write(result.bytes);
            file.commit();
        }
        break;
    }
    case Outcome::none: {
        // The set answers for the rest of this run, the marker file for later ones.
        m_negative.insert(key);
        Folders::makePrivateFile(filePath(key, ".none"));
        break;
    }
    case Outcome::transient:
        m_transient.insert(key);
        break;
    }
}

} // namespace ostrel

#include "BIMIResolver.moc"
