#pragma once
// The undo-send delay: holds a finished draft for the chosen seconds, publishes the banner's record,
// gives the draft back on Undo, and otherwise delivers it and reopens it when delivery fails.
//
// Each waiting message owns its draft, so Undo always reopens the message the banner names. Scheduling
// a second message while one waits delivers the first at once rather than dropping it, and a delivery
// that has begun is never cancelled: a cancelled exchange the server had already accepted would invite
// a duplicate.

#include "compose/ComposeDraft.h"
#include "model/MailModel.h"

#include <QCoroTask>
#include <QtCore/QObject>
#include <functional>
#include <optional>
#include <stop_token>

namespace ostrel {

class Clock;

class UndoSend : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Sends one draft; throws on failure.
        std::function<QCoro::Task<>(ComposeDraft)> send;
        // The banner's record changed (none: no banner).
        std::function<void(const std::optional<MailModel::PendingSend> &)> publish;
        // A draft goes back to a compose window: after Undo (no error) or a failed delivery (the
        // error's text).
        std::function<void(const ComposeDraft &, const std::optional<QString> &error)> reopen;
    };

    UndoSend(Clock &clock, Hooks hooks, QObject *parent = nullptr);
    ~UndoSend() override;

    // Delivers after `delaySeconds`, or at once for 0.
    void schedule(const ComposeDraft &draft, int delaySeconds);
    // Cancels the waiting message and reopens its draft; with none waiting only clears the record.
    void undo();
    // Quitting: delivers the waiting message now, without waiting out its delay, and waits for every
    // delivery under way. True when all of them went out; a failed one was reopened as usual, its error
    // followed by `failureNote` (what the failure means for the quitting).
    QCoro::Task<bool> deliverNow(QString failureNote = {});

    // The draft of the message waiting out its delay.
    std::optional<ComposeDraft> heldDraft() const;
    const std::optional<MailModel::PendingSend> &pending() const { return m_pending; }
    // Deliveries under way (they are never cancelled); tests and shutdown wait for 0.
    int deliveriesRunning() const { return m_delivering; }

    // The banner's subject: the draft's own, else "your message".
    static QString bannerSubject(const ComposeDraft &draft);

signals:
    void deliveryEnded();

private:
    QCoro::Task<> waitThenDeliver(QUuid id, int delaySeconds, std::stop_token token);
    QCoro::Task<> deliver(ComposeDraft draft);
    // Ends the wait of the waiting message and hands its draft out; none when nothing waits.
    std::optional<ComposeDraft> takeWaiting();

    Clock &m_clock;
    Hooks m_hooks;
    std::optional<MailModel::PendingSend> m_pending;
    std::optional<ComposeDraft> m_held;
    TaskHandle m_wait;
    int m_delivering = 0;
    int m_failures = 0;
    QString m_failureNote;
};

} // namespace ostrel
