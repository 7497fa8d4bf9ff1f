#pragma once
// The keyword changes (read, flag, colour, completed, junk) the user made that an account's server has
// not accepted yet, in the order made: the one on its way, those waiting behind it, and those a server
// out of reach could not take, which go to it once it is back. Rows read meanwhile from the cache or
// the server show them, so a listing never shows a mark undone that is still to be sent. What the
// server held of each message when its first mark was made is kept: a message changed on the server
// since, in what its marks touch, or gone from it, keeps the server's state and loses its marks.

#include "core/JMAPSet.h"
#include "core/MessageItem.h"
#include "core/Patch.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtCore/QUuid>
#include <functional>
#include <optional>

namespace ostrel {

class PendingMarks {
public:
    struct Mark {
        quint64 number = 0;
        QStringList emailIds;
        Patch patch;
        // The server could not be reached when it was to be sent: its messages are checked before it goes.
        bool delayed = false;
    };
    // What the server held of a message: its keywords as last known.
    using Known = std::function<std::optional<JMAPSet>(const QString &emailId)>;

    // Adds a mark behind the account's others and answers its number. `known` is asked for each message
    // that has no mark waiting yet, before the mark is shown. A mark made while others wait for the
    // server's return waits with them: it is made while the server is away, and cannot pass them.
    quint64 add(const QUuid &account, const QStringList &emailIds, const Patch &patch, const Known &known);
    bool isEmpty() const { return m_accounts.isEmpty(); }
    bool isEmpty(const QUuid &account) const { return !m_accounts.contains(account); }
    // The account's first mark; none when it has none.
    std::optional<Mark> first(const QUuid &account) const;
    // Whether the mark of that number still waits, and whether it was delayed.
    bool holds(const QUuid &account, quint64 number) const;
    bool isDelayed(const QUuid &account, quint64 number) const;
    void remove(const QUuid &account, quint64 number);
    // Every mark of the account waits for the server's return (or no longer does).
    void delay(const QUuid &account, bool delayed = true);
    // The messages of the account's delayed marks, each once, in the order first met.
    QStringList delayedIds(const QUuid &account) const;
    // Compares the server's keywords now (`server`, the answer for the messages `asked`; one asked that
    // it does not hold is gone) with those kept for each asked message of the delayed marks, on the
    // keywords its marks touch. A message changed or gone loses all its marks; the others are sent as
    // made. Answers the messages that lost their marks, each with the server's keywords (none when
    // gone). The marks whose messages were all asked are no longer delayed; one made while the server
    // was being asked stays delayed until its own messages are.
    QHash<QString, std::optional<JMAPSet>> settle(
        const QUuid &account, const QStringList &asked, const QHash<QString, JMAPSet> &server);
    // Drops the account's marks, or only those of the messages `names` accepts.
    void forget(const QUuid &account, const std::function<bool(const QString &)> &names = {});

    // Applies the waiting marks, in order, to the rows they name; true when a row changed.
    bool applyTo(QList<MessageItem> &rows) const;
    bool applyTo(MessageItem &row) const;

private:
    struct Account {
        QList<Mark> marks;
        QHash<QString, std::optional<JMAPSet>> known;
    };
    void dropIds(Account &account, const QSet<QString> &ids);
    QHash<QUuid, Account> m_accounts;
    quint64 m_numbers = 0;
};

} // namespace ostrel
