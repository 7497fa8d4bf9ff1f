#pragma once
// The band of attachment chips between a message's header and its body: the count, "Download All" and
// "Save All to…", and one chip per attachment (click: preview; double-click: download prompt; a
// drop-down and a context menu with the attachment menu).

#include "core/MessageItem.h"

#include <QtWidgets/QFrame>

class QLabel;
class QProgressBar;
class QToolButton;

namespace ostrel {

class AttachmentStripPresenter;
class ReadingPanePresenter;

class AttachmentStrip : public QFrame {
    Q_OBJECT
public:
    AttachmentStrip(ReadingPanePresenter &pane, const MessageItem &item, QWidget *parent = nullptr);
    AttachmentStripPresenter &presenter() const { return *m_presenter; }
    // The main button of each chip, in list order.
    const QList<QToolButton *> &chips() const { return m_chips; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    QWidget *chip(int index);

    AttachmentStripPresenter *m_presenter;
    QLabel *m_count;
    QToolButton *m_downloadAll = nullptr;
    QToolButton *m_saveAll = nullptr;
    QProgressBar *m_spinner;
    QList<QToolButton *> m_chips;
    QList<QProgressBar *> m_chipSpinners;
    bool m_alertUp = false;
};

} // namespace ostrel
