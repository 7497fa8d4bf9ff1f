/*
 * Builds widgets and strings whose text Qt shows literally, by fixing the text format before the
 * text is set or by escaping what Qt would interpret.
 */
#include "app/PlainText.h"

#include <QtGui/QTextDocument>
#include <QtWidgets/QLabel>

namespace ostrel::PlainText {

QLabel *label(const QString &text, QWidget *parent)
{
    auto *made = new QLabel(parent);
    made->setTextFormat(Qt::PlainText);
    made->setText(text);
    return made;
}

QString forButton(const QString &text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString forAutoText(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QMessageBox *messageBox(QMessageBox::Icon icon, const QString &title, const QString &text, QWidget *parent)
{
    // The box is built without its text, which is set only once the format is plain, so Qt never
    // guesses at it.
    auto *box = new QMessageBox(icon, title, QString(), QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

} // namespace ostrel::PlainText
