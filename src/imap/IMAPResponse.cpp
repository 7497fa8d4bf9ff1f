/*
 * Reads the text of one server response into a tree of values when the response is made, then
 * answers questions about its shape. The tag, status and message come straight from the text,
 * while mailbox listings, fetched items and number lists are taken from the tree through
 * valueTree(). A text that cannot be read does not stop the construction: the error is kept in the
 * tree and thrown again when the values are asked for. Since `text` is a public member, the tree
 * counts only as long as it still belongs to the current text.
 */
#include "imap/IMAPResponse.h"

#include "imap/IMAPError.h"
#include "imap/IMAPQuote.h"

namespace ostrel {

namespace {

// The first and second words of a text (split at spaces, empty pieces dropped); empty when missing.
// Read for every response a command receives, so they are views, not copies.
std::pair<QStringView, QStringView> firstWords(const QString &text)
{
    // The views point into `text`, so the caller's string must outlive them and stay unchanged.
    QStringView found[2];
    const QStringView view(text);
    qsizetype i = 0;
    // The second pass goes on where the first stopped, so "A1  OK done" gives "A1" and "OK"
    // despite the double space. At the end of the text `start` equals the size and the word comes
    // out empty.
    for (QStringView &word : found) {
        while (i < view.size() && view[i] == QLatin1Char(' '))
            ++i;
        const qsizetype start = i;
        while (i < view.size() && view[i] != QLatin1Char(' '))
            ++i;
        word = view.mid(start, i - start);
    }
    return { found[0], found[1] };
}

// Whether `word` upper-cased is `upper` (ASCII letters only). Only ASCII letters upper-case to the
// ASCII letters of the status words, so the other characters need no table.
bool equalsUpperCased(QStringView word, QLatin1StringView upper)
{
    // Equal sizes also keep `upper[i]` within range in the loop below.
    if (word.size() != upper.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        char16_t c = word[i].unicode();
        if (c >= u'a' && c <= u'z')
            c -= u'a' - u'A';
        if (c != upper[i].unicode())
            return false;
    }
    return true;
}

} // namespace

IMAPResponse::IMAPResponse(QString text, QList<QByteArray> literals)
    : text(std::move(text))
    , literals(std::move(literals))
{
    try {
        // The member, not the parameter of the same name, which has been moved from by now.
        m_values = IMAPData::read(this->text);
    } catch (const IMAPError &) {
        // The failure is stored as a tree that carries the text and the error. With the text in
        // it, valueTree() recognises it as current and throws the same error again instead of
        // reading the text a second time.
        IMAPValueTree *failed = IMAPValueTree::create(0);
        failed->text = this->text;
        failed->error = std::current_exception();
        m_values = QExplicitlySharedDataPointer<const IMAPValueTree>(failed);
    }
}

QExplicitlySharedDataPointer<const IMAPValueTree> IMAPResponse::valueTree() const
{
    // The tree holds the text it read: a text changed since has been copied away from it.
    if (m_values && m_values->text.constData() == text.constData() && m_values->text.size() == text.size()) {
        // Comparing address and size costs the same for any length of text. A copied response
        // still passes, because copies of a QString share their characters until one of them is
        // changed.
        if (m_values->error)
            std::rethrow_exception(m_values->error);
        return m_values;
    }
    // Reached for a default-made response, which has no tree, and for a changed text. The result
    // is not kept, so each further call reads the text again.
    return IMAPData::read(text);
}

QList<IMAPValue> IMAPResponse::values() const
{
    return IMAPData::values(valueTree());
}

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
    // Only a value outside the enumeration gets here; it gives a null string.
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
    const QStringView first = firstWords(text).first;
    if (first.isEmpty())
        return std::nullopt;
    // Copied out, since the view is tied to the characters of `text`.
    return first.toString();
}

std::optional<IMAPResponse::Status> IMAPResponse::status() const
{
    // The position alone decides, so tagged and untagged lines are treated alike: "A1 ok done"
    // gives ok and "* BYE closing" gives bye.
    const QStringView second = firstWords(text).second;
    if (second.isEmpty())
        return std::nullopt;
    for (const auto &[status, raw] :
        { std::pair(Status::ok, QLatin1StringView("OK")), std::pair(Status::no, QLatin1StringView("NO")),
            std::pair(Status::bad, QLatin1StringView("BAD")), std::pair(Status::bye, QLatin1StringView("BYE")),
            std::pair(Status::preauth, QLatin1StringView("PREAUTH")) })
        if (equalsUpperCased(second, raw))
            return status;
    return std::nullopt;
}

