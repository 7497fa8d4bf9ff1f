// Fetching FLAGS and the envelope headers of 10,000 messages from a loopback Dovecot:
//   1. through IMAPConnection against a bare socket, in interleaved rounds (medians); the target is
//      at most 1.5x. Both sides are logged in with the mailbox selected before the clock starts, and
//      both clocks run from writing the same UID FETCH to having its tagged reply in hand:
//        - bare side: one blocking QTcpSocket writes the command and reads the reply's bytes until the
//          tagged line has come, looking at nothing else;
//        - IMAPConnection side: send() writes the command, reads, cuts and checks every response (its
//          values are read as it is cut, while later bytes are still arriving) and returns them; then,
//          still on the clock, each message's sequence number, UID, flags and header bytes are read
//          from them with the response accessors, as a caller would, and the responses are freed.
//          (The bare side's one reply buffer outlives its clock: it is kept for the second figure,
//          and freeing one buffer costs nothing worth counting.)
//      Wall time on both sides: the server's own pace is part of both. Check it pinned to two
//      processors as well (taskset -c 0,1), where the server and the client share them.
//   2. the response reader alone (scanner and accessors) on 10x the reply bytes against 1x, both
//      fed in 64 KiB pieces; the target is at most 12x (no quadratic path). The 1x side is timed as
//      ten readings in a row, divided by ten, so that both clocks run about as long: on a shared
//      machine a long run is likelier to be interrupted than a short one. Best of 9 interleaved rounds.
// Starts a Dovecot of its own with the test fixture's scripts, its ports moved by 20000 so that it
// stands beside the tests' (as root the scripts run it as the user "mailtest"), and stops it at the end.
// Run it under flock /tmp/ostrel-servers.lock, like the tests that start servers.

#include "../../tests/support/RunTask.h"
#include "common/MachineNote.h"
#include "common/ServerFolder.h"
#include "imap/IMAPConnection.h"
#include "imap/IMAPScanner.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtNetwork/QTcpSocket>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

using namespace ostrel;

namespace {

constexpr int messageCount = 10000;
const QByteArray fetchCommand
    = "UID FETCH 1:* (UID FLAGS BODY.PEEK[HEADER.FIELDS (FROM TO CC SUBJECT DATE MESSAGE-ID)])";
constexpr quint16 imapPort = 10143 + 20000;
const IMAPConnection::Configuration server { QStringLiteral("127.0.0.1"), imapPort, TLSSecurity::plaintext };

// A blocking client for setting up and for the baseline.
class BareClient {
public:
    bool open()
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), imapPort);
        if (!m_socket.waitForConnected(3000))
            return false;
        readUntil("\r\n* ", true); // the greeting
        return true;
    }
    // Sends one command and returns every byte up to and including its tagged reply.
    QByteArray command(const QByteArray &text)
    {
        const QByteArray tag = "b" + QByteArray::number(++m_tag);
        m_socket.write(tag + ' ' + text + "\r\n");
        return readUntil("\r\n" + tag + ' ', true);
    }
    void write(const QByteArray &bytes) { m_socket.write(bytes); }
    QByteArray readUntil(const QByteArray &marker, bool thenLine = false)
    {
        // Starts with a line end so that a reply on the very first line matches "\r\n" + tag too.
        QByteArray data = "\r\n";
        qsizetype from = 0;
        while (true) {
            const qsizetype at = data.indexOf(marker, from);
            if (at >= 0) {
                const qsizetype end = thenLine ? data.indexOf("\r\n", at + marker.size()) : at;
                if (end >= 0)
                    return data.mid(2);
            }
            from = std::max<qsizetype>(0, data.size() - marker.size());
            if (!m_socket.waitForReadyRead(60000))
                throw std::runtime_error("the server stopped answering");
            data += m_socket.readAll();
        }
    }
    int nextTag() { return ++m_tag; }

private:
    QTcpSocket m_socket;
    int m_tag = 0;
};

