// How much of a message-list page is the client's own work. One page of 500 messages is fetched from a
// loopback Cyrus (Email/query chained to Email/get), in rounds; each round times, by the wall clock:
//   - baseline, the whole round trip: JMAPClient::queryEmails, from building the request through the
//     HTTP exchange with Cyrus to the decoded page in hand;
//   - the client's own share: building the same request body, and decoding an answer to it captured
//     once before the rounds (the envelope, the query's ids, every Email, put in the query's order).
// The figure is the median of the share over the median of the round trip; to meet: at most a quarter.
// Starts a Cyrus of its own with the test fixture's scripts unless one answers on its port (as root
// the scripts run it as the user "mailtest"). Run it under flock /tmp/ostrel-servers.lock.
#include "common/MachineNote.h"
#include "common/ServerFolder.h"
#include "jmap/JMAPClient.h"
#include "jmap/JMAPEnvelope.h"
#include "platform/HTTPSession.h"

#include <QCoroTask>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QProcess>
#include <QtNetwork/QLocalSocket>
#include <QtNetwork/QTcpSocket>
#include <algorithm>
#include <cstdio>

using namespace ostrel;

namespace {

constexpr int pageSize = 500;
constexpr int runs = 15;

template <typename T> T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

bool cyrusAnswers()
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), 18080);
    return socket.waitForConnected(1000);
}

int lmtpReply(QLocalSocket &socket)
{
    for (;;) {
        while (!socket.canReadLine())
            if (!socket.waitForReadyRead(10000))
                return -1;
        const QByteArray line = socket.readLine();
        if (line.size() >= 4 && line.at(3) == ' ')
            return line.left(3).toInt();
    }
}

