/*
 * Supplies the common look of the settings tabs: a scrolling column of titled boxes, and the small
 * fonts, notes, buttons and lines that go in them. A tab calls fill() once, then addSection() for
 * each group, and adds its rows to the form layout it gets back. Widgets are handed to Qt parents,
 * which delete them. Quiet is a scope guard for the time when a tab writes stored values into its
 * controls.
 */
#include "ui/settings/SettingsForm.h"

#include "app/SymbolIcons.h"

#include <QtGui/QPainter>

#include <QtWidgets/QFormLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

SettingsForm::SettingsForm(QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(24, 16, 24, 16);
    m_column->setSpacing(14);
    // Keeps the sections at the top of a tall window. addSection() counts on this stretch being
    // the last item.
    m_column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
}

// The tab must not have a layout yet, as a widget accepts only one.
SettingsForm *SettingsForm::fill(QWidget *tab)
{
    auto *form = new SettingsForm(tab);
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);
    return form;
}

SettingsForm::Quiet::Quiet(QList<QWidget *> controls)
    : m_controls(std::move(controls))
{
    // The guard holds plain pointers, so the controls have to live until its destructor has
    // unblocked them.
    for (QWidget *control : std::as_const(m_controls))
        control->blockSignals(true);
}

SettingsForm::Quiet::~Quiet()
{
    for (QWidget *control : std::as_const(m_controls))
        control->blockSignals(false);
}

QFormLayout *SettingsForm::addSection(const QString &header)
{
    auto *section = new QWidget(this);
    auto *sectionLayout = new QVBoxLayout(section);
    sectionLayout->setContentsMargins(0, 0, 0, 0);
    sectionLayout->setSpacing(6);
    // An empty header leaves out the title, and the box stands alone.
    if (!header.isEmpty()) {
        auto *title = new QLabel(header, section);
        QFont font = title->font();
        font.setBold(true);
        title->setFont(font);
        sectionLayout->addWidget(title);
    }
    auto *box = new QFrame(section);
    box->setFrameShape(QFrame::StyledPanel);
    box->setAutoFillBackground(true);
    box->setBackgroundRole(QPalette::Base);
    auto *rows = new QFormLayout(box);
    rows->setContentsMargins(14, 10, 14, 10);
    rows->setHorizontalSpacing(12);
    rows->setVerticalSpacing(8);
    rows->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    rows->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sectionLayout->addWidget(box);
    // Sections stack above the stretch at the end.
    m_column->insertWidget(m_column->count() - 1, section);
    return rows;
}

QFont SettingsForm::smallFont(const QFont &base)
{
    QFont font = base;
    // Scales by 11/13, so 13 points become 11. A font sized in pixels reports -1 points, and then
    // a fixed 8.5 is used.
    font.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() * 11.0 / 13.0 : 8.5);
    return font;
}

void SettingsForm::makeCaption(QLabel *label)
{
    // Notes name accounts, servers and folders as they are called.
    label->setTextFormat(Qt::PlainText);
    label->setFont(smallFont(label->font()));
    label->setWordWrap(true);
    // A palette role instead of a fixed colour, so the dimmed text follows the theme.
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

namespace {

class Divider : public QWidget {
public:
    explicit Divider(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Read at each painting, so the line follows a change of palette; at 15 % opacity it stays
        // faint on light and dark backgrounds.
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.15);
        painter.fillRect(rect(), line);
    }
};

} // namespace

QWidget *SettingsForm::divider(QWidget *parent)
{
    return new Divider(parent);
}

QPixmap SettingsForm::symbol(const QString &name, const QSize &size, const QColor &colour, qreal ratio)
{
    // The theme's one-colour variant: a full-colour icon filled with one colour is a shapeless blob.
    return SymbolIcons::tinted(name, size, colour, ratio);
}

void SettingsForm::markSegment(QPushButton *segment, bool chosen)
{
    // Starts from the parent's palette, not the segment's own, so that the highlight of an earlier
    // choice is gone once another segment is chosen.
    QPalette palette = segment->parentWidget() ? segment->parentWidget()->palette() : segment->palette();
    if (chosen) {
        palette.setColor(QPalette::Button, palette.color(QPalette::Highlight));
        palette.setColor(QPalette::ButtonText, palette.color(QPalette::HighlightedText));
    }
    segment->setPalette(palette);
    // Has an effect only on a checkable button; the caller must have made it one.
    segment->setChecked(chosen);
}

QLabel *SettingsForm::caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    makeCaption(label);
    return label;
}

QPushButton *SettingsForm::smallButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFont(smallFont(button->font()));
    // Keeps the button as wide as its text needs, even in a row that offers more.
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

} // namespace ostrel
