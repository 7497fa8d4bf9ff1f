#pragma once
// Starts work that outlives the view that asked for it (a download that still saves after the user
// moved on). The closure is kept alive in the task's own frame until the work ends; an exception
// goes to `failed` (a cancellation is dropped), never out of the task.

#include "core/MailError.h"

#include <QCoroTask>
#include <functional>

namespace ostrel {

namespace detail {
inline QCoro::Task<> runViewTask(
    std::function<QCoro::Task<>()> work, std::function<void(const std::exception_ptr &)> failed)
{
    try {
        co_await work();
    } catch (const CancellationError &) {
    } catch (...) {
        if (failed)
            failed(std::current_exception());
    }
}
} // namespace detail

inline void startViewTask(
    std::function<QCoro::Task<>()> work, std::function<void(const std::exception_ptr &)> failed = {})
{
    detail::runViewTask(std::move(work), std::move(failed));
}

} // namespace ostrel
