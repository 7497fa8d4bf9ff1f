#pragma once
// A layout that lines its items up left to right and wraps to a new row when the next one would not
// fit, like words in a paragraph; each item keeps its ideal size (its size hint) and is centred
// vertically in its row. Holds the attachment chips of received and of written messages, with a
// spacing and line spacing of 8.

#include <QtWidgets/QLayout>

#include <limits>

namespace ostrel {

class FlowLayout : public QLayout {
public:
    struct Row {
        QList<int> indices;
        int width = 0;
        int height = 0;
    };

    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 8, int lineSpacing = 8);
    ~FlowLayout() override;

    // The rows for a maximum width: a row closes only when the next item would make it strictly wider
    // than `width`; an item wider than `width` sits alone on its row.
    static QList<Row> arrange(const QList<QSize> &sizes, int width, int spacing);
    // The size the items need within `width` (no limit when it is the largest int): zero without items.
    static QSize sizeThatFits(const QList<QSize> &sizes, int width, int spacing, int lineSpacing);
    // Where each item goes within `bounds`.
    static QList<QRect> place(const QList<QSize> &sizes, const QRect &bounds, int spacing, int lineSpacing);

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

private:
    QList<QSize> itemSizes() const;

    QList<QLayoutItem *> m_items;
    int m_spacing;
    int m_lineSpacing;
};

} // namespace ostrel