std::optional<QString> IMAPResponse::message() const
{
    // Single spaces are counted here, not words as in firstWords(): "A1 OK  done" gives " done"
    // with its leading space, "A1 OK " gives an empty text and "A1 OK" gives none.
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
    // The values by position for `* LIST (\Noselect) "/" Work`: the star, the kind, the
    // attributes, the separator and the name.
    const auto kind = v[1].text();
    if (!kind)
        return std::nullopt;
    const QString upper = kind->toUpper();
    if (upper != QLatin1String("LIST") && upper != QLatin1String("LSUB"))
        return std::nullopt;
    ListedMailbox listed;
    // Attributes that are not a list leave the set empty, and an entry without text is passed
    // over; neither rejects the mailbox.
    if (const auto attributes = v[2].items())
        for (const IMAPValue &a : *attributes)
            if (const auto t = a.text())
                listed.attributes << *t;
    // A separator that does not read as text counts as "/".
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
    // "* 12 FETCH (...)": four values or more, a number second and a list last. Read for every
    // message of a fetch, so the values are walked in place rather than listed.
    const auto tree = valueTree();
    const qsizetype end = tree->count;
    qsizetype count = 0, second = -1, last = -1;
    // `i` is a place in the tree and `count` the number of values passed, so the two differ once a
    // value takes more than one place. `second` and `last` keep places, as IMAPValue is made from
    // those.
    for (qsizetype i = 0; i < end; i = tree->after(i), ++count) {
        if (count == 1)
            second = i;
        last = i;
    }
    // With four values both places have been set, so the starting -1 never reaches IMAPValue.
    if (count < 4)
        return std::nullopt;
    const auto sequence = IMAPValue(tree, second).integer();
    IMAPValue items(tree, last);
    if (!sequence || items.kind() != IMAPValue::Kind::list)
        return std::nullopt;
    return Fetched { *sequence, IMAPItems(std::move(items)) };
}

std::optional<QList<qint64>> IMAPResponse::searchResults() const
{
    return numbers(u"SEARCH");
}

std::optional<QList<qint64>> IMAPResponse::sortResults() const
{
    return numbers(u"SORT");
}

std::optional<QList<qint64>> IMAPResponse::numbers(QStringView kind) const
{
    const auto v = values();
    // "* SEARCH" without numbers passes this test and gives an empty list: the server answered and
    // found nothing. None means that this is another kind of response.
    if (v.size() < 2 || !v[1].hasName(kind))
        return std::nullopt;
    QList<qint64> numbers;
    // Values that give no integer are skipped and the order is kept.
    for (qsizetype i = 2; i < v.size(); ++i)
        if (const auto n = v[i].integer())
            numbers << *n;
    return numbers;
}

std::optional<qint64> IMAPResponse::number(const QString &keyword) const
{
    const QString upper = keyword.toUpper();
    const auto v = values();
    // First shape, "* 17 EXISTS". Once the third value is the keyword the answer is settled here,
    // even if the second is no number; the bracket search is not tried then.
    if (v.size() >= 3) {
        const auto third = v[2].text();
        if (third && third->toUpper() == upper)
            return v[1].integer();
    }
    // Second shape, a response code. In "* OK [UIDNEXT 4392] next" the needle is "[UIDNEXT", the
    // part up to the bracket is " 4392", and trimming leaves "4392". Only the first place where
    // the needle occurs is looked at.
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
    // Covers what operator== compares and no more. The tree must stay out: equal responses may
    // hold different trees, and equal values need equal hashes. The `::` is needed because this
    // function hides the global overloads inside the namespace.
    seed = ::qHash(response.text, seed);
    seed = ::qHash(response.literals.size(), seed);
    for (const QByteArray &literal : response.literals)
        seed = ::qHash(literal, seed);
    return seed;
}

} // namespace ostrel
