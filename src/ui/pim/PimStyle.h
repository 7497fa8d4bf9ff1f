#pragma once
// Fonts, the derived text colours and the symbol buttons the calendar, contacts and reminders windows
// share, all taken from the desktop's font and palette.

#include "app/Confirmation.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QIcon>
#include <QtGui/QPalette>
#include <QtWidgets/QMessageBox>
#include <functional>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

class QPainter;

namespace ostrel::pim {

// The application font at `points` logical pixels, with the weight given.
QFont font(double points, QFont::Weight weight = QFont::Normal);
// Secondary and tertiary text: the palette's text colour, faded.
QColor secondary(const QPalette &palette);
QColor tertiary(const QPalette &palette);
// The accent colour at the opacity given.
QColor accent(const QPalette &palette, double opacity = 1.0);
// The theme's icon for a symbol name, or a null icon when the theme has none.
QIcon symbol(const QString &name);
// Draws the symbol into `rect` in `colour` (the palette's text colours, so it reads on light and dark
// palettes alike); nothing when the theme has no icon for it.
void paintSymbol(QPainter *painter, const QString &name, const QRect &rect, const QColor &colour);
// A borderless button with the symbol in the palette's button text colour (following palette changes),
// or `fallback` as its text when the theme has no icon.
QToolButton *symbolButton(const QString &symbolName, const QString &fallback, QWidget *parent = nullptr);
// A label in the given font and, when `secondaryText`, the secondary colour.
QLabel *label(const QString &text, double points, QFont::Weight weight = QFont::Normal, bool secondaryText = false,
    QWidget *parent = nullptr);
// Gives `widget` the secondary text colour of the palette it inherits, now and after each palette change.
void setSecondary(QWidget *widget);
// A thin horizontal line in the separator colour, following palette changes too.
QWidget *separator(QWidget *parent = nullptr);
// A column without margins on `widget`, its items `spacing` apart.
QVBoxLayout *column(QWidget *widget, int spacing);
// A vertically scrolling form (scroll bar shown): the scroll area, its content widget and the content's
// column, padded by `padding` with items `spacing` apart.
struct ScrollingForm {
    QScrollArea *scroll;
    QWidget *form;
    QVBoxLayout *column;
};
ScrollingForm scrollingForm(QWidget *parent, int padding, int spacing);
// One line of an editor's list: the text at 12 points, then a "minus.circle" button that removes it.
QWidget *removableRow(const QString &text, std::function<void()> onRemove);
// The question before an event or a contact is deleted: the presenter's title, `message`, "Delete" and
// "Cancel"; the presenter hears the answer unless it has gone meanwhile.
template <class Presenter> void confirmDeletion(QWidget *parent, Presenter *presenter, const QString &message)
{
    QMessageBox *box = Confirmation::ask(parent, presenter->deleteTitle(), message, QStringLiteral("Delete"),
        [guard = QPointer<Presenter>(presenter)](bool confirmed) {
            if (!guard)
                return;
            if (confirmed) {
                [[maybe_unused]] auto task = guard->confirmDelete();
            } else {
                guard->cancelDelete();
            }
        });
    box->setAttribute(Qt::WA_DeleteOnClose);
}

} // namespace ostrel::pim
