/*
 * Holds the state behind one message's attachment chips and turns clicks, prompt answers and bulk
 * commands into work for the attachment actions. Each step stores its state first and then emits
 * changed(), so that a view can redraw itself from the getters. Failures reported by the actions
 * end up in fail(), whichever command caused them. Fetches and file panels can outlast the
 * presenter, so their callbacks hold guarded pointers and do nothing to a presenter that is gone.
 */
#include "ui/message/AttachmentStripPresenter.h"

#include "core/ByteFormat.h"
#include "model/MailModel.h"
#include "ui/message/AttachmentMenu.h"
#include "ui/message/AttachmentOpener.h"
#include "ui/message/ReadingPanePresenter.h"

#include <QtCore/QFileInfo>

namespace ostrel {

// The later initialisers read m_item because `item` has been moved from by then; this relies on
// m_item being declared before m_attachments and m_actions. The actions start with an empty
// failure handler and get the real one in the body.
AttachmentStripPresenter::AttachmentStripPresenter(ReadingPanePresenter &pane, MessageItem item, QObject *parent)
    : QObject(parent)
    , m_pane(&pane)
    , m_item(std::move(item))
    , m_attachments(fileAttachments(m_item.email))
    , m_actions(pane.model(), m_item.accountId, m_item.email.id, {})
{
    // Copies of m_actions can outlive this object (see saveCandidateAs()), and the handler goes
    // with them, so it must not capture a bare `this`.
    QPointer<AttachmentStripPresenter> self(this);
    m_actions = AttachmentActions(pane.model(), m_item.accountId, m_item.email.id, [self](const QString &sentence) {
        if (self)
            self->fail(sentence);
    });
}

QList<EmailBodyPart> AttachmentStripPresenter::fileAttachments(const Email &email)
{
    // Without parts there is nothing to test, and the HTML need not be made.
    if (!email.attachments || email.attachments->isEmpty())
        return {};
    return email.fileAttachments(email.renderableHTML());
}

// The new item must be a copy of the same message: m_actions keeps the account and email ids it
// was constructed with. An equal item emits nothing, which spares the view a needless redraw.
void AttachmentStripPresenter::setItem(const MessageItem &item)
{
    if (m_item == item)
        return;
    m_item = item;
    m_attachments = fileAttachments(m_item.email);
    emit changed();
}

QString AttachmentStripPresenter::countText() const
{
    // Only exactly one takes the singular; an empty list reads "0 attachments".
    const qsizetype count = attachments().size();
    return count == 1 ? QStringLiteral("1 attachment") : QString::number(count) + QStringLiteral(" attachments");
}

// The first match wins, from the specific types down to the paperclip.
// "application/x-zip-compressed" gets the zipper icon, while a part without a type is tested as
// empty text and gets the paperclip.
QString AttachmentStripPresenter::symbol(const std::optional<QString> &type)
{
    const QString text = type.value_or(QString());
    if (text.startsWith(QStringLiteral("image/")))
        return QStringLiteral("photo");
    if (text == u"application/pdf")
        return QStringLiteral("doc.richtext");
    if (text.startsWith(QStringLiteral("text/")))
        return QStringLiteral("doc.text");
    if (text.contains(QStringLiteral("zip")) || text.contains(QStringLiteral("compressed")))
        return QStringLiteral("doc.zipper");
    return QStringLiteral("paperclip");
}

QString AttachmentStripPresenter::sizeText(const EmailBodyPart &part)
{
    return ByteFormat::string(part.size);
}

QString AttachmentStripPresenter::chipHelp(const EmailBodyPart &part)
{
    return QStringLiteral("Click to preview “") + AttachmentActions::displayName(part)
        + QStringLiteral("”, double-click to download");
}

// There is one slot for the busy part, so a new id replaces the one before and nullopt clears it.
// A part without a blob id marks no chip, since isBusy() requires one.
void AttachmentStripPresenter::setBusy(const std::optional<QString> &blobId)
{
    m_busyPart = blobId;
    emit changed();
}

void AttachmentStripPresenter::fail(const QString &sentence)
{
    m_failure = sentence;
    emit changed();
}

void AttachmentStripPresenter::clearFailure()
{
    m_failure.reset();
    emit changed();
}

// Works in two steps: the panel opens at once in its loading state, without a path, and is given
// the path when the local file is there. The busy mark on the chip lasts until the last callback
// runs.
void AttachmentStripPresenter::showPreview(const EmailBodyPart &part)
{
    if (!m_pane)
        return;
    const QString name = AttachmentActions::displayName(part);
    m_pane->setPreview(AttachmentPreviewState { name, std::nullopt, true, part });
    setBusy(part.blobId);
    QPointer<AttachmentStripPresenter> self(this);
    QPointer<ReadingPanePresenter> pane = m_pane;
    // A failed preview also closes the panel, whatever it shows by then.
    AttachmentActions quiet(m_pane->model(), m_item.accountId, m_item.email.id, [self, pane](const QString &sentence) {
        if (pane)
            pane->setPreview(std::nullopt);
        if (self)
            self->fail(sentence);
    });
    // The actions made here are new and know nothing of an opener set through actions(), so it is
    // handed on.
    quiet.setOpener(m_actions.opener());
    quiet.withLocalFile(
        part,
        [pane, part, name](const QString &path) {
            // Dropped when the user closed the panel or opened another attachment meanwhile.
            if (pane && pane->preview() && pane->preview()->shows(part))
                pane->setPreview(AttachmentPreviewState { name, path, false, part });
        },
        [self] {
            if (self)
                self->setBusy(std::nullopt);
        });
}

void AttachmentStripPresenter::askToDownload(const EmailBodyPart &part)
{
    m_candidate = part;
    emit changed();
}

QString AttachmentStripPresenter::promptMessage() const
{
    // The folder is named by the last part of its path: with "/home/me/Downloads" the text says
    // "will be saved to Downloads".
    if (!m_candidate)
        return {};
    return QStringLiteral("“") + AttachmentActions::displayName(*m_candidate) + QStringLiteral("” will be saved to ")
        + QFileInfo(m_actions.downloadsFolder()).fileName() + QStringLiteral(", or choose another location.");
}

void AttachmentStripPresenter::cancelPrompt()
{
    m_candidate.reset();
    emit changed();
}

void AttachmentStripPresenter::download()
{
    if (!m_candidate)
        return;
    // Copied before the reset, which would destroy the part that the rest of the method needs. The
    // changed() sent by setBusy() announces both the closed prompt and the busy chip.
    const EmailBodyPart part = *m_candidate;
    m_candidate.reset();
    setBusy(part.blobId);
    QPointer<AttachmentStripPresenter> self(this);
    m_actions.saveToDownloads(part, [self] {
        if (self)
            self->setBusy(std::nullopt);
    });
}

void AttachmentStripPresenter::saveCandidateAs()
{
    if (!m_candidate)
        return;
    const EmailBodyPart part = *m_candidate;
    m_candidate.reset();
    // Sent here because the prompt must close before the save panel opens; the chip is marked busy
    // only later, from the first callback.
    emit changed();
    QPointer<AttachmentStripPresenter> self(this);
    // The save panel runs an event loop of its own, in which this presenter may go (another message is
    // shown): the actions are a copy that stays.
    const AttachmentActions actions = m_actions;
    actions.saveAs(
        part, true,
        [self, part] {
            if (self)
                self->setBusy(part.blobId);
        },
        [self] {
            if (self)
                self->setBusy(std::nullopt);
        });
}

// Bulk saving has a flag of its own, apart from the single busy part, and it is lowered by the
// completion callback if the presenter still exists.
void AttachmentStripPresenter::downloadAll()
{
    m_savingAll = true;
    emit changed();
    QPointer<AttachmentStripPresenter> self(this);
    m_actions.saveAll(attachments(), m_actions.downloadsFolder(), true, [self] {
        if (!self)
            return;
        self->m_savingAll = false;
        emit self->changed();
    });
}

void AttachmentStripPresenter::saveAllToFolder()
{
    // The parts and the actions are copied before the panel opens: if the presenter goes while the
    // user chooses, its members can no longer be read. A cancelled panel yields no folder and
    // changes nothing.
    const QList<EmailBodyPart> parts = attachments();
    const AttachmentActions actions = m_actions;
    QPointer<AttachmentStripPresenter> alive(this);
    const std::optional<QString> folder = actions.chooseFolderForAll(parts.size());
    if (!folder)
        return;
    // The folder panel's event loop may have ended this presenter; the files are saved all the same.
    if (!alive) {
        // Runs on the local copies and without a completion callback, as there is no flag left to
        // lower.
        actions.saveAll(parts, *folder, true);
        return;
    }
    m_savingAll = true;
    emit changed();
    QPointer<AttachmentStripPresenter> self(this);
    m_actions.saveAll(parts, *folder, true, [self] {
        if (!self)
            return;
        self->m_savingAll = false;
        emit self->changed();
    });
}

// Built anew on each call, so the entries reflect the attachment list as it is at that moment.
QList<MenuEntry> AttachmentStripPresenter::menu(const EmailBodyPart &part) const
{
    return AttachmentMenu(m_actions, part, attachments()).entries();
}

} // namespace ostrel
