// Reading: cleaner previews behind the list, opening a message from the cache or the server, marking
// it read as the user asks, its inline images, the HTML the reader shows and the raw source.
#include "model/MailModel.h"

#include "core/Clock.h"
#include "core/Keyword.h"
#include "core/MailBackend.h"
#include "core/MailLog.h"
#include "core/PreviewText.h"
#include "core/StrictUtf8.h"
#include "core/Uuid.h"
#include "jmap/JMAPError.h"
#include "preferences/Preferences.h"
#include "search/MessageHTML.h"
#include "store/MailStore.h"

#include <algorithm>

namespace ostrel {

namespace {

constexpr qint64 refineBatch = 15;
constexpr qint64 refineBytes = 49152;
constexpr qint64 bodyBytes = 524288;
constexpr qint64 imageLimit = 4194304;

QString keyOf(const MessageRef &ref)
{
    return MessageItem(ref.accountId, Email(ref.emailId)).id();
}

} // namespace

// --- Preview refinement ------------------------------------------------------------------------

void MailModel::refinePreviews(const AccountPointer &owner)
{
    if (!owner || !owner->jmapAccountId())
        return;
    // Messages a refinement before this one is fetching are left to it.
    QStringList ids;
    for (const MessageItem &row : std::as_const(m_messages))
        if (row.accountId == owner->id() && !row.email.refinedPreview && !m_refining.contains(row.id()))
            ids.append(row.email.id);
    if (ids.isEmpty())
        return;
    refineLoop(QPointer<MailModel>(this), owner, ids, renew(m_previewTask));
}

QCoro::Task<> MailModel::refineLoop(
    QPointer<MailModel> model, AccountPointer owner, QStringList ids, std::stop_token token)
{
    const std::shared_ptr<MailBackend> backend = owner->backend();
    for (qsizetype from = 0; from < ids.size(); from += refineBatch) {
        if (token.stop_requested() || !model)
            co_return;
        const QStringList batch = ids.mid(from, refineBatch);
        QStringList keys;
        for (const QString &id : batch)
            keys.append(MessageItem(owner->id(), Email(id)).id());
        for (const QString &key : std::as_const(keys))
            model->m_refining.insert(key);
        QList<Email> emails;
        bool fetched = true;
        try {
            emails = co_await backend->bodies(batch, refineBytes, token);
        } catch (...) {
            fetched = false; // tried again on the next refinement
        }
        if (!model)
            co_return;
        for (const QString &key : std::as_const(keys))
            model->m_refining.remove(key);
        // A batch that has come is used even when a newer refinement has taken over (a list loaded
        // meanwhile): that one left these messages to this batch rather than fetch them again.
        if (fetched)
            co_await model->applyRefinedPreviews(emails, owner);
    }
}

void MailModel::showRefinedPreviews(const QHash<QString, QString> &byKey)
{
    // The listed rows are found through the list's index and changed where they stand: opening a
    // message in a long list costs no copy of it.
    QList<std::pair<qsizetype, QString>> changes;
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
        m_messageRows.forEach(m_messages, it.key(), [&](qsizetype row) {
            if (m_messages.at(row).email.refinedPreview != it.value())
                changes.append({ row, it.value() });
        });
    if (changes.isEmpty())
        return;
    editMessages(
        [&changes](QList<MessageItem> &rows) {
            for (const auto &[row, preview] : std::as_const(changes))
                rows[row].email.refinedPreview = preview;
        },
        true);
}

QCoro::Task<> MailModel::applyRefinedPreviews(QList<Email> emails, AccountPointer owner)
{
    QHash<QString, QString> previews;
    for (const Email &email : emails)
        if (const std::optional<QString> preview = PreviewText::make(email, PreviewText::defaultLimit))
            previews.insert(email.id, *preview);
    if (previews.isEmpty())
        co_return;
    QHash<QString, QString> byKey;
    for (auto it = previews.cbegin(); it != previews.cend(); ++it)
        byKey.insert(MessageItem(owner->id(), Email(it.key())).id(), it.value());
    showRefinedPreviews(byKey);
    const QPointer<MailModel> self(this);
    const QString accountId = uuidText(owner->id());
    for (Email &email : emails) {
        const auto found = previews.constFind(email.id);
        email.refinedPreview = found != previews.cend() ? std::optional<QString>(*found) : std::nullopt;
        // Asked before each write: the account may be removed between two of them.
        const std::shared_ptr<MailStore> cache = self ? storeFor(owner) : nullptr;
        if (!cache)
            co_return;
        try {
            // A cut body is not worth keeping for reading; a whole one saves the fetch when opened.
            if (email.isBodyTruncated())
                co_await cache->saveRefinedPreview(accountId, email.id, email.refinedPreview);
            else
                co_await cache->saveBody(email, accountId);
        } catch (...) {
        }
    }
}

// --- Opening a message -------------------------------------------------------------------------

namespace {

// Stores a fetched body without anyone waiting for it (the task ends by itself). A body that could not
// be stored is fetched again when next opened.
QCoro::Task<> keepBody(std::shared_ptr<MailStore> cache, Email email, QString accountId)
{
    try {
        co_await cache->saveBody(std::move(email), std::move(accountId));
    } catch (...) {
    }
}

QCoro::Task<> runBody(QPointer<MailModel> model, MessageItem item, std::stop_token token,
    QCoro::Task<> (MailModel::*load)(MessageItem, std::stop_token))
{
    if (model)
        co_await (model.data()->*load)(std::move(item), std::move(token));
}

} // namespace

void MailModel::openSelectedMessage()
{
    if (m_selectedMessageIds.size() == 1) {
        openMessage(*m_selectedMessageIds.cbegin());
        return;
    }
    if (m_messageTask)
        m_messageTask->cancel();
    setOpenedMessage(std::nullopt);
}

void MailModel::openMessage(const std::optional<QString> &id)
{
    if (m_messageTask)
        m_messageTask->cancel();
    if (!id) {
        setOpenedMessage(std::nullopt);
        return;
    }
    const qsizetype row = m_messageRows.find(m_messages, *id);
    if (row < 0) {
        setOpenedMessage(std::nullopt);
        return;
    }
    const MessageItem item = m_messages.at(row);
    setOpenedMessage(item);
    setIsLoadingMessage(true);
    runBody(QPointer<MailModel>(this), item, renew(m_messageTask), &MailModel::loadBody);
}

QCoro::Task<> MailModel::loadBody(MessageItem item, std::stop_token token)
{
    QPointer<MailModel> self(this);
    const AccountPointer owner = account(item.accountId);
    if (!owner) {
        setIsLoadingMessage(false);
        co_return;
    }
    if (const std::shared_ptr<MailStore> cache = m_store) {
        std::optional<Email> cached;
        try {
            cached = co_await cache->body(uuidText(owner->id()), item.email.id);
        } catch (...) {
        }
        if (!self)
            co_return;
        if (cached && cached->bodyValues && !cached->isBodyTruncated() && !token.stop_requested()) {
            // The body was stored as the message stood then: where it is and its marks come from the
            // row, which later loads kept current.
            Email current = *cached;
            if (item.email.mailboxIds)
                current.mailboxIds = item.email.mailboxIds;
            if (item.email.keywords)
                current.keywords = item.email.keywords;
            const MessageItem opened(item.accountId, current);
            setOpenedMessage(opened);
            setIsLoadingMessage(false);
            co_await finishOpening(opened, token);
            co_return;
        }
    }
    if (!owner->jmapAccountId()) {
        setIsLoadingMessage(false);
        co_return;
    }
    const std::shared_ptr<MailBackend> backend = owner->backend();
    QList<Email> fetched;
    try {
        const QStringList asked { item.email.id };
        // The user waits on it: it goes before the account's background work.
        fetched = co_await backend->bodiesFirst(asked, bodyBytes, token);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        const bool showsBody = m_openedMessage && m_openedMessage->email.bodyValues;
        if (!showsBody && !wasCancelled(error))
            owner->setStatus(MailAccount::Status::offline(friendly(error, *owner)));
        setIsLoadingMessage(false);
        co_return;
    }
    if (!self)
        co_return;
    if (fetched.isEmpty() || token.stop_requested()) {
        setIsLoadingMessage(false);
        co_return;
    }
    Email email = fetched.first();
    if (const std::optional<QString> preview = PreviewText::make(email, PreviewText::defaultLimit)) {
        email.refinedPreview = preview;
        showRefinedPreviews({ { MessageItem(item.accountId, Email(email.id)).id(), *preview } });
    }
    if (!accountLives(owner)) {
        setIsLoadingMessage(false);
        co_return;
    }
    // Stored while it is shown, not waited for: the store may still be busy with a listing's
    // envelopes. Queued before it is shown, the body goes in ahead of the read mark and anything else
    // done with the message from here on.
    if (const std::shared_ptr<MailStore> cache = storeFor(owner)) {
        [[maybe_unused]] auto saving = keepBody(cache, email, uuidText(owner->id()));
    }
    const MessageItem opened(item.accountId, email);
    setOpenedMessage(opened);
    co_await finishOpening(opened, token);
    if (self)
        setIsLoadingMessage(false);
}

QCoro::Task<> MailModel::finishOpening(MessageItem item, std::stop_token token)
{
    QPointer<MailModel> self(this);
    const QStringList keys { item.id() };
    const std::chrono::milliseconds delay(2000);
    if (item.email.isUnread()) {
        switch (MarkAsReadBehavior::Value(m_preferences->markAsReadBehavior())) {
        case MarkAsReadBehavior::immediately:
            co_await markRead(keys, true);
            break;
        case MarkAsReadBehavior::afterDelay:
            try {
                co_await m_clock->sleep(delay, token);
            } catch (...) {
            }
            if (!self || token.stop_requested())
                co_return;
            if (!m_openedMessage || m_openedMessage->id() != item.id())
                co_return;
            co_await markRead(keys, true);
            break;
        case MarkAsReadBehavior::never:
            break;
        }
        if (!self)
            co_return;
    }
    co_await loadInlineImages(item);
}

QCoro::Task<> MailModel::loadInlineImages(MessageItem item)
{
    QPointer<MailModel> self(this);
    const Email &email = item.email;
    QList<EmailBodyPart> candidates;
    for (const EmailBodyPart &part : email.attachments.value_or(QList<EmailBodyPart>()))
        if (part.cid)
            candidates.append(part);
    if (email.attachments && !email.attachments->isEmpty()) // a message without parts needs no HTML read
        candidates.append(email.embeddedImages(email.renderableHTML()));
    bool added = false;
    for (const EmailBodyPart &candidate : candidates) {
        const EmailBodyPart part = candidate.located(email.id);
        if (!part.blobId || (part.size && *part.size >= imageLimit))
            continue;
        if (m_inlineImages.value(item.accountId).contains(*part.blobId))
            continue;
        try {
            const QByteArray bytes = co_await attachmentData(part, item.accountId, email.id);
            if (!self)
                co_return;
            m_inlineImages[item.accountId].insert(*part.blobId, bytes);
            added = true;
        } catch (...) {
            if (!self)
                co_return;
            m_log->write(QStringLiteral("inline"),
                QStringLiteral("could not read ") + part.filename() + QStringLiteral(": ")
                    + ostrel::errorMessage(std::current_exception()));
        }
    }
    // The same message is announced again, in place, so the reader renders the images it now has;
    // passing through none would reset what the reader keeps per message (remote content, details).
    if (added && m_openedMessage && m_openedMessage->id() == item.id())
        emit changed(Property::openedMessage);
}

QCoro::Task<std::optional<MessageItem>> MailModel::loadMessage(MessageRef ref)
{
    QPointer<MailModel> self(this);
    const AccountPointer owner = account(ref.accountId);
    if (!owner)
        co_return std::nullopt;
    const std::shared_ptr<MailStore> cache = m_store;
    if (cache) {
        std::optional<Email> cached;
        try {
            cached = co_await cache->body(uuidText(owner->id()), ref.emailId);
        } catch (...) {
        }
        if (cached && !cached->isBodyTruncated())
            co_return MessageItem(ref.accountId, *cached);
    }
    const std::shared_ptr<MailBackend> backend = owner->backend();
    try {
        const QStringList asked { ref.emailId };
        const QList<Email> fetched = co_await backend->bodiesFirst(asked, bodyBytes);
        // A message of an account removed meanwhile is neither kept nor shown.
        if (!self || !accountLives(owner))
            co_return std::nullopt;
        if (!fetched.isEmpty()) {
            Email email = fetched.first();
            if (!email.refinedPreview)
                email.refinedPreview = PreviewText::make(email, PreviewText::defaultLimit);
            if (const std::shared_ptr<MailStore> kept = storeFor(owner)) {
                try {
                    co_await kept->saveBody(email, uuidText(owner->id()));
                } catch (...) {
                }
            }
            co_return MessageItem(ref.accountId, email);
        }
    } catch (...) {
    }
    if (!self)
        co_return std::nullopt;
    const QString key = keyOf(ref);
    for (const MessageItem &row : std::as_const(m_messages))
        if (row.id() == key)
            co_return row;
    co_return std::nullopt;
}

QCoro::Task<> MailModel::reveal(MessageRef ref)
{
    QPointer<MailModel> self(this);
    const QString key = keyOf(ref);
    const auto listed = [this, &key] {
        return std::any_of(
            m_messages.cbegin(), m_messages.cend(), [&key](const MessageItem &row) { return row.id() == key; });
    };
    // Opened as a click on its row opens it: body, read mark and images, not only the row's preview.
    if (listed()) {
        setSelectedMessageIds({ key });
        openMessage(key);
        co_return;
    }
    if (const AccountPointer owner = account(ref.accountId))
        if (const std::optional<Mailbox> inbox = owner->mailbox(MailboxRole::inbox)) {
            setSelection(SidebarSelection::mailbox(owner->ref(inbox->id)));
            reloadList();
        }
    const std::optional<MessageItem> item = co_await loadMessage(ref);
    if (!self || !item)
        co_return;
    setSelectedMessageIds({ item->id() });
    if (listed()) {
        openMessage(item->id());
        co_return;
    }
    // Not in the list (yet): shown as loaded, then read and its images fetched like any opened message.
    if (m_messageTask)
        m_messageTask->cancel();
    setOpenedMessage(item);
    runBody(QPointer<MailModel>(this), *item, renew(m_messageTask), &MailModel::finishOpening);
}

QCoro::Task<QString> MailModel::rawSource(MessageRef ref)
{
    const AccountPointer owner = account(ref.accountId);
    if (!owner)
        throw JMAPError::notConnected();
    const std::shared_ptr<MailBackend> backend = owner->backend();
    const QByteArray bytes = co_await backend->rawMessage(ref.emailId);
    co_return decodedSource(bytes);
}

QString MailModel::decodedSource(const QByteArray &bytes)
{
    if (std::optional<QString> text = strictUtf8(bytes))
        return *std::move(text);
    // Every byte sequence is valid ISO Latin-1, so the replacing UTF-8 reading is never needed.
    return QString::fromLatin1(bytes);
}

QString MailModel::headerBlock(const QString &raw)
{
    qsizetype end = raw.indexOf(QStringLiteral("\r\n\r\n"));
    if (end < 0)
        end = raw.indexOf(QStringLiteral("\n\n"));
    return end < 0 ? raw : raw.left(end);
}

// --- The reader's HTML and part bytes ----------------------------------------------------------

std::optional<QString> MailModel::renderedHTML(const Email &email, std::optional<QUuid> accountId) const
{
    const std::optional<QString> html = htmlWithImages(email, accountId);
    const QStringList terms = m_parsedSearch.highlightTerms();
    if (!html || terms.isEmpty())
        return html;
    return MessageHTML::highlighting(*html, terms);
}

std::optional<QString> MailModel::htmlWithImages(const Email &email, std::optional<QUuid> accountId) const
{
    const std::optional<QString> html = email.renderableHTML();
    if (!html)
        return std::nullopt;
    if (!accountId && m_openedMessage)
        accountId = m_openedMessage->accountId;
    const MessageHTML::ImageData data = accountId ? m_inlineImages.value(*accountId) : MessageHTML::ImageData();
    QList<EmailBodyPart> cidParts;
    for (const EmailBodyPart &part : email.attachments.value_or(QList<EmailBodyPart>())) {
        const EmailBodyPart located = part.located(email.id);
        if (located.cid)
            cidParts.append(located);
    }
    QString result = cidParts.isEmpty() ? *html : MessageHTML::inlining(*html, cidParts, data);
    QList<EmailBodyPart> embedded;
    for (const EmailBodyPart &part : email.embeddedImages(html))
        embedded.append(part.located(email.id));
    if (!embedded.isEmpty())
        result = MessageHTML::appending(result, embedded, data);
    return result;
}

QCoro::Task<QByteArray> MailModel::attachmentData(
    EmailBodyPart part, std::optional<QUuid> accountId, std::optional<QString> emailId)
{
    if (!accountId && m_openedMessage)
        accountId = m_openedMessage->accountId;
    const AccountPointer owner = account(accountId);
    if (!owner)
        throw JMAPError::notConnected();
    const QString id = emailId ? *emailId : (m_openedMessage ? m_openedMessage->email.id : QString());
    const EmailBodyPart located = part.located(id);
    if (!located.blobId)
        throw JMAPError::notConnected();
    const std::shared_ptr<MailBackend> backend = owner->backend();
    co_return co_await backend->download(located);
}

} // namespace ostrel
