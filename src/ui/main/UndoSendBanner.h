#pragma once
// The bar under the main window's columns while a sent message waits out the undo-send delay: a
// spinner, "Sending “subject” in Ns…" counting down every quarter second, and "Undo". The model does
// the waiting and the sending; the banner only shows it.

#include "model/MailModel.h"

#include <QtWidgets/QWidget>

class QLabel;
class QPushButton;
class QTimer;

namespace ostrel {

class UndoSendBanner : public QWidget {
    Q_OBJECT
public:
    UndoSendBanner(MailModel &model, QWidget *parent = nullptr);

    // Shows the waiting message; another id starts the countdown afresh from no seconds shown.
    void setPending(const MailModel::PendingSend &pending);
    qint64 remaining() const { return m_remaining; }
    QString text() const;
    // One step of the countdown: seconds left from the model's clock; stops at 0.
    void tick();
    // Follows the model's pendingSend: shown while it is set, hidden when it is cleared.
    void follow();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MailModel &m_model;
    std::optional<MailModel::PendingSend> m_pending;
    qint64 m_remaining = 0;
    QLabel *m_label;
    QPushButton *m_undo;
    QWidget *m_spinner;
    QTimer *m_timer;
};

} // namespace ostrel
