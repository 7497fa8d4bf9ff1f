#include "imap/IMAPResponse.h"

#include "imap/IMAPQuote.h"

namespace ostrel {

namespace {

// The words of a text: split at spaces, empty pieces dropped.
QList<QStringView> words(const QString &text, int atMost = -1)
{
    QList<QStringView> out;
    const QStringView view(text);
    qsizetype i = 0;
    while (i < view.size() && (atMost < 0 || out.size() < atMost)) {
        while (i < view.size() && view[i] == QLatin1Char(' '))
            ++i;
        const qsizetype start = i;
        while (i < view.size() && view[i] != QLatin1Char(' '))
            ++i;
        if (i > start)
            out.append(view.mid(start, i - start));
    }
    return out;
}

} // namespace

QString IMAPResponse::rawValue(Status status)
{
    switch (status) {
    case Status::ok:
        return QStringLiteral("OK");
    case Status::no:
        return QStringLiteral("NO");
    case Status::bad:
        return QStringLiteral("BAD");
    case Status::bye:
        return QStringLiteral("BYE");
    case Status::preauth:
        return QStringLiteral("PREAUTH");
    }
    return {};
}

std::optional<IMAPResponse::Status> IMAPResponse::statusFromRaw(QStringView raw)
{
    for (Status s : { Status::ok, Status::no, Status::bad, Status::bye, Status::preauth })
        if (raw == rawValue(s))
            return s;
    return std::nullopt;
}

std::optional<QString> IMAPResponse::tag() const
{
    if (isUntagged() || isContinuation())
        return std::nullopt;
    const auto first = words(text, 1);
    if (first.isEmpty())
        return std::nullopt;
    return first.first().toString();
}

std::optional<IMAPResponse::Status> IMAPResponse::status() const
{
    const auto w = words(text, 2);
    if (w.size() < 2)
        return std::nullopt;
    return statusFromRaw(w[1].toString().toUpper());
}

std::optional<QString> IMAPResponse::message() const
{
    const qsizetype first = text.indexOf(QLatin1Char(' '));
    if (first < 0)
        return std::nullopt;
    const qsizetype second = text.indexOf(QLatin1Char(' '), first + 1);
    if (second < 0)
        return std::nullopt;
    return text.mid(second + 1);
}

std::optional<IMAPResponse::ListedMailbox> IMAPResponse::listedMailbox() const
{
    const auto v = values();
    if (v.size() < 4)
        return std::nullopt;
    const auto kind = v[1].text();
    if (!kind)
        return std::nullopt;
    const QString upper = kind->toUpper();
    if (upper != QLatin1String("LIST") && upper != QLatin1String("LSUB"))
        return std::nullopt;
    ListedMailbox listed;
    if (const auto attributes = v[2].items())
        for (const IMAPValue &a : *attributes)
            if (const auto t = a.text())
                listed.attributes << *t;
    listed.separator = v[3].text().value_or(QStringLiteral("/"));
    if (v.size() < 5)
        return std::nullopt;
    const auto name = v[4].text();
    if (!name)
        return std::nullopt;
    listed.name = IMAPQuote::decodeMailbox(*name);
    return listed;
}

std::optional<IMAPResponse::Fetched> IMAPResponse::fetched() const
{
    const auto v = values();
    if (v.size() < 4)
        return std::nullopt;
    const auto sequence = v[1].integer();
    const auto items = v.last().items();
    if (!sequence || !items)
        return std::nullopt;
    return Fetched { *sequence, IMAPData::pairs(*items) };
}

std::optional<QList<qint64>> IMAPResponse::searchResults() const
{
    const auto v = values();
    if (v.size() < 2)
        return std::nullopt;
    const auto kind = v[1].text();
    if (!kind || kind->toUpper() != QLatin1String("SEARCH"))
        return std::nullopt;
    QList<qint64> numbers;
    for (qsizetype i = 2; i < v.size(); ++i)
        if (const auto n = v[i].integer())
            numbers << *n;
    return numbers;
}

std::optional<qint64> IMAPResponse::number(const QString &keyword) const
{
    const QString upper = keyword.toUpper();
    const auto v = values();
    if (v.size() >= 3) {
        const auto third = v[2].text();
        if (third && third->toUpper() == upper)
            return v[1].integer();
    }
    const QString needle = QLatin1Char('[') + upper;
    const qsizetype at = text.indexOf(needle, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    const qsizetype from = at + needle.size();
    const qsizetype close = text.indexOf(QLatin1Char(']'), from);
    if (close < 0)
        return std::nullopt;
    QStringView inner = QStringView(text).mid(from, close - from);
    while (!inner.isEmpty() && (inner.front() == QLatin1Char(' ') || inner.front() == QLatin1Char('\t')))
        inner = inner.mid(1);
    while (!inner.isEmpty() && (inner.back() == QLatin1Char(' ') || inner.back() == QLatin1Char('\t')))
        inner.chop(1);
    return decimalInteger(inner);
}

size_t qHash(const IMAPResponse &response, size_t seed)
{
    seed = ::qHash(response.text, seed);
    seed = ::qHash(response.literals.size(), seed);
    for (const QByteArray &literal : response.literals)
        seed = ::qHash(literal, seed);
    return seed;
}

} // namespace ostrel
