#pragma once
// How a JMAP operation ended, as one text the tests compare: the user-facing sentence it failed with,
// "(no error)", or the kind of another failure.

#include "TestAwait.h"
#include "core/DecodingError.h"
#include "core/MailError.h"
#include "jmap/JMAPError.h"

#include <QCoroTask>
#include <QtCore/QString>
#include <type_traits>

namespace ostrel::test {

template <typename T> QString failure(QCoro::Task<T> task)
{
    try {
        if constexpr (std::is_void_v<T>)
            await(std::move(task));
        else
            (void)await(std::move(task));
    } catch (const JMAPError &error) {
        return error.message();
    } catch (const DecodingError &error) {
        return QStringLiteral("(decoding) ") + error.message();
    } catch (const CancellationError &) {
        return QStringLiteral("(cancelled)");
    }
    return QStringLiteral("(no error)");
}

} // namespace ostrel::test
