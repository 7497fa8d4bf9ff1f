/*
 * Draws each rule row by hand and turns clicks on its switch and Edit button into calls on the
 * presenter. One layout function computes all the rectangles, and painting, size hints, clicks and
 * tooltips share it, so what is drawn is also what reacts. The row's contents come from the
 * model's roles at the moment of use; the delegate keeps nothing about a row between calls. A
 * click changes nothing here: the row looks different only once the model delivers new data.
 */
#include "ui/rules/RuleRowDelegate.h"

#include "app/SymbolIcons.h"
#include "ui/rules/RuleListModel.h"
#include "ui/rules/RulesSettingsPresenter.h"
#include "ui/rules/RulesStyle.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolTip>

namespace ostrel {

namespace {

constexpr int sideInset = 12;
constexpr int verticalInset = 6 + 3;
constexpr int gap = 10;
constexpr int lineGap = 2;

QStyle *styleOf(const QStyleOptionViewItem &option)
{
    return option.widget ? option.widget->style() : QApplication::style();
}

// The summary cut to at most two lines, the second elided.
QStringList summaryLines(const QString &text, const QFont &font, int width)
{
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    int consumed = 0;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line must get its width first; only then is it known how many characters fit and
        // where the next line starts.
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // The second line takes the whole remaining text, not just what would wrap onto it, so
            // the ellipsis shows that more follows.
            lines << QFontMetrics(font).elidedText(text.mid(consumed), Qt::ElideRight, width);
            break;
        }
        // The break leaves the space between words at the end of the first line, and trimming
        // removes it.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    return lines;
}

// A small push button: the text with a little room, not the style's wide minimum.
QSize editButtonSize()
{
    const QFontMetrics metrics(rulesui::font(11));
    return QSize(metrics.horizontalAdvance(QStringLiteral("Edit")) + 22, metrics.height() + 8);
}

} // namespace

RuleRowDelegate::RuleRowDelegate(RulesSettingsPresenter &presenter, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_presenter(presenter)
{
}

// Places the switch at the left and the button at the right, both centred vertically, and gives
// the text what lies between them. Name and summary form one block that is centred as a whole, so
// a one-line summary sits as evenly as a two-line one. The lock rectangle stays null for an
// understood rule, which painting and tooltips test for.
RuleRowDelegate::Layout RuleRowDelegate::layout(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Layout l;
    const QRect r = option.rect.adjusted(sideInset, verticalInset, -sideInset, -verticalInset);
    QStyle *style = styleOf(option);
    const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, option.widget);
    l.check = QRect(r.left(), r.center().y() - indicator / 2, indicator, indicator);
    const QSize button = editButtonSize();
    // QRect's right() is the last pixel inside, hence the + 1. With a right edge of 467 and a
    // button 50 wide, the button starts at 418 and ends on 467.
    l.edit
        = QRect(r.right() - button.width() + 1, r.center().y() - button.height() / 2, button.width(), button.height());
    const int textLeft = l.check.right() + 1 + gap;
    const int textRight = l.edit.left() - gap;
    const QFontMetrics nameMetrics(rulesui::font(13, QFont::Medium));
    const QFontMetrics summaryMetrics(rulesui::font(11));
    // In a very narrow row the difference can reach zero or less; the floor of 10 keeps a positive
    // width for breaking the summary into lines.
    const int width = std::max(10, textRight - textLeft);
    const QString summary = index.data(RuleListModel::summaryRole).toString();
    const int summaryHeight
        = int(summaryLines(summary, rulesui::font(11), width).size()) * summaryMetrics.lineSpacing();
    const int blockHeight = nameMetrics.height() + lineGap + summaryHeight;
    const int top = r.center().y() - blockHeight / 2;
    const QString title = index.data(Qt::DisplayRole).toString();
    const bool understood = index.data(RuleListModel::understoodRole).toBool();
    const int lockSize = understood ? 0 : 12;
    // The name takes what it needs of the line, leaving room for the padlock after it.
    const int nameWidth = std::max(0, width - (lockSize ? lockSize + 6 : 0));
    l.name = QRect(textLeft, top, nameWidth, nameMetrics.height());
    if (!understood) {
        // The padlock follows the title's real width but stays within the text column. In a column
        // of 200 the name may take 182: a title 80 wide puts the lock 88 from the left, one 300
        // wide is cut and puts it at 188, so it ends exactly at 200.
        const int used = std::min(nameMetrics.horizontalAdvance(title) + 2, nameWidth);
        l.lock = QRect(textLeft + used + 6, top + (nameMetrics.height() - lockSize) / 2, lockSize, lockSize);
    }
    l.summary = QRect(textLeft, top + nameMetrics.height() + lineGap, width, summaryHeight);
    return l;
}

