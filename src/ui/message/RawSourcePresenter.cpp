/*
 * Fetches a message's source through the model and offers the whole of it, or just its headers, to
 * a view. load() clears the old result, announces that, and starts a task that later stores either
 * a text or a failure and announces again. Each load has a number, so that a late answer cannot
 * overwrite a newer one.
 */
#include "ui/message/RawSourcePresenter.h"

#include "model/MailModel.h"
#include "ui/message/MessageViewServices.h"
#include "ui/message/ViewTask.h"

namespace ostrel {

RawSourcePresenter::RawSourcePresenter(MailModel &model, Part part, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_part(part)
{
    // subtitle() looks the subject up in the model's message list, so a change of that list can
    // change the title.
    connect(&model, &MailModel::changed, this, [this](MailModel::Property property) {
        if (property == MailModel::Property::messages)
            emit changed();
    });
}

void RawSourcePresenter::load(const std::optional<MessageRef> &ref)
{
    m_ref = ref;
    // Counted up even when there is no ref, so that a load still under way cannot replace the "no
    // message" text.
    const quint64 generation = ++m_generation;
    m_text.reset();
    m_failure.reset();
    if (!ref) {
        m_failure = QStringLiteral("No message was chosen.");
        emit changed();
        return;
    }
    emit changed();
    QPointer<RawSourcePresenter> self(this);
    QPointer<MailModel> model = m_model;
    const Part part = m_part;
    const MessageRef asked = *ref;
    startViewTask([self, model, part, asked, generation]() -> QCoro::Task<> {
        std::optional<QString> text;
        QString failure;
        try {
            if (!model)
                co_return;
            const QString source = co_await model->rawSource(asked);
            text = part == Part::headers ? MailModel::headerBlock(source) : source;
        } catch (const CancellationError &) {
            // A cancelled load is no failure: it stores nothing and emits nothing.
            co_return;
        } catch (...) {
            failure = errorMessage(std::current_exception());
        }
        // The presenter may have been destroyed or asked for another message during the wait.
        if (!self || self->m_generation != generation)
            co_return;
        if (text)
            self->m_text = text;
        else
            self->m_failure = (part == Part::headers ? QStringLiteral("The headers could not be read: ")
                                                     : QStringLiteral("That message could not be read: "))
                + failure;
        emit self->changed();
    });
}

QString RawSourcePresenter::subtitle() const
{
    if (!m_ref || !m_model)
        return {};
    for (const MessageItem &item : m_model->messages())
        if (item.email.id == m_ref->emailId)
            return item.email.displaySubject();
    return {};
}

void RawSourcePresenter::copy() const
{
    MessageViewServices::shared().copyText(m_text.value_or(QString()));
}

} // namespace ostrel
