// Compose entry points: which account and identity a draft starts with, the drafts of new messages,
// replies, forwards and mailto: links, the hand-over slot, and attaching files.
#include "model/MailModel.h"

#include "core/MailLog.h"
#include "core/MailtoLink.h"
#include "jmap/JMAPClient.h"
#include "jmap/JMAPError.h"
#include "model/UndoSend.h"
#include "preferences/Preferences.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>

namespace ostrel {

// Turns what the user is looking at into drafts and passes them to the compose window through a
// one-place slot. Entry points pick an account and its default identity, build a ComposeDraft,
// stamp it with the account's key, add the signature and store it with setPendingCompose;
// takePendingCompose empties the slot. Replies and forwards take the account of the quoted message
// instead. The stamped key lets later steps, such as uploadAttachment, find the same account
// again. loggingFailure wraps longer work so that a failure is both logged and passed on.
ComposeStyle MailModel::composeStyle() const
{
    return ComposeStyle { m_preferences->composeFontName(), m_preferences->composeFontSize() };
}

// The account of the opened message wins over the selected one, and the first account is the last
// resort. The result is null when there are no accounts, so callers must cope with that.
MailModel::AccountPointer MailModel::composingAccount() const
{
    if (m_openedMessage)
        if (AccountPointer opened = account(m_openedMessage->accountId))
            return opened;
    if (AccountPointer selected = selectedAccount())
        return selected;
    return m_accounts.isEmpty() ? nullptr : m_accounts.first();
}

// The fallback to the selected or first account applies only when the given pointer is null. A
// given account without identities yields nothing; another account's identity is never borrowed
// for it.
std::optional<Identity> MailModel::defaultIdentity(const AccountPointer &given) const
{
    AccountPointer chosen = given ? given : selectedAccount();
    if (!chosen && !m_accounts.isEmpty())
        chosen = m_accounts.first();
    if (!chosen || chosen->identities().isEmpty())
        return std::nullopt;
    for (const Identity &identity : chosen->identities())
        if (identity.email.compare(chosen->credentials().username, Qt::CaseInsensitive) == 0)
            return identity;
    return chosen->identities().first();
}

QList<MailModel::IdentityChoice> MailModel::identityChoices() const
{
    QList<IdentityChoice> choices;
    for (const AccountPointer &account : m_accounts)
        for (const Identity &identity : account->identities())
            choices.append({ account, identity });
    return choices;
}

// Uses the same case-blind comparison as defaultIdentity, so the identity preferred there is never
// counted as an alias here.
bool MailModel::isAlias(const Identity &identity, const MailAccount &account)
{
    return identity.email.compare(account.credentials().username, Qt::CaseInsensitive) != 0;
}

// Resolves by account key first, then by identity id. A draft with neither falls to the first
// account, but one whose identity id matches nowhere gives null, which uploadAttachment reports as
// not connected rather than using an unrelated account.
MailModel::AccountPointer MailModel::account(const ComposeDraft &draft) const
{
    if (AccountPointer keyed = account(draft.accountKey))
        return keyed;
    if (!draft.identityId || draft.identityId->isEmpty())
        return m_accounts.isEmpty() ? nullptr : m_accounts.first();
    for (const AccountPointer &candidate : m_accounts)
        for (const Identity &identity : candidate->identities())
            if (identity.id == *draft.identityId)
                return candidate;
    return nullptr;
}

// Signatures are keyed by identity id, so a draft without an identity, or with no or an empty
// signature stored for it, is left unchanged.
void MailModel::applySignature(ComposeDraft &draft) const
{
    if (!draft.identityId || draft.identityId->isEmpty())
        return;
    const auto &signatures = m_preferences->signatures();
    const auto found = signatures.find(*draft.identityId);
    if (found == signatures.end() || found->second.isEmpty())
        return;
    draft.insertSignature(found->second, m_preferences->signatureAboveQuote());
}

void MailModel::openDraft(ComposeDraft draft, const AccountPointer &account)
{
    // The key has to be set before the draft enters the slot, because setPendingCompose stores the
    // draft as it is then. With no account, whatever key the draft holds stays.
    if (account)
        draft.accountKey = account->id();
    applySignature(draft);
    setPendingCompose(draft);
}

void MailModel::compose(const EmailAddress &to)
{
    // Chosen once and used for both the identity and the account key, so the two cannot come from
    // different accounts.
    const AccountPointer from = composingAccount();
    ComposeDraft draft = ComposeDraft::newDraft(defaultIdentity(from), composeStyle());
    draft.to = ComposeDraft::writtenAddress(to);
    openDraft(std::move(draft), from);
}

void MailModel::beginCompose()
{
    const AccountPointer from = composingAccount();
    openDraft(ComposeDraft::newDraft(defaultIdentity(from), composeStyle()), from);
}

void MailModel::compose(const MailtoLink &link)
{
    const AccountPointer from = composingAccount();
    const ComposeStyle style = composeStyle();
    ComposeDraft draft = ComposeDraft::newDraft(defaultIdentity(from), style);
    const QString separator = QStringLiteral(", ");
    draft.to = link.to.join(separator);
    draft.cc = link.cc.join(separator);
    draft.bcc = link.bcc.join(separator);
    draft.subject = link.subject.value_or(QString());
    // A recipient the link adds must be visible before the message goes out.
    draft.showsCc = !link.cc.isEmpty() || !link.bcc.isEmpty();
    // Without a body in the link, the draft keeps the one newDraft gave it.
    if (link.body && !link.body->isEmpty()) {
        // Escaping comes before the line breaks are turned into markup; the other way round would
        // escape the div tags too. A body of two lines ends up as two div blocks, followed by one
        // blank line in the compose style.
        QString body = ComposeDraft::escaped(*link.body);
        body.replace(QLatin1Char('\n'), QLatin1String("</div><div>"));
        draft.bodyHTML = QLatin1String("<div>") + body + QLatin1String("</div>") + style.blankLines(1);
    }
    openDraft(std::move(draft), from);
}

namespace {

enum class Answer { reply, replyAll, forward };

} // namespace

// Declared ahead because beginReply and beginForward call it before its definition.
static void beginAnswer(MailModel &model, Answer answer);

void MailModel::beginReply(bool all)
{
    beginAnswer(*this, all ? Answer::replyAll : Answer::reply);
}

void MailModel::beginForward()
{
    beginAnswer(*this, Answer::forward);
}

// Replies and forwards quote the body the message already carries; nothing is fetched for them.
static void beginAnswer(MailModel &model, Answer answer)
{
    // The opened message is preferred. Failing that, the selected id is looked up among the loaded
    // rows, and if it is not there nothing happens: no draft is made and the slot is untouched.
    std::optional<MessageItem> source = model.openedMessage();
    if (!source) {
        const std::optional<QString> key = model.selectedMessageId();
        if (!key)
            return;
        for (const MessageItem &row : model.messages())
            if (row.id() == *key)
                source = row;
        if (!source)
            return;
    }
    const Email &message = source->email;
    const std::optional<Identity> identity = model.defaultIdentity(model.account(source->accountId));
    // A message without a plain text body is quoted by its preview, so the text quote may be
    // shorter than the message.
    std::optional<QString> quoting = message.plainTextBody();
    if (!quoting)
        quoting = message.preview;
    // The HTML quoted is the reader's, inline images embedded from the cache of the message's account,
    // but never its search marks: those are the reader's, not the message's.
    const std::optional<QString> html = model.htmlWithImages(message, source->accountId);
    // Remote content is stripped from the quote unless the user has chosen to load it always.
    const bool strip = !model.preferences().alwaysLoadRemoteContent();
    const ComposeStyle style { model.preferences().composeFontName(), model.preferences().composeFontSize() };
    ComposeDraft draft = answer == Answer::forward
        ? ComposeDraft::forward(message, identity, quoting, html, style, strip)
        : ComposeDraft::reply(message, answer == Answer::replyAll, identity, quoting, html, style, strip);
    // Replies bypass openDraft, so the key and the signature are set here, again before the draft
    // enters the slot. The key comes straight from the message, not from the current selection.
    draft.accountKey = source->accountId;
    model.applySignature(draft);
    model.setPendingCompose(draft);
}

std::optional<ComposeDraft> MailModel::takePendingCompose()
{
    // The copy must be made before the slot is cleared. A second call in a row therefore gets
    // nothing, and one draft is not opened twice.
    std::optional<ComposeDraft> draft = m_pendingCompose;
    setPendingCompose(std::nullopt);
    return draft;
}

// The slot holds one draft, so a new one replaces a draft that has not been taken yet.
void MailModel::setPendingCompose(const std::optional<ComposeDraft> &draft)
{
    assign(m_pendingCompose, draft, Property::pendingCompose);
}

void MailModel::setInlineCompose(const std::optional<ComposeDraft> &draft)
{
    assign(m_inlineCompose, draft, Property::inlineCompose);
}

void MailModel::handBackDraft(const ComposeDraft &draft, const std::optional<QString> &error)
{
    // The id stays in this set until storeDraft has saved the draft on the server and removes it.
    m_handedBack.insert(draft.id);
    // The error is recorded before the draft is published, so whoever takes the draft can already
    // fetch it. A hand-back without an error clears one left from an earlier attempt with the same
    // draft.
    if (error)
        m_handBackErrors.insert(draft.id, *error);
    else
        m_handBackErrors.remove(draft.id);
    setPendingCompose(draft);
}

// Reading an error also removes it, so it is reported once per hand-back.
std::optional<QString> MailModel::takeHandBackError(const QUuid &draftId)
{
    const auto found = m_handBackErrors.constFind(draftId);
    if (found == m_handBackErrors.cend())
        return std::nullopt;
    // Copied before the erase, which invalidates the iterator and the value it points to.
    const QString error = *found;
    m_handBackErrors.erase(found);
    return error;
}

// Awaits the work, writes one log line made of the given prefix and the error's sentence, then
// throws the same exception again so the caller still learns of it.
QCoro::Task<> MailModel::loggingFailure(QCoro::Task<> work, QString what)
{
    // The model can be destroyed while the work is suspended. The guard is checked before m_log is
    // touched; the exception is rethrown either way.
    const QPointer<MailModel> self(this);
    std::exception_ptr failure;
    try {
        co_await std::move(work);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // A cancellation is no failure: it has no sentence and goes unlogged.
    if (const QString sentence = ostrel::errorMessage(failure); self && !sentence.isEmpty())
        m_log->write(QStringLiteral("compose"), what + QStringLiteral(" \u2014 ") + sentence);
    std::rethrow_exception(failure);
}

// Reads a local file and, on a JMAP account, uploads it at once. It throws when the draft has no
// connected account or the file cannot be opened.
QCoro::Task<ComposeAttachment> MailModel::uploadAttachment(QUrl url, ComposeDraft draft)
{
    const AccountPointer owner = account(draft);
    if (!owner || !owner->jmapAccountId())
        throw JMAPError::notConnected();
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        throw MailError(QStringLiteral("Could not read “%1”: %2").arg(url.fileName(), file.errorString()));
    const QByteArray data = file.readAll();
    // The type is taken from the file name's extension alone; the content is not examined.
    const QString type = QMimeDatabase().mimeTypeForFile(file.fileName(), QMimeDatabase::MatchExtension).name();
    ComposeAttachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.name = QFileInfo(file.fileName()).fileName();
    attachment.type = type;
    if (attachment.type.isEmpty())
        attachment.type = QStringLiteral("application/octet-stream");
    attachment.size = data.size();
    attachment.localURL = url;
    // An IMAP account has nowhere to upload to, so the attachment goes back without a blob id.
    // sendOverSMTP reads the file again through localURL, which must still be readable then.
    if (owner->credentials().mailProtocol == MailProtocol::imap)
        co_return attachment;
    const QString accountId = *owner->jmapAccountId();
    const JMAPClient::UploadResult uploaded = co_await owner->jmapClient().upload(accountId, data, attachment.type);
    // The type and size the server reports replace the local ones, since they describe the blob
    // the message will refer to.
    if (uploaded.type && !uploaded.type->isEmpty())
        attachment.type = *uploaded.type;
    if (uploaded.size)
        attachment.size = *uploaded.size;
    attachment.blobId = uploaded.blobId;
    co_return attachment;
}

void MailModel::search(const EmailAddress &from)
{
    // The search text is set first because the reload is meant to list matches for it.
    setSearchText(QStringLiteral("from:") + from.email);
    reloadList();
}

void MailModel::scheduleSend(const ComposeDraft &draft)
{
    // The delay is read from the preferences at the time of each call and passed on as whole
    // seconds.
    m_undoSend->schedule(draft, int(m_preferences->undoSendDelay().seconds()));
}

void MailModel::undoPendingSend()
{
    m_undoSend->undo();
}

} // namespace ostrel