QByteArray message(int i)
{
    return QStringLiteral("From: Sender %1 <sender%1@example.com>\r\nTo: Alice <alice@localhost>\r\n"
                          "Cc: Team %2 <team%2@example.org>\r\nSubject: Report number %1 about the quarterly "
                          "figures\r\nDate: Mon, 12 Jan 2026 10:%3:00 +0000\r\nMessage-ID: <msg%1@example.com>\r\n"
                          "Content-Type: text/plain; charset=utf-8\r\n\r\nBody of message %1.\r\n")
        .arg(i)
        .arg(i % 17)
        .arg(i % 60, 2, 10, QLatin1Char('0'))
        .toUtf8();
}

void populate()
{
    BareClient client;
    if (!client.open())
        throw std::runtime_error("no server on the benchmark port");
    client.command("LOGIN alice alicepw");
    const QByteArray status = client.command("STATUS \"Bench\" (MESSAGES)");
    if (status.contains(QByteArray("MESSAGES ") + QByteArray::number(messageCount) + ')'))
        return;
    client.command("DELETE \"Bench\"");
    client.command("CREATE \"Bench\"");
    // Pipelined APPENDs with non-synchronising literals (LITERAL+): one round trip in all.
    const int first = client.nextTag();
    QByteArray batch;
    for (int i = 0; i < messageCount; ++i) {
        const QByteArray m = message(i);
        batch += "b" + QByteArray::number(first + i) + " APPEND \"Bench\" (" + (i % 3 ? "\\Seen" : "") + ") {"
            + QByteArray::number(m.size()) + "+}\r\n" + m + "\r\n";
        if (i + 1 < messageCount)
            client.nextTag();
    }
    client.write(batch);
    client.readUntil("\r\nb" + QByteArray::number(first + messageCount - 1) + ' ', true);
}

// Milliseconds for the baseline: the whole reply read off a bare socket; also hands back the bytes.
double bareFetch(QByteArray *reply)
{
    BareClient client;
    client.open();
    client.command("LOGIN alice alicepw");
    client.command("EXAMINE \"Bench\"");
    QElapsedTimer timer;
    timer.start();
    *reply = client.command(fetchCommand);
    return timer.nsecsElapsed() / 1e6;
}

// What a caller does with the reply: each message's sequence, UID, flags and header bytes.
qint64 consume(const QList<IMAPResponse> &responses)
{
    qint64 seen = 0;
    for (const IMAPResponse &r : responses) {
        const auto fetched = r.fetched();
        if (!fetched)
            continue;
        seen += fetched->sequence > 0;
        seen += fetched->items.value(QStringLiteral("UID")).integer().value_or(0) > 0;
        seen += fetched->items.value(QStringLiteral("FLAGS")).items().value_or(QList<IMAPValue>()).size();
        for (const QByteArray &literal : r.literals)
            seen += literal.size() > 0;
    }
    return seen;
}

struct ConnectionTimes {
    double total = 0; // from writing the command to having read every value and freed the responses
    double reply = 0; // of which until send() returned
    double consumed = 0; // and until every value was read
};

