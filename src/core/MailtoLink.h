#pragma once
// A parsed mailto: link: the To, Cc and Bcc lists and an optional subject and body, exactly as the
// link wrote them (decoded and trimmed, never validated or de-duplicated).

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <optional>

namespace ostrel {

struct MailtoLink {
    QStringList to;
    QStringList cc;
    QStringList bcc;
    std::optional<QString> subject;
    std::optional<QString> body;

    // The link in `text`, or none when the text is not a mailto: link. Malformed percent-encoding
    // never fails a link: the affected piece is taken literally.
    static std::optional<MailtoLink> parse(const QString &text);
    static std::optional<MailtoLink> parse(const QUrl &url);
    // One address list split at its commas, each piece trimmed of spaces, empty pieces dropped.
    static QStringList split(const QString &list);

    bool isEmpty() const;
    friend bool operator==(const MailtoLink &, const MailtoLink &) = default;
};

} // namespace ostrel
