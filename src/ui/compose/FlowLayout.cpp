/*
 * Breaks its items into rows at their size hints and places them row by row. Both measuring,
 * through sizeFor, and placing, in setGeometry, take their rows from arrange, so the same inner
 * width gives the same breaks. Nothing is cached: the items are asked for their hints on each
 * pass.
 */
#include "ui/compose/FlowLayout.h"

#include <QtWidgets/QWidget>
#include <limits>

namespace ostrel {

FlowLayout::FlowLayout(QWidget *parent, int spacing, int lineSpacing)
    : QLayout(parent)
    , m_spacing(spacing)
    , m_lineSpacing(lineSpacing)
{
}

FlowLayout::~FlowLayout()
{
    // The layout owns the items it was given, so those not taken out by then are deleted here.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

// With spacing 8 and width 100, items of 40 and 52 share a row (40 + 8 + 52 = 100), while 40 and
// 53 make 101 and the second starts a new row. The sum is done in 64 bits so that it cannot
// overflow when the width is near the largest int. An empty row takes its first item whatever the
// width.
QList<FlowLayout::Row> FlowLayout::arrange(int width) const
{
    QList<Row> rows;
    Row current;
    for (int i = 0; i < m_items.size(); ++i) {
        const QSize size = m_items.at(i)->sizeHint();
        // A row closes only when the sum strictly exceeds the width; equal still fits.
        if (!current.indices.isEmpty() && qint64(current.width) + m_spacing + size.width() > width) {
            rows.append(current);
            current = Row { { i }, size.width(), size.height() };
            continue;
        }
        current.width = current.indices.isEmpty() ? size.width() : current.width + m_spacing + size.width();
        current.height = std::max(current.height, size.height());
        current.indices.append(i);
    }
    if (!current.indices.isEmpty())
        rows.append(current);
    return rows;
}

QSize FlowLayout::sizeFor(int width) const
{
    const QList<Row> rows = arrange(width);
    if (rows.isEmpty())
        return QSize(0, 0);
    int widest = 0;
    // Line spacing lies between rows only: three rows at 6 add 12.
    int height = m_lineSpacing * int(rows.size() - 1);
    for (const Row &row : rows) {
        widest = std::max(widest, row.width);
        height += row.height;
    }
    return QSize(std::min(width, widest), height);
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return sizeFor(width - margins.left() - margins.right()).height() + margins.top() + margins.bottom();
}

QSize FlowLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return sizeFor(std::numeric_limits<int>::max())
        + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::minimumSize() const
{
    // Wrapping can narrow the layout no further than its widest item, so the largest width and the
    // largest height are taken separately: 40x20 and 30x24 give 40x24 before margins.
    QSize smallest;
    for (const QLayoutItem *item : m_items)
        smallest = smallest.expandedTo(item->sizeHint());
    const QMargins margins = contentsMargins();
    return smallest + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    int y = area.top();
    for (const Row &row : arrange(area.width())) {
        int x = area.left();
        for (int index : row.indices) {
            QLayoutItem *item = m_items.at(index);
            const QSize size = item->sizeHint();
            // Half the spare height goes above the item: one 20 high in a row of 30 starts 5 down.
            item->setGeometry(QRect(QPoint(x, y + (row.height - size.height()) / 2), size));
            x += size.width() + m_spacing;
        }
        y += row.height + m_lineSpacing;
    }
}

} // namespace ostrel
