/*
 * Fills an ellipse in the palette colour looked up from the e-mail text and centres white initials
 * over it, so one optional address decides both.
 */
#include "ui/pim/ContactAvatar.h"

#include "core/AvatarPalette.h"
#include "ui/pim/PimStyle.h"

#include <QtGui/QPainter>

namespace ostrel {

QString ContactAvatar::initials(const std::optional<EmailAddress> &address)
{
    if (!address)
        return QStringLiteral("?");
    QString letters;
    if (address->name)
        for (const QString &word : address->name->split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (letters.size() < 2 && word.at(0).isLetterOrNumber())
                letters += word.at(0).toUpper();
    if (letters.isEmpty() && !address->email.isEmpty())
        letters = address->email.at(0).toUpper();
    return letters.isEmpty() ? QStringLiteral("?") : letters;
}

void ContactAvatar::paint(QPainter &painter, const QRectF &rect, const std::optional<EmailAddress> &address)
{
    const AvatarColor colour = AvatarPalette::color(address ? address->email : QStringLiteral("?"));
    // The caller's pen, brush, font and render hints come back with restore().
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue)));
    painter.drawEllipse(rect);
    painter.setPen(Qt::white);
    painter.setFont(pim::font(rect.height() * 0.38, QFont::DemiBold));
    painter.drawText(rect, Qt::AlignCenter, initials(address));
    painter.restore();
}

} // namespace ostrel
