/*
 * Answers questions about a decoded session: which limits and capability names it holds, which
 * account to read mail from, and what to tell the user about the login. The methods are const and
 * read only the session's own fields, so they can be called in any order. Choosing the mail
 * account builds on the sorted list of mail accounts, and wherever ids or names are ordered, code
 * points decide, so the outcome does not depend on the order in which the server sent them.
 */
#include "jmap/JMAPSession.h"

#include "core/DecodingError.h"

#include <algorithm>

namespace ostrel {

std::optional<JMAPSession::CoreCapability> JMAPSession::core() const
{
    const auto it = capabilities.constFind(JMAPCapability::core);
    if (it == capabilities.cend())
        return std::nullopt;
    try {
        // Decoded afresh on each call, since the map keeps the raw JSON.
        return fromJSON<CoreCapability>(*it);
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

std::optional<QString> JMAPSession::offered(const QString &standard, const QString &accountId) const
{
    // The order of this list is the precedence: the standard name wins when both are listed. Any
    // other capability is looked up under its own name alone.
    QStringList names { standard };
    if (standard == JMAPCapability::contacts)
        names.append(JMAPCapability::cyrusContacts);
    else if (standard == JMAPCapability::calendars)
        names.append(JMAPCapability::cyrusCalendars);
    // An unknown account id is no error; the search then rests on the session-wide capabilities
    // alone.
    const auto account = accounts.constFind(accountId);
    for (const QString &name : std::as_const(names))
        if (capabilities.contains(name) || (account != accounts.cend() && account->accountCapabilities.contains(name)))
            return name;
    return std::nullopt;
}

bool JMAPSession::offersCalendars() const
{
    // Only the session-wide capabilities count here, whereas offered() also looks at those of one
    // account.
    return capabilities.contains(JMAPCapability::calendars) || capabilities.contains(JMAPCapability::cyrusCalendars);
}

QStringList JMAPSession::mailAccountIds() const
{
    QStringList ids;
    for (auto it = accounts.cbegin(); it != accounts.cend(); ++it)
        if (it->accountCapabilities.contains(JMAPCapability::mail))
            ids.append(it.key());
    // QMap keys are already ordered by UTF-16 units; code point order differs only for characters
    // beyond the basic plane, so sort explicitly.
    std::sort(ids.begin(), ids.end(), [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
    return ids;
}

std::optional<QString> JMAPSession::primaryMailAccountId() const
{
    // The server's own choice is returned as it stands, without a check that `accounts` holds it.
    if (const auto it = primaryAccounts.constFind(JMAPCapability::mail); it != primaryAccounts.cend())
        return *it;
    if (const QStringList mail = mailAccountIds(); !mail.isEmpty())
        return mail.first();
    // Must come before the search below, because min_element of an empty range gives the end
    // iterator, which cannot be dereferenced.
    if (accounts.isEmpty())
        return std::nullopt;
    // Here no account has the mail capability, so the lowest id is taken. By code point U+FF5E
    // sorts before U+1F600; by UTF-16 units it would come after, as the latter starts with 0xD83D.
    QStringList all = accounts.keys();
    return *std::min_element(
        all.cbegin(), all.cend(), [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
}

QString JMAPSession::diagnosticSummary() const
{
    const auto byCodePoint = [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); };
    QStringList sentences;
    sentences.append(QStringLiteral("Signed in as %1.")
                         .arg(username.isEmpty() ? QStringLiteral("(no username returned)") : username));
    if (capabilities.isEmpty()) {
        sentences.append(QStringLiteral("The server advertised no capabilities."));
    } else {
        QStringList keys = capabilities.keys();
        std::sort(keys.begin(), keys.end(), byCodePoint);
        // Shortened only after sorting, so the order follows the full names: the mail URN shows as
        // "mail", while a vendor URN stays whole.
        for (QString &key : keys)
            key.remove(QStringLiteral("urn:ietf:params:jmap:"));
        sentences.append(QStringLiteral("Server capabilities: ") + keys.join(QStringLiteral(", ")) + QLatin1Char('.'));
    }
    if (accounts.isEmpty()) {
        sentences.append(QStringLiteral(
            "The server returned no accounts for this login. That usually means the login has no mailbox of its "
            "own — administrator accounts often behave this way. Sign in as the account that owns the mail."));
    } else {
        QStringList entries;
        bool anyMail = false;
        for (auto it = accounts.cbegin(); it != accounts.cend(); ++it) {
            // Gives, for instance, "Work [a1] — no mail capability". As the name comes first, the
            // sort below goes by name and then by id.
            QString entry = it->name + QStringLiteral(" [") + it.key() + QLatin1Char(']');
            if (it->accountCapabilities.contains(JMAPCapability::mail))
                anyMail = true;
            else
                entry += QStringLiteral(" — no mail capability");
            entries.append(entry);
        }
        std::sort(entries.begin(), entries.end(), byCodePoint);
        sentences.append(QStringLiteral("Accounts: ") + entries.join(QStringLiteral("; ")) + QLatin1Char('.'));
        // Said only when there are accounts but none has mail; a login without accounts got its
        // own sentence above.
        if (!anyMail)
            sentences.append(QStringLiteral(
                "None of them carries urn:ietf:params:jmap:mail, so JMAP Mail is not enabled for this principal."));
    }
    if (primaryAccounts.isEmpty())
        sentences.append(QStringLiteral("primaryAccounts was empty."));
    return sentences.join(QLatin1Char(' '));
}

} // namespace ostrel
