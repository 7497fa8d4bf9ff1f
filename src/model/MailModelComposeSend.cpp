// Delivering a finished draft: one JMAP request that creates the message and submits it, or, for an
// IMAP account, a MIME message of our own writing handed to the back end's SMTP submission. Then the
// answered mark, the retired stored draft and the re-read mailbox list (JMAP only).
#include "model/MailModel.h"

#include "compose/MIMEComposer.h"
#include "core/JMAPCoder.h"
#include "core/MailBackend.h"
#include "core/MailLog.h"
#include "jmap/JMAPClient.h"
#include "jmap/JMAPError.h"
#include "jmap/SetResponse.h"
#include "model/UndoSend.h"
#include "pim/ContactIndex.h"
#include "preferences/Preferences.h"

#include <QtCore/QFile>

namespace ostrel {

namespace {

// Sends a draft by one of two routes and then tidies up. send wraps sendNow with logging; sendNow
// hands IMAP accounts to sendOverSMTP, and for the others uploads local files, then creates and
// submits the message in a single request. Both replies are checked before anything else changes:
// the recipients are remembered, the answered message is marked, the old stored draft is retired
// and the mailboxes are synced. The model may vanish during any wait, so a QPointer is tested
// before its members are used again.
const QString emailSetMethod = QStringLiteral("Email/set");
const QString submissionSet = QStringLiteral("EmailSubmission/set");

// The response of one call, found by its call id; a reply without it is malformed, never read past.
template <typename T> T responseFor(const QList<Invocation> &responses, const QString &callId, const QString &method)
{
    // Call ids are the last argument of each MethodCall in sendRequest: "0" finds the reply to the
    // message's creation, "1" the reply to its submission.
    for (const Invocation &response : responses)
        if (response.callId == callId)
            return response.template result<T>();
    throwMissingResponse(method);
}

// Display names are dropped, as an SMTP envelope carries bare addresses.
QStringList addressesOf(const QList<EmailAddress> &list)
{
    QStringList emails;
    for (const EmailAddress &address : list)
        emails << address.email;
    return emails;
}

// The attachment must have a localURL, which is dereferenced unchecked; both callers test it
// first. The file is read whole into memory.
QByteArray readAttachmentFile(const ComposeAttachment &attachment)
{
    QFile file(attachment.localURL->toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        throw MailError(
            QStringLiteral("The attachment “%1” could not be read: %2").arg(attachment.name, file.errorString()));
    return file.readAll();
}

// Reached when an attachment has neither a blob id nor a local file. Throwing stops the send, so a
// message never leaves without a file the user sees attached.
[[noreturn]] void throwUnplaced(const ComposeAttachment &attachment)
{
    throw MailError(
        QStringLiteral("The attachment “%1” is neither on this computer nor on the server.").arg(attachment.name));
}

// The submission capability joins the two mail ones because the request also calls
// EmailSubmission/set.
const QStringList sendCapabilities { QStringLiteral("urn:ietf:params:jmap:core"),
    QStringLiteral("urn:ietf:params:jmap:mail"), QStringLiteral("urn:ietf:params:jmap:submission") };

// The mailbox's id, when there is one. A plain function: GCC 12 destroys the temporaries of a
// conditional expression twice inside a coroutine.
std::optional<QString> idOf(const std::optional<Mailbox> &mailbox)
{
    if (!mailbox)
        return std::nullopt;
    return mailbox->id;
}

// The server's own description is preferred because it can explain the refusal to the user; the
// bare error type is the fallback.
JMAPError submissionRefused(const SetError &error)
{
    if (error.description && !error.description->isEmpty())
        return JMAPError::malformedResponse(*error.description);
    return JMAPError::malformedResponse(QStringLiteral("delivery refused: ") + error.type);
}

// The path names a single keyword, so the message's other keywords are left as they are.
Patch answeredPatch()
{
    return Patch { { QStringLiteral("keywords/$answered"), true } };
}

} // namespace

// Tries the draft's chosen identity, then the account's default. With standBy, used for saving
// drafts, a missing identity or address is tolerated; without it, used for sending, the same case
// throws.
Identity MailModel::sendingIdentity(const ComposeDraft &draft, const AccountPointer &account, bool standBy) const
{
    Identity chosen;
    bool found = false;
    if (draft.identityId)
        for (const Identity &identity : account->identities())
            if (identity.id == *draft.identityId) {
                chosen = identity;
                found = true;
                break;
            }
    if (!found) {
        if (std::optional<Identity> fallback = defaultIdentity(account)) {
            chosen = *fallback;
        } else if (standBy) {
            chosen.name = account->credentials().displayName;
            chosen.email = account->credentials().username;
        } else {
            throw JMAPError::malformedResponse(QStringLiteral("no sending identity is available"));
        }
    }
    // A message needs an address to come from: the identity's, else the account's own.
    if (!AccountCredentials::isAddress(chosen.email.trimmed())) {
        // Only the address is replaced; the name and id of the chosen identity stay. When saving a
        // draft with no usable address, the unusable one is kept and no error is raised.
        if (const std::optional<QString> own = account->credentials().ownAddress())
            chosen.email = *own;
        else if (!standBy)
            throw MailError(QStringLiteral("“") + account->label()
                + QStringLiteral("” has no email address to send from. Enter the account’s full address, such as "
                                 "name@example.com, in Settings › Accounts."));
    }
    return chosen;
}

// Builds the two calls without sending them or touching the model, and expects attachments to have
// been uploaded already.
QList<MethodCall> MailModel::sendRequest(const ComposeDraft &draft, const Identity &identity,
    const QString &jmapAccountId, const QString &draftsId, const std::optional<QString> &sentId)
{
    JSONObject email = draft.jmapEmail(identity, draftsId);
    // The server submits the stored message as it stands, so a Bcc header would show the hidden
    // recipients to everyone; they travel in the envelope only, as on the SMTP path.
    email.remove(QStringLiteral("bcc"));
    email.insert(QStringLiteral("keywords"),
        JSONObject { { QStringLiteral("$seen"), true }, { QStringLiteral("$draft"), true } });

    // The envelope is filled from the full recipient list, so removing the Bcc header above costs
    // nobody their copy.
    JSONArray rcptTo;
    for (const EmailAddress &recipient : draft.allRecipients())
        rcptTo.append(JSONObject { { QStringLiteral("email"), recipient.email } });
    // "#draft" refers to the message by the creation id used in the first call, since its real id
    // is not known until the server has run that call.
    JSONObject submission {
        { QStringLiteral("identityId"), identity.id },
        { QStringLiteral("emailId"), QStringLiteral("#draft") },
        { QStringLiteral("envelope"),
            JSONObject { { QStringLiteral("mailFrom"), JSONObject { { QStringLiteral("email"), identity.email } } },
                { QStringLiteral("rcptTo"), rcptTo } } },
    };
    // Without a sendAt the property is left out altogether, which asks for immediate delivery.
    if (draft.sendAt)
        submission.insert(QStringLiteral("sendAt"), JMAPCoder::string(*draft.sendAt));

    // A null in a patch removes the entry. With Drafts as d1 and Sent as s1, the message loses the
    // $draft keyword and mailbox d1 and gains s1.
    Patch onSuccess { { QStringLiteral("keywords/$draft"), nullptr },
        { QStringLiteral("mailboxIds/") + draftsId, nullptr } };
    if (sentId)
        onSuccess.insert(QStringLiteral("mailboxIds/") + *sentId, true);

    // The order matters: the creation must run before the submission that refers to it. The patch
    // is keyed by "#send", so it is applied only if that submission succeeds; otherwise the
    // message remains a draft.
    return {
        MethodCall(emailSetMethod,
            JSONObject { { QStringLiteral("accountId"), jmapAccountId },
                { QStringLiteral("create"), JSONObject { { QStringLiteral("draft"), email } } } },
            QStringLiteral("0")),
        MethodCall(submissionSet,
            JSONObject { { QStringLiteral("accountId"), jmapAccountId },
                { QStringLiteral("create"), JSONObject { { QStringLiteral("send"), submission } } },
                { QStringLiteral("onSuccessUpdateEmail"), JSONObject { { QStringLiteral("#send"), onSuccess } } } },
            QStringLiteral("1")),
    };
}

QCoro::Task<QList<ComposeAttachment>> MailModel::uploadLocalAttachments(
    QList<ComposeAttachment> attachments, AccountPointer account)
{
    // A file added while the account was offline has no blob yet: it goes up now rather than being left
    // out of the message.
    for (ComposeAttachment &attachment : attachments) {
        // Files already on the server are skipped, so calling this again with the returned list
        // uploads nothing twice.
        if (attachment.blobId)
            continue;
        if (!attachment.localURL)
            throwUnplaced(attachment);
        const QByteArray data = readAttachmentFile(attachment);
        // The list is a by-value parameter kept in the coroutine's frame, so the loop's reference
        // stays valid across this wait. A failed upload throws and ends the whole send or save.
        const JMAPClient::UploadResult uploaded
            = co_await account->jmapClient().upload(*account->jmapAccountId(), data, attachment.type);
        attachment.blobId = uploaded.blobId;
    }
    // The caller must store the returned list, because its own copy has not received the blob ids.
    co_return attachments;
}

QCoro::Task<> MailModel::send(ComposeDraft draft)
{
    const AccountPointer owner = account(draft);
    // The label is worked out before the draft is moved into sendNow. The log line then reads like
    // "Work: could not send", followed by the reason.
    const QString label = owner ? owner->label() : QStringLiteral("no account");
    co_await loggingFailure(sendNow(std::move(draft)), label + QStringLiteral(": could not send"));
}

QCoro::Task<> MailModel::sendNow(ComposeDraft draft)
{
    const AccountPointer owner = account(draft);
    if (!owner || !owner->jmapAccountId())
        throw JMAPError::notConnected();
    if (owner->credentials().mailProtocol == MailProtocol::imap) {
        const QPointer<MailModel> alive(this);
        // Copied now because the draft is moved away on the next line. They are remembered only
        // after the send returns without throwing.
        const QList<EmailAddress> recipients = draft.allRecipients();
        co_await sendOverSMTP(std::move(draft), owner);
        if (alive)
            rememberSentTo(recipients);
        co_return;
    }
    // The message is first created in Drafts and leaves it on successful submission, so an account
    // without that mailbox cannot send this way.
    const std::optional<Mailbox> drafts = owner->mailbox(MailboxRole::drafts);
    if (!drafts)
        throw JMAPError::malformedResponse(QStringLiteral("no Drafts mailbox on this account"));
    // The identity and recipients are checked before the uploads, so a draft that cannot be sent
    // causes no traffic.
    const Identity identity = sendingIdentity(draft, owner, false);
    if (draft.allRecipients().isEmpty())
        throw JMAPError::malformedResponse(QStringLiteral("add at least one recipient"));

    QPointer<MailModel> self(this);
    const QString accountId = *owner->jmapAccountId();
    draft.attachments = co_await uploadLocalAttachments(draft.attachments, owner);
    const QList<MethodCall> calls
        = sendRequest(draft, identity, accountId, drafts->id, idOf(owner->mailbox(MailboxRole::sent)));
    const QList<Invocation> responses = co_await owner->jmapClient().callChecked(sendCapabilities, calls);

    // The creation is checked first: if it was rejected, the submission fails too for want of a
    // message, and its error would hide the real cause.
    const auto created = responseFor<SetResponse<JSON>>(responses, QStringLiteral("0"), emailSetMethod);
    if (const std::optional<SetError> error = created.firstError())
        throw JMAPError::malformedResponse(QStringLiteral("draft rejected: ") + error->type);
    const auto submitted = responseFor<SetResponse<JSON>>(responses, QStringLiteral("1"), submissionSet);
    if (const std::optional<SetError> error = submitted.firstError())
        throw submissionRefused(*error);
    // The server has accepted the message by now, so a vanished model ends the work quietly
    // instead of reporting a failure.
    if (!self)
        co_return;
    rememberSentTo(draft.allRecipients());

    co_await markAnswered(draft);
    if (!self)
        co_return;
    // The earlier stored draft goes only after the submission is accepted, so a refused send
    // leaves it in place. Errors while destroying it are swallowed there and do not make the send
    // look failed.
    co_await retireOriginalDraft(draft, owner);
    if (!self)
        co_return;
    co_await syncMailboxes(owner, false);
    if (!self)
        co_return;
    // Sending changes what Sent and Drafts contain, so the list is reloaded only when one of them
    // is on screen.
    if (const std::optional<Mailbox> shown = selectedMailbox())
        if (shown->role == QLatin1String("sent") || shown->role == QLatin1String("drafts"))
            reloadList();
}

void MailModel::rememberSentTo(const QList<EmailAddress> &recipients)
{
    for (const EmailAddress &recipient : recipients) {
        const QString key = recipient.email.toLower();
        m_sentTo.removeIf([&key](const EmailAddress &known) { return known.email.toLower() == key; });
        m_sentTo.prepend(recipient);
    }
    // The cut falls on the tail, where the addresses unused for longest are.
    if (m_sentTo.size() > ContactIndex::cachedAddressesPerAccount)
        m_sentTo.resize(ContactIndex::cachedAddressesPerAccount);
    queueAddressBook();
}

QCoro::Task<> MailModel::markAnswered(const ComposeDraft &draft)
{
    // Forwards and new messages mark nothing, even if they carry a reference to another message.
    if (!draft.inReplyTo || (draft.kind != ComposeDraft::Kind::reply && draft.kind != ComposeDraft::Kind::replyAll))
        co_return;
    // The loaded rows of the answered message take the mark through the patch engine, like any other
    // keyword change: shown at once, sent to the server of each row's account.
    QStringList keys;
    // Rows are matched by the server's message id but collected by row id, which is what update
    // expects. If the answered message is not loaded, the list stays empty.
    for (const MessageItem &row : std::as_const(m_messages))
        if (row.email.id == draft.inReplyTo->id)
            keys << row.id();
    co_await update(keys, answeredPatch());
}

QCoro::Task<> MailModel::sendOverSMTP(ComposeDraft draft, AccountPointer account)
{
    // Both checks come before any download, so a draft without a usable sender or recipient fails
    // at once.
    const Identity identity = sendingIdentity(draft, account, false);
    const QList<EmailAddress> recipients = draft.allRecipients();
    if (recipients.isEmpty())
        throw JMAPError::malformedResponse(QStringLiteral("add at least one recipient"));

    // Every attachment goes out or the send stops naming it: a file from this computer is read now, a
    // part of a stored draft reopened from the server is fetched from it.
    const std::shared_ptr<MailBackend> backend = account->backend();
    QList<MIMEComposer::Attachment> files;
    for (const ComposeAttachment &attachment : std::as_const(draft.attachments)) {
        QByteArray data;
        // A local file takes precedence over a blob, which saves a download when both are present.
        if (attachment.localURL) {
            data = readAttachmentFile(attachment);
        } else if (attachment.blobId) {
            // The draft holds no full body part, so one is put together with just the blob id,
            // name and type for the back end to fetch.
            EmailBodyPart part;
            part.blobId = attachment.blobId;
            part.name = attachment.name;
            part.type = attachment.type;
            data = co_await backend->download(part);
        } else {
            throwUnplaced(attachment);
        }
        files.append(MIMEComposer::Attachment { attachment.name, attachment.type, data });
    }

    const QString html = draft.bodyHTML;
    // A fresh UUID makes each message's id unique. The .invalid domain is reserved and never
    // belongs to a real host, so no machine name is given away.
    const QString messageId = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@ostrel.invalid");
    const QByteArray raw = MIMEComposer::build(EmailAddress { identity.name, identity.email }, draft.toAddresses(),
        draft.ccAddresses(), draft.bccAddresses(), draft.subject, html, ComposeDraft::plainText(html), files,
        draft.inReplyTo, m_clock->now(), messageId);
    // Taken from the draft's full recipient list rather than from the headers of the built
    // message.
    const QStringList envelope = addressesOf(recipients);
    OutgoingMessage message(raw, identity.email, envelope, idOf(account->mailbox(MailboxRole::sent)));
    QPointer<MailModel> self(this);
    // If this throws, neither the log line below nor sendNow's remembering of recipients happens.
    // The log gets the number of recipients, not their addresses.
    co_await backend->send(std::move(message));
    if (self)
        m_log->write(QStringLiteral("smtp"),
            QStringLiteral("sent to ") + QString::number(envelope.size()) + QStringLiteral(" recipient(s)"));
}

} // namespace ostrel
