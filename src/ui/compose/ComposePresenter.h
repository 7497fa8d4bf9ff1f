#pragma once
// What a compose view does, without the widgets: the draft it edits and what showing it applies (the
// composing preferences, the sending identity and its signature), whether the draft holds anything
// worth keeping, the error banner, sending with the missing-attachment check, saving to Drafts,
// closing with the save prompt, moving an inline draft into a window, attaching files, and the From
// row's identities with the signature swap. The compose view (ComposeView) shows it and forwards input;
// tests drive it directly.
//
// The same presenter serves the three hosts: a compose window of its own (no close action), a pooled
// compose window (a close action) and the main window's reading pane (a close action, `isInPane`).

#include "compose/ComposeDraft.h"
#include "model/MailModel.h"
#include "ui/compose/RichTextController.h"
#include "ui/compose/WindowCloseGuard.h"

#include <QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <functional>
#include <optional>

namespace ostrel {

class Preferences;

class ComposePresenter : public QObject {
    Q_OBJECT
public:
    // The header's keyboard-focus targets.
    enum class Field { to, cc, bcc, subject };
    // What the view redraws on.
    enum class Property {
        draft,
        failure,
        isAttaching,
        focus,
        showingAttachmentWarning,
        showingCloseConfirmation,
        returnFailure,
        identities,
    };
    Q_ENUM(Property)

    using IdentityChoice = MailModel::IdentityChoice;
    // Opens a draft in a compose window of its own ("Open in Window").
    using OpenWindow = std::function<void(const ComposeDraft &)>;

    ComposePresenter(MailModel &model, Preferences &preferences, std::optional<ComposeDraft> draft,
        std::function<void()> onClose = {}, bool isInPane = false, QObject *parent = nullptr);
    ~ComposePresenter() override;

    MailModel &model() const { return *m_model; }
    Preferences &preferences() const { return m_preferences; }
    RichTextController &controller() { return m_controller; }
    WindowHandle &windowHandle() { return m_windowHandle; }
    bool hasCloseAction() const { return bool(m_onClose); }
    bool isInPane() const { return m_isInPane; }
    void setOpenWindow(OpenWindow open) { m_openWindow = std::move(open); }

    // --- The draft -----------------------------------------------------------------------------------
    const std::optional<ComposeDraft> &draft() const { return m_draft; }
    // Every edit writes through here; draftEdited tells the host.
    void setDraft(const std::optional<ComposeDraft> &draft);
    void edit(const std::function<void(ComposeDraft &)> &change);
    // The body as the editor reported or gave it: no reload follows.
    void setBodyFromEditor(const QString &html);
    // The window title: the subject trimmed of spaces and tabs, else "New Message".
    QString title() const;
    static QString title(const ComposeDraft &draft);
    bool showsFormatBar() const;
    // Not while files are still being attached: a message sent then would go out without them.
    bool canSend() const;
    bool canAttach() const { return !m_isAttaching; }
    // The Send buttons' help tag, which says why Send waits while files are being attached.
    QString sendHelp() const;
    static const QString waitingForAttachments;

    // --- Showing -------------------------------------------------------------------------------------
    // The first showing: composing preferences, the pristine copy, the identity, the focus.
    void appear();
    void applyComposingPreferences(ComposeDraft &draft) const;
    void settleIdentity(ComposeDraft &draft) const;
    // The address added to a recipient list unless the list holds it already (any case, anywhere).
    static QString append(const QString &address, const QString &to);
    bool hasContent(const ComposeDraft &draft) const;
    static QString normalized(const QString &text);
    const std::optional<ComposeDraft> &pristine() const { return m_pristine; }
    std::optional<Field> focus() const { return m_focus; }
    void setFocus(std::optional<Field> field);

    // --- The error banner ----------------------------------------------------------------------------
    const std::optional<QString> &failure() const { return m_failure; }
    // Shows the sentence for 6 seconds, unless a newer one replaces it.
    void show(const QString &message);
    void dismissFailure();

