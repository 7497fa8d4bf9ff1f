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

    // An image from logo bytes: SVG drawn at renderedSize, other formats as they are; none when
    // neither reads.
    static std::optional<QImage> imageFromLogo(const QByteArray &bytes);

private:
    BIMIResolver &m_resolver;
    QHash<QString, QImage> m_images;
    QSet<QString> m_misses;
};

} // namespace ostrel
