#pragma once
// Sorts a message into Primary, Transactions, Updates or Promotions and marks it time-sensitive, from
// the envelope fields the list already holds (subject, server preview, first sender, list headers).
// Nothing is learned; the user's per-sender choice overrides the result. Pure and thread-safe: the word
// lists are constants, matched in one pass over the text.

#include "core/MailCategory.h"

#include <QtCore/QString>
#include <map>

namespace ostrel {

struct Email;

namespace MailClassifier {

// Lower-cased sender address to the category the user chose for it (the senderCategories setting).
using Overrides = std::map<QString, MailCategory>;

struct Classification {
    MailCategory category = MailCategory::primary;
    bool isTimeSensitive = false;
    friend bool operator==(const Classification &, const Classification &) = default;
};

Classification classify(const Email &email, const Overrides &overrides = {});
MailCategory category(const Email &email, const Overrides &overrides = {});
// The time-sensitive mark, which no override changes.
bool isTimeSensitive(const Email &email);
// Whether the message shows under `category`: every message under all; a time-sensitive one also
// under primary.
bool appears(const Email &email, MailCategory category, const Overrides &overrides = {});

// The lower-cased local part of the first sender's address, narrowed to a known suffix after "+", "-"
// or "." (info.orders is orders); empty without a sender or an "@".
QString localPart(const Email &email);

} // namespace MailClassifier
} // namespace ostrel
