#pragma once
// Shared pieces of the IMAP, ManageSieve and SMTP client tests.

#include "RunTask.h"
#include "imap/IMAPError.h"

namespace ostrel::imaptest {

// The IMAPError a client's task ends with, or nothing when it ends well.
template <class T> std::optional<IMAPError> errorOf(QCoro::Task<T> task)
{
    return testing::errorOf<IMAPError>(std::move(task));
}

// What joins a mailbox's name and a UID in a message's id.
inline const QChar one(0x0001);

// A message's id in the IMAP back end: its mailbox and UID.
inline QString id(const QString &mailbox, qint64 uid)
{
    return mailbox + one + QString::number(uid);
}

} // namespace ostrel::imaptest

using ostrel::imaptest::errorOf;
using ostrel::imaptest::id;
using ostrel::imaptest::one;
