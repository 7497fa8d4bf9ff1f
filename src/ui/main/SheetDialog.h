#pragma once
// What every sheet of the main window shares: a window-modal dialog that closes through the finishing
// action its presenter gave it (Escape and Cancel call it too), the semibold title and the trailing
// row of "Cancel" and the default button.

#include <QtWidgets/QDialog>
#include <functional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ostrel {

class SheetDialog : public QDialog {
    Q_OBJECT
public:
    SheetDialog(std::function<void()> onFinish, QWidget *parent);

    // Calls the finishing action once (it may delete the sheet), then hides the sheet if it is still
    // there. A second call only hides.
    void finish();

protected:
    void reject() override { finish(); }

    // A vertical stack of the given width, `spacing` between items, inset `margin` on every side.
    QVBoxLayout *stack(int width, int spacing, int margin);
    // The title in the 15-point system font, semibold.
    QLabel *titleLabel(const QString &text);
    struct Buttons {
        QPushButton *cancel;
        QPushButton *confirm;
    };
    // "Cancel" (which finishes) then the default button, at the trailing edge of a new row.
    Buttons buttonRow(QBoxLayout &into, const QString &confirmTitle);

private:
    std::function<void()> m_onFinish;
    bool m_finished = false;
};

} // namespace ostrel
