/*
 * Turns a sender's address into a logo image, trying memory before the resolver. A request is
 * reduced to the address's domain, the key of both containers; only a domain in neither is awaited
 * from the resolver, and the outcome is then stored for the rest of the run.
 */
#include "app/SenderLogoCache.h"

#include "app/BIMIResolver.h"

#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

namespace ostrel {

SenderLogoCache::SenderLogoCache(BIMIResolver &resolver)
    : m_resolver(resolver)
{
}

SenderLogoCache &SenderLogoCache::shared()
{
    static SenderLogoCache cache(BIMIResolver::shared());
    return cache;
}

std::optional<QImage> SenderLogoCache::imageFromLogo(const QByteArray &bytes)
{
    if (BIMIResolver::looksLikeSVG(bytes)) {
        QSvgRenderer renderer(bytes);
        if (!renderer.isValid())
            return std::nullopt;
        QImage image(renderedSize, renderedSize, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, which would show wherever the SVG draws
        // nothing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        return image;
    }
    QImage image = QImage::fromData(bytes);
    if (image.isNull())
        return std::nullopt;
    return image;
}

QString SenderLogoCache::domain(const std::optional<EmailAddress> &address)
{
    if (!address)
        return {};
    // The last "@" counts, since a quoted local part may hold one: "a@b"@Example.org gives
    // example.org.
    const qsizetype at = address->email.lastIndexOf(u'@');
    return at < 0 ? QString() : address->email.mid(at + 1).toLower();
}

std::optional<QImage> SenderLogoCache::knownLogo(const QString &domain) const
{
    if (const auto found = m_images.constFind(domain); found != m_images.constEnd())
        return *found;
    return std::nullopt;
}

QCoro::Task<std::optional<QImage>> SenderLogoCache::image(std::optional<EmailAddress> address, bool enabled)
{
    if (!enabled || !address)
        co_return std::nullopt;
    const QString domain = SenderLogoCache::domain(address);
    if (domain.isEmpty())
        co_return std::nullopt;
    if (std::optional<QImage> known = knownLogo(domain))
        co_return known;
    if (m_misses.contains(domain))
        co_return std::nullopt;
    const auto bytes = co_await m_resolver.logo(domain);
    if (bytes) {
        if (auto made = imageFromLogo(*bytes)) {
            m_images.insert(domain, *made);
            co_return made;
        }
    }
    // Reached when the resolver gave no bytes and also when its bytes did not decode; either way
    // later requests skip the resolver.
    m_misses.insert(domain);
    co_return std::nullopt;
}

} // namespace ostrel
