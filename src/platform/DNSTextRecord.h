#pragma once
// The TXT records of one DNS name, read without blocking the main thread (QDnsLookup).

#include <QCoroTask>
#include <QtCore/QStringList>
#include <QtNetwork/QHostAddress>
#include <chrono>
#include <optional>

namespace ostrel {

struct DNSTextAnswer {
    enum class Status {
        answered, // the server answered; `records` may still be empty
        noSuchName, // the name does not exist (NXDOMAIN): a definite answer
        failed // no usable answer: time-out, no server, a reply that could not be read
    };
    Status status = Status::failed;
    // One text per record, its strings joined, UTF-8 with invalid bytes replaced.
    QStringList records;
};

class DNSTextRecord {
public:
    // Never fails; waits at most `timeout`.
    static QCoro::Task<DNSTextAnswer> query(QString name, std::chrono::milliseconds timeout);

    // Asks this server instead of the system's (tests: a DNS server on a loopback address, port 53).
    static void setNameserver(std::optional<QHostAddress> address);
};

} // namespace ostrel
