#pragma once
// The band of attachment chips between a message's header and its body: the count, "Download All" and
// "Save All to…", and one chip per attachment (click: preview; double-click: download prompt; a
// drop-down and a context menu with the attachment menu).

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QFrame>
#include <optional>

class QLabel;
class QMessageBox;
class QProgressBar;
class QToolButton;

namespace ostrel {

class AttachmentStripPresenter;

// The presenter belongs to the reading pane and may outlive the strip (the pane makes the strip anew
// for a newer copy of the message) or go before it. The failure alert and the download prompt are shown
// while the strip is on screen and the presenter asks for them; they run no event loop of their own.
class AttachmentStrip : public QFrame {
    Q_OBJECT
public:
    explicit AttachmentStrip(AttachmentStripPresenter &presenter, QWidget *parent = nullptr);
    ~AttachmentStrip() override;
    AttachmentStripPresenter &presenter() const;
    // The main button of each chip, in list order.
    const QList<QToolButton *> &chips() const { return m_chips; }
    // The failure alert or the download prompt, while one is up.
    QMessageBox *alert() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    std::optional<QString> alertText() const;
    void showAlert();
    void dropAlert();
    QWidget *chip(int index);

    QPointer<AttachmentStripPresenter> m_presenter;
    QPointer<QMessageBox> m_alert;
    std::optional<QString> m_alertText; // what the alert up asks
    QLabel *m_count;
    QToolButton *m_downloadAll = nullptr;
    QToolButton *m_saveAll = nullptr;
    QProgressBar *m_spinner;
    QList<QToolButton *> m_chips;
    QList<QProgressBar *> m_chipSpinners;
};

} // namespace ostrel
