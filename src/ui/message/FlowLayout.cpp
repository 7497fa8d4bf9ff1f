/*
 * Wraps items into rows, with the arithmetic kept in static functions that work on plain sizes.
 * The size queries and the actual placement both go through arrange(), so the height promised for
 * a width matches the rows laid out in it.
 */
#include "ui/message/FlowLayout.h"

#include <QtWidgets/QWidget>

namespace ostrel {

FlowLayout::FlowLayout(QWidget *parent, int spacing, int lineSpacing)
    : QLayout(parent)
    , m_spacing(spacing)
    , m_lineSpacing(lineSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, and QLayout does not delete them. takeAt() returns null once the list
// is empty, which ends the loop.
FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

// With width 100 and spacing 8, items 40, 52 and 30 wide give two rows: 40 + 8 + 52 is exactly 100
// and still fits, but 100 + 8 + 30 does not.
QList<FlowLayout::Row> FlowLayout::arrange(const QList<QSize> &sizes, int width, int spacing)
{
    QList<Row> rows;
    Row current;
    for (int i = 0; i < sizes.size(); ++i) {
        const QSize size = sizes.at(i);
        // The sum is taken in 64 bits because `width` may be the largest int. Once the test has
        // passed, the same sum fits an int below. The check for an empty row keeps an oversized
        // first item from closing a row with nothing in it.
        if (!current.indices.isEmpty() && qint64(current.width) + spacing + size.width() > width) {
            rows.append(current);
            current = Row { { i }, size.width(), size.height() };
            continue;
        }
        current.width = current.indices.isEmpty() ? size.width() : current.width + spacing + size.width();
        current.height = std::max(current.height, size.height());
        current.indices.append(i);
    }
    if (!current.indices.isEmpty())
        rows.append(current);
    return rows;
}

QSize FlowLayout::sizeThatFits(const QList<QSize> &sizes, int width, int spacing, int lineSpacing)
{
    const QList<Row> rows = arrange(sizes, width, spacing);
    if (rows.isEmpty())
        return { 0, 0 };
    int widest = 0, height = 0;
    for (const Row &row : rows) {
        widest = std::max(widest, row.width);
        height += row.height;
    }
    // Line spacing goes between rows only: rows 20 and 24 high with a line spacing of 8 need 52.
    // The width is capped even if one item is wider.
    return { std::min(width, widest), height + lineSpacing * int(rows.size() - 1) };
}

QList<QRect> FlowLayout::place(const QList<QSize> &sizes, const QRect &bounds, int spacing, int lineSpacing)
{
    QList<QRect> frames(sizes.size());
    int y = bounds.top();
    for (const Row &row : arrange(sizes, bounds.width(), spacing)) {
        int x = bounds.left();
        for (const int index : row.indices) {
            const QSize size = sizes.at(index);
            // In a row 30 high, an item 20 high starts 5 below the row's top. Frames are stored by
            // item index, so the result follows the order of `sizes`.
            frames[index] = QRect(QPoint(x, y + (row.height - size.height()) / 2), size);
            x += size.width() + spacing;
        }
        y += row.height + lineSpacing;
    }
    return frames;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

// The caller becomes the owner of the returned item.
QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    invalidate();
    return m_items.takeAt(index);
}

QList<QSize> FlowLayout::itemSizes() const
{
    QList<QSize> sizes;
    // Empty items, such as hidden widgets, stay in the list with no size, so that the indices
    // still match m_items.
    for (QLayoutItem *item : m_items)
        sizes.append(item->isEmpty() ? QSize(0, 0) : item->sizeHint());
    return sizes;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return sizeThatFits(itemSizes(), width - margins.left() - margins.right(), m_spacing, m_lineSpacing).height()
        + margins.top() + margins.bottom();
}

QSize FlowLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // Without a width limit everything lands in one row, which is the ideal size.
    return sizeThatFits(itemSizes(), std::numeric_limits<int>::max(), m_spacing, m_lineSpacing)
        + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

// The layout may shrink to its widest single item, since the others can wrap below it.
QSize FlowLayout::minimumSize() const
{
    QSize widest;
    for (QLayoutItem *item : m_items)
        widest = widest.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return widest + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    // Must come first: it stores the rectangle from which contentsRect() is computed.
    QLayout::setGeometry(rect);
    const QList<QRect> frames = place(itemSizes(), contentsRect(), m_spacing, m_lineSpacing);
    for (int i = 0; i < m_items.size(); ++i)
        m_items.at(i)->setGeometry(frames.at(i));
}

} // namespace ostrel
