#pragma once
// The texts of one message row: the appearance shared by all rows, the name on the first line (sender,
// or recipients in Sent and Drafts) and the ranges the search terms mark. Pure functions.

#include "core/EmailAddress.h"
#include "core/MessageItem.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace ostrel {

struct MessageRowStyle {
    double fontSize = 13;
    int previewLines = 2;
    bool boldUnread = true;
    bool smartAddresses = true;
    bool showsContactPhotos = true;
    bool showsRecipients = false;
    QStringList highlightTerms;
    friend bool operator==(const MessageRowStyle &, const MessageRowStyle &) = default;
};

// A marked run of a text: start and length in UTF-16 units.
struct TextRange {
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const TextRange &, const TextRange &) = default;
};

namespace MessageRowFormat {

// An address under the smart-address rule.
QString display(const EmailAddress &address, bool smartAddresses);
// The first line's name: the first two recipients (and " +n") or the sender, with their placeholders.
QString senderText(const Email &email, const MessageRowStyle &style);
// Whose picture the row shows: the person its name text starts with (the first recipient in Sent and
// Drafts, else the sender); none when the row names nobody.
std::optional<EmailAddress> pictureAddress(const Email &email, const MessageRowStyle &style);

} // namespace MessageRowFormat

namespace SearchHighlight {

// Every occurrence of every non-empty term, compared case-insensitively (accents must match),
// occurrences of one term never overlapping; merged into sorted, disjoint ranges.
QList<TextRange> ranges(const QString &text, const QStringList &terms);

} // namespace SearchHighlight
} // namespace ostrel
