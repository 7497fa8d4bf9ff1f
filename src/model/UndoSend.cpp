/*
 * Holds at most one draft while a cancellable sleep runs, then sends it. The record, the draft and
 * the wait belong together: schedule sets them and takeWaiting ends them, whether for undo, for a
 * newer message, for deliverNow or when the delay is over. Once out of there, a draft belongs to
 * deliver, which counts running and failed sends so that deliverNow can wait and judge the
 * outcome.
 */
#include "model/UndoSend.h"

#include "core/Clock.h"

#include <QCoroSignal>

#include <QtCore/QPointer>
#include <chrono>

namespace ostrel {

UndoSend::UndoSend(Clock &clock, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_hooks(std::move(hooks))
{
}

UndoSend::~UndoSend() = default;

QString UndoSend::bannerSubject(const ComposeDraft &draft)
{
    return draft.subject.isEmpty() ? QStringLiteral("your message") : draft.subject;
}

std::optional<ComposeDraft> UndoSend::heldDraft() const
{
    return m_held;
}

void UndoSend::schedule(const ComposeDraft &draft, int delaySeconds)
{
    if (delaySeconds <= 0) {
        // The task is not awaited: a QCoro task starts at once and runs on without its handle, and
        // deliver owns its draft by value.
        deliver(draft);
        return;
    }
    // The message already waiting goes out now instead of being dropped.
    if (std::optional<ComposeDraft> earlier = takeWaiting())
        deliver(std::move(*earlier));

    MailModel::PendingSend record { QUuid::createUuid(), bannerSubject(draft), m_clock.now().addSecs(delaySeconds) };
    m_pending = record;
    m_held = draft;
    const std::stop_token token = m_wait.renew();
    m_hooks.publish(m_pending);
    waitThenDeliver(record.id, delaySeconds, token);
}

void UndoSend::undo()
{
    std::optional<ComposeDraft> draft = takeWaiting();
    if (!draft) {
        m_pending.reset();
        m_hooks.publish(m_pending);
        return;
    }
    m_hooks.reopen(*draft, std::nullopt);
}

QCoro::Task<bool> UndoSend::deliverNow(QString failureNote)
{
    QPointer<UndoSend> self(this);
    // Comparing with this count also catches deliveries begun earlier that fail during the wait.
    // The note is set before anything is sent, so those failures carry it too.
    const int failuresBefore = m_failures;
    m_failureNote = std::move(failureNote);
    if (std::optional<ComposeDraft> draft = takeWaiting())
        co_await deliver(std::move(*draft));
    while (self && m_delivering > 0)
        co_await qCoro(this, &UndoSend::deliveryEnded);
    if (!self)
        co_return false;
    m_failureNote.clear();
    co_return m_failures == failuresBefore;
}

// Moves the draft out, so whoever calls first gets it and a second caller gets none, which
// prevents sending it twice.
std::optional<ComposeDraft> UndoSend::takeWaiting()
{
    m_wait.cancel();
    std::optional<ComposeDraft> draft = std::exchange(m_held, std::nullopt);
    if (m_pending) {
        m_pending.reset();
        m_hooks.publish(m_pending);
    }
    return draft;
}

QCoro::Task<> UndoSend::waitThenDeliver(QUuid id, int delaySeconds, std::stop_token token)
{
    QPointer<UndoSend> self(this);
    try {
        co_await m_clock.sleep(std::chrono::seconds(delaySeconds), token);
    } catch (const CancellationError &) {
        co_return;
    }
    // Undo or a newer message may have taken this one out while the sleeper was being woken.
    if (!self || token.stop_requested() || !m_pending || m_pending->id != id)
        co_return;
    // This cancels the token of the very wait that just ended, which does no harm: deliver takes
    // no token.
    if (std::optional<ComposeDraft> draft = takeWaiting())
        co_await deliver(std::move(*draft));
}

QCoro::Task<> UndoSend::deliver(ComposeDraft draft)
{
    QPointer<UndoSend> self(this);
    ++m_delivering;
    std::optional<QString> failure;
    try {
        co_await m_hooks.send(draft);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // The object may have gone during the send, so no member is touched before this check.
    if (!self)
        co_return;
    --m_delivering;
    if (failure) {
        ++m_failures;
        m_hooks.reopen(draft, QStringLiteral("Could not send: ") + *failure + m_failureNote);
    }
    // Comes last, so that a woken deliverNow sees both counts up to date and the failed draft
    // already reopened.
    emit deliveryEnded();
}

} // namespace ostrel
