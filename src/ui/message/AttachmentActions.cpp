/*
 * Runs attachment operations through one path: withLocalFile() awaits a local copy from the
 * opener, hands its path to an action and turns exceptions into a sentence for the error handler.
 * Opening, saving and revealing differ only in that action, while saveAll() has its own loop so
 * that one failure doesn't end the rest. Tasks work on copies of the members, not on this object.
 * Cancellation is silent, and done runs after it as after any other outcome.
 */
#include "ui/message/AttachmentActions.h"

#include "core/MailError.h"
#include "model/MailModel.h"
#include "preferences/Preferences.h"
#include "ui/message/AttachmentOpener.h"
#include "ui/message/MessageViewServices.h"
#include "ui/message/ViewTask.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace ostrel {

AttachmentActions::AttachmentActions(MailModel &model, QUuid accountId, QString emailId, ErrorHandler onError)
    : m_model(&model)
    , m_accountId(accountId)
    , m_emailId(std::move(emailId))
    , m_onError(std::move(onError))
    , m_opener(&AttachmentOpener::shared())
{
}

QString AttachmentActions::downloadsFolder() const
{
    // Empty when the model is gone or the folder's URL is not a local file.
    return m_model ? m_model->preferences().downloadsFolder().toLocalFile() : QString();
}

void AttachmentActions::copyFile(const QString &from, const QString &to, bool replacing)
{
    // exists() follows links and is false for a dangling one, so the link is tested as well;
    // remove() takes away the link, not its target. Without this step the copy would fail, because
    // QFile::copy() never overwrites.
    if (replacing && (QFileInfo::exists(to) || QFileInfo(to).isSymLink())) {
        QFile existing(to);
        if (!existing.remove())
            throw MailError(existing.errorString());
    }
    QFile source(from);
    if (!source.copy(to))
        throw MailError(source.errorString());
}

QString AttachmentActions::freeDestination(const QString &folder, const QString &name)
{
    // The result of mkpath() is not checked here: if the folder can't be made, the copy into it
    // fails and reports the reason.
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    return AttachmentOpener::uniqueDestination(folder, name);
}

void AttachmentActions::withLocalFile(
    const EmailBodyPart &part, std::function<void(const QString &)> action, std::function<void()> done) const
{
    QPointer<MailModel> model = m_model;
    // A plain pointer, so an opener given to setOpener() must outlive the tasks started with it.
    AttachmentOpener *opener = m_opener;
    const QUuid account = m_accountId;
    const QString emailId = m_emailId;
    const ErrorHandler onError = m_onError;
    startViewTask([=]() -> QCoro::Task<> {
        try {
            // A model already gone counts as a cancellation, so the user sees no error for it.
            if (!model)
                throw CancellationError();
            const QString path = co_await opener->localFile(part, account, emailId, *model);
            // Runs inside the try, so an exception from the action, such as copyFile()'s
            // MailError, reaches the handler just like a failed download.
            action(path);
        } catch (const CancellationError &) {
        } catch (...) {
            if (onError)
                onError(errorMessage(std::current_exception()));
        }
        if (done)
            done();
    });
}

void AttachmentActions::open(const EmailBodyPart &part, const std::optional<DesktopApplication> &application) const
{
    const ErrorHandler onError = m_onError;
    withLocalFile(part, [part, application, onError](const QString &path) {
        MessageViewServices &services = MessageViewServices::shared();
        if (application) {
            services.openWith(path, *application);
            return;
        }
        // Only the default application reports a failure here; openWith() above gives no result to
        // check.
        if (!services.openFile(path) && onError)
            onError(QStringLiteral("No application on this computer can open “") + displayName(part)
                + QStringLiteral("”."));
    });
}

