#pragma once
// Keeps the newest answer of the loads that replace one list. Loads of a list overlap and answer in any
// order (the start-up load and one the user asked for later, the reload after a save, a poll beside a
// push): each takes a ticket as it starts, and its answer replaces the list only when no load that
// started after it has replaced the list already. So an older answer that arrives last never undoes a
// newer one, and a caller that awaited a load finds the list holding that load's answer or a newer
// one. Lists of one kind held apart (per account, say) are named by key.

#include <QtCore/QHash>
#include <QtCore/QString>

namespace ostrel {

class NewestLoad {
public:
    using Ticket = quint64;

    // A load starts.
    Ticket start() { return ++m_last; }
    // Whether the answer of the load holding `ticket` may replace the list named `key`; when it may,
    // it counts as the list's answer from now on. A load that replaces the list in steps asks at each.
    bool accept(Ticket ticket, const QString &key = QString())
    {
        Ticket &shown = m_shown[key];
        if (ticket < shown)
            return false;
        shown = ticket;
        return true;
    }
    // The list was replaced without a load (emptied, say): the answers of the loads under way are
    // dropped.
    void supersede(const QString &key = QString()) { m_shown.insert(key, start()); }

private:
    Ticket m_last = 0;
    QHash<QString, Ticket> m_shown;
};

} // namespace ostrel
