#include "ui/pim/PimStyle.h"

#include "app/SymbolIcons.h"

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
    scroll->setWidget(form);
    return { scroll, form, layout };
}

QWidget *removableRow(const QString &text, std::function<void()> onRemove)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(label(text, 12, QFont::Normal, false, row));
    layout->addStretch(1);
    QToolButton *remove = symbolButton(QStringLiteral("minus.circle"), QStringLiteral("−"), row);
    QObject::connect(remove, &QToolButton::clicked, row, std::move(onRemove));
    layout->addWidget(remove);
    return row;
}

bool confirmDeletion(QWidget *parent, const QString &title, const QString &message)
{
    QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::NoButton, parent);
    box.setWindowModality(Qt::WindowModal);
    box.setInformativeText(message);
    QPushButton *remove = box.addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == remove;
}

} // namespace ostrel::pim
