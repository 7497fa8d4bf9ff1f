#pragma once
// Attachments of received messages as local files: a private copy per attachment, fetched through
// the model once and reused while the file exists, and the two naming rules of the message view (the
// private name of a copy, the first free name for a file saved into a folder the user chose).
//
// Copies live in "Ostrel-Attachments" inside the program's private temporary folder (mode 0700, owned
// by the user, never a symlink, never a shared /tmp path). They are keyed by account and blob id, so
// two accounts whose servers use the same blob id never share a file. Names from the server are
// reduced to a plain file name, and files are written for reading and writing by the user only.
// Main thread only.

#include "core/EmailBodyPart.h"

#include <QCoroTask>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <functional>

namespace ostrel {

class MailModel;

class AttachmentOpener {
public:
    // `base` gives the folder the attachment folder goes in; the program's private temporary folder
    // when none is given.
    explicit AttachmentOpener(std::function<QString()> base = {});
    static AttachmentOpener &shared();

    // The path of a local file holding the part's bytes. A part without a blob id is placed in the
    // message `emailId` (its part key becomes its blob id). Throws what the fetch or the write throws.
    QCoro::Task<QString> localFile(EmailBodyPart part, QUuid accountId, QString emailId, MailModel &model);

    // The first path in `folder` for the (plain) name at which nothing exists: the name, then
    // "base 2.ext", "base 3.ext", ...
    static QString uniqueDestination(const QString &folder, const QString &name);
    // `name` as a plain file name: only its last path component, without NUL or control characters,
    // without leading dots, spaces or slashes; "Attachment" when nothing is left.
    static QString plainFileName(const QString &name);
    // The part's display name, with the extension of its MIME type added when it has none, as a
    // plain file name.
    static QString fileName(const EmailBodyPart &part);
    // Eight hexadecimal digits of a fresh UUID, a hyphen and the part's file name.
    static QString uniqueName(const EmailBodyPart &part);

    // The attachment folder, created when missing; throws a MailError when it cannot be made private.
    QString directory() const;
    // Fetches so far (for tests and the record).
    int fetches() const { return m_fetches; }

private:
    std::function<QString()> m_base;
    QHash<QString, QString> m_cache;
    int m_fetches = 0;
};

} // namespace ostrel
