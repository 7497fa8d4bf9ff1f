/*
 * Composes the sentence of an error once, while it is built, and hands it to the MailError base,
 * so that readers get finished text and the case and raw payload stay apart for retry decisions
 * and log lines.
 */
#include "imap/IMAPError.h"

namespace ostrel {

IMAPError::IMAPError(Case errorCase, const QString &payload)
    : MailError(sentence(errorCase, payload))
    , m_case(errorCase)
    , m_payload(payload)
{
}

QString IMAPError::sentence(Case errorCase, const QString &payload)
{
    switch (errorCase) {
    case Case::timedOut:
        // A payload of "greeting" gives "The server did not answer the greeting in time."
        return QStringLiteral("The server did not answer the ") + payload + QStringLiteral(" in time.");
    case Case::notConnected:
        return QStringLiteral("Not connected to the mail server.");
    case Case::refused:
    case Case::transport:
    case Case::unsupported:
        break;
    }
    return payload;
}

bool IMAPError::isTransient() const noexcept
{
    // The two cases left out, refused and unsupported, count as lasting: a fresh link alone is not
    // expected to change them.
    return m_case == Case::timedOut || m_case == Case::transport || m_case == Case::notConnected;
}

QString IMAPError::caseName() const
{
    switch (m_case) {
    case Case::refused:
        return QStringLiteral("refused");
    case Case::timedOut:
        return QStringLiteral("timedOut");
    case Case::transport:
        return QStringLiteral("transport");
    case Case::unsupported:
        return QStringLiteral("unsupported");
    case Case::notConnected:
        return QStringLiteral("notConnected");
    }
    return {};
}

QString IMAPError::logText() const
{
    return caseName() + QStringLiteral(": ") + message();
}

} // namespace ostrel
