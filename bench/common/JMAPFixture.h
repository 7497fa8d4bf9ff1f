/*
 * Builds the response by appending pieces of JSON text to one byte array, without a JSON writer.
 * One Random runs through the whole build: jmapEmailGetResponse passes it by reference to the
 * helpers, and each draw moves it on. Adding, dropping or moving a draw therefore changes the text
 * after it, and timings taken before and after such a change no longer measure the same input. The
 * address, date and message id helpers return finished JSON values, while pick and sentence return
 * bare text that must go through escaped.
 */
#pragma once
// A realistic JMAP "Email/get" response for benchmarks: list-form properties of many messages with
// varied names, addresses (some non-ASCII), threads, keywords and previews. Deterministic, so runs
// compare. About 1.3 MB for the default 1,500 messages.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <cstdint>

#include "common/Random.h"

namespace ostrel::bench {

namespace fixture_detail {

inline const char *const firstNames[] = { "Anna", "Björn", "Chloé", "David", "Emma", "François", "Grace", "Hiroshi",
    "Ines", "Jonas", "Katrin", "Lukas", "María", "Noah", "Olga", "Pieter", "Quinn", "Rosa", "Søren", "Tomás", "Uma",
    "Viktor", "Wen", "Xavier", "Yara", "Zoë" };
inline const char *const lastNames[] = { "Andersen", "Becker", "Castillo", "Dubois", "Eriksson", "Fischer", "García",
    "Hoffmann", "Ivanova", "Jensen", "Kowalski", "Lefèvre", "Müller", "Nakamura", "O'Brien", "Petrov", "Rossi",
    "Schneider", "Tanaka", "Urquhart", "Vogel", "Weber", "Yilmaz", "Zimmermann" };
inline const char *const domains[] = { "example.com", "example.org", "mail.example.net", "lists.example.org",
    "corp.example", "university.example.edu" };
// The accented words take two bytes per accented letter in UTF-8 and the emoji four, so subjects
// and previews mix ASCII with multi-byte text.
inline const char *const words[] = { "meeting", "report", "quarterly", "budget", "review", "project", "update",
    "invoice", "schedule", "the", "and", "for", "with", "please", "attached", "draft", "proposal", "team", "tomorrow",
    "next", "week", "results", "feedback", "question", "release", "notes", "plan", "café", "Übersicht", "résumé",
    "naïve", "déjà", "vu", "order", "shipping", "confirmed", "🎉", "thanks", "regards", "server", "backup", "weekend",
    "lunch", "travel", "approval" };

// Returns the text as a JSON string, quotes included. Only quotes and backslashes are escaped, so
// control characters must not be passed in. UTF-8 passes through whole, as no byte of a multi-byte
// character equals either of the two.
inline QByteArray escaped(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out.append('"');
    for (char c : text) {
        if (c == '"' || c == '\\')
            out.append('\\');
        out.append(c);
    }
    out.append('"');
    return out;
}

// Taking the array by reference lets N be deduced, so a list can change length without a count to
// update; the picks then change too.
template <size_t N> const char *pick(Random &random, const char *const (&list)[N])
{
    return list[random.below(int(N))];
}

// Both bounds are inclusive: 3 and 9 give 3 + below(7), hence 3 to 9 words. maxWords must not be
// less than minWords, or below could be handed zero to divide by.
inline QByteArray sentence(Random &random, int minWords, int maxWords)
{
    const int count = minWords + random.below(maxWords - minWords + 1);
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        if (i)
            out.append(' ');
        out.append(pick(random, words));
    }
    return out;
}

inline QByteArray address(Random &random, bool withName)
{
    const QByteArray first = pick(random, firstNames);
    const QByteArray last = pick(random, lastNames);
    // "Søren" and "Müller" become "søren.müller", then "sxxren.mxxller", since each byte of a
    // two-byte letter is replaced. The name keeps its accents.
    QByteArray local = QString::fromUtf8(first + "." + last).toLower().toUtf8();
    // Local parts stay ASCII as most do in the wild.
    for (char &c : local) {
        // Plain char may be signed, and bytes from 0x80 up would then compare as negative; the
        // cast prevents that.
        if (uchar(c) >= 0x80)
            c = 'x';
    }
    local.replace("'", "");
    const QByteArray email = local + "@" + pick(random, domains);
    QByteArray out = "{";
    if (withName)
        out += "\"name\":" + escaped(first + " " + last) + ",";
    out += "\"email\":" + escaped(email) + "}";
    return out;
}

inline QByteArray addressList(Random &random, int count)
{
    QByteArray out = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            out.append(',');
        out += address(random, random.chance(80));
    }
    out += "]";
    return out;
}

