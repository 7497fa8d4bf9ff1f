#pragma once
// The text operations that prepare a message's HTML for the reader: images referred to by content id
// put inline as data URIs, inline images nobody refers to appended, search terms highlighted; the test
// for remote resources and the rule list that blocks them. Text surgery on untrusted mail: every
// operation is linear or close to it and copes with broken markup. Pure, but for the one kept rule list.

#include "core/EmailBodyPart.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>

namespace ostrel {

class ContentRuleList;

namespace MessageHTML {

// Part bytes by blob id: the model's inline image cache.
using ImageData = QHash<QString, QByteArray>;

// The opening of the element that wraps each highlighted match, and of the block of appended images.
inline constexpr QLatin1StringView highlightOpening("<mark style=\"background:#ffe58f;color:inherit;\">");
inline constexpr QLatin1StringView highlightClosing("</mark>");
inline constexpr QLatin1StringView embeddedOpening("<div class=\"ostrel-embedded\">");
inline constexpr QLatin1StringView ruleListIdentifier("ostrel-block-remote");

// Every reference of each part (with a content id and a blob id whose bytes `data` holds) in any of its
// three forms and any letter case becomes a "data:" URI of the bytes; other references stay.
QString inlining(const QString &html, const QList<EmailBodyPart> &parts, const ImageData &data);
// The images whose bytes `data` holds, as image elements in one block at the very end of the HTML;
// the HTML unchanged when there are none.
QString appending(const QString &html, const QList<EmailBodyPart> &images, const ImageData &data);
// Each term longer than one character marked wherever it occurs in text, in any letter case. Never
// inside a tag (quoted attribute values included), a comment, or a style or script element.
QString highlighting(const QString &html, const QStringList &terms);
// Plain text (no tags) with every match of each term, in turn, wrapped in the highlight element; a
// later term never matches inside a highlight tag an earlier one wrote.
QString mark(QStringView text, const QStringList &terms);

// Whether the HTML loads an image, background or style resource over http or https.
bool referencesRemoteContent(const QString &html);

// The JSON source of the rule list: every load blocked but "data:" URLs.
QString blockingRuleSource();
// Hands the compiled rule list to `completion` (none when it cannot be compiled). Compiled once and
// kept for the life of the process; a failed compilation is tried again on the next call. Main thread.
void blockingRules(const std::function<void(const ContentRuleList *)> &completion);

} // namespace MessageHTML
} // namespace ostrel
