/*
 * Draws a label's text on one line, cut to the width the label has at that moment. The stored text
 * is never altered: painting, the tool tip and isElided() each work from shownText() or text(), so
 * a resize needs no cached state refreshed.
 */
#include "app/ElidedLabel.h"

#include "app/PlainText.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolTip>

namespace ostrel {

ElidedLabel::ElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QString ElidedLabel::shownText() const
{
    // Line breaks become spaces first, so a text with a line break differs from text() and counts
    // as elided even when it fits.
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return fontMetrics().elidedText(line, Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Any width will do: the text is cut to fit.
    return QSize(0, QLabel::minimumSizeHint().height());
}

bool ElidedLabel::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (!isElided()) {
            event->ignore(); // the parent's tool tip, if it has one
            return false;
        }
        // The tool tip gets the whole text, line breaks included, not the drawn one.
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), PlainText::forAutoText(text()), this);
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect room = contentsRect();
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
        isEnabled(), shownText(), foregroundRole());
}

} // namespace ostrel
