#pragma once
// Runs jobs one at a time, in the order they were handed in, on one worker thread of its own.
// The cache and the log use it; awaiting a job resumes the caller on the caller's own thread.

#include <QtCore/QFuture>
#include <QtCore/QString>
#include <QtCore/QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>
#include <QCoroTask>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace ostrel {

class SerialExecutor {
public:
    explicit SerialExecutor(const QString &name);
    // Waits for every job already handed in.
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor &) = delete;
    SerialExecutor &operator=(const SerialExecutor &) = delete;

    // Queues `job` at once (the task starts eagerly) and completes with its result; an exception
    // the job throws reaches the awaiting caller unchanged.
    // g++ 12 mishandles a capturing lambda written inside the co_await expression itself (the closure
    // is destroyed twice): name the lambda first, then `co_await run(std::move(job))`.
    template <class F>
    auto run(F job) -> QCoro::Task<std::invoke_result_t<F>>
    {
        using R = std::invoke_result_t<F>;
        auto outcome = std::make_shared<Outcome<R>>();
        QFuture<void> done = QtConcurrent::run(&m_pool, [outcome, job = std::move(job)]() mutable {
            try {
                if constexpr (std::is_void_v<R>)
                    job();
                else
                    outcome->value.emplace(job());
            } catch (...) {
                outcome->error = std::current_exception();
            }
        });
        co_await done;
        if (outcome->error)
            std::rethrow_exception(outcome->error);
        if constexpr (!std::is_void_v<R>)
            co_return std::move(*outcome->value);
    }

    // Queues `job` without waiting for it; its exceptions are swallowed.
    void post(std::function<void()> job);
    // Blocks until every job handed in so far has run (shutdown and tests).
    void waitForIdle();

private:
    template <class R>
    struct Outcome {
        std::optional<R> value;
        std::exception_ptr error;
    };
    QThreadPool m_pool;
};

template <>
struct SerialExecutor::Outcome<void> {
    std::exception_ptr error;
};

} // namespace ostrel
