#pragma once
// The block at the top of a shown message: sender picture and chip, mark, date, subject, the To
// summary with its Details/Hide toggle and, when open, the full address rows and the size.

#include "core/MessageItem.h"

#include <QtWidgets/QFrame>

class QLabel;
class QToolButton;
class QWidget;

namespace ostrel {

class MailModel;
class ReadingPanePresenter;

class MessageHeader : public QFrame {
    Q_OBJECT
public:
    MessageHeader(ReadingPanePresenter &pane, const MessageItem &item, QWidget *parent = nullptr);

    // Shows or hides the detail rows as the pane says.
    void refresh();
    QToolButton *detailsButton() const { return m_details; }

private:
    ReadingPanePresenter &m_pane;
    QToolButton *m_details = nullptr;
    QWidget *m_rows = nullptr;
};

} // namespace ostrel
