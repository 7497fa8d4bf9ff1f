#pragma once
// A window that shows one message on its own ("ostrel-message"): the message loaded through the model
// in a reading pane of its own, its subject and sender in the title, Reply, Reply All and Forward in
// the toolbar.

#include "core/MessageRef.h"

#include <QtWidgets/QMainWindow>
#include <optional>

class QAction;
class QLabel;
class QStackedWidget;

namespace ostrel {

class MailModel;
class MessageDetailView;
class MessageWindowPresenter;

class MessageWindow : public QMainWindow {
    Q_OBJECT
public:
    MessageWindow(MailModel &model, std::optional<MessageRef> ref, QWidget *parent = nullptr);

    MessageWindowPresenter &presenter() const { return *m_presenter; }
    MessageDetailView *pane() const { return m_pane; }
    QList<QAction *> replyActions() const { return m_actions; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    // The toolbar's symbols in the palette's text colour, as the main window's toolbar draws its own.
    void drawSymbols();

    MailModel &m_model;
    MessageWindowPresenter *m_presenter;
    QStackedWidget *m_pages;
    QWidget *m_spinner;
    QWidget *m_notice;
    QLabel *m_noticeText;
    MessageDetailView *m_pane = nullptr;
    QList<QAction *> m_actions;
};

} // namespace ostrel
