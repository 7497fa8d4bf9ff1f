#pragma once
// One file attached to a draft: uploaded to a JMAP server (a blob id), waiting on the local disk (a
// file address), or both.

#include "core/JSONCoding.h"

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <optional>

namespace ostrel {

struct ComposeAttachment {
    QUuid id;
    QString name; // the file name shown and sent
    QString type; // the media type
    qint64 size = 0;
    std::optional<QString> blobId;
    std::optional<QUrl> localURL;

    static auto jsonFields()
    {
        using A = ComposeAttachment;
        return std::tuple(jsonField("id", &A::id), jsonField("name", &A::name), jsonField("type", &A::type),
            jsonField("size", &A::size), jsonField("blobId", &A::blobId), jsonField("localURL", &A::localURL));
    }
    friend bool operator==(const ComposeAttachment &, const ComposeAttachment &) = default;
};

size_t qHash(const ComposeAttachment &attachment, size_t seed = 0);

} // namespace ostrel
