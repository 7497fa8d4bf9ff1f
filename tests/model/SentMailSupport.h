#pragma once
// Reading what a send left behind on the loopback servers: the message the SMTP sink received and the
// messages of a mailbox on the account's server.

#include "DovecotAccount.h"
#include "ModelTestSupport.h"
#include "RunTask.h"
#include "core/MailBackend.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <optional>
#include <utility>

namespace ostrel::modeltest {

// The envelope recipients and the bytes of the message the sink received with `needle` in it.
inline std::optional<std::pair<QStringList, QByteArray>> sinkMessage(const QString &needle)
{
    QDir folder(qEnvironmentVariable("OSTREL_SMTP_SINK_DIR") + QStringLiteral("/mail"));
    for (const QString &name : folder.entryList({ QStringLiteral("*.eml") }, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        if (!bytes.contains(needle.toUtf8()))
            continue;
        QFile envelope(folder.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".json")));
        if (!envelope.open(QIODevice::ReadOnly))
            return std::nullopt; // still being written
        QStringList to;
        for (const QJsonValue &value : QJsonDocument::fromJson(envelope.readAll()).object().value("to").toArray())
            to << value.toString();
        return std::pair(to, bytes);
    }
    return std::nullopt;
}

// Dave on the loopback Dovecot: IMAP in plain text on loopback, sending through its submission
// service (STARTTLS), which relays to the sink; no rules on the server.
inline AccountCredentials daveOverSubmission()
{
    AccountCredentials dave = testservers::dovecotAccount(QStringLiteral("dave"));
    dave.smtpHost = QStringLiteral("localhost"); // the name the test certificate carries
    return dave;
}

// The messages of a mailbox whose subject holds `needle`, with their envelope fields.
inline QList<Email> messagesIn(MailBackend &backend, const QString &mailboxId, const QString &needle)
{
    QList<Email> found;
    for (const Email &email : testing::run(backend.envelopes(testing::run(backend.allIds(mailboxId, 500)))))
        if (email.subject && email.subject->contains(needle))
            found << email;
    return found;
}

} // namespace ostrel::modeltest
