#pragma once
// What can be done with the attachments of one shown message: open, open with, save to the downloads
// folder, save as, save all, reveal, copy the name. Each operation that needs the bytes gets a local
// copy through the attachment file cache and runs as a task that finishes even after the view has
// gone; failures go, as one sentence, to the callback the host gave. Main thread only.

#include "core/EmailBodyPart.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <functional>
#include <optional>

namespace ostrel {

class AttachmentOpener;
class MailModel;
struct DesktopApplication;

class AttachmentActions {
public:
    using ErrorHandler = std::function<void(const QString &sentence)>;

    AttachmentActions(MailModel &model, QUuid accountId, QString emailId, ErrorHandler onError);

    // The attachment's name as every text and saved file shows it: its name, or "Attachment".
    static QString displayName(const EmailBodyPart &part) { return part.filename(); }
    QString downloadsFolder() const;

    // Gets the local copy, then runs `action` on its path; a failure of either goes to the handler.
    // `done` runs at the end either way.
    void withLocalFile(const EmailBodyPart &part, std::function<void(const QString &path)> action,
        std::function<void()> done = {}) const;

    void open(const EmailBodyPart &part, const std::optional<DesktopApplication> &application) const;
    // Into the downloads folder under the first free name, then revealed.
    void saveToDownloads(const EmailBodyPart &part, std::function<void()> done = {}) const;
    // Asks for a place (nothing is fetched when cancelled); replaces what is there.
    void saveAs(const EmailBodyPart &part, bool reveal, std::function<void()> started = {},
        std::function<void()> done = {}) const;
    void reveal(const EmailBodyPart &part) const;
    void quickLook(const EmailBodyPart &part) const;
    void copyName(const EmailBodyPart &part) const;
    // Every part in turn into the folder under first free names; a failure names its attachment and the
    // rest go on. The saved files are revealed together when `reveal` is set.
    void saveAll(
        const QList<EmailBodyPart> &parts, const QString &folder, bool reveal, std::function<void()> done = {}) const;
    // Asks for a folder for all of them; false when the user cancelled.
    std::optional<QString> chooseFolderForAll(qsizetype count) const;

    // Copies the file; throws a MailError with the reason when it fails. Replaces only when asked.
    static void copyFile(const QString &from, const QString &to, bool replacing);
    // The first free name for `name` in `folder` (AttachmentOpener::uniqueDestination), the folder made
    // first when it is missing: a new account has no Downloads folder until something is saved there.
    static QString freeDestination(const QString &folder, const QString &name);

    AttachmentOpener &opener() const { return *m_opener; }
    void setOpener(AttachmentOpener &opener) { m_opener = &opener; }

private:
    QPointer<MailModel> m_model;
    QUuid m_accountId;
    QString m_emailId;
    ErrorHandler m_onError;
    AttachmentOpener *m_opener;
};

} // namespace ostrel
