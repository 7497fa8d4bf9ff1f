/*
 * Translates between a JSContact card and the contact the program works with. contact() flattens a
 * card's keyed maps into single fields and labelled lists; payload() builds maps again with keys
 * of its own, so the server's entry keys do not survive the round trip. A label is written as one
 * true context, and context() picks one true context when reading. Whether an empty field is left
 * out or sent as null depends on payload() being asked for an update.
 */
#include "pim/ContactCard.h"

#include <algorithm>

namespace ostrel {

namespace {

// `read` returns a reference to the entry's optional text. A map that is absent, or holds no entry
// with a text, gives an empty string; a present but empty text ends the search.
template <typename Entry, typename Read> QString firstPresent(const std::optional<QMap<QString, Entry>> &map, Read read)
{
    if (map)
        for (const Entry &entry : *map)
            if (const std::optional<QString> &text = read(entry))
                return *text;
    return QString();
}

// {"<prefix>1": ..., "<prefix>2": ...} from the non-empty values, numbered by list position.
JSONObject labelledEntries(
    const QList<MailContact::Labelled> &values, const QString &prefix, const QString &type, const QString &key)
{
    JSONObject entries;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const MailContact::Labelled &value = values.at(i);
        // Skipped values still use up their number: "a", "", "c" with prefix "e" become "e1" and
        // "e3".
        if (value.value.isEmpty())
            continue;
        JSONObject entry { { QStringLiteral("@type"), type }, { key, value.value } };
        if (!value.label.isEmpty())
            entry.insert(QStringLiteral("contexts"), JSONObject { { value.label, true } });
        entries.insert(prefix + QString::number(i + 1), std::move(entry));
    }
    return entries;
}

// A map of one entry, such as {"n1": {"@type": "Nickname", "name": "Bo"}}.
JSONObject single(const QString &key, const QString &type, const QString &member, const QString &text)
{
    return JSONObject { { key, JSONObject { { QStringLiteral("@type"), type }, { member, text } } } };
}

} // namespace

QString ContactCard::context(const std::optional<QMap<QString, bool>> &contexts)
{
    if (!contexts)
        return QString();
    std::optional<QString> best;
    // A context set to false does not count: {"private": false, "work": true} gives "work".
    for (auto it = contexts->cbegin(); it != contexts->cend(); ++it)
        if (it.value() && (!best || scalarLess(it.key(), *best)))
            best = it.key();
    return best.value_or(QString());
}

MailContact ContactCard::contact() const
{
    MailContact contact;
    contact.id = id;
    if (name && name->components) {
        // Kinds that share a field, such as "credential" and "generation", overwrite one another
        // in list order. Empty values are skipped first, so they cannot wipe out an earlier one.
        for (const Component &component : *name->components) {
            if (!component.kind || !component.value || component.value->isEmpty())
                continue;
            const QString &kind = *component.kind;
            if (kind == QLatin1String("title"))
                contact.prefix = *component.value;
            else if (kind == QLatin1String("given"))
                contact.firstName = *component.value;
            else if (kind == QLatin1String("given2") || kind == QLatin1String("middle"))
                contact.middleName = *component.value;
            else if (kind == QLatin1String("surname"))
                contact.lastName = *component.value;
            else if (kind == QLatin1String("credential") || kind == QLatin1String("generation"))
                contact.suffix = *component.value;
        }
    }
    // The full name is split only when the components gave neither a first nor a last name; a
    // surname alone is enough to leave it unused.
    if (contact.firstName.isEmpty() && contact.lastName.isEmpty() && name && name->full) {
        auto [first, last] = MailContact::splitName(*name->full);
        contact.firstName = std::move(first);
        contact.lastName = std::move(last);
    }
    const auto named = [](const Named &entry) -> const std::optional<QString> & { return entry.name; };
    contact.nickname = firstPresent(nicknames, named);
    contact.organization = firstPresent(organizations, named);
    contact.jobTitle = firstPresent(titles, named);
    contact.note = firstPresent(notes, [](const Note &entry) -> const std::optional<QString> & { return entry.note; });
    if (emails)
        for (const Email &email : *emails)
            if (email.address)
                contact.emails.append(MailContact::Labelled(context(email.contexts), *email.address));
    if (phones)
        for (const Phone &phone : *phones)
            if (phone.number)
                contact.phones.append(MailContact::Labelled(context(phone.contexts), *phone.number));
    contact.addressBookIds = addressBookIds;
    return contact;
}