void AttachmentActions::saveToDownloads(const EmailBodyPart &part, std::function<void()> done) const
{
    // Read at the call, so a change of the preference during the download doesn't move this file.
    const QString folder = downloadsFolder();
    withLocalFile(
        part,
        [part, folder](const QString &path) {
            // The destination is taken once the bytes are here, so nothing that appeared meanwhile is overwritten.
            const QString destination = freeDestination(folder, displayName(part));
            copyFile(path, destination, false);
            MessageViewServices::shared().reveal({ destination });
        },
        std::move(done));
}

void AttachmentActions::saveAs(
    const EmailBodyPart &part, bool reveal, std::function<void()> started, std::function<void()> done) const
{
    // The save panel runs an event loop of its own, in which whoever holds these actions may go.
    const AttachmentActions self = *this;
    const std::optional<QString> chosen = MessageViewServices::shared().chooseSaveFile(displayName(part),
        downloadsFolder(), QStringLiteral("Choose where to save “") + displayName(part) + QStringLiteral("”"));
    // After a cancel neither started nor done runs, so a host may pair them, for example to show
    // and hide a busy state.
    if (!chosen)
        return;
    if (started)
        started();
    self.withLocalFile(
        part,
        [destination = *chosen, reveal](const QString &path) {
            // Replaces what is there, unlike the other saves, because the user picked this exact
            // path.
            copyFile(path, destination, true);
            if (reveal)
                MessageViewServices::shared().reveal({ destination });
        },
        std::move(done));
}

void AttachmentActions::reveal(const EmailBodyPart &part) const
{
    withLocalFile(part, [](const QString &path) { MessageViewServices::shared().reveal({ path }); });
}

void AttachmentActions::quickLook(const EmailBodyPart &part) const
{
    // Opens the file as open() does without a chosen application; only the failure sentence
    // differs.
    const ErrorHandler onError = m_onError;
    withLocalFile(part, [part, onError](const QString &path) {
        if (!MessageViewServices::shared().openFile(path) && onError)
            onError(QStringLiteral("“") + displayName(part)
                + QStringLiteral("” cannot be previewed: no application on this computer shows this kind of file."));
    });
}

void AttachmentActions::copyName(const EmailBodyPart &part) const
{
    MessageViewServices::shared().copyText(displayName(part));
}

std::optional<QString> AttachmentActions::chooseFolderForAll(qsizetype count) const
{
    return MessageViewServices::shared().chooseFolder(downloadsFolder(), QStringLiteral("Save All"),
        QStringLiteral("Choose a folder for ") + QString::number(count) + QStringLiteral(" attachments"));
}

void AttachmentActions::saveAll(
    const QList<EmailBodyPart> &parts, const QString &folder, bool reveal, std::function<void()> done) const
{
    QPointer<MailModel> model = m_model;
    AttachmentOpener *opener = m_opener;
    const QUuid account = m_accountId;
    const QString emailId = m_emailId;
    const ErrorHandler onError = m_onError;
    // The capture copies the whole list, even though parts is a reference, so the caller's list
    // may go while the task waits.
    startViewTask([=]() -> QCoro::Task<> {
        QList<QString> saved;
        for (const EmailBodyPart &part : parts) {
            try {
                // Leaves the loop, not the task: files saved so far are still revealed and done
                // still runs.
                if (!model)
                    break;
                const QString path = co_await opener->localFile(part, account, emailId, *model);
                // Picked after the previous file was written, so two attachments with the same
                // name in one batch get different names.
                const QString destination = freeDestination(folder, displayName(part));
                copyFile(path, destination, false);
                saved.append(destination);
            } catch (const CancellationError &) {
                break;
            } catch (...) {
                // Reports this part and goes on: if the second of three fails, saved holds the
                // first and third, and those two are revealed.
                if (onError)
                    onError(QStringLiteral("Could not save “") + displayName(part) + QStringLiteral("”: ")
                        + errorMessage(std::current_exception()));
            }
        }
        // One call for all the files, and none when nothing was saved.
        if (reveal && !saved.isEmpty())
            MessageViewServices::shared().reveal(saved);
        if (done)
            done();
    });
}

} // namespace ostrel
