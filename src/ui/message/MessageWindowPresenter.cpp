/*
 * Loads one message through the model and turns reply commands into model calls. load() runs as a
 * task that may outlast both the presenter and the model, so it holds guarded pointers and a load
 * number. Reply, Reply All and Forward pass through select() first, since the model's begin calls
 * are not told which message is meant.
 */
#include "ui/message/MessageWindowPresenter.h"

#include "model/MailModel.h"
#include "ui/message/ViewTask.h"

namespace ostrel {

MessageWindowPresenter::MessageWindowPresenter(MailModel &model, std::optional<MessageRef> ref, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_ref(std::move(ref))
{
}

void MessageWindowPresenter::load()
{
    if (!m_ref || !m_model)
        return;
    const quint64 generation = ++m_generation;
    QPointer<MessageWindowPresenter> self(this);
    QPointer<MailModel> model = m_model;
    const MessageRef ref = *m_ref;
    startViewTask([self, model, ref, generation]() -> QCoro::Task<> {
        if (!model)
            co_return;
        const std::optional<MessageItem> item = co_await model->loadMessage(ref);
        // Only the latest load may store its result: if load() runs twice, the first task holds 1
        // while m_generation is 2, and its answer is dropped.
        if (!self || self->m_generation != generation)
            co_return;
        // An empty result also replaces the earlier message, which lets the failure show and
        // disables the actions.
        self->m_item = item;
        if (!item)
            self->m_failure = QStringLiteral("That message could not be loaded.");
        emit self->changed();
    });
}

QString MessageWindowPresenter::title() const
{
    return m_item ? m_item->email.displaySubject() : QStringLiteral("Message");
}

QString MessageWindowPresenter::subtitle() const
{
    if (!m_item)
        return {};
    const std::optional<EmailAddress> from = m_item->email.primaryFrom();
    return from ? from->displayName() : QString();
}

void MessageWindowPresenter::select()
{
    if (m_item && m_model)
        m_model->setOpenedMessage(m_item);
}

void MessageWindowPresenter::reply()
{
    select();
    if (m_item && m_model)
        m_model->beginReply(false);
}

void MessageWindowPresenter::replyAll()
{
    select();
    if (m_item && m_model)
        m_model->beginReply(true);
}

void MessageWindowPresenter::forward()
{
    select();
    if (m_item && m_model)
        m_model->beginForward();
}

} // namespace ostrel
