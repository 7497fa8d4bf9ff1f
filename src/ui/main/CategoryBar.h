#pragma once
// The strip of category buttons above the message list: "All Mail" and the four categories, each with
// its unread count, the shown one marked. A click sets the model's category.

#include <QtWidgets/QWidget>
#include <memory>

class QAbstractButton;

namespace ostrel {

class MailModel;
class PaintedPictures;

class CategoryBar : public QWidget {
    Q_OBJECT
public:
    explicit CategoryBar(MailModel &model, QWidget *parent = nullptr);
    ~CategoryBar() override;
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
    // The bar's drawings with its buttons, one for each set of their states and places: the states come
    // back as mailboxes come back.
    std::unique_ptr<PaintedPictures> m_pictures;
    QList<QAbstractButton *> m_buttons;
    // The buttons' states and places, for the key of the bar's picture.
    QString m_buttonsKey;
    // What the buttons need with their titles whole.
    int m_neededWidth = 0;
};

} // namespace ostrel
