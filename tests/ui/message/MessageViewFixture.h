/*
 * Runs a started MailModel on a scripted back end and swaps the desktop callbacks for ones that
 * write into a record. Messages built with bodyEmail() and attachmentPart() reach the model
 * through bodies() once they are in the back end's `served` list. ViewFixture sets the folder root
 * and DesktopRecord the shared MessageViewServices, both process-wide, so two of either must not
 * overlap. Answers such as `raw` and `saveChoice` are set before the action under test, and the
 * counters and lists are read after it.
 */
#pragma once
// A model with one account in memory for the message view's tests, messages to show, and recorders in
// place of the desktop (links, opened files, revealed files, choosers, clipboard).

#include "model/ModelTestSupport.h"

#include "platform/Folders.h"
#include "ui/message/AttachmentOpener.h"
#include "ui/message/MessageViewServices.h"

#include <QtCore/QDir>

namespace ostrel::test {

using modeltest::ModelFixture;

// A back end in memory that also serves raw messages and counts part downloads.
class ViewBackend : public modeltest::MemoryBackend {
public:
    std::optional<QByteArray> raw;
    int downloads = 0;
    modeltest::Gate downloadGate; // holds download() before it answers
    QList<Email> served; // messages with their bodies
    // Answers in the order of `served`, not of the ids, and leaves unknown ids out without an
    // error: with a, b and c served, asking for c, a and x gives a, c. The number and the stop
    // token are ignored.
    QCoro::Task<QList<Email>> bodies(QStringList ids, qint64, std::stop_token) override
    {
        QList<Email> found;
        for (const Email &email : std::as_const(served))
            if (ids.contains(email.id))
                found << email;
        co_return found;
    }
    // Ignores the id and answers from `raw`: when unset it throws, while a set but empty array
    // comes back as an empty message.
    QCoro::Task<QByteArray> rawMessage(QString, std::stop_token) override
    {
        if (!raw)
            throw MailError(QStringLiteral("The server has no such message."));
        co_return QByteArray(*raw);
    }
    QCoro::Task<QByteArray> download(EmailBodyPart part, std::stop_token token) override
    {
        // Counted before the gate, so a test can see that a download has begun while it is still
        // held, and one that fails later counts too.
        ++downloads;
        co_await downloadGate.pass();
        co_return co_await MemoryBackend::download(part, token);
    }
};

// What the desktop was asked to do.
struct DesktopRecord {
    QList<QUrl> links;
    QStringList opened;
    QList<QStringList> revealed;
    QStringList copied;
    std::optional<QString> saveChoice;
    std::optional<QString> folderChoice;
    int saveChooserCalls = 0;
    // Also decides what openFile answers: it reports success just when this list is not empty.
    QList<DesktopApplication> applications;

    // The callbacks capture this record's address, so it must stay alive and in place while they
    // are installed.
    void install()
    {
        MessageViewServices &services = MessageViewServices::shared();
        services.openLink = [this](const QUrl &url) { links << url; };
        services.openFile = [this](const QString &path) {
            opened << path;
            return !applications.isEmpty();
        };
        services.applications = [this](const QString &) { return applications; };
        // Shares `opened` with openFile and drops the application, so the list alone does not tell
        // the two apart.
        services.openWith = [this](const QString &path, const DesktopApplication &) { opened << path; };
        services.reveal = [this](const QList<QString> &paths) { revealed << QStringList(paths); };
        services.chooseSaveFile = [this](const QString &, const QString &, const QString &) {
            ++saveChooserCalls;
            return saveChoice;
        };
        services.chooseFolder = [this](const QString &, const QString &, const QString &) { return folderChoice; };
        services.copyText = [this](const QString &text) { copied << text; };
    }
    // Puts the desktop's services back whatever was installed before, even if install() never ran,
    // so a second record that ends first also cuts off the first.
    ~DesktopRecord() { MessageViewServices::shared() = MessageViewServices::desktop(); }
};

inline EmailAddress address(const QString &email, std::optional<QString> name = std::nullopt)
{
    return EmailAddress { std::move(name), email };
}

inline EmailBodyPart attachmentPart(const QString &blobId, std::optional<QString> name, std::optional<QString> type,
    std::optional<qint64> size = std::nullopt)
{
    EmailBodyPart part;
    part.blobId = blobId;
    part.partId = blobId + QStringLiteral("-part");
    part.name = std::move(name);
    part.type = std::move(type);
    part.size = size;
    part.disposition = QStringLiteral("attachment");
    return part;
}

// A message with an HTML body (or a text body when `html` is false).
inline Email bodyEmail(const QString &id, const QString &body, bool html = true)
{
    Email email(id);
    email.subject = QStringLiteral("Quarterly report");
    email.from = QList<EmailAddress> { address(QStringLiteral("ada@example.org"), QStringLiteral("Ada Lovelace")) };
    email.to = QList<EmailAddress> { address(QStringLiteral("me@example.org"), QStringLiteral("Me")) };
    email.receivedAt = QDateTime(QDate(2026, 3, 14), QTime(9, 26), Qt::UTC);
    email.size = 48213;
    email.keywords = JMAPSet { { QStringLiteral("$seen"), true } };
    EmailBodyPart part;
    part.partId = QStringLiteral("1");
    part.type = html ? QStringLiteral("text/html") : QStringLiteral("text/plain");
    (html ? email.htmlBody : email.textBody) = QList<EmailBodyPart> { part };
    // The key must equal the part's partId, here "1", since that is how a body part finds its
    // text.
    email.bodyValues = QMap<QString, EmailBodyValue> { { QStringLiteral("1"), EmailBodyValue { body, {}, {} } } };
    email.attachments = QList<EmailBodyPart>();
    return email;
}

// A model started with one account whose back end is a ViewBackend.
class ViewFixture {
public:
    ModelFixture fixture;
    AccountCredentials credentials = modeltest::jmapCredentials(QStringLiteral("me@example.org"));
    std::shared_ptr<ViewBackend> backend = std::make_shared<ViewBackend>();
    MailModel *model = nullptr;

    // The mailboxes, the back end and the saved account are put in place before make() and
    // start(), so that the first load already meets them. Once the constructor returns, the start
    // has run to its end.
    ViewFixture()
    {
        fixture.preferences.setShowSenderLogos(false);
        Folders::setTestRoot(fixture.folder.path());
        QDir().mkpath(fixture.folder.filePath(QStringLiteral("downloads")));
        backend->serverMailboxes
            = { modeltest::mailbox(QStringLiteral("inbox"), QStringLiteral("Inbox"), QStringLiteral("inbox")) };
        fixture.backends[credentials.id] = backend;
        fixture.saveAccounts({ credentials });
        model = &fixture.make();
        testing::run(model->start());
        modeltest::settleList(*model);
    }
    ~ViewFixture() { Folders::setTestRoot(QString()); }

    QUuid accountId() const { return credentials.id; }
    // Does not add the message to `backend->served`; until a test does, bodies() finds nothing for
    // its id.
    MessageItem item(const Email &email) const { return MessageItem(credentials.id, email); }
    QString downloads() const { return fixture.folder.filePath(QStringLiteral("downloads")); }
};

} // namespace ostrel::test
