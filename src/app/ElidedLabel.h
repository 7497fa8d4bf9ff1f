#pragma once
// A one-line label for text that may not fit its width: it keeps the whole text (text() returns it)
// and draws as much as fits, ending in "…"; while the text is cut its tool tip shows the whole of it.
// Otherwise the tool tip is the parent's, as if the label had none. The text shows as written
// (plain text).

#include <QtWidgets/QLabel>

namespace ostrel {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    // The text as drawn at the label's width.
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }

    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace ostrel
