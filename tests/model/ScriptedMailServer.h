#pragma once
// The mail side of a scripted JMAP account: messages and a log of changes, each change moving the
// Email state "e<n>" one step on, answered as "Email/changes" and "Email/get" (the state probe
// included) would be, and "Email/query" with every message newest first for the list's loads.

#include "core/Email.h"
#include "core/JSONCoding.h"
#include "jmap/ScriptedJMAPServer.h"

#include <QtCore/QMap>
#include <functional>
#include <optional>

namespace ostrel::modeltest {

using ostrel::test::ReceivedCall;
using ostrel::test::ScriptedJMAPServer;

inline Email envelope(const QString &id, const QString &mailbox = QStringLiteral("inbox"), bool seen = false)
{
    Email email;
    email.id = id;
    email.mailboxIds = JMAPSet { { mailbox, true } };
    email.keywords = JMAPSet { { QStringLiteral("$seen"), seen } };
    email.subject = QStringLiteral("Subject ") + id;
    email.receivedAt = QDateTime(QDate(2026, 1, 10), QTime(9, 0), QTimeZone::utc()).addSecs(id.size());
    return email;
}

// The server side of one JMAP account's mail: every change moves the state "e<n>" one step on.
struct MailServer {
    enum class Kind { created, updated, destroyed };
    struct Change {
        Kind kind;
        QString id;
    };
    QList<Change> log;
    QMap<QString, Email> emails;
    std::optional<QString> changesError;
    std::optional<QString> getError; // for reads of objects, not for the state probe
    std::function<void()> whileReading; // runs while an envelope read is answered

    QString state() const { return QStringLiteral("e") + QString::number(log.size()); }
    void add(Kind kind, const QString &id, const QString &mailbox = QStringLiteral("inbox"))
    {
        log.append({ kind, id });
        if (kind == Kind::destroyed)
            emails.remove(id);
        else
            emails.insert(id, envelope(id, mailbox));
    }

    JSONArray answer(const ReceivedCall &call)
    {
        if (call.name == u"Email/changes") {
            if (changesError)
                return ScriptedJMAPServer::error(call, *changesError);
            const qsizetype since = call.arguments.find(u"sinceState")->toString().mid(1).toLongLong();
            const qsizetype limit = call.arguments.find(u"maxChanges")->intValue().value_or(log.size());
            const qsizetype end = std::min(log.size(), since + limit);
            QStringList lists[3];
            for (qsizetype i = since; i < end; ++i) {
                QStringList &list = lists[int(log.at(i).kind)];
                if (!list.contains(log.at(i).id))
                    list.append(log.at(i).id);
            }
            return ScriptedJMAPServer::reply(call,
                JSONObject { { QStringLiteral("accountId"), QStringLiteral("A1") },
                    { QStringLiteral("oldState"), call.arguments.find(u"sinceState")->toString() },
                    { QStringLiteral("newState"), QStringLiteral("e") + QString::number(end) },
                    { QStringLiteral("hasMoreChanges"), end < log.size() },
                    { QStringLiteral("created"), toJSON(lists[0]) }, { QStringLiteral("updated"), toJSON(lists[1]) },
                    { QStringLiteral("destroyed"), toJSON(lists[2]) } });
        }
        if (call.name == u"Email/query") {
            // Every message, newest first: the list's loads ask for pages of it.
            QList<Email> all = emails.values();
            std::sort(all.begin(), all.end(), [](const Email &a, const Email &b) { return a.receivedAt > b.receivedAt; });
            QStringList ids;
            for (const Email &email : all)
                ids << email.id;
            return ScriptedJMAPServer::reply(call,
                JSONObject { { QStringLiteral("accountId"), QStringLiteral("A1") },
                    { QStringLiteral("queryState"), state() }, { QStringLiteral("canCalculateChanges"), false },
                    { QStringLiteral("position"), 0 }, { QStringLiteral("total"), qint64(ids.size()) },
                    { QStringLiteral("ids"), toJSON(ids) } });
        }
        if (call.name == u"Email/get") {
            // The get chained to a query reads what the query found: every message.
            const JSON *asked = call.arguments.find(u"ids");
            const QStringList ids = asked ? fromJSON<QStringList>(*asked) : emails.keys();
            if (!ids.isEmpty() && getError)
                return ScriptedJMAPServer::error(call, *getError);
            if (!ids.isEmpty() && whileReading)
                std::exchange(whileReading, nullptr)();
            QList<Email> list;
            for (const QString &id : ids)
                if (emails.contains(id))
                    list << emails.value(id);
            return ScriptedJMAPServer::reply(call,
                JSONObject { { QStringLiteral("accountId"), QStringLiteral("A1") },
                    { QStringLiteral("state"), state() }, { QStringLiteral("list"), toJSON(list) },
                    { QStringLiteral("notFound"), JSONArray {} } });
        }
        return ScriptedJMAPServer::error(call, QStringLiteral("unknownMethod"));
    }
};

} // namespace ostrel::modeltest
