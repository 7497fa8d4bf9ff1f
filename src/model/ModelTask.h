#pragma once
// Starts a model operation from a click and returns at once: the command does not wait for it, and a
// failure that escapes it is handed to the model's report (a cancellation is dropped there).

#include <QCoroTask>
#include <functional>

namespace ostrel {

class MailModel;

void launch(MailModel &model, std::function<QCoro::Task<>()> operation);

} // namespace ostrel
