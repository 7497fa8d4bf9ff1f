// The contact builders of JMAPClient: JSContact cards (RFC 9553, RFC 9610) first, the older JMAP contact
// object when the card call gives no usable answer. The client keeps no memory of which form a server
// speaks: each operation finds out by trying.
#include "core/Cancellation.h"
#include "jmap/JMAPClient.h"
#include "jmap/JMAPError.h"
#include "pim/ContactCard.h"
#include "pim/LegacyContact.h"

namespace ostrel {

namespace {

const QString contactGet = QStringLiteral("Contact/get");
const QString contactSet = QStringLiteral("Contact/set");

// The first response when it is a usable answer decoding as T; none for every other outcome.
template <typename T> std::optional<T> usable(const QList<Invocation> &responses)
{
    // tryCall() answers an empty list when the call failed, so emptiness has to be ruled out
    // before first() is read. A failed transfer, an "error" response and an undecodable body thus
    // look alike to the callers, which then turn to the older form.
    if (responses.isEmpty() || responses.first().isError())
        return std::nullopt;
    try {
        return fromJSON<T>(responses.first().arguments);
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

// Serves both wire forms, since each object type converts itself through contact(). Blank contacts
// are dropped and the order of the rest is kept.
template <typename T> QList<MailContact> shown(const QList<T> &objects)
{
    QList<MailContact> contacts;
    for (const T &object : objects)
        if (MailContact contact = object.contact(); !contact.isEmpty())
            contacts.append(std::move(contact));
    return contacts;
}

// The "create" or "update" argument for one contact.
JSONObject writing(const MailContact &contact, JSONObject object)
{
    // The key "new" is the creation id under which savedId() looks up the server's answer, so the
    // two must stay the same. A contact with id "c7" gives {"update": {"c7": {...}}}, one without
    // an id gives {"create": {"new": {...}}}.
    if (contact.id.isEmpty())
        return { { QStringLiteral("create"), JSONObject { { QStringLiteral("new"), std::move(object) } } } };
    return { { QStringLiteral("update"), JSONObject { { contact.id, std::move(object) } } } };
}

// A response to an update has no "new" entry under created, so the contact's own id is the answer
// there.
template <typename T> QString savedId(const SetResponse<T> &response, const MailContact &contact)
{
    if (response.created && response.created->contains(QStringLiteral("new")))
        return response.created->value(QStringLiteral("new")).id;
    return contact.id;
}

} // namespace

QCoro::Task<QList<Invocation>> JMAPClient::tryCall(QStringList using_, QList<MethodCall> calls, std::stop_token token)
{
    try {
        // The await has to happen inside the try block: the failure surfaces when the task is
        // awaited, and a task handed back unawaited would carry it past the handlers.
        co_return co_await call(std::move(using_), std::move(calls), std::move(token));
    } catch (const CancellationError &) {
        // Cancellation passes through, or a stopped operation would look like an unsupported form
        // and the caller would go on to send the older request.
        throw;
    } catch (const std::exception &) {
        co_return QList<Invocation>();
    }
}

QCoro::Task<std::optional<QStringList>> JMAPClient::tryContactsUsing(QString accountId, std::stop_token token)
{
    try {
        co_return co_await pimUsing(JMAPCapability::contacts, std::move(accountId), std::move(token));
    } catch (const CancellationError &) {
        throw;
    } catch (const std::exception &) {
        // No list, rather than an empty one, tells the caller that no request can be built.
        co_return std::nullopt;
    }
}

QCoro::Task<QList<MailContact>> JMAPClient::contacts(QString accountId, std::stop_token token)
{
    // Taken before the first wait, while the client surely exists. Each check() after a wait then
    // comes before the next use of the client's members.
    const Lifetime alive = lifetime();
    const QStringList using_ = co_await pimUsing(JMAPCapability::contacts, accountId, token);
    alive.check();
    // Null ids ask for every object, and both forms take the same arguments.
    const JSONObject arguments { { QStringLiteral("accountId"), accountId }, { QStringLiteral("ids"), nullptr } };
    QList<MethodCall> calls1 { MethodCall(QStringLiteral("ContactCard/get"), arguments, QStringLiteral("c0")) };
    const QList<Invocation> cards = co_await tryCall(using_, std::move(calls1), token);
    alive.check();
    // An empty card list is still a usable answer: the result is then no contacts, and the older
    // form is not tried.
    if (const auto response = usable<GetResponse<ContactCard>>(cards))
        co_return shown(response->list);

    QList<MethodCall> calls2 { MethodCall(contactGet, arguments, QStringLiteral("c1")) };
    const QList<Invocation> legacy = co_await call(using_, std::move(calls2), token);
    // A reply without responses is reported as unknownMethod, the same type that stands in for an
    // error response naming none.
    if (legacy.isEmpty())
        throw JMAPError::methodError(contactGet, QStringLiteral("unknownMethod"));
    if (legacy.first().isError())
        throw JMAPError::methodError(contactGet, legacy.first().errorType().value_or(QStringLiteral("unknownMethod")));
    co_return shown(fromJSON<GetResponse<LegacyContact>>(legacy.first().arguments).list);
}

QCoro::Task<QString> JMAPClient::saveContact(QString accountId, MailContact contact, std::stop_token token)
{
    const Lifetime alive = lifetime();
    // Only an absent value is filled in, for updates as well as creations; a map that is present
    // is left as it is, even when empty.
    if (!contact.addressBookIds) {
        if (const std::optional<QString> book = co_await defaultAddressBookId(accountId, token))
            contact.addressBookIds = QMap<QString, bool> { { *book, true } };
        // Stands outside the inner condition, so that it also runs when no address book was found.
        alive.check();
    }
    const QStringList using_ = co_await pimUsing(JMAPCapability::contacts, accountId, token);
    alive.check();
    const bool isUpdate = !contact.id.isEmpty();
    JSONObject arguments = writing(contact, ContactCard::payload(contact, isUpdate));
    arguments.insert(QStringLiteral("accountId"), accountId);
    QList<MethodCall> calls3 { MethodCall(QStringLiteral("ContactCard/set"), arguments, QStringLiteral("s0")) };
    const QList<Invocation> cards = co_await tryCall(using_, std::move(calls3), token);
    alive.check();
    // A card response can succeed as a call and still refuse the object. Such a refusal also leads
    // to the older form, whose outcome is then reported.
    if (const auto response = usable<SetResponse<ContactCard>>(cards); response && !response->firstError())
        co_return savedId(*response, contact);

    // The arguments are built anew because the older form has its own payload; accountId has to be
    // added again.
    arguments = writing(contact, LegacyContact::payload(contact));
    arguments.insert(QStringLiteral("accountId"), accountId);
    QList<MethodCall> calls4 { MethodCall(contactSet, arguments, QStringLiteral("s1")) };
    const QList<Invocation> legacy = co_await callChecked(using_, std::move(calls4), token);
    // callChecked() has already thrown for an "error" response, so what remains to look for is a
    // refusal of the single contact inside the decoded response.
    const auto response = responseAt<SetResponse<LegacyContact>>(legacy, 0, contactSet);
    if (const std::optional<SetError> error = response.firstError())
        throw JMAPError::malformedResponse(QStringLiteral("the server would not save that contact: ") + error->type);
    co_return savedId(response, contact);
}

QCoro::Task<> JMAPClient::deleteContact(QString accountId, QString id, std::stop_token token)
{
    const Lifetime alive = lifetime();
    const QStringList using_ = co_await pimUsing(JMAPCapability::contacts, accountId, token);
    alive.check();
    const JSONObject arguments { { QStringLiteral("accountId"), accountId },
        { QStringLiteral("destroy"), JSONArray { id } } };
    QList<MethodCall> calls5 { MethodCall(QStringLiteral("ContactCard/set"), arguments, QStringLiteral("d0")) };
    const QList<Invocation> cards = co_await tryCall(using_, std::move(calls5), token);
    alive.check();
    // Success needs the id listed as destroyed. A card response that decodes but does not list it,
    // for instance because the server knows no such card, goes on to the older form.
    if (const auto response = usable<SetResponse<ContactCard>>(cards);
        response && response->destroyed && response->destroyed->contains(id))
        co_return;

    QList<MethodCall> calls6 { MethodCall(contactSet, arguments, QStringLiteral("d1")) };
    const QList<Invocation> legacy = co_await callChecked(using_, std::move(calls6), token);
    const auto response = responseAt<SetResponse<LegacyContact>>(legacy, 0, contactSet);
    if (const std::optional<SetError> error = response.firstError())
        throw JMAPError::malformedResponse(QStringLiteral("the server would not delete that contact: ") + error->type);
}

QCoro::Task<std::optional<QString>> JMAPClient::defaultAddressBookId(QString accountId, std::stop_token token)
{
    const std::optional<QStringList> using_ = co_await tryContactsUsing(accountId, token);
    if (!using_)
        co_return std::nullopt;
    QList<MethodCall> calls7 { MethodCall(QStringLiteral("AddressBook/get"),
        { { QStringLiteral("accountId"), accountId }, { QStringLiteral("ids"), nullptr } }, QStringLiteral("a0")) };
    const QList<Invocation> responses = co_await tryCall(*using_, std::move(calls7), std::move(token));
    const auto response = usable<GetResponse<AddressBook>>(responses);
    if (!response || response->list.isEmpty())
        co_return std::nullopt;
    // A book that does not say whether it is the default counts as not being it. With books "a"
    // (unsaid) and "b" (true) the answer is "b"; with neither marked it is "a", the first.
    for (const AddressBook &book : response->list)
        if (book.isDefault.value_or(false))
            co_return book.id;
    co_return response->list.first().id;
}

QCoro::Task<bool> JMAPClient::usesContactCards(QString accountId, std::stop_token token)
{
    const std::optional<QStringList> using_ = co_await tryContactsUsing(accountId, token);
    if (!using_)
        co_return false;
    // An empty id list, unlike null, asks for no objects, so the probe learns whether the method
    // is accepted without fetching the contacts.
    QList<MethodCall> calls8 { MethodCall(QStringLiteral("ContactCard/get"),
        { { QStringLiteral("accountId"), accountId }, { QStringLiteral("ids"), JSONArray() } },
        QStringLiteral("probe")) };
    const QList<Invocation> responses = co_await tryCall(*using_, std::move(calls8), std::move(token));
    // The body is not decoded here, and any "error" response counts as no, whatever its type.
    co_return !responses.isEmpty() && !responses.first().isError();
}

} // namespace ostrel
