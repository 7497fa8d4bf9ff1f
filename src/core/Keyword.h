#pragma once
// The JMAP keyword strings the model reads and writes on messages.

#include <QtCore/QString>

namespace ostrel::Keyword {

inline const QString seen = QStringLiteral("$seen");
inline const QString flagged = QStringLiteral("$flagged");
inline const QString completed = QStringLiteral("$completed");
inline const QString draft = QStringLiteral("$draft");
inline const QString answered = QStringLiteral("$answered");
inline const QString forwarded = QStringLiteral("$forwarded");
inline const QString junk = QStringLiteral("$junk");
// Written in lower case on the wire, unlike the name.
inline const QString notJunk = QStringLiteral("$notjunk");

} // namespace ostrel::Keyword
