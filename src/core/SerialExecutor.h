#pragma once
// Runs jobs one at a time, in the order they were handed in, on one worker thread of its own.
// The cache and the log use it; awaiting a job resumes the caller on the caller's own thread.
//
// Each call costs two thread wake-ups and nothing more: the job goes into a queue the worker sleeps on,
// and its completion is posted straight to the caller's event loop.

#include <QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace ostrel {

class SerialExecutor {
public:
    explicit SerialExecutor(const QString &name);
    // Waits for every job already handed in.
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor &) = delete;
    SerialExecutor &operator=(const SerialExecutor &) = delete;

    // Queues `job` at once (the task starts eagerly) and completes with its result; an exception
    // the job throws reaches the awaiting caller unchanged. The caller's thread needs a running event
    // loop for the task to resume.
    // g++ 12 mishandles a capturing lambda written inside the co_await expression itself (the closure
    // is destroyed twice): name the lambda first, then `co_await run(std::move(job))`.
    template <class F> auto run(F job) -> QCoro::Task<std::invoke_result_t<F>>
    {
        using R = std::invoke_result_t<F>;
        auto outcome = std::make_shared<Outcome<R>>();
        auto work = [outcome, job = std::move(job)]() mutable {
            try {
                if constexpr (std::is_void_v<R>)
                    job();
                else
                    outcome->value.emplace(job());
            } catch (...) {
                outcome->error = std::current_exception();
            }
            outcome->finish();
        };
        enqueue(std::make_unique<Job<decltype(work)>>(std::move(work)));
        // Nothing of the executor is touched past this point: it may be gone by the time we resume.
        const Release release { outcome.get() };
        co_await Suspend(outcome.get());
        if (outcome->error)
            std::rethrow_exception(outcome->error);
        if constexpr (!std::is_void_v<R>)
            co_return R(std::move(*outcome->value));
    }

    // Queues `job` without waiting for it; its exceptions are swallowed.
    template <class F> void post(F job)
    {
        auto work = [job = std::move(job)]() mutable {
            try {
                job();
            } catch (...) {
            }
        };
        enqueue(std::make_unique<Job<decltype(work)>>(std::move(work)));
    }
    // Blocks until every job handed in so far has run (shutdown and tests).
    void waitForIdle();

private:
    struct AnyJob {
        virtual ~AnyJob() = default;
        virtual void operator()() noexcept = 0;
    };
    template <class F> struct Job final : AnyJob {
        explicit Job(F f)
            : m_f(std::move(f))
        {
        }
        void operator()() noexcept override { m_f(); }
        F m_f;
    };

    // The meeting point of a finished job and the coroutine awaiting it. The worker calls finish();
    // the coroutine suspends in Suspend. Whichever comes second decides how the coroutine goes on.
    // The resumption is an event for a context object that lives in the caller's thread exactly as
    // long as the coroutine is suspended, so it can never reach a coroutine frame destroyed meanwhile.
    class Completion {
    public:
        Completion() = default;
        Completion(const Completion &) = delete;
        Completion &operator=(const Completion &) = delete;
        // On the worker: marks the job done and, when the coroutine is already suspended, posts its
        // resumption to the event loop of the thread it is suspended on.
        void finish() noexcept;
        // On the caller: false when the job is already done (the coroutine goes straight on), else
        // true and the resumption will arrive as an event on this thread.
        bool suspend(std::coroutine_handle<> waiter);
        // On the caller, once resumed or when the suspended coroutine is destroyed: no resumption is
        // posted from now on, and one already posted is dropped with the context. Safe to repeat.
        void release() noexcept;

    private:
        std::mutex m_mutex;
        bool m_done = false;
        std::coroutine_handle<> m_waiter;
        QObject *m_context = nullptr; // read by the worker under the mutex
        std::unique_ptr<QObject> m_ownedContext; // made and deleted on the caller's thread only
    };

    template <class R> struct Outcome : Completion {
        std::optional<R> value;
        std::exception_ptr error;
    };

    struct Suspend {
        Completion *completion;
        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> waiter) { return completion->suspend(waiter); }
        void await_resume() const noexcept { completion->release(); }
    };

    // Releases the completion when the coroutine frame goes away while still suspended.
    struct Release {
        Completion *completion;
        ~Release() { completion->release(); }
    };

    void enqueue(std::unique_ptr<AnyJob> job);
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::unique_ptr<AnyJob>> m_jobs;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

template <> struct SerialExecutor::Outcome<void> : Completion {
    std::exception_ptr error;
};

} // namespace ostrel
