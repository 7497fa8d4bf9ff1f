// Exporting a mailbox as an mbox file.
#include "model/MailModel.h"

#include "core/Clock.h"
#include "core/MailBackend.h"
#include "core/MailError.h"
#include "jmap/JMAPClient.h"
#include "model/MboxWriter.h"

namespace ostrel {

namespace {

constexpr qint64 exportCap = 10000;
constexpr qsizetype exportBatch = 50;

} // namespace

QCoro::Task<> MailModel::exportMailbox(MailboxRef mailbox, QUrl to)
{
    const AccountPointer owner = account(mailbox.accountId);
    if (!owner || !owner->jmapAccountId())
        co_return;
    const std::optional<Mailbox> listed = owner->mailbox(mailbox.mailboxId);
    if (!listed)
        co_return;
    const QPointer<MailModel> self(this);
    const std::shared_ptr<MailBackend> backend = owner->backend();
    const QString jmapAccountId = *owner->jmapAccountId();
    const QString name = listed->name;
    const QString running = QStringLiteral("Exporting ") + name + QStringLiteral("…");
    setProgressNote(running);

    QStringList ids;
    try {
        ids = co_await backend->allIds(mailbox.mailboxId, exportCap);
    } catch (...) {
        if (self)
            endWithFailure(std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    if (ids.size() > exportCap)
        ids.resize(exportCap);

    // The file's name is the user's choice, taken as it stands; nothing of a message names a file.
    MboxWriter writer(to.isLocalFile() ? to.toLocalFile() : QString());
    qint64 written = 0;
    std::exception_ptr failure;
    try {
        if (!to.isLocalFile())
            throw MailError(QStringLiteral("Mailboxes can only be exported to a file on this computer."));
        writer.open();
        for (qsizetype start = 0; start < ids.size(); start += exportBatch) {
            const QList<Email> envelopes = co_await backend->envelopes(ids.mid(start, exportBatch));
            if (!self)
                co_return;
            for (const Email &email : envelopes) {
                // JMAP serves the stored bytes as the message's blob; a back end without a JMAP client
                // (IMAP) reads them itself.
                QByteArray raw;
                if (JMAPClient *client = backend->jmap()) {
                    if (!email.blobId)
                        continue;
                    raw = co_await client->download(
                        jmapAccountId, *email.blobId, QStringLiteral("message.eml"), QStringLiteral("message/rfc822"));
                } else {
                    raw = co_await backend->rawMessage(email.id);
                }
                if (!self)
                    co_return;
                writer.append(email.primaryFrom(), email.date(), m_clock->timeZone(), raw);
                ++written;
            }
            setProgressNote(
                running + QLatin1Char(' ') + QString::number(written) + QLatin1Char('/') + QString::number(ids.size()));
        }
        writer.close();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        try {
            writer.close();
        } catch (...) {
        }
        endWithFailure(failure);
        co_return;
    }
    // The completion note is announced and withdrawn in one step: an observer that wants to show it
    // holds it itself, so a second export or an erasure running meanwhile never finds it in the way.
    setProgressNote(QStringLiteral("Exported ") + QString::number(written) + QStringLiteral(" messages"));
    setProgressNote(std::nullopt);
}

} // namespace ostrel