// Delivers `count` varied messages to alice in one LMTP session.
bool seed(const QString &cyrusDir, int count)
{
    QLocalSocket socket;
    socket.connectToServer(cyrusDir + QStringLiteral("/socket/lmtp"));
    if (!socket.waitForConnected(10000) || lmtpReply(socket) != 220)
        return false;
    const auto command = [&](const QByteArray &line, int expected) {
        socket.write(line + "\r\n");
        return lmtpReply(socket) == expected;
    };
    if (!command("LHLO localhost", 250))
        return false;
    static const char *names[] = { "Ana Lima", "Bo Chen", "Chloé Dubois", "Dmitri Orlov", "Eve Adams", "Farah Khan" };
    for (int i = 0; i < count; ++i) {
        const QByteArray name = names[i % 6];
        const QByteArray address = "sender" + QByteArray::number(i % 37) + "@example.org";
        const QByteArray message = "From: " + name + " <" + address + ">\r\nTo: Alice <alice@example.com>\r\n"
            + "Cc: team" + QByteArray::number(i % 5) + "@example.com\r\nSubject: Benchmark message "
            + QByteArray::number(i) + " about the quarterly plan\r\nDate: Mon, 01 Jul 2024 "
            + QByteArray::number(10 + i % 10) + ":00:00 +0000\r\nMessage-ID: <bench-" + QByteArray::number(i)
            + "@example.org>\r\n" + (i % 4 == 0 ? "List-Unsubscribe: <mailto:off@example.org>\r\n" : "")
            + "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
            + QByteArray("Hello Alice, here are the notes from today's meeting. ").repeated(8) + "\r\n";
        if (!command("MAIL FROM:<" + address + ">", 250) || !command("RCPT TO:<alice>", 250) || !command("DATA", 354))
            return false;
        socket.write(message + "\r\n.\r\n");
        if (lmtpReply(socket) != 250)
            return false;
    }
    command("QUIT", 221);
    return true;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

QList<MethodCall> pageCalls(const QString &accountId, const QString &inboxId)
{
    return { MethodCall(QStringLiteral("Email/query"),
                 { { QStringLiteral("accountId"), accountId },
                     { QStringLiteral("filter"), MailFilter::inMailbox(inboxId).json() },
                     { QStringLiteral("sort"), JSONArray { MailSort::newestFirst().json() } },
                     { QStringLiteral("position"), 0 }, { QStringLiteral("limit"), pageSize },
                     { QStringLiteral("calculateTotal"), true } },
                 QStringLiteral("q0")),
        MethodCall(QStringLiteral("Email/get"),
            { { QStringLiteral("accountId"), accountId },
                { QStringLiteral("#ids"),
                    resultReference(QStringLiteral("q0"), QStringLiteral("Email/query"), QStringLiteral("/ids")) },
                { QStringLiteral("properties"), JMAPEnvelope::emailProperties(Email::envelopeProperties()) } },
            QStringLiteral("q1")) };
}

// What the client itself does for one page: build the request, then decode the answer into messages in
// the query's order.
qsizetype clientWork(const QString &accountId, const QString &inboxId, const QByteArray &answer)
{
    const QByteArray request
        = JMAPEnvelope::request({ JMAPCapability::core, JMAPCapability::mail }, pageCalls(accountId, inboxId));
    const QList<Invocation> responses = JMAPEnvelope::responses(answer);
    const QueryResponse query = responses.at(0).result<QueryResponse>();
    const QList<Email> fetched = JMAPEnvelope::emails(responses.at(1));
    QHash<QString, qsizetype> byId;
    for (qsizetype i = 0; i < fetched.size(); ++i)
        byId.insert(fetched.at(i).id, i);
    QList<Email> ordered;
    for (const QString &id : query.ids)
        if (const auto it = byId.constFind(id); it != byId.cend())
            ordered.append(fetched.at(*it));
    // The request's size keeps its building from being optimised away; it is never empty.
    return request.isEmpty() ? -1 : ordered.size();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::ServerFolder serverDir;
    const bool startOwn = !cyrusAnswers();
    QString cyrusDir = qEnvironmentVariable("OSTREL_CYRUS_DIR");
    if (startOwn) {
        cyrusDir = serverDir.path() + QStringLiteral("/cyrus");
        const int status = QProcess::execute(QStringLiteral("sh"),
            { QStringLiteral(OSTREL_SOURCE_DIR "/tests/fixtures/cyrus-start.sh"), cyrusDir,
                QStringLiteral(OSTREL_CYRUS_CACHE) });
        if (status != 0) {
            std::fprintf(stderr, "cannot start Cyrus (run as root or as a user that may)\n");
            return 2;
        }
    } else if (cyrusDir.isEmpty()) {
        std::fprintf(stderr, "a Cyrus runs on 127.0.0.1:18080; set OSTREL_CYRUS_DIR to its folder\n");
        return 2;
    }
    const auto stop = qScopeGuard([&] {
        if (startOwn)
            QProcess::execute(
                QStringLiteral("sh"), { QStringLiteral(OSTREL_SOURCE_DIR "/tests/fixtures/cyrus-stop.sh"), cyrusDir });
    });

    JMAPClient client(JMAPConfiguration {
        QStringLiteral("http://127.0.0.1:18080"), QStringLiteral("alice"), QStringLiteral("alicepw") });
    const JMAPSession session = await(client.connect());
    const QString accountId = *session.primaryMailAccountId();
    QString inboxId;
    for (const Mailbox &mailbox : await(client.mailboxes(accountId)).list)
        if (mailbox.role == QLatin1String("inbox"))
            inboxId = mailbox.id;

    const auto inboxSize = [&] {
        return await(
            client.queryEmails(accountId, MailFilter::inMailbox(inboxId), { MailSort::newestFirst() }, 0, 1, false))
            .query.total.value_or(0);
    };
    if (inboxSize() < pageSize && !seed(cyrusDir, pageSize)) {
        std::fprintf(stderr, "cannot deliver the benchmark messages\n");
        return 2;
    }
    QElapsedTimer waited;
    waited.start();
    while (inboxSize() < pageSize && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);

    // The answer as the server sends it, for timing the decoding alone.
    HTTPSession http;
    HTTPRequest request;
    request.method = "POST";
    request.url = QUrl(QStringLiteral("http://127.0.0.1:18080/jmap/"));
    request.setHeader("Authorization", client.currentAuthorizationHeader().toUtf8());
    request.setHeader("Content-Type", "application/json");
    request.body = JMAPEnvelope::request({ JMAPCapability::core, JMAPCapability::mail }, pageCalls(accountId, inboxId));
    const QByteArray answer = await(http.send(request)).body;

    QList<double> roundTrips;
    QList<double> own;
    qsizetype fetched = 0;
    for (int run = 0; run <= runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const auto page = await(client.queryEmails(
            accountId, MailFilter::inMailbox(inboxId), { MailSort::newestFirst() }, 0, pageSize, false));
        const double roundTrip = timer.nsecsElapsed() / 1e6;
        timer.restart();
        fetched = clientWork(accountId, inboxId, answer);
        const double work = timer.nsecsElapsed() / 1e6;
        if (run == 0 || page.emails.size() != fetched)
            continue; // the first run warms caches on both sides
        roundTrips.append(roundTrip);
        own.append(work);
    }
    if (roundTrips.isEmpty()) {
        std::fprintf(stderr, "the page came back incomplete\n");
        return 2;
    }
    const double trip = median(roundTrips);
    const double mine = median(own);
    const double ratio = mine / trip;
    std::printf(
        "page of %lld messages from Cyrus (median of %lld runs)\n", qlonglong(fetched), qlonglong(roundTrips.size()));
    std::printf("  whole round trip:               %8.2f ms (baseline)\n", trip);
    std::printf("  client's own (build + decode):  %8.2f ms\n", mine);
    std::printf("  ratio %.3f of the round trip (limit 0.250): %s\n", ratio, ratio <= 0.25 ? "met" : "NOT MET");
    bench::printMachine();
    return ratio <= 0.25 ? 0 : 1;
}
