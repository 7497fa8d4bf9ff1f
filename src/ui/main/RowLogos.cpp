/*
 * Finds a row's logo by its address's domain, from cheap to costly: the fitted picture, the
 * cache's known logo, then a queued lookup. While a lookup runs the caller gets null. Its end is
 * only signalled, and the next call to logo() takes the image from the cache.
 */
#include "ui/main/RowLogos.h"

#include "app/AvatarPicture.h"
#include "app/SenderLogoCache.h"
#include "preferences/Preferences.h"

#include <QCoroTask>
#include <QtCore/QPointer>
#include <functional>

namespace ostrel {

namespace {

QCoro::Task<> lookUp(
    QPointer<RowLogos> rows, SenderLogoCache &cache, EmailAddress address, std::function<void(bool)> done)
{
    bool hasLogo = false;
    try {
        hasLogo = (co_await cache.image(std::move(address), true)).has_value();
    } catch (...) {
    }
    // The callback holds a bare pointer to the rows, which may be gone after the wait. A lookup
    // that threw counts as no logo.
    if (rows)
        done(hasLogo);
}

} // namespace

RowLogos::RowLogos(const Preferences &preferences, SenderLogoCache &cache, QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_cache(cache)
{
}

const QImage *RowLogos::logo(const std::optional<EmailAddress> &address, int size, qreal ratio)
{
    if (!m_preferences.showSenderLogos())
        return nullptr;
    const QString domain = SenderLogoCache::domain(address);
    if (domain.isEmpty())
        return nullptr;
    if (size != m_size || ratio != m_ratio) {
        m_fitted.clear();
        m_size = size;
        m_ratio = ratio;
    }
    if (const auto found = m_fitted.constFind(domain); found != m_fitted.cend())
        return &*found;
    if (m_cache.isKnown(domain)) {
        const std::optional<QImage> logo = m_cache.knownLogo(domain);
        if (!logo)
            return nullptr;
        // The pointer leads into m_fitted, so it holds only until a later call inserts or clears.
        return &*m_fitted.insert(domain, AvatarPicture::fitted(*logo, size, ratio));
    }
    // Several rows of one domain share a single lookup while it is under way.
    if (!m_asking.contains(domain)) {
        m_asking.insert(domain);
        // Not from within the paint that asked: a logo already on disk would come back at once.
        QMetaObject::invokeMethod(
            this,
            [this, address = *address, domain] {
                lookUp(QPointer<RowLogos>(this), m_cache, address,
                    [this, domain](bool hasLogo) { found(domain, hasLogo); });
            },
            Qt::QueuedConnection);
    }
    return nullptr;
}

void RowLogos::found(const QString &domain, bool hasLogo)
{
    m_asking.remove(domain);
    if (hasLogo)
        emit arrived(domain);
}

} // namespace ostrel
