#pragma once
// Runs a task to its end in a nested event loop and hands back its result or rethrows its failure.
// (QCoro::waitFor alone never returns when the task fails after suspending.)

#include <QCoroTask>
#include <exception>
#include <optional>
#include <utility>

namespace ostrel::test {

namespace detail {
// A task's result cannot be a bare exception_ptr (QCoro keeps one beside the value).
template <class T> struct Settled {
    std::optional<T> value;
    std::exception_ptr error;
};

template <class T> QCoro::Task<Settled<T>> capture(QCoro::Task<T> task)
{
    Settled<T> settled;
    try {
        settled.value.emplace(co_await std::move(task));
    } catch (...) {
        settled.error = std::current_exception();
    }
    co_return settled;
}

inline QCoro::Task<Settled<bool>> captureVoid(QCoro::Task<> task)
{
    Settled<bool> settled;
    try {
        co_await std::move(task);
        settled.value = true;
    } catch (...) {
        settled.error = std::current_exception();
    }
    co_return settled;
}
} // namespace detail

template <class T> T await(QCoro::Task<T> task)
{
    auto settled = QCoro::waitFor(detail::capture(std::move(task)));
    if (settled.error)
        std::rethrow_exception(settled.error);
    return std::move(*settled.value);
}

inline void await(QCoro::Task<> task)
{
    auto settled = QCoro::waitFor(detail::captureVoid(std::move(task)));
    if (settled.error)
        std::rethrow_exception(settled.error);
}

} // namespace ostrel::test
