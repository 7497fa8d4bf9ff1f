#pragma once
// A finished message ready to be submitted: the bytes and the SMTP envelope.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

namespace ostrel {

struct OutgoingMessage {
    QByteArray raw; // the complete RFC 5322 message
    QString from; // envelope sender address
    QStringList recipients; // envelope recipient addresses
    std::optional<QString> sentMailbox; // where to keep a copy; none keeps none

    OutgoingMessage() = default;
    OutgoingMessage(QByteArray raw, QString from, QStringList recipients, std::optional<QString> sentMailbox)
        : raw(std::move(raw))
        , from(std::move(from))
        , recipients(std::move(recipients))
        , sentMailbox(std::move(sentMailbox))
    {
    }
    friend bool operator==(const OutgoingMessage &, const OutgoingMessage &) = default;
};

} // namespace ostrel
