#pragma once
// Text from mail and servers (subjects, names, mailbox and calendar names, error sentences) shown in
// widgets exactly as written: never read as markup, never a link, never a keyboard mnemonic. Qt reads
// a label's or a tool tip's text as HTML when it looks like HTML, and a "&" in a button's text as the
// mark of a shortcut key; these helpers switch both off.

#include <QtCore/QString>
#include <QtWidgets/QMessageBox>

class QLabel;
class QWidget;

namespace ostrel::PlainText {

// A label that shows its text as written.
QLabel *label(const QString &text, QWidget *parent = nullptr);

// The text of a button, check box, tab or menu item: every "&" shows as itself.
QString forButton(const QString &text);

// The text for a place that guesses whether its text is markup (a tool tip, a message box's
// informative text): text that could pass for markup is escaped into a paragraph of its own, any
// other is left as it is.
QString forAutoText(const QString &text);

// A message box whose text shows as written. It is deleted when it closes and runs no event loop of its
// own: show it with open().
QMessageBox *messageBox(QMessageBox::Icon icon, const QString &title, const QString &text, QWidget *parent);

} // namespace ostrel::PlainText
