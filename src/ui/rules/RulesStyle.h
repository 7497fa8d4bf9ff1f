#pragma once
// The look shared by the rules and junk tabs: fonts sized in the desktop's logical pixels, secondary
// text that follows the palette, and the centred two-line notice.

#include <QtGui/QFont>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QWidget>

namespace ostrel::rulesui {

// The application font at `pixels` logical pixels (the sizes of these tabs are given in those).
QFont font(qreal pixels, QFont::Weight weight = QFont::Normal);
QFont monospace(qreal pixels);

// A label in the secondary text colour (the palette's placeholder role, so it follows dark mode).
QLabel *secondaryLabel(const QString &text, qreal pixels, QWidget *parent = nullptr);

// A title and a detail line stacked and centred in all the space given.
QWidget *notice(const QString &title, const QString &detail, int spacing, int detailWidth, QWidget *parent = nullptr);
// The thin bar that moves without end while a load or a write runs.
QProgressBar *busyBar(QWidget *parent, int width = 60);

// Sets the detail line of a notice made by notice(), wrapping it within the notice's width.
void setNoticeDetail(QLabel *label, const QString &text);

// Takes down a dialog the tab holds, once the presenter no longer asks for it: the pointer is cleared
// first, so whatever the closing sets off finds no dialog, and the dialog is deleted once it returns.
template <typename Dialog> void dismiss(Dialog *&held)
{
    QWidget *closing = held;
    held = nullptr;
    closing->hide();
    closing->deleteLater();
}

// A small push button, as secondary actions in the tabs are.
void makeSmall(QWidget *button);

} // namespace ostrel::rulesui
