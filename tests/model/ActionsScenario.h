#pragma once
// One run of every message action against a real server, each result read back by a second client
// of the same account: mark read, colour flag, archive, junk and not junk (each move leaving the
// mailbox it comes from), delete into Trash and for good from Trash, export as mbox, and erase.

#include "ActionsBench.h"

#include "core/Keyword.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>

namespace ostrel::modeltest {

// Another program looking at the same account; keywords in the model's form ("$seen", ...).
class ServerObserver {
public:
    virtual ~ServerObserver() = default;
    // The keywords of the message with this subject in the mailbox of that role; none when the
    // mailbox does not hold it.
    virtual std::optional<QSet<QString>> keywords(const QString &subject, MailboxRole role) = 0;
    // The stored bytes of that message.
    virtual QByteArray raw(const QString &subject, MailboxRole role) = 0;
    virtual qsizetype count(MailboxRole role) = 0;
};

inline QByteArray scenarioMessage(const QString &subject)
{
    return "From: Bob <bob@example.com>\r\nTo: Alice <alice@example.com>\r\nSubject: " + subject.toUtf8()
        + "\r\nDate: Mon, 01 Jul 2024 10:00:00 +0000\r\nMessage-ID: <"
        + QUuid::createUuid().toByteArray(QUuid::WithoutBraces)
        + "@example.com>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
          "Content-Transfer-Encoding: 8bit\r\n\r\nCaf\xe9\r\nFrom the archive\r\n";
}

// The rows of the mailbox whose subjects are listed, as the list would show them, once the server
// lists them all (asked again every tenth of a second while it indexes).
inline QList<MessageItem> serverRows(
    const std::shared_ptr<MailAccount> &account, const QString &mailboxId, const QStringList &subjects)
{
    QList<MessageItem> rows;
    QElapsedTimer asked;
    ModelFixture::waitFor([&] {
        if (asked.isValid() && asked.elapsed() < 100)
            return false;
        asked.start();
        const auto page
            = run(account->backend()->query(MailFilter::inMailbox(mailboxId), 0, 200, false, std::stop_token()));
        rows.clear();
        for (const QString &subject : subjects)
            for (const Email &email : page.emails)
                if (email.subject == subject)
                    rows << MessageItem(account->id(), email);
        return rows.size() == subjects.size();
    });
    return rows;
}

inline void runActionsScenario(ModelFixture &fixture, MailModel &model, ServerObserver &server,
    const std::function<bool(const QByteArray &)> &deliver)
{
    const auto account = model.accounts().first();
    QCOMPARE(account->status().label(), QStringLiteral("Connected"));
    const Mailbox inbox = *account->mailbox(MailboxRole::inbox);
    const Mailbox trash = *account->mailbox(MailboxRole::trash);
    const Mailbox archive = *account->mailbox(MailboxRole::archive);
    const Mailbox junk = *account->mailbox(MailboxRole::junk);
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    QStringList subjects;
    for (const char *name : { "read", "flag", "archive", "junk", "delete" })
        subjects << QString::fromLatin1(name) + QLatin1Char(' ') + tag;
    for (const QString &subject : subjects)
        QVERIFY(deliver(scenarioMessage(subject)));

    // The list's rows of this run (the model's own loads and push refreshes list the rest of the
    // mailbox too).
    const auto listed = [&] {
        QStringList found;
        for (const MessageItem &row : model.messages())
            if (subjects.contains(row.email.subject.value_or(QString())))
                found << row.email.subject.value_or(QString());
        found.sort();
        return found;
    };

    model.setSelection(SidebarSelection::mailbox(account->ref(inbox.id)));
    const QList<MessageItem> rows = serverRows(account, inbox.id, subjects);
    QCOMPARE(rows.size(), subjects.size());
    model.setMessages(rows);
    model.setVisibleMessages(rows);
    const auto key = [&](int i) { return rows.at(i).id(); };
    // The message is in the mailbox and carries the keyword.
    const auto carries = [&](int i, MailboxRole role, const QString &keyword) {
        return server.keywords(subjects[i], role)
            .value_or(QSet<QString> { QStringLiteral("(absent)") })
            .contains(keyword);
    };

    run(model.markRead({ key(0) }, true));
    QVERIFY(carries(0, MailboxRole::inbox, Keyword::seen));
    QVERIFY(server.keywords(subjects[1], MailboxRole::inbox));
    QVERIFY(!carries(1, MailboxRole::inbox, Keyword::seen));

    run(model.setFlag({ key(1) }, FlagColor::purple));
    QVERIFY(carries(1, MailboxRole::inbox, Keyword::flagged));
    QVERIFY(carries(1, MailboxRole::inbox, "$mailflagbit0") && carries(1, MailboxRole::inbox, "$mailflagbit2"));
    QVERIFY(!carries(1, MailboxRole::inbox, "$mailflagbit1"));
    run(model.setFlag({ key(1) }, FlagColor::orange));
    QVERIFY(carries(1, MailboxRole::inbox, "$mailflagbit0") && !carries(1, MailboxRole::inbox, "$mailflagbit2"));

    run(model.archive({ key(2) }));
    QVERIFY(server.keywords(subjects[2], MailboxRole::archive));
    QVERIFY(!server.keywords(subjects[2], MailboxRole::inbox));

    // Read before it is junked: the body kept for reading names the Inbox it was read in.
    const auto openAndRead = [&](const QString &id) {
        model.setSelectedMessageIds({ id });
        model.openSelectedMessage();
        return ModelFixture::waitFor([&] {
            return !model.isLoadingMessage() && model.openedMessage() && model.openedMessage()->id() == id
                && model.openedMessage()->email.bodyValues;
        });
    };
    QVERIFY(openAndRead(key(3)));
    run(model.markJunk({ key(3) }));
    QVERIFY(carries(3, MailboxRole::junk, Keyword::junk));
    QVERIFY(!server.keywords(subjects[3], MailboxRole::inbox));

    run(model.deleteMessages({ key(4) }));
    QVERIFY(server.keywords(subjects[4], MailboxRole::trash));
    QVERIFY(!server.keywords(subjects[4], MailboxRole::inbox));
    QCOMPARE(listed(), (QStringList { subjects[1], subjects[0] })); // "flag …", "read …"
    QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));

    // From the Trash, shown, the message goes for good.
    model.setSelection(SidebarSelection::mailbox(account->ref(trash.id)));
    const QList<MessageItem> trashed = serverRows(account, trash.id, { subjects[4] });
    QCOMPARE(trashed.size(), 1);
    model.setMessages(trashed);
    model.setVisibleMessages(trashed);
    run(model.deleteMessages({ trashed.first().id() }));
    QVERIFY(!server.keywords(subjects[4], MailboxRole::trash));
    QVERIFY(listed().isEmpty());

    // The export holds the stored bytes of the archived message, its "From " body line quoted.
    const QString path = fixture.folder.filePath(QStringLiteral("Archive.mbox"));
    run(model.exportMailbox(account->ref(archive.id), QUrl::fromLocalFile(path)));
    QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QByteArray stored = server.raw(subjects[2], MailboxRole::archive);
    QVERIFY(stored.contains("Caf\xe9\r\nFrom the archive"));
    stored.replace("\nFrom ", "\n>From ");
    QVERIFY2(written.contains("\n" + stored + "\n"), written.left(400).constData());
    QVERIFY(written.startsWith("From "));

    // Opened again in Junk, Not Junk brings it back to the Inbox and takes it out of Junk.
    model.setSelection(SidebarSelection::mailbox(account->ref(junk.id)));
    const QList<MessageItem> junked = serverRows(account, junk.id, { subjects[3] });
    QCOMPARE(junked.size(), 1);
    model.setMessages(junked);
    model.setVisibleMessages(junked);
    QVERIFY(openAndRead(junked.first().id()));
    run(model.markNotJunk({ junked.first().id() }));
    QVERIFY(server.keywords(subjects[3], MailboxRole::inbox));
    QVERIFY(!server.keywords(subjects[3], MailboxRole::junk));
    QVERIFY(!carries(3, MailboxRole::inbox, Keyword::junk));
    QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));

    run(model.eraseContents(account->ref(junk.id)));
    QCOMPARE(server.count(MailboxRole::junk), 0);
    QVERIFY(!model.progressNote());
    QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
}

} // namespace ostrel::modeltest
