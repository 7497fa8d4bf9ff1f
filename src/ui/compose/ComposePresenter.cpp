/*
 * Keeps one draft while it is composed and takes it through editing, attaching, sending, saving
 * and closing. Changes go through setDraft(), which signals the new draft and, if needed, a new
 * body for the editor; text typed in the editor comes back through setBodyFromEditor(). The editor
 * holds the newest text, so the operations that send, store or move the draft first await
 * syncBody(). The presenter can be destroyed during such a wait or by the close callback, so the
 * coroutines hold a QPointer to it and check that before touching members again.
 */
#include "ui/compose/ComposePresenter.h"

#include "core/Clock.h"
#include "core/MailError.h"
#include "preferences/Preferences.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>

namespace ostrel {

namespace {

const QString newMessageTitle = QStringLiteral("New Message");
const QString saveFailureLead = QStringLiteral("Could not save the draft: ");

// The sentence a failure shows; none for a cancellation, which is never shown.
std::optional<QString> sentenceOf(const std::exception_ptr &error)
{
    // The handlers are tried in order, so the specific types stand before std::exception and a
    // cancellation is not taken for a failure with a text. The pointer must hold an exception:
    // rethrowing a null one is undefined behaviour.
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return std::nullopt;
    } catch (const MailError &failure) {
        return failure.message();
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

// The draft a file is attached for: the view's at this moment, or the last one it had once it is gone.
// A plain function: GCC 12 destroys the temporaries of a conditional expression twice in a coroutine.
ComposeDraft draftOf(const ComposePresenter *presenter, const ComposeDraft &last)
{
    if (presenter && presenter->draft())
        return *presenter->draft();
    return last;
}

// Identity ids may repeat between accounts, so the account decides as well when the draft names
// one. A draft with id "7" and account B matches only B's "7"; with no account key it matches "7"
// in whichever account is compared. A draft without an identity matches nothing.
bool sameIdentity(const MailModel::IdentityChoice &choice, const ComposeDraft &draft)
{
    return draft.identityId && choice.identity.id == *draft.identityId
        && (!draft.accountKey || choice.account->id() == *draft.accountKey);
}

} // namespace

ComposePresenter::ComposePresenter(MailModel &model, Preferences &preferences, std::optional<ComposeDraft> draft,
    std::function<void()> onClose, bool isInPane, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_preferences(preferences)
    , m_draft(std::move(draft))
    , m_onClose(std::move(onClose))
    , m_isInPane(isInPane)
{
    // Taken before any signal is connected, so that the first change is compared with the
    // identities present at opening.
    m_identityKey = identityKey();
    connect(&model, &MailModel::changed, this, [this](MailModel::Property property) {
        if (property == MailModel::Property::accounts) {
            watchIdentities();
            identitiesChanged();
        }
    });
    // Account signals are connected one by one, so this runs here for the present accounts and
    // again whenever the list of accounts changes.
    watchIdentities();
    m_preferences.observe(Preferences::Keys::showAliases, this, [this] { emit changed(Property::identities); });
    // The format is not part of the draft, but showsFormatBar() depends on it; the draft signal
    // makes listeners read it again.
    m_preferences.observe(Preferences::Keys::messageFormat, this, [this] { emit changed(Property::draft); });
}

ComposePresenter::~ComposePresenter()
{
    // Wakes the six-second wait that show() may still have running on this token.
    m_life.request_stop();
}

// --- The draft ---------------------------------------------------------------------------------------

void ComposePresenter::setDraft(const std::optional<ComposeDraft> &draft)
{
    // Equal drafts stop here, so an edit that changes nothing sends no signal, and a listener that
    // writes the same draft back does not start a loop.
    if (m_draft == draft)
        return;
    // The old body is kept because bodyReplaced makes sense only for a real change of text.
    // Changing the subject sends changed and draftEdited but not bodyReplaced. Going from no draft
    // to one with an empty body does not send it either, since a null QString equals an empty one.
    const QString oldBody = m_draft ? m_draft->bodyHTML : QString();
    m_draft = draft;
    emit changed(Property::draft);
    emit draftEdited(m_draft);
    if (m_draft && m_draft->bodyHTML != oldBody)
        emit bodyReplaced(m_draft->bodyHTML);
}

// The change works on a copy, which setDraft() then compares with the current draft. Writing into
// m_draft directly would make the two equal and suppress the signals. Without a draft the function
// is not called.
void ComposePresenter::edit(const std::function<void(ComposeDraft &)> &change)
{
    if (!m_draft)
        return;
    ComposeDraft draft = *m_draft;
    change(draft);
    setDraft(draft);
}

// Counterpart of setDraft() for text that comes from the editor. It sends bodySynced instead of
// bodyReplaced, because the editor already shows this text and needs no reload.
void ComposePresenter::setBodyFromEditor(const QString &html)
{
    if (!m_draft || m_draft->bodyHTML == html)
        return;
    m_draft->bodyHTML = html;
    emit changed(Property::draft);
    emit draftEdited(m_draft);
    emit bodySynced(html);
}

// A subject of nothing but spaces and tabs counts as none: "  Lunch " gives "Lunch", and "   "
// gives the standard title.
QString ComposePresenter::title(const ComposeDraft &draft)
{
    const QString subject = ComposeDraft::trimmedSpacesAndTabs(draft.subject);
    return subject.isEmpty() ? newMessageTitle : subject;
}

QString ComposePresenter::title() const
{
    return m_draft ? title(*m_draft) : newMessageTitle;
}

bool ComposePresenter::showsFormatBar() const
{
    return m_preferences.messageFormat() == MessageFormat::richText;
}

const QString ComposePresenter::waitingForAttachments
    = QStringLiteral("The attached files are still being added. Send once they appear above the message.");

// Besides the draft's own conditions, sending is barred once it has been sent and while an attach
// run is open. The result changes with m_sent and m_attachRuns, so the code that changes these
// emits the draft signal itself.
bool ComposePresenter::canSend() const
{
    return m_draft && m_draft->canSend() && !m_sent && m_attachRuns == 0;
}

QString ComposePresenter::sendHelp() const
{
    return m_attachRuns > 0 ? waitingForAttachments : QStringLiteral("Send this message");
}

// --- Showing -------------------------------------------------------------------------------------------

void ComposePresenter::appear()
{
    if (!m_draft)
        return;
    ComposeDraft draft = *m_draft;
    applyComposingPreferences(draft);
    // The baseline for hasContent() is taken after the preferences, so that an automatic copy to
    // oneself or an emptied reply does not count as the user's work. It is taken once; showing the
    // view again keeps the first baseline.
    if (!m_pristine)
        m_pristine = draft;
    settleIdentity(draft);
    setDraft(draft);
    // The error is fetched on the first appearance, after setDraft(), so that the banner comes up
    // with the returned draft already in place.
    if (!m_appeared)
        if (std::optional<QString> error = m_model->takeHandBackError(draft.id))
            setReturnFailure(std::move(error));
    m_appeared = true;
    if (!m_draft->to.isEmpty()) {
        setFocus(std::nullopt);
        return;
    }
    setFocus(Field::to);
    // The field may not take the focus before its window is up; ask again a moment later.
    QTimer::singleShot(120, this, [this] { setFocus(Field::to); });
}

void ComposePresenter::applyComposingPreferences(ComposeDraft &draft) const
{
    if (draft.preferencesApplied)
        return;
    // The mark travels with the draft. When openInWindow() passes the draft on, another presenter
    // does not add the self copy or empty the reply a second time.
    draft.preferencesApplied = true;
    MailModel::AccountPointer account = m_model->account(draft.accountKey);
    // A key that leads to no account falls back to the first one, so a self copy still has an
    // address to use.
    if (!account && !m_model->accounts().isEmpty())
        account = m_model->accounts().first();
    const QString address = account ? account->credentials().username : QString();
    if (!address.isEmpty()) {
        switch (m_preferences.selfCopy()) {
        case SelfCopy::off:
            break;
        case SelfCopy::cc:
            draft.cc = append(address, draft.cc);
            draft.showsCc = true;
            break;
        case SelfCopy::bcc:
            draft.bcc = append(address, draft.bcc);
            draft.showsCc = true;
            break;
        }
    }
    // Without quoting a reply starts empty; a forward keeps what it forwards, and a new message or a
    // stored draft keeps the text it was opened with.
    if (m_preferences.quoteOriginal())
        return;
    if (draft.kind == ComposeDraft::Kind::reply || draft.kind == ComposeDraft::Kind::replyAll) {
        // The quoted text goes with the old body, so the marker that refers to it must go too.
        draft.bodyHTML = QStringLiteral("<div><br></div><div><br></div>");
        draft.quoteMarker.reset();
    }
}

// Gives the draft an identity and that identity's signature if its present one is not among the
// choices. A draft with a known identity returns early, so a repeated call does not insert a
// second signature. With no choices yet the draft stays as it is, and identitiesChanged() tries
// again later.
void ComposePresenter::settleIdentity(ComposeDraft &draft) const
{
    const QList<IdentityChoice> choices = m_model->identityChoices();
    if (choices.isEmpty())
        return;
    for (const IdentityChoice &choice : choices)
        if (sameIdentity(choice, draft))
            return;
    // The default identity of the draft's account (else the selected, else the first), and that very
    // account: an identity id alone could belong to another account.
    MailModel::AccountPointer account = m_model->account(draft.accountKey);
    if (!account)
        account = m_model->selectedAccount();
    if (!account && !m_model->accounts().isEmpty())
        account = m_model->accounts().first();
    const std::optional<Identity> identity = m_model->defaultIdentity(account);
    if (!identity || !account)
        return;
    draft.identityId = identity->id;
    if (!draft.accountKey)
        draft.accountKey = account->id();
    draft.insertSignature(signature(identity->id), m_preferences.signatureAboveQuote());
}

// Puts the address behind those already there: "x" and the address "y" give "x, y". Text that
// already contains it, in whatever case, is returned unchanged.
QString ComposePresenter::append(const QString &address, const QString &to)
{
    if (to.toLower().contains(address.toLower()))
        return to;
    if (to.isEmpty())
        return address;
    return to + QStringLiteral(", ") + address;
}

// Folds each run of white space into one space, so "a \n\n b " becomes "a b". hasContent()
// compares texts this way so that mere differences in spacing do not raise the close question.
QString ComposePresenter::normalized(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QString result = text;
    result.replace(space, QStringLiteral(" "));
    return result.trimmed();
}

bool ComposePresenter::hasContent(const ComposeDraft &draft) const
{
    // A draft given back after a send or save failed is stored nowhere: all of it is unsaved.
    if (m_model && m_model->isHandedBack(draft.id))
        return true;
    // Until appear() has run there is no baseline to compare with, and attachments alone decide.
    if (!m_pristine)
        return !draft.attachments.isEmpty();
    const ComposeDraft &pristine = *m_pristine;
    return draft.attachments.size() != pristine.attachments.size() || draft.to != pristine.to || draft.cc != pristine.cc
        || draft.bcc != pristine.bcc || draft.subject != pristine.subject
        || normalized(draft.authoredText()) != normalized(pristine.authoredText());
}

// Unlike the other setters, this one signals even when the value is the same. appear() relies on
// that: its second request for the same field would otherwise have no effect.
void ComposePresenter::setFocus(std::optional<Field> field)
{
    m_focus = field;
    emit changed(Property::focus);
}

// --- The error banner ----------------------------------------------------------------------------------

void ComposePresenter::setFailure(const std::optional<QString> &failure)
{
    if (m_failure == failure)
        return;
    m_failure = failure;
    emit changed(Property::failure);
}

void ComposePresenter::show(const QString &message)
{
    setFailure(message);
    // The values are passed as parameters, not captured: a coroutine copies its parameters into
    // its frame, while captures would be gone with the temporary lambda at the first suspension.
    [](QPointer<ComposePresenter> self, QString message, std::stop_token token) -> QCoro::Task<> {
        try {
            co_await self->model().clock().sleep(std::chrono::seconds(6), token);
        } catch (const CancellationError &) {
        }
        // A newer sentence has its own six seconds.
        if (self && self->m_failure == message)
            self->setFailure(std::nullopt);
    }(this, message, m_life.get_token());
}

void ComposePresenter::dismissFailure()
{
    setFailure(std::nullopt);
}

// --- Send, save and close ------------------------------------------------------------------------------

QCoro::Task<> ComposePresenter::syncBody()
{
    QPointer<ComposePresenter> self(this);
    const std::optional<QString> html = co_await m_controller.currentHTML();
    if (self && html)
        self->setBodyFromEditor(*html);
}

QCoro::Task<> ComposePresenter::attemptSend()
{
    if (m_sending || m_sent || !m_draft)
        co_return;
    // Bars a second click while the body is being fetched; m_sent is not set until send().
    m_sending = true;
    QPointer<ComposePresenter> self(this);
    co_await syncBody();
    if (!self)
        co_return;
    m_sending = false;
    // Tested again because the draft may have been removed or sent while the body was awaited.
    if (!m_draft || m_sent)
        co_return;
    if (m_attachRuns > 0) {
        show(waitingForAttachments);
        co_return;
    }
    if (m_preferences.warnAboutMissingAttachments() && m_draft->needsAttachmentCheck()) {
        setShowingAttachmentWarning(true);
        co_return;
    }
    send(*m_draft);
}

void ComposePresenter::send(const ComposeDraft &draft)
{
    if (m_sent)
        return;
    if (m_attachRuns > 0) {
        show(waitingForAttachments);
        return;
    }
    // Set before anything else so that a further call, such as one from a listener of the signal,
    // returns at the top and the message is scheduled once.
    m_sent = true;
    emit changed(Property::draft);
    m_model->scheduleSend(draft);
    finish();
}

void ComposePresenter::finish()
{
    if (m_isInPane && m_onClose) {
        // The pane's draft ends; the main window stays.
        m_windowHandle.isResolved = true;
        // The callback may destroy this presenter and with it m_onClose; the local copy keeps the
        // function alive while it runs.
        const std::function<void()> close = m_onClose;
        close();
        return;
    }
    m_windowHandle.resolveAndClose();
}

QCoro::Task<> ComposePresenter::saveToDrafts()
{
    QPointer<ComposePresenter> self(this);
    co_await syncBody();
    if (!self || !m_draft)
        co_return;
    co_await saveDraft(*m_draft);
}

// The draft is taken by value, because a coroutine keeps a reference parameter as a mere reference
// and m_draft may change or vanish during the save.
QCoro::Task<> ComposePresenter::saveDraft(ComposeDraft draft)
{
    QPointer<ComposePresenter> self(this);
    QPointer<MailModel> model = m_model;
    m_windowHandle.isResolved = true;
    std::exception_ptr failure;
    try {
        co_await model->saveDraft(std::move(draft));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        finish();
        co_return;
    }
    // After a failure the window counts as unresolved again and the draft stays in place. A
    // cancelled save ends here too, but without a sentence.
    m_windowHandle.isResolved = false;
    if (const std::optional<QString> sentence = sentenceOf(failure))
        show(*sentence);
}

// A refusal leaves the decision to the confirmation, which is answered through saveAndClose(),
// discardAndClose() or cancelClose().
bool ComposePresenter::shouldClose()
{
    if (m_draft && hasContent(*m_draft)) {
        setShowingCloseConfirmation(true);
        return false;
    }
    return true;
}

void ComposePresenter::setShowingAttachmentWarning(bool showing)
{
    if (m_showingAttachmentWarning == showing)
        return;
    m_showingAttachmentWarning = showing;
    emit changed(Property::showingAttachmentWarning);
}

void ComposePresenter::setShowingCloseConfirmation(bool showing)
{
    if (m_showingCloseConfirmation == showing)
        return;
    m_showingCloseConfirmation = showing;
    emit changed(Property::showingCloseConfirmation);
}

void ComposePresenter::attachInstead()
{
    setShowingAttachmentWarning(false);
    emit attachRequested();
}

void ComposePresenter::sendAnyway()
{
    setShowingAttachmentWarning(false);
    if (m_draft)
        send(*m_draft);
}

void ComposePresenter::cancelAttachmentWarning()
{
    setShowingAttachmentWarning(false);
}

QString ComposePresenter::closePromptMessage() const
{
    const QString subject = m_draft ? ComposeDraft::trimmedSpacesAndTabs(m_draft->subject) : QString();
    return QStringLiteral("“") + (subject.isEmpty() ? newMessageTitle : subject)
        + QStringLiteral("” has not been sent.");
}

QCoro::Task<> ComposePresenter::saveAndClose()
{
    setShowingCloseConfirmation(false);
    QPointer<ComposePresenter> self(this);
    QPointer<MailModel> model = m_model;
    co_await syncBody();
    if (!self || !m_draft)
        co_return;
    // A copy of its own, since the draft is still needed for handing back if the presenter is gone
    // when the save ends.
    const ComposeDraft draft = *m_draft;
    // Out of sight at once, as if closed; closed for good only once the draft is stored, so that a save
    // that fails has the window to come back in, with everything in it as it was.
    m_windowHandle.isResolved = true;
    m_windowHandle.hide();
    std::exception_ptr failure;
    try {
        co_await model->saveDraft(draft);
    } catch (...) {
        failure = std::current_exception();
    }
    std::optional<QString> sentence;
    if (failure)
        sentence = sentenceOf(failure);
    if (sentence)
        sentence->prepend(saveFailureLead);
    // From here to the return only locals may be used; the members no longer exist.
    if (!self) {
        // The window went meanwhile: the draft goes back to the model rather than being lost.
        if (failure && model)
            model->handBackDraft(draft, sentence);
        co_return;
    }
    if (!failure) {
        finishClosing();
        co_return;
    }
    m_windowHandle.isResolved = false;
    m_windowHandle.showAgain();
    // Goes to the return banner rather than show(), whose sentence vanishes after six seconds;
    // this one stays until it is dismissed or replaced.
    if (sentence)
        setReturnFailure(sentence);
}

void ComposePresenter::setReturnFailure(const std::optional<QString> &failure)
{
    if (m_returnFailure == failure)
        return;
    m_returnFailure = failure;
    emit changed(Property::returnFailure);
}

void ComposePresenter::dismissReturnFailure()
{
    setReturnFailure(std::nullopt);
}

void ComposePresenter::finishClosing()
{
    // In the pane the question came from the main window closing: the inline draft ends with it.
    if (m_isInPane && m_onClose) {
        const std::function<void()> close = m_onClose;
        m_windowHandle.isResolved = true;
        // Both the callback and the window handle are copied first, because close() may end this
        // presenter and the window still has to be closed after it. finish() differs here: in the
        // pane it leaves the main window open.
        WindowHandle handle = m_windowHandle;
        close();
        handle.resolveAndClose();
        return;
    }
    m_windowHandle.resolveAndClose();
}

void ComposePresenter::discardAndClose()
{
    setShowingCloseConfirmation(false);
    finishClosing();
}

void ComposePresenter::cancelClose()
{
    setShowingCloseConfirmation(false);
}

void ComposePresenter::closeInline()
{
    if (!m_onClose)
        return;
    const std::function<void()> close = m_onClose;
    close();
}

QCoro::Task<> ComposePresenter::openInWindow()
{
    QPointer<ComposePresenter> self(this);
    co_await syncBody();
    if (!self || !m_draft)
        co_return;
    // Everything needed after close() is copied beforehand. The inline view is closed first and
    // the window opened afterwards, with the body just fetched from the editor.
    const ComposeDraft draft = *m_draft;
    const OpenWindow open = m_openWindow;
    const std::function<void()> close = m_onClose;
    m_windowHandle.isResolved = true;
    if (close)
        close(); // may end this presenter
    if (open)
        open(draft);
}

// --- Attachments ---------------------------------------------------------------------------------------

void ComposePresenter::setAttaching(bool attaching)
{
    if (m_isAttaching == attaching)
        return;
    m_isAttaching = attaching;
    emit changed(Property::isAttaching);
}

QCoro::Task<> ComposePresenter::attach(QList<QUrl> urls)
{
    if (urls.isEmpty())
        co_return;
    // A count rather than a flag, because runs can overlap: with two under way it goes from 2 to 1
    // when the first ends, and canSend() stays false until it reaches 0.
    ++m_attachRuns;
    setAttaching(true);
    emit changed(Property::draft); // Send waits for this run
    QPointer<ComposePresenter> self(this);
    QPointer<MailModel> model = m_model;
    // Files go one after another and on to the end even when the view closes meanwhile.
    ComposeDraft last = m_draft.value_or(ComposeDraft());
    for (const QUrl &url : urls) {
        if (!model)
            break;
        // Read anew for each file, so an upload goes with the draft as it stands at that file's
        // turn. Once the presenter is gone, the last draft seen serves for the remaining files.
        const ComposeDraft now = draftOf(self.data(), last);
        last = now;
        // Leaves the loop instead of the coroutine, so that the count is still lowered below and
        // Send does not stay barred.
        if (self && !self->m_draft)
            break;
        std::optional<ComposeAttachment> attached;
        std::exception_ptr failure;
        try {
            attached = co_await model->uploadAttachment(url, now);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            continue;
        // edit() starts from the draft as it is after the upload, so text or recipients entered
        // meanwhile are kept. A failed file shows its sentence and the loop goes on with the next.
        if (attached)
            self->edit([&](ComposeDraft &draft) { draft.attachments.append(*attached); });
        else if (const std::optional<QString> sentence = sentenceOf(failure))
            self->show(*sentence);
    }
    if (!self)
        co_return;
    --self->m_attachRuns;
    self->setAttaching(false);
    emit self->changed(Property::draft);
}

void ComposePresenter::removeAttachment(const QUuid &id)
{
    edit([&](ComposeDraft &draft) {
        draft.attachments.removeIf([&](const ComposeAttachment &attachment) { return attachment.id == id; });
    });
}

QString ComposePresenter::attachmentSymbol(const ComposeAttachment &attachment)
{
    // The first match wins. Without a blob id the arrow is shown whatever the type; after that
    // "image/png" gives the photo, "application/gzip" the zipper because it contains "zip", and an
    // unknown type the paperclip.
    if (!attachment.blobId)
        return QStringLiteral("arrow.up.circle");
    const QString &type = attachment.type;
    if (type.startsWith(QLatin1String("image/")))
        return QStringLiteral("photo");
    if (type == QLatin1String("application/pdf"))
        return QStringLiteral("doc.richtext");
    if (type.startsWith(QLatin1String("text/")))
        return QStringLiteral("doc.text");
    if (type.contains(QLatin1String("zip")))
        return QStringLiteral("doc.zipper");
    return QStringLiteral("paperclip");
}

// --- The From row --------------------------------------------------------------------------------------

QList<ComposePresenter::IdentityChoice> ComposePresenter::offeredIdentities() const
{
    QList<IdentityChoice> offered;
    const bool aliases = m_preferences.showAliases();
    // The draft's own identity is offered even when it is an alias and aliases are hidden;
    // otherwise selectedIdentity() would find no row for it.
    for (const IdentityChoice &choice : m_model->identityChoices())
        if (aliases || !MailModel::isAlias(choice.identity, *choice.account)
            || (m_draft && sameIdentity(choice, *m_draft)))
            offered.append(choice);
    return offered;
}

QString ComposePresenter::label(const IdentityChoice &choice) const
{
    const Identity &identity = choice.identity;
    QString text = identity.name && !identity.name->isEmpty()
        ? *identity.name + QStringLiteral(" \u2013 ") + identity.email
        : identity.email;
    // The account is named only from two accounts on, where the same name and address could
    // otherwise appear twice without distinction.
    if (m_model->accounts().size() >= 2)
        text += QStringLiteral("  (") + choice.account->credentials().label() + QLatin1Char(')');
    return text;
}

QString ComposePresenter::identityText() const
{
    if (!m_draft)
        return {};
    const MailModel::AccountPointer account = m_model->account(m_draft->accountKey);
    std::optional<Identity> identity;
    for (const IdentityChoice &choice : m_model->identityChoices())
        if (sameIdentity(choice, *m_draft)) {
            identity = choice.identity;
            break;
        }
    // A draft whose identity is not among the choices shows the default one of its account, and
    // failing that the account's user name.
    if (!identity)
        identity = m_model->defaultIdentity(account);
    if (identity)
        return identity->name && !identity->name->isEmpty()
            ? *identity->name + QStringLiteral(" \u2013 ") + identity->email
            : identity->email;
    return account ? account->credentials().username : QString();
}

// The result is an index into offeredIdentities(), not into the model's full list, and holds only
// while the offered rows stay the same.
std::optional<qsizetype> ComposePresenter::selectedIdentity() const
{
    if (!m_draft)
        return std::nullopt;
    const QList<IdentityChoice> offered = offeredIdentities();
    for (qsizetype i = 0; i < offered.size(); ++i)
        if (sameIdentity(offered.at(i), *m_draft))
            return i;
    return std::nullopt;
}

std::optional<Signature> ComposePresenter::signature(const std::optional<QString> &identityId) const
{
    if (!identityId)
        return std::nullopt;
    return m_preferences.signature(*identityId);
}

void ComposePresenter::chooseIdentity(const QUuid &accountId, const QString &identityId)
{
    const QList<IdentityChoice> offered = offeredIdentities();
    edit([&](ComposeDraft &draft) {
        const std::optional<QString> previous = draft.identityId;
        draft.identityId = identityId;
        // The key is set again only if the pair is among the offered choices. Otherwise it stays
        // empty and sameIdentity() goes by the identity id alone.
        draft.accountKey.reset();
        for (const IdentityChoice &choice : offered)
            if (choice.account->id() == accountId && choice.identity.id == identityId) {
                draft.accountKey = accountId;
                break;
            }
        // A signature no longer in the body as inserted is left alone, and no new one is added.
        draft.replaceSignature(signature(previous), signature(identityId), m_preferences.signatureAboveQuote());
    });
}

void ComposePresenter::showCcAndBcc()
{
    edit([](ComposeDraft &draft) { draft.showsCc = true; });
    setFocus(Field::cc);
}

// Joins the ids in the model's order, such as "a,b", as a cheap mark of which identities exist.
// Names and addresses are not in it, so renaming an identity leaves it the same.
QString ComposePresenter::identityKey() const
{
    QStringList ids;
    for (const IdentityChoice &choice : m_model->identityChoices())
        ids << choice.identity.id;
    return ids.join(QLatin1Char(','));
}

void ComposePresenter::watchIdentities()
{
    // The old connections go first; an account that stays in the list would otherwise be connected
    // twice and report each change twice.
    for (const QMetaObject::Connection &connection : std::as_const(m_accountWatches))
        disconnect(connection);
    m_accountWatches.clear();
    for (const MailModel::AccountPointer &account : m_model->accounts())
        m_accountWatches << connect(account.get(), &MailAccount::changed, this, [this](MailAccount::Property property) {
            if (property == MailAccount::Property::identities || property == MailAccount::Property::credentials)
                identitiesChanged();
        });
}

void ComposePresenter::identitiesChanged()
{
    // Sent even when the ids are the same, since a changed name or account label still alters the
    // From row. Only a changed set, such as "a" becoming "a,b", goes on to settle the draft.
    emit changed(Property::identities);
    const QString key = identityKey();
    if (key == m_identityKey)
        return;
    m_identityKey = key;
    // Identities that arrive after the view opened go to a draft that has none yet.
    if (m_appeared)
        edit([this](ComposeDraft &draft) { settleIdentity(draft); });
}

} // namespace ostrel
