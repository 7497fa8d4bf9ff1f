#include "ui/message/Avatar.h"

#include "app/SenderLogoCache.h"
#include "core/AvatarPalette.h"
#include "preferences/Preferences.h"
#include "ui/message/ViewTask.h"

#include <QtCore/QPointer>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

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
        if (!self || self->m_lookup != lookup)
            co_return;
        self->m_logo = image;
        self->update();
    });
}

void Avatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, m_size, m_size);
    if (m_logo && logosAllowed()) {
        QPainterPath shape;
        shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), m_size * 0.22, m_size * 0.22);
        painter.setClipPath(shape);
        const QImage scaled = m_logo->scaled(m_size, m_size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(QPointF((m_size - scaled.width()) / 2.0, (m_size - scaled.height()) / 2.0), scaled);
        painter.setClipping(false);
        QColor edge = palette().color(QPalette::WindowText);
        edge.setAlphaF(0.08);
        painter.setPen(QPen(edge, 1));
        painter.drawPath(shape);
        return;
    }
    const AvatarColor c = AvatarPalette::color(m_address ? m_address->email : QStringLiteral("?"));
    const QColor base = QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
    // A single colour's gradient: a little lighter at the top, a little darker at the bottom.
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, base.lighter(112));
    gradient.setColorAt(1, base.darker(108));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(box);
    QFont font = this->font();
    font.setPixelSize(std::max(1, int(m_size * 0.4)));
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, m_address ? m_address->initials() : QStringLiteral("?"));
}

} // namespace ostrel