// Days stop at 28 so that every month has them. An offset costs one more draw than "Z".
inline QByteArray date(Random &random, bool withOffset)
{
    const int day = 1 + random.below(28), month = 1 + random.below(12);
    const int hour = random.below(24), minute = random.below(60), second = random.below(60);
    const QByteArray zone = withOffset ? QByteArray(random.chance(50) ? "+02:00" : "-05:00") : QByteArray("Z");
    return QByteArray("\"2024-") + QByteArray::number(month).rightJustified(2, '0') + "-"
        + QByteArray::number(day).rightJustified(2, '0') + "T" + QByteArray::number(hour).rightJustified(2, '0') + ":"
        + QByteArray::number(minute).rightJustified(2, '0') + ":" + QByteArray::number(second).rightJustified(2, '0')
        + zone + "\"";
}

inline QByteArray messageId(Random &random)
{
    return escaped(random.hex(16) + "." + random.hex(8) + "@" + pick(random, domains));
}

} // namespace fixture_detail

// One "Email/get" response envelope holding `count` messages with the list-form properties (id,
// blobId, threadId, mailboxIds, keywords, size, receivedAt, messageId, inReplyTo, references, sender,
// from, to, cc, bcc, replyTo, subject, sentAt, hasAttachment, preview).
inline QByteArray jmapEmailGetResponse(int count = 1500)
{
    using namespace fixture_detail;
    // The seed must not be zero: shifts and exclusive-ors of a zero state give zero forever.
    Random random(0x5eed1234abcdULL);
    const QByteArray mailboxes[] = { "P-F", "P2V", "P3b", "P4X", "PaZ", "Pkq" };
    QByteArray out;
    out.reserve(count * 900 + 256);
    out += R"({"methodResponses":[["Email/get",{"accountId":"u1a2b3c4d","state":"4711","list":[)";
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ",";
        // Drawn once and kept, because the answered keyword, the parent ids and the "Re: " prefix
        // must agree.
        const bool reply = random.chance(40);
        out += "{\"id\":\"M" + random.hex(24) + "\"";
        out += ",\"blobId\":\"G" + random.hex(40) + "\"";
        out += ",\"threadId\":\"T" + random.hex(16) + "\"";
        out += ",\"mailboxIds\":{\"" + mailboxes[random.below(6)] + "\":true";
        // The added "x" keeps the keys distinct even when the same mailbox is drawn twice, as in
        // "P2V" and "P2Vx".
        if (random.chance(10))
            out += ",\"" + mailboxes[random.below(6)] + "x\":true";
        out += "}";
        out += ",\"keywords\":{";
        QByteArray keywords;
        if (random.chance(70))
            keywords += "\"$seen\":true";
        if (random.chance(10))
            keywords += QByteArray(keywords.isEmpty() ? "" : ",") + "\"$flagged\":true";
        if (reply && random.chance(50))
            keywords += QByteArray(keywords.isEmpty() ? "" : ",") + "\"$answered\":true";
        out += keywords + "}";
        out += ",\"size\":" + QByteArray::number(2000 + random.below(200000));
        out += ",\"receivedAt\":" + date(random, false);
        out += ",\"messageId\":[" + messageId(random) + "]";
        if (reply) {
            // Kept in a variable because the same id is both inReplyTo and the last of the
            // references.
            const QByteArray parent = messageId(random);
            out += ",\"inReplyTo\":[" + parent + "],\"references\":[" + messageId(random) + "," + parent + "]";
        } else {
            out += ",\"inReplyTo\":null,\"references\":null";
        }
        out += ",\"sender\":null";
        out += ",\"from\":" + addressList(random, 1);
        out += ",\"to\":" + addressList(random, 1 + random.below(3));
        out += ",\"cc\":" + (random.chance(30) ? addressList(random, 1 + random.below(2)) : QByteArray("null"));
        out += ",\"bcc\":null";
        out += ",\"replyTo\":" + (random.chance(10) ? addressList(random, 1) : QByteArray("null"));
        out += ",\"subject\":" + escaped((reply ? "Re: " : "") + sentence(random, 3, 9));
        out += ",\"sentAt\":" + date(random, true);
        out += ",\"hasAttachment\":" + QByteArray(random.chance(20) ? "true" : "false");
        out += ",\"preview\":" + escaped(sentence(random, 10, 24));
        out += "}";
    }
    out += R"(],"notFound":[]},"1"]],"sessionState":"cafe0042"})";
    return out;
}

} // namespace ostrel::bench
