#pragma once
// A mailto: link as the application shell parsed it: the recipient lists, subject and body.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

namespace ostrel {

struct MailtoLink {
    QStringList to;
    QStringList cc;
    QStringList bcc;
    std::optional<QString> subject;
    std::optional<QString> body;
};

} // namespace ostrel