// The contact's id is not part of the card, so the caller has to name the object itself. Each
// member is written whole, not as a path into the server's map.
JSONObject ContactCard::payload(const MailContact &contact, bool isUpdate)
{
    JSONObject card { { QStringLiteral("@type"), QStringLiteral("Card") },
        { QStringLiteral("version"), QStringLiteral("1.0") } };
    // A member with nothing to say: left out of a new card, cleared by an update.
    const auto put = [&](const QString &key, std::optional<JSON> value) {
        if (value)
            card.insert(key, std::move(*value));
        else if (isUpdate)
            card.insert(key, nullptr);
    };

    JSONArray components;
    // Pointers into `contact`, in the order the parts are written. contact() reads these kinds
    // back; it also reads "middle" and "generation", which go out as "given2" and "credential".
    const std::pair<const QString *, const char *> parts[]
        = { { &contact.prefix, "title" }, { &contact.firstName, "given" }, { &contact.middleName, "given2" },
              { &contact.lastName, "surname" }, { &contact.suffix, "credential" } };
    for (const auto &[value, kind] : parts)
        if (!value->isEmpty())
            components.append(JSONObject { { QStringLiteral("@type"), QStringLiteral("NameComponent") },
                { QStringLiteral("kind"), kind }, { QStringLiteral("value"), *value } });
    // Stays without a value when every part is empty, which put() turns into no name in a new card
    // and null in an update.
    std::optional<JSON> name;
    if (!components.isEmpty())
        name = JSONObject { { QStringLiteral("@type"), QStringLiteral("Name") },
            { QStringLiteral("components"), components }, { QStringLiteral("full"), contact.fullName() } };
    put(QStringLiteral("name"), std::move(name));

    const auto text = [](const QString &value, const QString &key, const QString &type, const QString &member) {
        return value.isEmpty() ? std::nullopt : std::optional<JSON>(single(key, type, member, value));
    };
    put(QStringLiteral("nicknames"),
        text(contact.nickname, QStringLiteral("n1"), QStringLiteral("Nickname"), QStringLiteral("name")));
    put(QStringLiteral("organizations"),
        text(contact.organization, QStringLiteral("o1"), QStringLiteral("Organization"), QStringLiteral("name")));
    put(QStringLiteral("titles"),
        text(contact.jobTitle, QStringLiteral("t1"), QStringLiteral("Title"), QStringLiteral("name")));
    put(QStringLiteral("notes"),
        text(contact.note, QStringLiteral("note1"), QStringLiteral("Note"), QStringLiteral("note")));

    // The map is tested after empty values were dropped, so a list of nothing but empty entries
    // counts as having nothing to say.
    const JSONObject emails = labelledEntries(
        contact.emails, QStringLiteral("e"), QStringLiteral("EmailAddress"), QStringLiteral("address"));
    put(QStringLiteral("emails"), emails.isEmpty() ? std::nullopt : std::optional<JSON>(emails));
    const JSONObject phones
        = labelledEntries(contact.phones, QStringLiteral("p"), QStringLiteral("Phone"), QStringLiteral("number"));
    put(QStringLiteral("phones"), phones.isEmpty() ? std::nullopt : std::optional<JSON>(phones));

    // Inserted directly, because put() would send null for an absent or empty set in an update.
    if (contact.addressBookIds && !contact.addressBookIds->isEmpty()) {
        JSONObject books;
        for (auto it = contact.addressBookIds->cbegin(); it != contact.addressBookIds->cend(); ++it)
            books.insert(it.key(), it.value());
        card.insert(QStringLiteral("addressBookIds"), std::move(books));
    }
    return card;
}

} // namespace ostrel
