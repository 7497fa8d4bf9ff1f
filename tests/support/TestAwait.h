#pragma once
// The name the HTTP and JMAP tests use for running a task to its end (see RunTask.h).

#include "RunTask.h"

namespace ostrel::test {

template <class T> T await(QCoro::Task<T> task)
{
    return testing::run(std::move(task));
}

} // namespace ostrel::test
