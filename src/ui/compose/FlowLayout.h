#pragma once
// Lines its widgets up left to right at their size hints and wraps to a new row, like words in a
// paragraph, when the next one would not fit; each widget is centred vertically in its row. A widget
// wider than the layout sits alone on its row at its full width.

#include <QtWidgets/QLayout>

namespace ostrel {

class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget *parent, int spacing, int lineSpacing);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

    // The size the items need within a width (an unbounded width puts them on one row).
    QSize sizeFor(int width) const;

private:
    struct Row {
        QList<int> indices;
        int width = 0;
        int height = 0;
    };
    QList<Row> arrange(int width) const;

    QList<QLayoutItem *> m_items;
    int m_spacing;
    int m_lineSpacing;
};

} // namespace ostrel
