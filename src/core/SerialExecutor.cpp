#include "core/SerialExecutor.h"

namespace ostrel {

SerialExecutor::SerialExecutor(const QString &name)
{
    m_pool.setObjectName(name);
    m_pool.setMaxThreadCount(1);
    // Keep the one worker thread for the executor's whole life, so per-thread state stays put.
    m_pool.setExpiryTimeout(-1);
}

SerialExecutor::~SerialExecutor()
{
    m_pool.waitForDone();
}

void SerialExecutor::post(std::function<void()> job)
{
    m_pool.start([job = std::move(job)] {
        try {
            job();
        } catch (...) {
        }
    });
}

void SerialExecutor::waitForIdle()
{
    m_pool.waitForDone();
}

} // namespace ostrel
