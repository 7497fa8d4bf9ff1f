/*
 * Looks up TXT records in a coroutine that suspends until the lookup finishes or the time runs
 * out, then sorts the outcome into a status. The name server is shared by the whole process and
 * read as a query starts, so a change reaches later queries only.
 */
#include "platform/DNSTextRecord.h"

#include <QCoroSignal>
#include <QtNetwork/QDnsLookup>
#include <memory>

namespace ostrel {

namespace {

std::optional<QHostAddress> &nameserver()
{
    static std::optional<QHostAddress> address;
    return address;
}

} // namespace

void DNSTextRecord::setNameserver(std::optional<QHostAddress> address)
{
    nameserver() = std::move(address);
}

QCoro::Task<DNSTextAnswer> DNSTextRecord::query(QString name, std::chrono::milliseconds timeout)
{
    auto lookup = std::make_unique<QDnsLookup>(QDnsLookup::TXT, name);
    if (nameserver())
        lookup->setNameserver(*nameserver());
    lookup->lookup();
    // A lookup that is already finished will not signal again, and waiting for it would use up the
    // whole time-out.
    if (!lookup->isFinished()) {
        const auto finished = co_await qCoro(lookup.get(), &QDnsLookup::finished, timeout);
        if (!finished) {
            lookup->abort();
            co_return DNSTextAnswer {};
        }
    }
    DNSTextAnswer answer;
    switch (lookup->error()) {
    case QDnsLookup::NoError:
        answer.status = DNSTextAnswer::Status::answered;
        break;
    case QDnsLookup::NotFoundError:
        answer.status = DNSTextAnswer::Status::noSuchName;
        co_return answer;
    default:
        // Qt 6.4 reports a name without TXT records like a server that did not answer: both may
        // change, so neither is a definite answer.
        co_return answer;
    }
    for (const QDnsTextRecord &record : lookup->textRecords()) {
        // Joined as bytes before decoding, since a UTF-8 character may be split between two
        // strings of a record.
        QByteArray joined;
        for (const QByteArray &part : record.values())
            joined += part;
        if (!joined.isEmpty())
            answer.records.append(QString::fromUtf8(joined));
    }
    co_return answer;
}

} // namespace ostrel
