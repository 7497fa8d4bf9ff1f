#include "ui/pim/PimStyle.h"

#include "app/SymbolIcons.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

namespace ostrel::pim {

QFont font(double points, QFont::Weight weight)
{
    QFont result = QApplication::font();
    // The sizes the windows are drawn to are logical pixels, as the desktop's own 13-pixel text is.
    result.setPixelSize(qRound(points));
    result.setWeight(weight);
    return result;
}

QColor secondary(const QPalette &palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.62);
    return color;
}

QColor tertiary(const QPalette &palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.38);
    return color;
}

QColor accent(const QPalette &palette, double opacity)
{
    QColor color = palette.color(QPalette::Highlight);
    color.setAlphaF(opacity);
    return color;
}

QIcon symbol(const QString &name)
{
    const QString themeName = SymbolIcons::themeName(name);
    if (themeName.isEmpty() || !QIcon::hasThemeIcon(themeName))
        return QIcon();
    return QIcon::fromTheme(themeName);
}

QToolButton *symbolButton(const QString &symbolName, const QString &fallback, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    const QIcon icon = symbol(symbolName);
    if (icon.isNull())
        button->setText(fallback);
    else
        button->setIcon(icon);
    return button;
}

void setSecondary(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, secondary(palette));
    widget->setPalette(palette);
}

QLabel *label(const QString &text, double points, QFont::Weight weight, bool secondaryText, QWidget *parent)
{
    auto *result = new QLabel(text, parent);
    // Names, titles and notes come from servers and files: never read as markup.
    result->setTextFormat(Qt::PlainText);
    result->setFont(font(points, weight));
    if (secondaryText)
        setSecondary(result);
    return result;
}

QWidget *separator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, tertiary(palette));
    line->setPalette(palette);
    return line;
}

} // namespace ostrel::pim
