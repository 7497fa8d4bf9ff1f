#pragma once
// Sender logos as images for the sender pictures: the domain of a sender's address, its logo through
// BIMIResolver, and the images and misses of this run in memory. Main thread only.

#include "core/EmailAddress.h"

#include <QCoroTask>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtGui/QImage>
#include <optional>

namespace ostrel {

class BIMIResolver;

class SenderLogoCache {
public:
    // The size SVG logos are drawn at; the pictures scale it down.
    static constexpr int renderedSize = 128;

    explicit SenderLogoCache(BIMIResolver &resolver);
    static SenderLogoCache &shared();

    // The logo of the address's domain, or none when logos are off, the address has no domain or the
    // domain has no usable logo. Never fails.
    QCoro::Task<std::optional<QImage>> image(std::optional<EmailAddress> address, bool enabled);

    // The lower-case domain of the address, the key of its logo; empty when it has none.
    static QString domain(const std::optional<EmailAddress> &address);
    // Whether this run has looked the domain up already, found a logo or not; and the logo it found.
    bool isKnown(const QString &domain) const { return m_images.contains(domain) || m_misses.contains(domain); }
    std::optional<QImage> knownLogo(const QString &domain) const;

    // An image from logo bytes: SVG drawn at renderedSize, other formats as they are; none when
    // neither reads.
    static std::optional<QImage> imageFromLogo(const QByteArray &bytes);

private:
    BIMIResolver &m_resolver;
    QHash<QString, QImage> m_images;
    QSet<QString> m_misses;
};

} // namespace ostrel
