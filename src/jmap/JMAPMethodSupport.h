#pragma once
// What the method builders share: the capability lists they declare, argument helpers, and the
// splitting of long id lists to the session's per-call limits.

#include "core/JSON.h"
#include "jmap/JMAPSession.h"
#include "jmap/SetResponse.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <algorithm>

namespace ostrel::jmapmethods {

inline QStringList mailUsing()
{
    return { JMAPCapability::core, JMAPCapability::mail };
}
inline QStringList submissionUsing()
{
    return { JMAPCapability::core, JMAPCapability::mail, JMAPCapability::submission };
}
inline QStringList sieveUsing()
{
    return { JMAPCapability::core, JMAPCapability::sieve };
}

inline JSON strings(const QStringList &list)
{
    JSONArray array;
    array.reserve(list.size());
    for (const QString &text : list)
        array.append(text);
    return array;
}

inline JSON optionalString(const std::optional<QString> &text)
{
    return text ? JSON(*text) : JSON();
}

// `list` cut into pieces of at most `size` (at least 1); an empty list gives one empty piece.
template <typename T> QList<QList<T>> pieces(const QList<T> &list, qint64 size)
{
    size = std::max<qint64>(1, size);
    QList<QList<T>> result;
    for (qsizetype start = 0; start < list.size(); start += qsizetype(std::min<qint64>(size, list.size() - start)))
        result.append(list.mid(start, qsizetype(std::min<qint64>(size, list.size() - start))));
    if (result.isEmpty())
        result.append(QList<T>());
    return result;
}

inline QList<JSONObject> pieces(const JSONObject &object, qint64 size)
{
    size = std::max<qint64>(1, size);
    QList<JSONObject> result;
    QList<JSONObject::Member> members;
    for (const JSONObject::Member &member : object) {
        members.append(member);
        if (members.size() >= size) {
            result.append(JSONObject::fromMembers(std::move(members)));
            members.clear();
        }
    }
    if (!members.isEmpty() || result.isEmpty())
        result.append(JSONObject::fromMembers(std::move(members)));
    return result;
}

template <typename M> void mergeMap(std::optional<M> &into, const std::optional<M> &part)
{
    if (!part)
        return;
    if (!into)
        into = M();
    into->insert(*part);
}

// One /set answer from the answers to the pieces of a split request, as if one call had made them.
template <typename T> void merge(SetResponse<T> &into, const SetResponse<T> &part)
{
    if (!into.accountId)
        into.accountId = part.accountId;
    if (!into.oldState)
        into.oldState = part.oldState;
    if (part.newState)
        into.newState = part.newState;
    mergeMap(into.created, part.created);
    mergeMap(into.updated, part.updated);
    if (part.destroyed)
        into.destroyed = into.destroyed.value_or(QStringList()) + *part.destroyed;
    mergeMap(into.notCreated, part.notCreated);
    mergeMap(into.notUpdated, part.notUpdated);
    mergeMap(into.notDestroyed, part.notDestroyed);
}

} // namespace ostrel::jmapmethods
