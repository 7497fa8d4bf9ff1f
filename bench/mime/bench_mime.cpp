// Throughput of the message reader against GMime: both read the same synthetic mbox of 10,000
// messages (HTML alternatives, quoted-printable and 8-bit text in several charsets, some base64
// attachments; about 240 MB), parse each message and decode its text parts to text. Printed as MB/s
// of each and their ratio; the reader should reach at least half of GMime's rate. Both sides run on
// the same bytes in memory, alternately, best of three rounds of wall time each:
//   - reader side: MIMEMessage::parse of each message's bytes (already cut from the mbox) into an
//     Email with its headers, addresses, body structure and text body values decoded to text; each
//     Email is freed inside the clock;
//   - GMime side: one memory stream over the whole mbox in GMime's mbox mode (it cuts the messages
//     itself), each message constructed, its subject, date, From and Message-ID read, every text part
//     that is not an attachment decoded to UTF-8 text; each message and text is freed inside the clock.
//   bench_mime [messages]

#include "common/MachineNote.h"
#include "common/Random.h"
#include "imap/MIMEMessage.h"

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QList>

#include <gmime/gmime.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace ostrel;
using ostrel::bench::Random;

namespace {

const char *const names[] = { "Anna Berg", "Chlo\xc3\xa9 Dubois", "David Fischer",
    "Emma Garc\xc3\xad"
    "a",
    "Hiroshi Tanaka", "Ines M\xc3\xbcller", "Jonas Petrov", "Rosa Rossi", "S\xc3\xb8ren Vogel" };
const char *const words[] = { "meeting", "report", "quarterly", "budget", "review", "project", "update", "invoice",
    "schedule", "the", "and", "for", "with", "please", "attached", "draft", "proposal", "team", "tomorrow", "next",
    "week", "results", "feedback", "question", "release", "notes", "plan", "order", "shipping", "confirmed", "thanks",
    "regards", "server", "backup", "lunch" };
const char *const accented[] = { "caf\xc3\xa9",
    "\xc3\x9c"
    "bersicht",
    "r\xc3\xa9sum\xc3\xa9", "na\xc3\xafve", "d\xc3\xa9j\xc3\xa0" };

QByteArray sentence(Random &random, int words_)
{
    QByteArray out;
    for (int i = 0; i < words_; ++i) {
        if (i)
            out += ' ';
        out += random.chance(6) ? accented[random.below(5)] : words[random.below(int(std::size(words)))];
    }
    return out;
}

// Quoted-printable with 76-character lines, as mailers write it.
QByteArray quotedPrintable(const QByteArray &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(text.size() * 11 / 10);
    int column = 0;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\r\n";
            column = 0;
            continue;
        }
        const bool escape = u >= 128 || c == '=';
        const int width = escape ? 3 : 1;
        if (column + width > 75) {
            out += "=\r\n";
            column = 0;
        }
        if (escape) {
            out += '=';
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
        column += width;
    }
    return out;
}

QByteArray base64Lines(const QByteArray &bytes)
{
    const QByteArray encoded = bytes.toBase64();
    QByteArray out;
    out.reserve(encoded.size() + encoded.size() / 38 + 2);
    for (qsizetype i = 0; i < encoded.size(); i += 76) {
        out += QByteArrayView(encoded).sliced(i, std::min<qsizetype>(76, encoded.size() - i));
        out += "\r\n";
    }
    return out;
}

QByteArray plainText(Random &random)
{
    QByteArray text;
    const int paragraphs = 3 + random.below(6);
    for (int p = 0; p < paragraphs; ++p)
        text += sentence(random, 40 + random.below(80)) + ".\n\n";
    return text;
}

QByteArray htmlText(Random &random)
{
    QByteArray html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>body{font-family:sans-serif}"
                      "td{padding:4px}.cta{background:#06c;color:#fff}</style></head><body><table width=\"100%\">\n";
    const int rows = 10 + random.below(16);
    for (int r = 0; r < rows; ++r) {
        html += "<tr><td class=\"cell\"><p style=\"margin:0 0 8px 0\">" + sentence(random, 20 + random.below(60))
            + "</p><a href=\"https://www.example.com/track?id=" + QByteArray::number(random.next() % 1000000)
            + "&amp;u=" + QByteArray::number(r) + "\">" + sentence(random, 3) + "</a></td></tr>\n";
    }
    html += "</table></body></html>\n";
    return html;
}

