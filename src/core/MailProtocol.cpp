/*
 * Gives each protocol its raw name, label and summary, and finds a protocol again from its raw
 * name.
 */
#include "core/MailProtocol.h"

namespace ostrel {

// Compares against rawValue() itself, so reading and writing cannot drift apart; a new protocol is
// found only once it is in allCases().
std::optional<MailProtocol> MailProtocol::fromRawValue(const QString &raw)
{
    for (MailProtocol protocol : allCases()) {
        if (protocol.rawValue() == raw)
            return protocol;
    }
    return std::nullopt;
}

QString MailProtocol::rawValue() const
{
    // Anything but jmap counts as imap, here and in label() and summary(), so a third value would
    // need its own branch in each.
    return m_value == jmap ? QStringLiteral("jmap") : QStringLiteral("imap");
}

QString MailProtocol::label() const
{
    return m_value == jmap ? QStringLiteral("JMAP") : QStringLiteral("IMAP");
}

QString MailProtocol::summary() const
{
    if (m_value == jmap)
        return QStringLiteral("One address, and the server does the work. Faster, and the only one that supports "
                              "push, contacts, calendars and server-side rules.");
    return QStringLiteral("The older protocol, understood by every mail host. Needs a separate server for sending.");
}

const QList<MailProtocol> &MailProtocol::allCases()
{
    static const QList<MailProtocol> cases { jmap, imap };
    return cases;
}

} // namespace ostrel
