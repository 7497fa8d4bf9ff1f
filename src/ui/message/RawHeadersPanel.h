#pragma once
// The complete header section of a shown message, as the server stores it, with a Copy button.

#include "core/MessageRef.h"

#include <QtWidgets/QFrame>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace ostrel {

class MailModel;
class RawSourcePresenter;
class SelectableText;

class RawHeadersPanel : public QFrame {
    Q_OBJECT
public:
    RawHeadersPanel(MailModel &model, const MessageRef &ref, QWidget *parent = nullptr);
    RawSourcePresenter &presenter() const { return *m_presenter; }
    SelectableText *text() const { return m_text; }

private:
    void refresh();

    RawSourcePresenter *m_presenter;
    QToolButton *m_copy;
    QStackedWidget *m_body;
    SelectableText *m_text;
    QLabel *m_failure;
};

} // namespace ostrel