QCoro::Task<ConnectionTimes> connectionFetch(qint64 *seen)
{
    auto connection = IMAPConnection::create(server);
    co_await connection->connect(30);
    co_await connection->login(QStringLiteral("alice"), QStringLiteral("alicepw"));
    co_await connection->send(QStringLiteral("EXAMINE \"Bench\""), 60);
    QElapsedTimer timer;
    timer.start();
    ConnectionTimes times;
    {
        const auto responses = co_await connection->send(QString::fromLatin1(fetchCommand), 120);
        times.reply = timer.nsecsElapsed() / 1e6;
        *seen = consume(responses);
        times.consumed = timer.nsecsElapsed() / 1e6;
    } // the responses are freed on the clock: a caller frees every reply it reads
    times.total = timer.nsecsElapsed() / 1e6;
    co_await connection->logout();
    co_return times;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds to cut and read `bytes` as they would arrive, in 64 KiB pieces, each response read
// as soon as it is complete (with `keep`, all of them are held to the end, as one command's reply is).
double parse(const QByteArray &bytes, bool keep, qint64 *seen)
{
    QElapsedTimer timer;
    timer.start();
    IMAPScanner scanner;
    QList<IMAPResponse> kept;
    *seen = 0;
    for (qsizetype at = 0; at < bytes.size(); at += 65536) {
        scanner.feed(QByteArrayView(bytes).sliced(at, std::min<qsizetype>(65536, bytes.size() - at)));
        while (auto r = scanner.next()) {
            if (keep)
                kept.append(std::move(*r));
            else
                *seen += consume({ *r });
        }
    }
    if (keep)
        *seen = consume(kept);
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::ServerFolder dir;
    const QString fixtures = QStringLiteral(OSTREL_SOURCE_DIR "/tests/fixtures/");
    qputenv("OSTREL_DOVECOT_PORT_OFFSET", "20000");
    if (QProcess::execute(QStringLiteral("sh"), { fixtures + "make-test-ca.sh", dir.path() + "/ca" }) != 0
        || QProcess::execute(
               QStringLiteral("sh"), { fixtures + "dovecot-start.sh", dir.path() + "/dovecot", dir.path() + "/ca" })
            != 0)
        qFatal("could not start Dovecot");
    // Stopped on every way out of main, so that no server outlives the run (a daemon left behind
    // would also keep holding the servers' lock it inherited).
    const auto stop = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("sh"), { fixtures + "dovecot-stop.sh", dir.path() + "/dovecot" });
    });
    try {
        populate();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }

    constexpr int rounds = 9;
    std::vector<double> bare, total, untilReturned, untilConsumed;
    QByteArray replyBytes;
    qint64 seen = 0;
    try {
        for (int round = -1; round < rounds; ++round) { // round -1 warms both sides up
            const double bareMs = bareFetch(&replyBytes);
            const ConnectionTimes times = testing::run(connectionFetch(&seen));
            if (round < 0)
                continue;
            bare.push_back(bareMs);
            total.push_back(times.total);
            untilReturned.push_back(times.reply);
            untilConsumed.push_back(times.consumed);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    const double bareMs = median(bare), connectionMs = median(total);
    std::printf("fetch of %d messages (%.1f MB of reply), medians of %d interleaved rounds: bare socket %.1f ms, "
                "IMAPConnection %.1f ms (%.1f ms until send() returned, %.1f ms until %lld values were read)\n",
        messageCount, replyBytes.size() / 1e6, rounds, bareMs, connectionMs, median(untilReturned),
        median(untilConsumed), seen);
    const double fetchRatio = connectionMs / bareMs;
    std::printf("  ratio %.2f (target at most 1.50) %s\n", fetchRatio, fetchRatio <= 1.5 ? "ok" : "MISSED");
    const QByteArray &reply = replyBytes;

    // The reply without its tagged line, repeated: ten times the responses, one tagged end.
    const qsizetype tagged = reply.lastIndexOf("\r\nb") + 2;
    const QByteArray responses = reply.left(tagged);
    const QByteArray once = responses + reply.mid(tagged);
    const QByteArray tenTimes = responses.repeated(10) + reply.mid(tagged);
    double ratios[2] = { 0, 0 };
    for (bool keep : { false, true }) {
        double bestOnce = 1e18, bestTen = 1e18;
        qint64 seenOnce = 0, seenTen = 0;
        for (int round = 0; round < 9; ++round) {
            double onceTenTimes = 0;
            for (int i = 0; i < 10; ++i)
                onceTenTimes += parse(once, keep, &seenOnce);
            bestOnce = std::min(bestOnce, onceTenTimes / 10);
            bestTen = std::min(bestTen, parse(tenTimes, keep, &seenTen));
        }
        ratios[keep] = seenTen == 10 * seenOnce ? bestTen / bestOnce : 1e9;
        std::printf("reader%s: %.1f MB in %.1f ms (a tenth of ten in a row), %.1f MB in %.1f ms: ratio %.2f\n",
            keep ? " holding every response" : "", once.size() / 1e6, bestOnce, tenTimes.size() / 1e6, bestTen,
            ratios[keep]);
    }
    const double parseRatio = ratios[0];
    std::printf(
        "  ratio %.2f for 10x the data (target at most 12.00) %s\n", parseRatio, parseRatio <= 12.0 ? "ok" : "MISSED");
    std::printf("  (holding 10x the responses at once: %.2f; that part is the memory allocator's)\n", ratios[1]);

    bench::printMachine();
    return fetchRatio <= 1.5 && parseRatio <= 12.0 ? 0 : 1;
}
