/*
 * Runs an operation detached from its caller and passes whatever it throws to the model, if that
 * still exists.
 */
#include "model/ModelTask.h"

#include "model/MailModel.h"

#include <QtCore/QPointer>

namespace ostrel {

namespace {

// Both parameters are by value: the coroutine frame keeps the operation's captures alive across
// suspensions.
QCoro::Task<> guarded(QPointer<MailModel> model, std::function<QCoro::Task<>()> operation)
{
    try {
        co_await operation();
    } catch (...) {
        if (model)
            model->report(std::current_exception());
    }
}

} // namespace

void launch(MailModel &model, std::function<QCoro::Task<>()> operation)
{
    guarded(QPointer<MailModel>(&model), std::move(operation));
}

} // namespace ostrel
