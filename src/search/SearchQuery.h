#pragma once
// The search field's language: free words and the operators from:, to:, cc:, subject:, body:, has:,
// is:, before: and after:. Parsed into a value that becomes the server's filter tree, tests cached
// messages, names the terms to highlight and completes what is being typed. A plain value; its
// operations are pure and callable from any thread.

#include "core/EmailAddress.h"
#include "core/MailFilter.h"
#include "search/SearchSuggestion.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtCore/QTimeZone>
#include <functional>
#include <optional>

namespace ostrel {

struct Email;

struct SearchQuery {
    QString text; // the free words joined with one space, quote characters kept
    QStringList from;
    QStringList to;
    QStringList cc;
    QStringList subject;
    QStringList body;
    std::optional<bool> hasAttachment;
    std::optional<bool> isUnread;
    std::optional<bool> isFlagged;
    std::optional<QDateTime> before;
    std::optional<QDateTime> after;

    // The operators offered as suggestions, in their order.
    static const QStringList &operators();

    // Never fails: unknown keys are free words, empty values and unknown is:/has: values are dropped,
    // and an unreadable date leaves its bound absent. Dates are read as midnight in `zone`.
    static SearchQuery parse(const QString &text, const QTimeZone &zone = QTimeZone::systemTimeZone());
    static QList<SearchSuggestion> suggestions(const QString &text, const QList<EmailAddress> &senders);

    bool isEmpty() const;
    // The server's filter: absent without any condition, one condition alone, else all under "and".
    // The filter tree has no Cc condition, so cc: values ask for To.
    std::optional<MailFilter> jmapFilter(const std::optional<QString> &inMailbox = std::nullopt) const;
    // The test of a cached message: case-insensitive substring tests of every value.
    bool matches(const Email &email) const;
    // The same test with the query's values lowered once, for testing many messages.
    std::function<bool(const Email &)> matcher() const;
    // A test of a message's stored JSON text (UTF-8) before it is decoded: false only where matches()
    // of the message read from that text is false as well, so what it turns down need not be decoded.
    // It looks for the ASCII stretches of every value the query looks for (ASCII letters in either
    // case); text it cannot judge so (escapes, letters outside ASCII whose lower case is ASCII) passes.
    std::function<bool(QByteArrayView)> storedTextTest() const;
    // The free words and the values of the text operators, each longer than one character.
    QStringList highlightTerms() const;

    friend bool operator==(const SearchQuery &, const SearchQuery &) = default;
};

} // namespace ostrel