QSize RuleRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // The width decides how the summary wraps and so the row's height. When the option brings no
    // width, the widget's is used, or 480 without a widget.
    const int width = opt.rect.width() > 0 ? opt.rect.width() : (option.widget ? option.widget->width() : 480);
    // The height of 1000 is only room to lay out in: the parts are placed around the middle, and
    // just the distances between them are used below.
    opt.rect = QRect(0, 0, width, 1000);
    const Layout l = layout(opt, index);
    // The tallest of text block, button and switch sets the height; bottom() is inclusive, hence
    // the + 1. A text block of 47 with both insets of 9 gives a row of 65.
    const int content = std::max({ l.summary.bottom() - l.name.top() + 1, l.edit.height(), l.check.height() });
    return QSize(width, content + 2 * verticalInset);
}

void RuleRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    QStyle *style = styleOf(opt);
    painter->save();
    // Selection and hover backgrounds as the style draws them, without its text.
    opt.text.clear();
    opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);

    // Laid out from the option as the view passed it, as the click and tooltip handlers do, so the
    // drawn parts and the sensitive areas coincide.
    const Layout l = layout(option, index);
    const bool enabled = index.data(RuleListModel::enabledRole).toBool();
    const bool understood = index.data(RuleListModel::understoodRole).toBool();
    const bool usable = option.state & QStyle::State_Enabled;

    QStyleOptionButton check;
    check.rect = l.check;
    check.palette = option.palette;
    check.state
        = (enabled ? QStyle::State_On : QStyle::State_Off) | (usable ? QStyle::State_Enabled : QStyle::State_None);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, opt.widget);
    // Some styles outline the box in nearly the base colour on dark palettes; a faint edge keeps it seen.
    QColor edge = option.palette.color(QPalette::PlaceholderText);
    edge.setAlphaF(0.5);
    painter->setPen(edge);
    painter->setBrush(Qt::NoBrush);
    // Half a pixel inwards puts the one-pixel outline on pixel centres, inside the box.
    painter->drawRoundedRect(QRectF(l.check).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);

    const QPalette::ColorGroup group = usable ? QPalette::Active : QPalette::Disabled;
    const bool selected = option.state & QStyle::State_Selected;
    const QColor primary = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    QColor secondary = option.palette.color(group, QPalette::PlaceholderText);
    // The placeholder colour is chosen for the normal background and could be hard to read on the
    // highlight.
    if (selected)
        secondary = primary;
    // A switched-off rule's text is dimmed; its switch and its button are not.
    painter->setOpacity(enabled ? 1.0 : 0.5);
    painter->setFont(rulesui::font(13, QFont::Medium));
    painter->setPen(primary);
    painter->drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(painter->font())
            .elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, l.name.width()));
    if (!l.lock.isNull())
        SymbolIcons::icon(QStringLiteral("lock")).paint(painter, l.lock);
    painter->setFont(rulesui::font(11));
    painter->setPen(secondary);
    const QStringList lines
        = summaryLines(index.data(RuleListModel::summaryRole).toString(), painter->font(), l.summary.width());
    const int spacing = QFontMetrics(painter->font()).lineSpacing();
    for (int i = 0; i < lines.size(); ++i)
        painter->drawText(QRect(l.summary.left(), l.summary.top() + i * spacing, l.summary.width(), spacing),
            Qt::AlignLeft | Qt::AlignVCenter, lines.at(i));
    painter->setOpacity(1.0);

    QStyleOptionButton button;
    button.rect = l.edit;
    button.text = QStringLiteral("Edit");
    button.state = (understood && usable) ? QStyle::State_Enabled | QStyle::State_Raised : QStyle::State_Raised;
    button.palette = option.palette;
    // The state flag alone may not grey the label, as styles take its colour from the palette's
    // current group.
    if (!(button.state & QStyle::State_Enabled))
        button.palette.setCurrentColorGroup(QPalette::Disabled);
    painter->setFont(rulesui::font(11));
    button.fontMetrics = QFontMetrics(painter->font());
    style->drawControl(QStyle::CE_PushButton, &button, painter, opt.widget);
    painter->restore();
}

bool RuleRowDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Acts on the release of the button, and not at all while the list is disabled, as it is when
    // the rules cannot be edited.
    if (event->type() != QEvent::MouseButtonRelease || !(option.state & QStyle::State_Enabled))
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const Layout l = layout(option, index);
    const QString id = index.data(RuleListModel::idRole).toString();
    // The switch reacts 4 pixels beyond its edge on each side, and its tooltip uses the same
    // margin.
    if (l.check.adjusted(-4, -4, 4, 4).contains(mouse->position().toPoint())) {
        m_presenter.setEnabled(id, !index.data(RuleListModel::enabledRole).toBool());
        return true;
    }
    if (l.edit.contains(mouse->position().toPoint())) {
        m_presenter.edit(id);
        return true;
    }
    return false;
}

bool RuleRowDelegate::helpEvent(
    QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const Layout l = layout(option, index);
    QString tip;
    if (l.check.adjusted(-4, -4, 4, 4).contains(event->pos()))
        tip = RulesSettingsPresenter::switchTip(index.data(RuleListModel::enabledRole).toBool());
    else if (!l.lock.isNull() && l.lock.adjusted(-3, -3, 3, 3).contains(event->pos()))
        tip = RulesSettingsPresenter::lockTip;
    // Between the parts there is no tip. Hiding the old one keeps it from lingering when the
    // pointer moves from the switch to the text of the same row.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

} // namespace ostrel
