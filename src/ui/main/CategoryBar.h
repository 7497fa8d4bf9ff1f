#pragma once
// The strip of category buttons above the message list: "All Mail" and the four categories, each with
// its unread count, the shown one marked. A click sets the model's category.

#include <QtWidgets/QWidget>

class QAbstractButton;

namespace ostrel {

class MailModel;

class CategoryBar : public QWidget {
    Q_OBJECT
public:
    explicit CategoryBar(MailModel &model, QWidget *parent = nullptr);
    QList<QAbstractButton *> buttons() const { return m_buttons; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void placeButtons();
    MailModel &m_model;
    QList<QAbstractButton *> m_buttons;
    // What the buttons need with their titles whole.
    int m_neededWidth = 0;
};

} // namespace ostrel
