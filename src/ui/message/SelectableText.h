#pragma once
// Read-only, selectable, monospaced text that never wraps: long lines are reached by scrolling
// sideways. Setting the same text again keeps the selection and the scroll position.

#include <QtWidgets/QPlainTextEdit>

namespace ostrel {

class SelectableText : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit SelectableText(QWidget *parent = nullptr);
    void setText(const QString &text);
};

} // namespace ostrel
