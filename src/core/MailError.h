#pragma once
// Base of every error a user may read: it carries the complete sentence shown to them.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <exception>

namespace ostrel {

class MailError : public std::exception {
public:
    explicit MailError(QString message);
    // The user-facing sentence.
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Thrown when an operation stops because its result is no longer wanted. Never shown to the user,
// and deliberately not a MailError so report paths cannot mistake it for a failure.
class CancellationError : public std::exception {
public:
    const char *what() const noexcept override { return "cancelled"; }
};

// The user-facing sentence of any exception; empty for a cancellation.
QString errorMessage(const std::exception_ptr &error);

} // namespace ostrel
