#pragma once
// Read-only, selectable, monospaced text that never wraps: long lines are reached by scrolling
// sideways. Setting the same text again keeps the selection and the scroll position; the text is
// compared as it was given, since the document keeps no carriage returns.

#include <QtWidgets/QPlainTextEdit>

namespace ostrel {

class SelectableText : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit SelectableText(QWidget *parent = nullptr);
    void setText(const QString &text);
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

} // namespace ostrel
