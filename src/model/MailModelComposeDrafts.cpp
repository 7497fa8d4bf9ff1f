// Drafts kept on a JMAP server: saving one to the Drafts mailbox, destroying the stored draft a
// message was reopened from once its successor is safely stored, and reopening a stored draft.
#include "model/MailModel.h"

#include "core/MailBackend.h"
#include "core/Uuid.h"
#include "jmap/JMAPClient.h"
#include "jmap/JMAPError.h"
#include "jmap/SetResponse.h"
#include "store/MailStore.h"

namespace ostrel {

namespace {

const QStringList mailCapabilities { QStringLiteral("urn:ietf:params:jmap:core"),
    QStringLiteral("urn:ietf:params:jmap:mail") };
const QString draftEmailSetMethod = QStringLiteral("Email/set");

// The one response of a single-call request; a reply without it is malformed, never read past.
SetResponse<JSON> onlyResponse(const QList<Invocation> &responses)
{
    for (const Invocation &response : responses)
        if (response.callId == QLatin1String("0"))
            return response.result<SetResponse<JSON>>();
    throwMissingResponse(draftEmailSetMethod);
}

// GCC 12 cannot compile braced member lists of string literals inside a coroutine: the requests are
// built out here.
QList<MethodCall> saveRequest(JSONObject email, const QString &accountId)
{
    email.insert(QStringLiteral("keywords"),
        JSONObject { { QStringLiteral("$draft"), true }, { QStringLiteral("$seen"), true } });
    return { MethodCall(draftEmailSetMethod,
        JSONObject { { QStringLiteral("accountId"), accountId },
            { QStringLiteral("create"), JSONObject { { QStringLiteral("draft"), email } } } },
        QStringLiteral("0")) };
}

QList<MethodCall> destroyRequest(const QString &id, const QString &accountId)
{
    return { MethodCall(draftEmailSetMethod,
        JSONObject { { QStringLiteral("accountId"), accountId }, { QStringLiteral("destroy"), JSONArray { id } } },
        QStringLiteral("0")) };
}

// Body values are read whole: a stored draft is edited, not previewed.
constexpr qint64 draftBodyLimit = 16 * 1024 * 1024;

} // namespace

QCoro::Task<> MailModel::saveDraft(ComposeDraft draft)
{
    const AccountPointer owner = account(draft);
    const QString label = owner ? owner->label() : QStringLiteral("no account");
    co_await loggingFailure(storeDraft(std::move(draft)), label + QStringLiteral(": could not save the draft"));
}

QCoro::Task<> MailModel::storeDraft(ComposeDraft draft)
{
    const AccountPointer owner = account(draft);
    if (!owner || !owner->jmapAccountId())
        throw JMAPError::notConnected();
    const std::optional<Mailbox> drafts = owner->mailbox(MailboxRole::drafts);
    if (!drafts)
        throw JMAPError::malformedResponse(QStringLiteral("no Drafts mailbox on this account"));
    const Identity identity = sendingIdentity(draft, owner, true);
    JMAPClient &client = owner->jmapClient();
    QPointer<MailModel> self(this);
    draft.attachments = co_await uploadLocalAttachments(draft.attachments, owner);
    const QList<Invocation> responses = co_await client.callChecked(
        mailCapabilities, saveRequest(draft.jmapEmail(identity, drafts->id), *owner->jmapAccountId()));
    const SetResponse<JSON> saved = onlyResponse(responses);
    if (const std::optional<SetError> error = saved.firstError())
        throw JMAPError::malformedResponse(QStringLiteral("could not save draft: ") + error->type);
    // The earlier stored draft goes only once the server confirms the new one exists.
    if (!saved.created || !saved.created->contains(QStringLiteral("draft")))
        throw JMAPError::malformedResponse(QStringLiteral("could not save draft: not created"));
    if (!self)
        co_return;
    m_handedBack.remove(draft.id);
    co_await retireOriginalDraft(draft, owner);
    if (self)
        co_await syncMailboxes(owner, false);
}

QCoro::Task<> MailModel::retireOriginalDraft(ComposeDraft draft, AccountPointer owner)
{
    if (!draft.originalDraft || draft.originalDraft->accountId != owner->id() || !owner->jmapAccountId())
        co_return;
    const QString id = draft.originalDraft->emailId;
    QPointer<MailModel> self(this);
    bool destroyed = false;
    try {
        const QList<Invocation> responses
            = co_await owner->jmapClient().callChecked(mailCapabilities, destroyRequest(id, *owner->jmapAccountId()));
        const SetResponse<JSON> answer = onlyResponse(responses);
        destroyed = answer.destroyed && answer.destroyed->contains(id);
    } catch (...) {
    }
    // The cache keeps the message while the server does, so the two never disagree.
    if (!self || !destroyed || !m_store)
        co_return;
    try {
        co_await m_store->deleteEmails(uuidText(owner->id()), QStringList(id));
    } catch (...) {
    }
}

QCoro::Task<std::optional<ComposeDraft>> MailModel::editingDraft(MessageItem item)
{
    const AccountPointer owner = account(item.accountId);
    if (!owner || !owner->backend())
        co_return std::nullopt;
    QPointer<MailModel> self(this);
    std::optional<Email> message;
    // The cached copy first, as a message is opened: a draft stored whole opens with no connection.
    if (const std::shared_ptr<MailStore> cache = m_store) {
        try {
            message = co_await cache->body(uuidText(owner->id()), item.email.id);
        } catch (...) {
        }
        if (message && (!message->bodyValues || message->isBodyTruncated()))
            message.reset(); // a cut body would be saved back cut
    }
    if (!message) {
        try {
            const std::shared_ptr<MailBackend> backend = owner->backend();
            const QList<Email> loaded = co_await backend->bodies(QStringList(item.email.id), draftBodyLimit);
            for (const Email &email : loaded)
                if (email.id == item.email.id)
                    message = email;
        } catch (...) {
        }
    }
    if (!self || !message)
        co_return std::nullopt;
    ComposeDraft draft = ComposeDraft::editing(*message, item.accountId, owner->identities());
    // The stored sender is kept when it is one of the account's identities; otherwise the default.
    if (!draft.identityId || draft.identityId->isEmpty()) {
        draft.identityId.reset();
        if (const std::optional<Identity> identity = defaultIdentity(owner))
            draft.identityId = identity->id;
    }
    co_return draft;
}

void MailModel::beginEditingDraft(const MessageItem &item)
{
    [](QPointer<MailModel> model, MessageItem row) -> QCoro::Task<> {
        std::optional<ComposeDraft> draft = co_await model->editingDraft(std::move(row));
        if (model && draft)
            model->setPendingCompose(*draft);
    }(QPointer<MailModel>(this), item);
}

} // namespace ostrel