QByteArray message(Random &random, int index)
{
    const QByteArray from = names[random.below(9)];
    QByteArray out;
    out += "From sender" + QByteArray::number(index) + "@example.com Mon Feb  3 09:00:00 2020\n";
    out += "Return-Path: <sender" + QByteArray::number(index) + "@example.com>\r\n";
    out += "Received: from mx.example.com (mx.example.com [192.0.2.1])\r\n\tby mail.example.org with ESMTPS id "
        + QByteArray::number(random.next() % 100000000)
        + "\r\n\tfor <user@example.org>; Mon, 3 Feb 2020 09:00:01 +0000\r\n";
    out += "From: \"" + from + "\" <sender" + QByteArray::number(index) + "@example.com>\r\n";
    out += "To: User <user@example.org>, Team: a@example.org, b@example.org;\r\n";
    if (random.chance(30))
        out += "Cc: \"Doe, Jane\" <jane@example.net>\r\n";
    out += random.chance(30)
        ? "Subject: =?UTF-8?Q?" + QByteArray("Caf=C3=A9_") + sentence(random, 3).replace(' ', '_') + "?=\r\n"
        : "Subject: " + sentence(random, 6) + "\r\n";
    out += "Date: Mon, " + QByteArray::number(1 + random.below(28))
        + " Feb 2020 09:" + QByteArray::number(10 + random.below(50)) + ":00 +0100\r\n";
    out += "Message-ID: <" + QByteArray::number(random.next()) + "@example.com>\r\n";
    if (random.chance(50))
        out += "In-Reply-To: <" + QByteArray::number(random.next()) + "@example.com>\r\nReferences: <"
            + QByteArray::number(random.next()) + "@example.com> <" + QByteArray::number(random.next())
            + "@example.com>\r\n";
    out += "List-Id: News <news.example.com>\r\nMIME-Version: 1.0\r\n";

    const bool legacy = random.chance(15);
    QByteArray textPart = plainText(random);
    QByteArray htmlPart = htmlText(random);
    QByteArray textHeaders
        = "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n";
    QByteArray htmlHeaders
        = "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n";
    QByteArray textBody = quotedPrintable(textPart);
    QByteArray htmlBody = quotedPrintable(htmlPart);
    if (legacy) {
        // 8-bit bodies in a legacy charset: the UTF-8 letters above become their ISO 8859-1 bytes.
        textPart = QString::fromUtf8(textPart).toLatin1();
        htmlPart = QString::fromUtf8(htmlPart).toLatin1();
        textHeaders = "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n";
        htmlHeaders = "Content-Type: text/html; charset=windows-1252\r\nContent-Transfer-Encoding: 8bit\r\n";
        textBody = textPart.replace("\n", "\r\n");
        htmlBody = htmlPart.replace("\n", "\r\n");
    }
    const QByteArray alternative = "--alt" + QByteArray::number(index) + "\r\n" + textHeaders + "\r\n" + textBody
        + "\r\n--alt" + QByteArray::number(index) + "\r\n" + htmlHeaders + "\r\n" + htmlBody + "\r\n--alt"
        + QByteArray::number(index) + "--\r\n";
    const bool attachment = random.chance(12);
    if (!attachment) {
        out += "Content-Type: multipart/alternative; boundary=\"alt" + QByteArray::number(index) + "\"\r\n\r\n";
        out += alternative;
    } else {
        QByteArray bytes(25000 + random.below(60000), Qt::Uninitialized);
        for (char &c : bytes)
            c = char(random.next());
        out += "Content-Type: multipart/mixed; boundary=\"mix" + QByteArray::number(index) + "\"\r\n\r\n";
        out += "This is a multi-part message in MIME format.\r\n--mix" + QByteArray::number(index) + "\r\n";
        out += "Content-Type: multipart/alternative; boundary=\"alt" + QByteArray::number(index) + "\"\r\n\r\n";
        out += alternative + "\r\n--mix" + QByteArray::number(index) + "\r\n";
        out += "Content-Type: application/pdf; name=\"report.pdf\"\r\nContent-Disposition: attachment; "
               "filename*=utf-8''r%C3%A9sum%C3%A9.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        out += base64Lines(bytes) + "--mix" + QByteArray::number(index) + "--\r\n";
    }
    out += "\n";
    return out;
}

struct Mbox {
    QByteArray data;
    QList<QByteArrayView> messages; // without their "From " lines
};

