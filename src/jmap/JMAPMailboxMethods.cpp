// The mailbox builders of JMAPClient (RFC 8621, section 2).
#include "jmap/JMAPClient.h"
#include "jmap/JMAPMethodSupport.h"

namespace ostrel {

using namespace jmapmethods;

// Fetches the account's mailboxes in a single call, with no splitting to the /get limit.
QCoro::Task<GetResponse<Mailbox>> JMAPClient::mailboxes(QString accountId, std::stop_token token)
{
    // Null ids ask for all mailboxes; an empty array would ask for none.
    QList<MethodCall> calls { MethodCall(QStringLiteral("Mailbox/get"),
        { { QStringLiteral("accountId"), accountId }, { QStringLiteral("ids"), nullptr },
            { QStringLiteral("properties"), strings(Mailbox::requestedProperties()) } },
        QStringLiteral("m0")) };
    const QList<Invocation> responses = co_await callChecked(mailUsing(), std::move(calls), std::move(token));
    co_return responseAt<GetResponse<Mailbox>>(responses, 0, QStringLiteral("Mailbox/get"));
}

// Gets the changes and the mailboxes they concern in one round trip. Only one batch is fetched, so
// when the server reports more changes the caller must ask again from the new state.
QCoro::Task<JMAPClient::MailboxChanges> JMAPClient::mailboxChanges(
    QString accountId, QString sinceState, std::stop_token token)
{
    // Captures by reference, which holds because it is called only while the list below is built,
    // before the coroutine first suspends.
    const auto get = [&](const QString &path, const QString &id) {
        return MethodCall(QStringLiteral("Mailbox/get"),
            { { QStringLiteral("accountId"), accountId },
                { QStringLiteral("#ids"),
                    resultReference(QStringLiteral("c0"), QStringLiteral("Mailbox/changes"), path) },
                { QStringLiteral("properties"), strings(Mailbox::requestedProperties()) } },
            id);
    };
    // "c0" must stay first, since the other two refer back to it. The answers are read by position
    // below, so this order and the indexes 0, 1 and 2 have to change together.
    QList<MethodCall> calls {
        MethodCall(QStringLiteral("Mailbox/changes"),
            { { QStringLiteral("accountId"), accountId }, { QStringLiteral("sinceState"), sinceState } },
            QStringLiteral("c0")),
        get(QStringLiteral("/created"), QStringLiteral("c1")), get(QStringLiteral("/updated"), QStringLiteral("c2"))
    };
    const QList<Invocation> responses = co_await callChecked(mailUsing(), std::move(calls), std::move(token));
    MailboxChanges result;
    result.changes = responseAt<ChangesResponse>(responses, 0, QStringLiteral("Mailbox/changes"));
    // Created mailboxes come first, then updated ones. Destroyed mailboxes have nothing to fetch,
    // and their ids are found only in `changes`.
    result.mailboxes = responseAt<GetResponse<Mailbox>>(responses, 1, QStringLiteral("Mailbox/get")).list
        + responseAt<GetResponse<Mailbox>>(responses, 2, QStringLiteral("Mailbox/get")).list;
    co_return result;
}

// The new mailbox is keyed by the creation id "new", and the caller finds its outcome under that
// key, in `created` on success or in `notCreated` when the server refuses.
QCoro::Task<SetResponse<JSON>> JMAPClient::createMailbox(
    QString accountId, QString name, std::optional<QString> parentId, std::stop_token token)
{
    // Without a parent, parentId is sent as an explicit null, which puts the mailbox at the top
    // level.
    const JSONObject created { { QStringLiteral("name"), name },
        { QStringLiteral("parentId"), optionalString(parentId) } };
    QList<MethodCall> calls { MethodCall(QStringLiteral("Mailbox/set"),
        { { QStringLiteral("accountId"), accountId },
            { QStringLiteral("create"), JSONObject { { QStringLiteral("new"), created } } } },
        QStringLiteral("mc0")) };
    const QList<Invocation> responses = co_await callChecked(mailUsing(), std::move(calls), std::move(token));
    // By RFC 8620 a created entry holds the properties the server set or changed, such as the id,
    // and not the full mailbox.
    co_return responseAt<SetResponse<JSON>>(responses, 0, QStringLiteral("Mailbox/set"));
}

QCoro::Task<SetResponse<JSON>> JMAPClient::renameMailbox(
    QString accountId, QString id, QString name, std::stop_token token)
{
    // The patch names only the property to change, so the parent and the other properties stay as
    // they are.
    QList<MethodCall> calls { MethodCall(QStringLiteral("Mailbox/set"),
        { { QStringLiteral("accountId"), accountId },
            { QStringLiteral("update"), JSONObject { { id, JSONObject { { QStringLiteral("name"), name } } } } } },
        QStringLiteral("mr0")) };
    const QList<Invocation> responses = co_await callChecked(mailUsing(), std::move(calls), std::move(token));
    co_return responseAt<SetResponse<JSON>>(responses, 0, QStringLiteral("Mailbox/set"));
}

// An absent `parentId` moves the mailbox to the top level. It has to be sent as null, because a
// patch without the key would leave the parent unchanged.
QCoro::Task<SetResponse<Mailbox>> JMAPClient::moveMailbox(
    QString accountId, QString id, std::optional<QString> parentId, std::stop_token token)
{
    QList<MethodCall> calls { MethodCall(QStringLiteral("Mailbox/set"),
        { { QStringLiteral("accountId"), accountId },
            { QStringLiteral("update"),
                JSONObject { { id, JSONObject { { QStringLiteral("parentId"), optionalString(parentId) } } } } } },
        QStringLiteral("mm0")) };
    const QList<Invocation> responses = co_await callChecked(mailUsing(), std::move(calls), std::move(token));
    co_return responseAt<SetResponse<Mailbox>>(responses, 0, QStringLiteral("Mailbox/set"));
}

// With `removeEmails` false, the server refuses to destroy a mailbox that still holds messages.
// With true, they are taken out of it, and those in no other mailbox are destroyed as well. A
// refusal is reported in `notDestroyed` of the result.
QCoro::Task<SetResponse<Mailbox>> JMAPClient::destroyMailbox(
    QString accountId, QString id, bool removeEmails, std::stop_token token)
{
    QList<MethodCall> calls { MethodCall(QStringLiteral("Mailbox/set"),
        { { QStringLiteral("accountId"), accountId }, { QStringLiteral("destroy"), JSONArray { id } },
            { QStringLiteral("onDestroyRemoveEmails"), removeEmails } },
        QStringLiteral("md0")) };
    const QList<Invocation> responses = co_await callChecked(mailUsing(), std::move(calls), std::move(token));
    co_return responseAt<SetResponse<Mailbox>>(responses, 0, QStringLiteral("Mailbox/set"));
}

QCoro::Task<QList<Identity>> JMAPClient::identities(QString accountId, std::stop_token token)
{
    // Null ids ask for all identities of the account.
    QList<MethodCall> calls { MethodCall(QStringLiteral("Identity/get"),
        { { QStringLiteral("accountId"), accountId }, { QStringLiteral("ids"), nullptr } }, QStringLiteral("i0")) };
    // Identities belong to the submission capability, so a request declaring only core and mail
    // would have this method refused as unknown.
    const QList<Invocation> responses = co_await callChecked(submissionUsing(), std::move(calls), std::move(token));
    co_return responseAt<GetResponse<Identity>>(responses, 0, QStringLiteral("Identity/get")).list;
}

} // namespace ostrel
