#pragma once
// The raw-source window ("ostrel-source"): the whole message as the server delivers it, read-only,
// monospaced and unwrapped, with a Copy button.

#include "core/MessageRef.h"

#include <QtWidgets/QMainWindow>
#include <optional>

class QAction;
class QLabel;
class QStackedWidget;

namespace ostrel {

class MailModel;
class RawSourcePresenter;
class SelectableText;

class MessageSourceWindow : public QMainWindow {
    Q_OBJECT
public:
    MessageSourceWindow(MailModel &model, std::optional<MessageRef> ref, QWidget *parent = nullptr);

    RawSourcePresenter &presenter() const { return *m_presenter; }
    QAction *copyAction() const { return m_copy; }
    SelectableText *text() const { return m_text; }

private:
    void refresh();

    RawSourcePresenter *m_presenter;
    QAction *m_copy;
    QStackedWidget *m_pages;
    SelectableText *m_text;
    QLabel *m_failure;
    QWidget *m_spinner;
};

} // namespace ostrel