Mbox makeMbox(int count)
{
    Mbox mbox;
    Random random(0x5eed1234abcdULL);
    QList<std::pair<qsizetype, qsizetype>> ranges;
    mbox.data.reserve(qsizetype(count) * 26000);
    for (int i = 0; i < count; ++i) {
        const QByteArray m = message(random, i);
        const qsizetype fromLine = m.indexOf('\n') + 1;
        ranges.append({ mbox.data.size() + fromLine, m.size() - fromLine });
        mbox.data += m;
    }
    for (const auto &[offset, length] : ranges)
        mbox.messages.append(QByteArrayView(mbox.data).sliced(offset, length));
    return mbox;
}

struct Result {
    double seconds = 0;
    qint64 textChars = 0;
    int parts = 0;
};

Result runReader(const Mbox &mbox)
{
    Result result;
    QElapsedTimer timer;
    timer.start();
    int n = 0;
    for (QByteArrayView raw : mbox.messages) {
        const Email email = MIMEMessage::parse(raw, QStringLiteral("INBOX\x01") + QString::number(++n));
        if (email.bodyValues) {
            for (const EmailBodyValue &value : *email.bodyValues) {
                result.textChars += value.value.size();
                ++result.parts;
            }
        }
    }
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    return result;
}

void decodeTextParts(GMimeObject *parent, GMimeObject *part, gpointer data)
{
    (void)parent;
    auto *result = static_cast<Result *>(data);
    if (GMIME_IS_TEXT_PART(part)) {
        GMimeContentDisposition *disposition = g_mime_object_get_content_disposition(part);
        if (disposition && g_mime_content_disposition_is_attachment(disposition))
            return;
        char *text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
        if (text) {
            result->textChars += qint64(std::strlen(text));
            ++result->parts;
            g_free(text);
        }
    }
}

Result runGMime(const Mbox &mbox)
{
    Result result;
    // One memory stream over the whole mbox, read in GMime's own mbox mode: its fastest path.
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(mbox.data.constData(), size_t(mbox.data.size()));
    QElapsedTimer timer;
    timer.start();
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    g_mime_parser_set_format(parser, GMIME_FORMAT_MBOX);
    while (!g_mime_parser_eos(parser)) {
        GMimeMessage *message = g_mime_parser_construct_message(parser, nullptr);
        if (!message)
            break;
        // What the reader also produces: subject, date, addresses, then every text body as text.
        (void)g_mime_message_get_subject(message);
        (void)g_mime_message_get_date(message);
        (void)g_mime_message_get_from(message);
        (void)g_mime_message_get_message_id(message);
        g_mime_message_foreach(message, decodeTextParts, &result);
        g_object_unref(message);
    }
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    g_object_unref(parser);
    g_object_unref(stream);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    g_mime_init();
    std::printf("generating %d messages...\n", count);
    QElapsedTimer generation;
    generation.start();
    const Mbox mbox = makeMbox(count);
    std::printf("generated in %.1f s\n", double(generation.elapsed()) / 1000);
    const double megabytes = double(mbox.data.size()) / 1e6;
    std::printf("mbox: %.1f MB, %lld messages\n", megabytes, qlonglong(mbox.messages.size()));

    // Alternate the two and keep each one's best of three, so caches and frequency scaling treat
    // them alike.
    Result reader { 1e30, 0, 0 };
    Result gmime { 1e30, 0, 0 };
    for (int round = 0; round < 3; ++round) {
        const Result r = runReader(mbox);
        const Result g = runGMime(mbox);
        if (r.seconds < reader.seconds)
            reader = r;
        if (g.seconds < gmime.seconds)
            gmime = g;
        std::printf("round %d: reader %.3f s, GMime %.3f s\n", round + 1, r.seconds, g.seconds);
    }
    std::printf("reader: %8.1f MB/s  (%d text parts, %lld UTF-16 units)\n", megabytes / reader.seconds, reader.parts,
        reader.textChars);
    std::printf("GMime:  %8.1f MB/s  (%d text parts, %lld UTF-8 bytes)\n", megabytes / gmime.seconds, gmime.parts,
        gmime.textChars);
    const double ratio = gmime.seconds / reader.seconds;
    std::printf(
        "throughput ratio reader/GMime: %.2f (goal: at least 0.50) %s\n", ratio, ratio >= 0.5 ? "PASS" : "FAIL");
    g_mime_shutdown();
    bench::printMachine();
    return ratio >= 0.5 ? 0 : 1;
}
