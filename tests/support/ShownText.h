#pragma once
// What widgets show a reader, for the tests that hand hostile text to the windows: a label's text as it
// is when the label reads it as plain text, else the text of the document its markup makes; a button's
// or menu item's text without its shortcut marks; a tool tip as the tool tip reads it.

#include <QtGui/QTextDocument>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

namespace ostrel::test {

// Text a sender or a server may send that Qt would read as markup, as a link or an image, or as a
// shortcut mark.
inline QStringList hostileTexts()
{
    return { QStringLiteral("a < b and c > d"), QStringLiteral("<h1>x</h1>"),
        QStringLiteral("<a href=\"https://evil.example/\">click</a>"),
        QStringLiteral("<img src=\"file:///etc/hostname\">"), QStringLiteral("Fish & Chips"),
        QStringLiteral("&lt;b&gt; &amp;") };
}

// The rows of a test that hands each of them to a window, in a column "text".
inline void hostileTextRows()
{
    QTest::addColumn<QString>("text");
    for (const QString &text : hostileTexts())
        QTest::newRow(qPrintable(text)) << text;
}

inline QString renderedHTML(const QString &html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

inline QString shownText(const QLabel *label)
{
    switch (label->textFormat()) {
    case Qt::PlainText:
        return label->text();
    case Qt::RichText:
        return renderedHTML(label->text());
    case Qt::MarkdownText: {
        QTextDocument document;
        document.setMarkdown(label->text());
        return document.toPlainText();
    }
    case Qt::AutoText:
        break;
    }
    return Qt::mightBeRichText(label->text()) ? renderedHTML(label->text()) : label->text();
}

// "&&" shows as "&"; any other "&" only marks the next letter as the shortcut key.
inline QString shownButtonText(const QString &text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&'))
                shown += QLatin1Char('&');
            ++i;
            if (i < text.size() && text.at(i) != QLatin1Char('&'))
                shown += text.at(i);
            continue;
        }
        shown += text.at(i);
    }
    return shown;
}

inline QString shownToolTip(const QString &tip)
{
    return Qt::mightBeRichText(tip) ? renderedHTML(tip) : tip;
}

// One text a widget shows: as set, and as a reader sees it.
struct ShownText {
    QString where;
    QString raw;
    QString shown;
};

// Every text shown by `root` and the widgets and windows under it: labels (message boxes included),
// buttons and check boxes, tool tips.
inline QList<ShownText> shownTexts(const QWidget *root)
{
    QList<const QWidget *> widgets { root };
    for (const QWidget *child : root->findChildren<QWidget *>())
        widgets << child;
    QList<ShownText> texts;
    for (const QWidget *widget : widgets) {
        const QString name
            = QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            texts << ShownText { name, label->text(), shownText(label) };
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            texts << ShownText { name, button->text(), shownButtonText(button->text()) };
        if (!widget->toolTip().isEmpty())
            texts << ShownText { name + QStringLiteral(" (tool tip)"), widget->toolTip(),
                shownToolTip(widget->toolTip()) };
    }
    return texts;
}

// What is wrong with how each of the places shows `text`: the widgets that were given it but show
// something else (with what they show), and the places where no text shows it as written.
inline QStringList wronglyShown(const QList<const QWidget *> &places, const QString &text)
{
    QStringList wrong;
    for (const QWidget *place : places) {
        bool shown = false;
        for (const ShownText &one : shownTexts(place)) {
            if (one.shown.contains(text))
                shown = true;
            else if (one.raw.contains(text))
                wrong << one.where + QStringLiteral(": ") + one.shown;
        }
        if (!shown)
            wrong << QString::fromLatin1(place->metaObject()->className()) + QStringLiteral(" does not show it");
    }
    return wrong;
}

} // namespace ostrel::test
