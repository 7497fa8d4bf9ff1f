/*
 * Keeps the symbol, size and opacity so that draw() can rebuild the pixmap from them, at
 * construction and after each palette change.
 */
#include "app/SymbolLabel.h"

#include "app/SymbolIcons.h"

#include <QtCore/QEvent>

namespace ostrel {

SymbolLabel::SymbolLabel(const QString &symbol, int size, QPalette::ColorRole role, double opacity, QWidget *parent)
    : QLabel(parent)
    , m_symbol(symbol)
    , m_size(size)
    , m_opacity(opacity)
{
    // Set before draw(), because colour() finds the palette entry through this role.
    setForegroundRole(role);
    setAlignment(Qt::AlignCenter);
    draw();
}

QColor SymbolLabel::colour() const
{
    QColor result = palette().color(foregroundRole());
    result.setAlphaF(float(m_opacity));
    return result;
}

void SymbolLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        draw();
}

void SymbolLabel::draw()
{
    setPixmap(SymbolIcons::tinted(m_symbol, QSize(m_size, m_size), colour(), devicePixelRatioF()));
}

} // namespace ostrel
