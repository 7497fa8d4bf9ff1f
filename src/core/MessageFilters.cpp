/*
 * Applies one set of filter bits in two ways: as conditions for a server query and as a local test
 * of a single message. matches() tests all seven flags, but jmapConditions() leaves out
 * addressedToMe, so that flag takes effect only through the local test. Both read the current day
 * from the given Clock at the time of the call, so a "today" result goes stale at the next
 * midnight in its zone.
 */
#include "core/MessageFilters.h"
#include "core/Clock.h"
#include "core/Email.h"
#include "core/Keyword.h"

namespace ostrel {

const QList<MessageFilters::Entry> &MessageFilters::all()
{
    static const QList<Entry> table {
        { unread, QStringLiteral("Unread"), QStringLiteral("envelope.badge") },
        { read, QStringLiteral("Read"), QStringLiteral("envelope.open") },
        { flagged, QStringLiteral("Flagged"), QStringLiteral("flag.fill") },
        { unflagged, QStringLiteral("Not Flagged"), QStringLiteral("flag.slash") },
        { withAttachments, QStringLiteral("With Attachments"), QStringLiteral("paperclip") },
        { addressedToMe, QStringLiteral("Addressed to Me"), QStringLiteral("person.crop.circle") },
        { today, QStringLiteral("Today"), QStringLiteral("calendar") },
    };
    return table;
}

QString MessageFilters::summary() const
{
    QStringList labels;
    // Walking the table rather than the bits fixes the order of the labels: a raw value of 5 (1 +
    // 4) gives "Unread · Flagged".
    for (const Entry &entry : all()) {
        if (contains(entry.filter))
            labels.append(entry.label);
    }
    return labels.join(QStringLiteral(" \u00b7 "));
}

QList<MailFilter> MessageFilters::jmapConditions(const Clock &clock) const
{
    QList<MailFilter> conditions;
    if (contains(unread))
        conditions.append(MailFilter::notKeyword(Keyword::seen));
    if (contains(read))
        conditions.append(MailFilter::hasKeyword(Keyword::seen));
    if (contains(flagged))
        conditions.append(MailFilter::hasKeyword(Keyword::flagged));
    if (contains(unflagged))
        conditions.append(MailFilter::notKeyword(Keyword::flagged));
    if (contains(withAttachments))
        conditions.append(MailFilter::hasAttachment(true));
    if (contains(today)) {
        const QTimeZone zone = clock.timeZone();
        // startOfDay, not 00:00: in some zones a daylight-saving change skips midnight.
        const QDateTime start = clock.now().toTimeZone(zone).date().startOfDay(zone);
        // The day is chosen in the clock's zone and then expressed in UTC. At 23:30 UTC on 1 March
        // in a UTC+2 zone, it is already 2 March, whose start is 22:00 UTC on 1 March.
        conditions.append(MailFilter::after(start.toUTC()));
    }
    return conditions;
}

bool MessageFilters::matches(const Email &email, const QSet<QString> &myAddresses, const Clock &clock) const
{
    if (contains(unread) && !email.isUnread())
        return false;
    if (contains(read) && email.isUnread())
        return false;
    if (contains(flagged) && !email.isFlagged())
        return false;
    if (contains(unflagged) && email.isFlagged())
        return false;
    if (contains(withAttachments) && email.hasAttachment != true)
        return false;
    if (contains(today)) {
        const QTimeZone zone = clock.timeZone();
        // Comparing calendar dates bounds the day at both ends, so a message dated tomorrow fails
        // here, although the server condition sets only a lower bound.
        if (email.date().toTimeZone(zone).date() != clock.now().toTimeZone(zone).date())
            return false;
    }
    if (contains(addressedToMe)) {
        // A message without a To list fails, and so does one with an empty list, because any_of
        // over nothing is false.
        if (!email.to)
            return false;
        const bool mine = std::any_of(email.to->cbegin(), email.to->cend(),
            [&](const EmailAddress &address) { return myAddresses.contains(address.email.toLower()); });
        if (!mine)
            return false;
    }
    return true;
}

} // namespace ostrel
