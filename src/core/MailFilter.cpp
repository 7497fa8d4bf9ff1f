/*
 * Builds search filter trees and renders them as JSON. Each factory sets a kind and the one
 * payload member that belongs to it, leaving the others at their defaults, so a payload means
 * something only together with its kind. json() switches on that kind, and operators call it again
 * on their children, so a nested tree becomes nested objects.
 */
#include "core/MailFilter.h"
#include "core/JMAPCoder.h"
#include "core/JSON.h"

namespace ostrel {

// The name is used both for the factory and for its Kind enumerator, so each line below needs an
// enumerator spelled exactly the same.
#define OSTREL_TEXT_FILTER(name)                                                                                       \
    MailFilter MailFilter::name(const QString &value)                                                                  \
    {                                                                                                                  \
        MailFilter filter(Kind::name);                                                                                 \
        filter.m_text = value;                                                                                         \
        return filter;                                                                                                 \
    }

OSTREL_TEXT_FILTER(inMailbox)
OSTREL_TEXT_FILTER(hasKeyword)
OSTREL_TEXT_FILTER(notKeyword)
OSTREL_TEXT_FILTER(text)
OSTREL_TEXT_FILTER(from)
OSTREL_TEXT_FILTER(to)
OSTREL_TEXT_FILTER(subject)
OSTREL_TEXT_FILTER(body)
#undef OSTREL_TEXT_FILTER

MailFilter MailFilter::inMailboxOtherThan(const QStringList &mailboxIds)
{
    MailFilter filter(Kind::inMailboxOtherThan);
    filter.m_ids = mailboxIds;
    return filter;
}

MailFilter MailFilter::before(const QDateTime &date)
{
    MailFilter filter(Kind::before);
    filter.m_date = date;
    return filter;
}

MailFilter MailFilter::after(const QDateTime &date)
{
    MailFilter filter(Kind::after);
    filter.m_date = date;
    return filter;
}

MailFilter MailFilter::hasAttachment(bool value)
{
    MailFilter filter(Kind::hasAttachment);
    filter.m_flag = value;
    return filter;
}

// An empty list is accepted here and in the other two operators; json() then writes an empty
// "conditions" array.
MailFilter MailFilter::and_(const QList<MailFilter> &conditions)
{
    MailFilter filter(Kind::and_);
    filter.m_conditions = conditions;
    return filter;
}

MailFilter MailFilter::or_(const QList<MailFilter> &conditions)
{
    MailFilter filter(Kind::or_);
    filter.m_conditions = conditions;
    return filter;
}

MailFilter MailFilter::not_(const QList<MailFilter> &conditions)
{
    MailFilter filter(Kind::not_);
    filter.m_conditions = conditions;
    return filter;
}

JSON MailFilter::json() const
{
    // Wraps a single condition: one("from", "ann") gives {"from": "ann"}.
    const auto one = [](const char *name, JSON value) {
        return JSON(JSONObject { { QLatin1String(name), std::move(value) } });
    };
    // Renders the children depth first and in list order. For example, and_ over from "ann" and
    // hasAttachment true gives {"operator": "AND", "conditions": [{"from": "ann"},
    // {"hasAttachment": true}]}.
    const auto group = [this](const char *op) {
        JSONArray children;
        children.reserve(m_conditions.size());
        for (const MailFilter &child : m_conditions)
            children.append(child.json());
        return JSON(JSONObject { { QStringLiteral("operator"), JSON(QLatin1String(op)) },
            { QStringLiteral("conditions"), JSON(std::move(children)) } });
    };
    switch (m_kind) {
    case Kind::inMailbox:
        return one("inMailbox", m_text);
    // The ids are sent as an array even when there is only one or none, unlike inMailbox, whose
    // value is a plain string.
    case Kind::inMailboxOtherThan: {
        JSONArray ids;
        for (const QString &id : m_ids)
            ids.append(id);
        return one("inMailboxOtherThan", std::move(ids));
    }
    case Kind::hasKeyword:
        return one("hasKeyword", m_text);
    case Kind::notKeyword:
        return one("notKeyword", m_text);
    case Kind::text:
        return one("text", m_text);
    case Kind::from:
        return one("from", m_text);
    case Kind::to:
        return one("to", m_text);
    case Kind::subject:
        return one("subject", m_text);
    case Kind::body:
        return one("body", m_text);
    case Kind::before:
        return one("before", JMAPCoder::string(m_date));
    case Kind::after:
        return one("after", JMAPCoder::string(m_date));
    case Kind::hasAttachment:
        return one("hasAttachment", m_flag);
    case Kind::and_:
        return group("AND");
    case Kind::or_:
        return group("OR");
    case Kind::not_:
        return group("NOT");
    }
    // Each Kind returns from its own case above, so this is reached only with a value outside the
    // enumeration. Leaving out a default case lets the compiler warn when a new Kind is not
    // handled.
    return JSON();
}

} // namespace ostrel