    // --- Send, save and close ------------------------------------------------------------------------
    // The body as the editor shows it now, when the editor can give it.
    QCoro::Task<> syncBody();
    // Both Send buttons. Holds the draft back when it mentions an attachment and has none.
    QCoro::Task<> attemptSend();
    // Hands the draft to the model and ends this view; a draft is handed over once at most.
    void send(const ComposeDraft &draft);
    bool hasSent() const { return m_sent; }
    // Both Save Draft buttons.
    QCoro::Task<> saveToDrafts();
    QCoro::Task<> saveDraft(ComposeDraft draft);
    // The close guard's question: true closes; with content it raises the save prompt instead.
    bool shouldClose();
    bool showingAttachmentWarning() const { return m_showingAttachmentWarning; }
    bool showingCloseConfirmation() const { return m_showingCloseConfirmation; }
    // The missing-attachment alert's answers.
    void attachInstead();
    void sendAnyway();
    void cancelAttachmentWarning();
    // The save prompt's text and answers. "Save" takes the window out of sight at once and closes it
    // once the draft is stored; a save that fails brings the window back as it was, the question to
    // come again at the next close, and says why in returnFailure.
    QString closePromptMessage() const;
    QCoro::Task<> saveAndClose();
    void discardAndClose();
    void cancelClose();
    // Why the draft is back before the user's eyes, shown over its window until dismissed: the save the
    // prompt asked for failed, or the draft was handed back by the model (a send that failed) with an
    // error, which the first showing takes over.
    const std::optional<QString> &returnFailure() const { return m_returnFailure; }
    void dismissReturnFailure();
    // The pane's buttons.
    void closeInline();
    QCoro::Task<> openInWindow();

    // --- Attachments ---------------------------------------------------------------------------------
    // Attaches the files one after another; a file that fails is left out and its sentence shown.
    QCoro::Task<> attach(QList<QUrl> urls);
    void removeAttachment(const QUuid &id);
    // The chip's icon name for an attachment.
    static QString attachmentSymbol(const ComposeAttachment &attachment);

    // --- The From row --------------------------------------------------------------------------------
    // Identities offered: all of them with aliases shown; else those that are not aliases, and the
    // draft's own in any case.
    QList<IdentityChoice> offeredIdentities() const;
    QString label(const IdentityChoice &choice) const;
    // A menu from two offered identities on; otherwise the identity as text.
    bool showsIdentityMenu() const { return offeredIdentities().size() >= 2; }
    QString identityText() const;
    // The offered choice the draft is on: its identity id within its account; none matches nothing.
    std::optional<qsizetype> selectedIdentity() const;
    // Moves the draft to the identity of that account and swaps the signature in the body.
    void chooseIdentity(const QUuid &accountId, const QString &identityId);
    // The "Cc/Bcc" button.
    void showCcAndBcc();

signals:
    void changed(ostrel::ComposePresenter::Property property);
    // The draft changed by an edit of the view (the host writes it back).
    void draftEdited(const std::optional<ostrel::ComposeDraft> &draft);
    // The body was changed by the program (identity, preferences): the editor reloads it.
    void bodyReplaced(const QString &html);
    // The body was taken from the editor: the editor already shows it.
    void bodySynced(const QString &html);
    // Runs the file picker ("Attach File…" of the missing-attachment alert).
    void attachRequested();

private:
    void setFailure(const std::optional<QString> &failure);
    void setAttaching(bool attaching);
    void setShowingAttachmentWarning(bool showing);
    void setShowingCloseConfirmation(bool showing);
    void setReturnFailure(const std::optional<QString> &failure);
    // Sent or saved: a pane's draft ends there, a window closes.
    void finish();
    // Settled by the save prompt: the window closes (and a pane's draft ends).
    void finishClosing();
    void watchIdentities();
    QString identityKey() const;
    void identitiesChanged();
    MailModel::AccountPointer draftAccount(const ComposeDraft &draft) const;
    std::optional<Signature> signature(const std::optional<QString> &identityId) const;

    QPointer<MailModel> m_model;
    Preferences &m_preferences;
    std::optional<ComposeDraft> m_draft;
    std::function<void()> m_onClose;
    bool m_isInPane;
    OpenWindow m_openWindow;
    RichTextController m_controller;
    WindowHandle m_windowHandle;
    std::optional<ComposeDraft> m_pristine;
    std::optional<Field> m_focus;
    std::optional<QString> m_failure;
    std::optional<QString> m_returnFailure;
    quint64 m_failureSerial = 0;
    bool m_isAttaching = false;
    int m_attachRuns = 0; // attach runs not yet done; the format bar may start one beside another
    bool m_showingAttachmentWarning = false;
    bool m_showingCloseConfirmation = false;
    bool m_sending = false;
    bool m_sent = false;
    bool m_appeared = false;
    QString m_identityKey;
    QList<QMetaObject::Connection> m_accountWatches;
    std::stop_source m_life;
};

} // namespace ostrel
