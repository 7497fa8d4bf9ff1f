#pragma once
// A started model over recording back ends: each account's server holds the given mailboxes, the
// accounts are connected, and the recorded calls of start-up are forgotten.

#include "RecordingBackend.h"
#include "jmap/JMAPError.h"
#include "model/ChangeCatchUp.h"

#include <functional>

namespace ostrel::modeltest {

// Mailbox ids shared by every account, as IMAP servers name them alike.
inline QList<Mailbox> standardMailboxes()
{
    return { mailbox(QStringLiteral("in"), QStringLiteral("Inbox"), QStringLiteral("inbox")),
        mailbox(QStringLiteral("ar"), QStringLiteral("Archive"), QStringLiteral("archive")),
        mailbox(QStringLiteral("tr"), QStringLiteral("Trash"), QStringLiteral("trash")),
        mailbox(QStringLiteral("jk"), QStringLiteral("Junk"), QStringLiteral("junk")),
        mailbox(QStringLiteral("m2"), QStringLiteral("Projects")) };
}

inline Email mail(const QString &id, const QStringList &mailboxes, const QStringList &keywords = {})
{
    Email email;
    email.id = id;
    email.blobId = id;
    JMAPSet in;
    for (const QString &m : mailboxes)
        in.insert(m, true);
    email.mailboxIds = in;
    if (!keywords.isEmpty()) {
        JMAPSet set;
        for (const QString &k : keywords)
            set.insert(k, true);
        email.keywords = set;
    }
    email.from = QList<EmailAddress> { EmailAddress { QStringLiteral("Bob"), QStringLiteral("bob@example.com") } };
    email.receivedAt = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3), QTimeZone::utc());
    return email;
}

class ActionsBench {
public:
    ModelFixture fixture;
    QList<AccountCredentials> credentials;
    QList<std::shared_ptr<RecordingBackend>> servers;
    MailModel *model = nullptr;

    // One account per entry, labelled "A", "B", ...; `imap` makes them IMAP accounts.
    explicit ActionsBench(const QList<QList<Mailbox>> &mailboxes, bool imap = false)
    {
        for (qsizetype i = 0; i < mailboxes.size(); ++i) {
            AccountCredentials account = jmapCredentials(QStringLiteral("user%1").arg(i));
            account.displayName = QString(QChar(char16_t(u'A' + i)));
            if (imap) {
                account.mailProtocol = MailProtocol::imap;
                // Nothing listens there: the IMAP watcher finds the server closed at once.
                account.imapHost = QStringLiteral("127.0.0.1");
                account.imapPort = 1;
                account.smtpHost = QStringLiteral("smtp.example.org");
            }
            credentials << account;
            auto server = std::make_shared<RecordingBackend>();
            server->serverMailboxes = mailboxes.at(i);
            fixture.backends[account.id] = server;
            servers << server;
        }
        fixture.saveAccounts(credentials);
        model = &fixture.make();
        run(model->start());
        // Start-up loads the list in the background: let it end before a test shows rows of its own.
        settleList(*model);
        if (imap)
            settleWatchers();
        for (const auto &server : std::as_const(servers))
            server->calls.clear();
    }

    // Each IMAP watcher finds its server closed and shows the account away (the log says so: the list's
    // first load may have brought it back already); the next load that reaches the back end brings it
    // back, and that return catches up once (the clock stands still: the watchers try no more). Both are
    // over before a test counts calls or looks at cached rows.
    void settleWatchers()
    {
        const auto wait = [](const std::function<bool()> &condition, const char *what) {
            if (!ModelFixture::waitFor([&] {
                    QCoreApplication::processEvents();
                    return condition();
                }))
                QTest::qFail(what, __FILE__, __LINE__);
        };
        for (const AccountCredentials &credentials : std::as_const(credentials)) {
            const QString away = QStringLiteral("[status] ") + credentials.displayName + QStringLiteral(" offline: ");
            wait([&] { return !fixture.logLines().filter(away).isEmpty(); },
                "the IMAP watcher did not find its server closed");
        }
        model->reloadList();
        settleList(*model);
        for (const AccountCredentials &credentials : std::as_const(credentials)) {
            const QUuid id = credentials.id;
            wait([&] { return model->changeCatchUp().passesBegun(id) > 0 && !model->changeCatchUp().isCatchingUp(id); },
                "the account's return did not catch up");
        }
    }

    std::shared_ptr<MailAccount> account(int i) const { return model->accounts().at(i); }
    QUuid id(int i) const { return credentials.at(i).id; }
    MailboxRef ref(int i, const QString &mailbox) const { return MailboxRef { id(i), mailbox }; }

    // The message on account i's server and as a row of the model.
    MessageItem put(int i, const Email &email)
    {
        servers.at(i)->server << email;
        return MessageItem(id(i), email);
    }
    // The rows as the list shows them.
    void show(const QList<MessageItem> &rows)
    {
        model->setMessages(rows);
        model->setVisibleMessages(rows);
    }
    QStringList listedKeys() const
    {
        QStringList keys;
        for (const MessageItem &item : model->messages())
            keys << item.id();
        return keys;
    }
    QStringList patchLines() { return fixture.logLines().filter(QStringLiteral("[patch]")); }
    QStringList moveLines() { return fixture.logLines().filter(QStringLiteral("[move]")); }
};

// The patch as "key=true|null" texts in key order.
inline QStringList describe(const Patch &patch)
{
    QStringList out;
    for (const auto &[key, value] : patch)
        out << key
                + (value.isNull()                                            ? QStringLiteral("=null")
                        : value.type() == JSON::Type::Bool && value.toBool() ? QStringLiteral("=true")
                                                                             : QStringLiteral("=other"));
    out.sort();
    return out;
}

// The Trash mailbox's id in the benches' accounts.
inline const QString trash = QStringLiteral("tr");

// A server's refusal of a change.
inline std::exception_ptr refusal(const QString &text = QStringLiteral("no way"))
{
    return std::make_exception_ptr(JMAPError::methodError(QStringLiteral("Email/set"), text));
}

} // namespace ostrel::modeltest
