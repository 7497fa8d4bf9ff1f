#pragma once
// The behaviour of the attachment strip of one shown message: the count, the chips' icons and texts,
// preview on click, the download prompt on double-click, "Download All" and "Save All to…", the menu of
// each chip, and the one failure alert ("Attachment") that all of them report to.

#include "app/MenuEntry.h"
#include "core/MessageItem.h"
#include "ui/message/AttachmentActions.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <optional>

namespace ostrel {

class ReadingPanePresenter;

class AttachmentStripPresenter : public QObject {
    Q_OBJECT
public:
    AttachmentStripPresenter(ReadingPanePresenter &pane, MessageItem item, QObject *parent = nullptr);

    // A newer copy of the same message (its body arrived, its flags changed); the strip's state stays.
    void setItem(const MessageItem &item);
    QList<EmailBodyPart> attachments() const { return m_attachments; }
    // The message's file attachments, tested against its own HTML (before the model's rendering).
    static QList<EmailBodyPart> fileAttachments(const Email &email);
    QString countText() const;
    bool showsBulkCommands() const { return attachments().size() >= 2; }

    // The chip of a part: symbol name, name, size text and help tag.
    static QString symbol(const std::optional<QString> &type);
    static QString sizeText(const EmailBodyPart &part);
    static QString chipHelp(const EmailBodyPart &part);
    bool isBusy(const EmailBodyPart &part) const { return part.blobId && m_busyPart == part.blobId; }
    bool savingAll() const { return m_savingAll; }

    void showPreview(const EmailBodyPart &part);
    // The download prompt, up while a candidate is set.
    void askToDownload(const EmailBodyPart &part);
    const std::optional<EmailBodyPart> &downloadCandidate() const { return m_candidate; }
    static QString promptTitle() { return QStringLiteral("Download this attachment?"); }
    QString promptMessage() const;
    void download();
    void saveCandidateAs();
    void cancelPrompt();

    void downloadAll();
    void saveAllToFolder();

    QList<MenuEntry> menu(const EmailBodyPart &part) const;

    const std::optional<QString> &failure() const { return m_failure; }
    static QString failureTitle() { return QStringLiteral("Attachment"); }
    void clearFailure();

    AttachmentActions &actions() { return m_actions; }

signals:
    void changed();

private:
    void setBusy(const std::optional<QString> &blobId);
    void fail(const QString &sentence);

    QPointer<ReadingPanePresenter> m_pane;
    MessageItem m_item;
    QList<EmailBodyPart> m_attachments; // fileAttachments of m_item
    AttachmentActions m_actions;
    std::optional<QString> m_busyPart;
    std::optional<QString> m_failure;
    std::optional<EmailBodyPart> m_candidate;
    bool m_savingAll = false;
};

} // namespace ostrel
