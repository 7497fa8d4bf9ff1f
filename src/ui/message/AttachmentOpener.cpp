/*
 * Fetches an attachment's bytes through the model, writes them to a new file under a name of its
 * own, and remembers the path so that the next request can skip the fetch. localFile() drives the
 * rest: it looks in the cache, awaits the data, asks directory() for the folder and uniqueName()
 * for the name. The naming functions are static and build on plainFileName(), which both copies
 * and user-chosen destinations pass through.
 */
#include "ui/message/AttachmentOpener.h"

#include "core/MailError.h"
#include "core/Uuid.h"
#include "model/MailModel.h"
#include "platform/Folders.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QPointer>

namespace ostrel {

namespace {

constexpr qsizetype longestName = 200; // bytes of UTF-8, well inside every file system's limit

// The line feed keeps the two parts apart, so one account's key cannot run into another's blob id.
QString cacheKey(const QUuid &accountId, const QString &blobId)
{
    return uuidText(accountId) + QLatin1Char('\n') + blobId;
}

} // namespace

AttachmentOpener::AttachmentOpener(std::function<QString()> base)
    : m_base(base ? std::move(base) : std::function<QString()>(&Folders::privateTemporary))
{
}

AttachmentOpener &AttachmentOpener::shared()
{
    static AttachmentOpener opener;
    return opener;
}

QString AttachmentOpener::directory() const
{
    const QString base = m_base();
    const QString folder = base + QStringLiteral("/Ostrel-Attachments");
    // The empty check comes first: with an empty base the folder would be “/Ostrel-Attachments” at
    // the root of the file system. The base is made private before the folder inside it.
    if (base.isEmpty() || !Folders::makePrivateFolder(base) || !Folders::makePrivateFolder(folder))
        throw MailError(QStringLiteral("The folder for attachments could not be made private: ") + folder);
    return folder;
}

// Backslashes count as separators too: “..\docs\.report.pdf” becomes “../docs/.report.pdf”, then
// “.report.pdf”, then “report.pdf”. A name without a separator stays whole, since lastIndexOf()
// gives -1 and the cut starts at 0.
QString AttachmentOpener::plainFileName(const QString &name)
{
    QString plain = name;
    plain.replace(QLatin1Char('\\'), QLatin1Char('/'));
    plain = plain.mid(plain.lastIndexOf(QLatin1Char('/')) + 1);
    plain.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    qsizetype start = 0;
    while (start < plain.size() && (plain.at(start) == u'.' || plain.at(start).isSpace()))
        ++start;
    plain = plain.mid(start).trimmed();
    if (plain.isEmpty())
        return QStringLiteral("Attachment");
    // The limit is in bytes but the cut is in characters, so the size is measured again after each
    // one. 300 letters “a” plus “.pdf” leave room for 200 - 4 = 196 bytes of base, and the result
    // is exactly 200 bytes with its extension kept.
    if (plain.toUtf8().size() > longestName) {
        const QString suffix = QFileInfo(plain).suffix().left(16);
        QString base = suffix.isEmpty() ? plain : plain.left(plain.size() - suffix.size() - 1);
        const qsizetype room = longestName - (suffix.isEmpty() ? 0 : suffix.toUtf8().size() + 1);
        while (base.toUtf8().size() > room)
            base.chop(1);
        plain = suffix.isEmpty() ? base : base + QLatin1Char('.') + suffix;
    }
    return plain;
}

QString AttachmentOpener::fileName(const EmailBodyPart &part)
{
    QString name = plainFileName(part.filename());
    // A part named “report” of type application/pdf becomes “report.pdf”. A type the MIME database
    // does not know, or one without a preferred suffix, leaves the name as it is.
    if (QFileInfo(name).suffix().isEmpty() && part.type) {
        const QMimeType type = QMimeDatabase().mimeTypeForName(*part.type);
        if (type.isValid() && !type.preferredSuffix().isEmpty())
            name += QLatin1Char('.') + type.preferredSuffix();
    }
    return name;
}

QString AttachmentOpener::uniqueName(const EmailBodyPart &part)
{
    const QString prefix = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
    return prefix + QLatin1Char('-') + fileName(part);
}

QString AttachmentOpener::uniqueDestination(const QString &folder, const QString &name)
{
    const QString plain = plainFileName(name);
    const QFileInfo info(plain);
    const QString extension = info.suffix();
    const QString base = extension.isEmpty() ? plain : plain.left(plain.size() - extension.size() - 1);
    const QDir dir(folder);
    QString candidate = dir.filePath(plain);
    // exists() follows links and is false for a link whose target is missing, so links are tested
    // separately and such a name counts as taken. Only the last suffix is split off: “a.tar.gz” is
    // followed by “a.tar 2.gz”. The path is chosen here, not created or reserved.
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n) {
        const QString numbered = base + QLatin1Char(' ') + QString::number(n);
        candidate = dir.filePath(extension.isEmpty() ? numbered : numbered + QLatin1Char('.') + extension);
    }
    return candidate;
}

// The part and ids are taken by value because the coroutine still needs them after it resumes,
// when a caller's references could be dangling.
QCoro::Task<QString> AttachmentOpener::localFile(EmailBodyPart part, QUuid accountId, QString emailId, MailModel &model)
{
    const EmailBodyPart located = part.located(emailId);
    const std::optional<QString> key
        = located.blobId ? std::optional<QString>(cacheKey(accountId, *located.blobId)) : std::nullopt;
    if (key) {
        // A remembered path counts only while its file exists. If the copy was deleted, the bytes
        // are fetched again and the insert below replaces the old path.
        const auto found = m_cache.constFind(*key);
        if (found != m_cache.cend() && QFileInfo(*found).isFile())
            co_return *found;
    }
    QPointer<MailModel> alive(&model);
    ++m_fetches;
    const QByteArray bytes = co_await model.attachmentData(part, accountId, emailId);
    // The model may have been destroyed during the await; the result is then dropped before
    // anything reaches the disk.
    if (!alive)
        throw CancellationError();
    const QString path = QDir(directory()).filePath(uniqueName(part));
    QFile file(path);
    // A new file only: never through a link or over something already there.
    const bool opened = file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    // Permissions are narrowed before the first byte is written, so the content is never in the
    // file under wider ones. The flush brings buffered write errors to light here, before the path
    // is cached.
    if (!opened || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(bytes) != bytes.size() || !file.flush()) {
        // Read before close(), which resets the error. The file is removed only if this call
        // created it; when the open failed, whatever is at the path belongs to someone else.
        const QString reason = file.errorString();
        file.close();
        if (opened)
            QFile::remove(path);
        throw MailError(
            QStringLiteral("Could not write “") + QFileInfo(path).fileName() + QStringLiteral("”: ") + reason);
    }
    file.close();
    if (key)
        m_cache.insert(*key, path);
    co_return path;
}

} // namespace ostrel
