/*
 * Builds the small widgets, fonts and colours of these windows from the application's font and
 * palette. A colour or icon derived from a palette is a fixed value, so two event filters,
 * DerivedTextColour and TintedSymbol, derive it again when the palette changes. label(),
 * separator() and setSecondary() attach the first, symbolButton() the second. symbol() settles
 * whether the theme has an icon, and its null result makes paintSymbol() draw nothing and
 * symbolButton() use its fallback text.
 */
#include "ui/pim/PimStyle.h"

#include "app/SymbolIcons.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace ostrel::pim {

namespace {

// Keeps a widget's text in a colour derived from the palette it inherits. A colour set on the widget's
// own palette outlasts a change of the desktop's palette (light to dark), so it is derived again
// whenever the widget's palette changes.
class DerivedTextColour final : public QObject {
public:
    // The filter is a child of the widget it serves and is deleted with it, which is why callers
    // create one with `new` and keep no pointer.
    DerivedTextColour(QWidget *widget, QColor (*derive)(const QPalette &))
        : QObject(widget)
        , m_derive(derive)
    {
        widget->installEventFilter(this);
        apply(widget);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A new parent can bring another palette, as when a label made without a parent is later
        // put into a layout, so that event derives the colour again too.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
            apply(static_cast<QWidget *>(watched));
        return false;
    }

private:
    void apply(QWidget *widget) const
    {
        // The source is the parent's palette because the widget's own text colour is the one set
        // here earlier; deriving from that would keep the old colour after a switch from light to
        // dark.
        const QWidget *parent = widget->isWindow() ? nullptr : widget->parentWidget();
        const QColor colour = m_derive(parent ? parent->palette() : QApplication::palette(widget));
        QPalette palette = widget->palette();
        if (palette.color(QPalette::WindowText) == colour)
            return; // also ends the palette change that setting it sends
        palette.setColor(QPalette::WindowText, colour);
        widget->setPalette(palette);
    }

    QColor (*m_derive)(const QPalette &);
};

// Keeps a button's symbol drawn in the palette's button text colour (and its disabled colour when
// disabled), drawn again whenever the palette changes, as the main window's toolbar draws its own.
class TintedSymbol final : public QObject {
public:
    TintedSymbol(QAbstractButton *button, const QString &symbol)
        : QObject(button)
        , m_symbol(symbol)
    {
        button->installEventFilter(this);
        apply(button);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only a palette change redraws the icon. Set the button's icon size before attaching the
        // filter, since a later size is not picked up until the next such change.
        if (event->type() == QEvent::PaletteChange)
            apply(static_cast<QAbstractButton *>(watched));
        return false;
    }

private:
    void apply(QAbstractButton *button) const
    {
        const QPalette &palette = button->palette();
        // setIcon() sends no palette change, so this needs no check against calling itself, unlike
        // DerivedTextColour.
        button->setIcon(
            SymbolIcons::tintedIcon(m_symbol, button->iconSize(), palette.color(QPalette::Active, QPalette::ButtonText),
                palette.color(QPalette::Disabled, QPalette::ButtonText)));
    }

    QString m_symbol;
};

} // namespace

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
    // Replaces the alpha and does not multiply it, so a text colour that is already translucent
    // also ends at 0.62.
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

void paintSymbol(QPainter *painter, const QString &name, const QRect &rect, const QColor &colour)
{
    if (symbol(name).isNull())
        return;
    // Passes on the device's scale so that the symbol can be drawn sharply on a dense screen. A
    // painter without a device, or a ratio below 1, counts as 1.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = SymbolIcons::tinted(name, rect.size(), colour, std::max<qreal>(ratio, 1.0));
    if (!pixmap.isNull())
        painter->drawPixmap(rect, pixmap);
}

QToolButton *symbolButton(const QString &symbolName, const QString &fallback, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    // Decided once, when the button is made: a later change of icon theme does not swap text and
    // symbol.
    if (symbol(symbolName).isNull())
        button->setText(fallback);
    else
        new TintedSymbol(button, symbolName);
    return button;
}

void setSecondary(QWidget *widget)
{
    new DerivedTextColour(widget, &secondary);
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
    // A plain QFrame line is drawn in the palette's text colour, so the filter made for text
    // colours the line as well.
    new DerivedTextColour(line, &tertiary);
    return line;
}

QVBoxLayout *column(QWidget *widget, int spacing)
{
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

ScrollingForm scrollingForm(QWidget *parent, int padding, int spacing)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *form = new QWidget(scroll);
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    // QScrollArea needs the form's layout in place before setWidget(); a form given its layout
    // afterwards would not show.
    scroll->setWidget(form);
    return { scroll, form, layout };
}

QWidget *removableRow(const QString &text, std::function<void()> onRemove)
{
    // The row starts without a parent, so the caller has to add it to a layout or delete it.
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(label(text, 12, QFont::Normal, false, row));
    layout->addStretch(1);
    QToolButton *remove = symbolButton(QStringLiteral("minus.circle"), QStringLiteral("−"), row);
    // The row is the connection's context, so the callback is dropped with it. The click is still
    // being delivered while onRemove runs, so a callback that discards this row should use
    // deleteLater().
    QObject::connect(remove, &QToolButton::clicked, row, std::move(onRemove));
    layout->addWidget(remove);
    return row;
}

} // namespace ostrel::pim
