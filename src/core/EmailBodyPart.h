#pragma once
// One node of a message's MIME tree. For IMAP messages partId is the part path and blobId the
// back end's own part key; both protocols fill the same fields.

#include "core/EmailHeader.h"
#include "core/JSONCoding.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

namespace ostrel {

struct EmailBodyPart {
    std::optional<QString> partId; // key of the part's text in Email::bodyValues; absent for multiparts
    std::optional<QString> blobId;
    std::optional<qint64> size;
    std::optional<QList<EmailHeader>> headers;
    std::optional<QString> name;
    std::optional<QString> type;
    std::optional<QString> charset;
    std::optional<QString> disposition;
    std::optional<QString> cid; // without angle brackets
    std::optional<QStringList> language;
    std::optional<QString> location;
    std::optional<QList<EmailBodyPart>> subParts;

    // Shown within the body rather than as a file: disposition exactly "inline", or any content id.
    bool isInline() const;
    // The name, or "Attachment" when the part has none.
    QString filename() const;
    // How a part without a blob id is fetched: the email id, U+0002 and the part id (the IMAP back end
    // splits it there again).
    static QString partKey(const QString &emailId, const QString &partId);
    // This part with the part key within message `emailId` as its blob id where it has none (and has a
    // part id, and the email id is not empty); otherwise the part unchanged.
    EmailBodyPart located(const QString &emailId) const;

    static auto jsonFields()
    {
        using P = EmailBodyPart;
        return std::tuple(jsonField("partId", &P::partId), jsonField("blobId", &P::blobId), jsonField("size", &P::size),
            jsonField("headers", &P::headers), jsonField("name", &P::name), jsonField("type", &P::type),
            jsonField("charset", &P::charset), jsonField("disposition", &P::disposition), jsonField("cid", &P::cid),
            jsonField("language", &P::language), jsonField("location", &P::location),
            jsonField("subParts", &P::subParts));
    }
    friend bool operator==(const EmailBodyPart &, const EmailBodyPart &) = default;
};

size_t qHash(const EmailBodyPart &part, size_t seed = 0);

// How HTML refers to a part by its content id X: "cid:X", "cid:%3CX%3E" or "cid:<X>".
namespace ContentIdReference {
inline constexpr int formCount = 3;
struct Match {
    qsizetype position = -1;
    qsizetype length = 0;
};
// The first reference of the given form at or after `from`. "cid:X" followed by a character that
// could continue a content id (a letter, a digit or one of "!$*+-./=@^_`{|}~") names another part
// ("cid:image1" is no reference to "image"), so it does not count.
Match find(QStringView html, QStringView cid, int form, qsizetype from, Qt::CaseSensitivity cs);
} // namespace ContentIdReference

} // namespace ostrel
