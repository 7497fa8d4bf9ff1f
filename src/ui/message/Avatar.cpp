/*
 * Paints a correspondent's picture and fetches the sender's logo in the background. A lookup
 * starts on construction and when the email address changes; its answer is stored and triggers a
 * repaint. Whether a stored logo may be shown is decided at each paint.
 */
#include "ui/message/Avatar.h"

#include "app/AvatarPicture.h"
#include "app/SenderLogoCache.h"
#include "preferences/Preferences.h"
#include "ui/message/ViewTask.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>

namespace ostrel {

Avatar::Avatar(Preferences &preferences, std::optional<EmailAddress> address, int size,
    std::optional<bool> logosEnabled, QWidget *parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_address(std::move(address))
    , m_size(size)
    , m_logosEnabled(logosEnabled)
{
    setFixedSize(size, size);
    // A repaint is enough to hide a logo already held, because paintEvent() asks logosAllowed()
    // again.
    preferences.observe(Preferences::Keys::showSenderLogos, this, [this] { update(); });
    lookUp();
}

bool Avatar::logosAllowed() const
{
    return m_logosEnabled.value_or(m_preferences.showSenderLogos());
}

void Avatar::setAddress(const std::optional<EmailAddress> &address)
{
    const auto text
        = [](const std::optional<EmailAddress> &a) { return a ? std::optional<QString>(a->email) : std::nullopt; };
    // Only the email text counts: a changed display name repaints the widget but starts no lookup.
    const bool same = text(address) == text(m_address);
    m_address = address;
    if (!same)
        lookUp();
    update();
}

void Avatar::lookUp()
{
    // Only the answer for the address shown now is kept.
    const quint64 lookup = ++m_lookup;
    QPointer<Avatar> self(this);
    const std::optional<EmailAddress> address = m_address;
    const bool allowed = logosAllowed();
    startViewTask([self, lookup, address, allowed]() -> QCoro::Task<> {
        const std::optional<QImage> image = co_await SenderLogoCache::shared().image(address, allowed);
        // The widget may have been destroyed during the wait, or its address changed. If lookup 1
        // answers after lookup 2 has started, the numbers differ and the answer is dropped.
        if (!self || self->m_lookup != lookup)
            co_return;
        self->m_logo = image;
        self->update();
    });
}

void Avatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A null logo makes the picture fall back to the disc with initials.
    const QImage *logo = m_logo && logosAllowed() ? &*m_logo : nullptr;
    AvatarPicture::paint(painter, QRectF(0, 0, m_size, m_size), m_address, logo, palette().color(QPalette::WindowText),
        AvatarPicture::initialsFont(font(), m_size));
}

} // namespace ostrel
