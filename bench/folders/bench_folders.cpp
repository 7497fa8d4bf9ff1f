// Accounts with many mailboxes, against a Dovecot of its own: the main window (offscreen) over a model
// with a fresh cache, the account's mailboxes written as Maildir++ folders before the server first
// lists them. Three figures, each with its limit:
// - 20,000 mailboxes (100 top-level folders of 199 subfolders each, every 16th holding two messages,
//   one unread): the longest stall of the main thread (the longest gap between the turns of a 1 ms
//   timer) while the list is read and stored and the sidebar follows it: on the first pass (from the
//   account coming online until the sidebar holds every mailbox), on a second pass with nothing
//   changed, and on a pass after a rename, a deletion, a new mailbox and a new message on the server
//   (the sidebar must then show each, with its expanded branch and selected mailbox kept). Limit
//   100 ms each. Beside it the bare LIST-STATUS of the same mailboxes over a socket, and the pass's time.
// - The STATUS commands of the second pass, counted on the wire by a relay between the model and the
//   server: at most what may have changed, here 0 (Dovecot offers LIST-STATUS: one LIST per pass). The
//   same on Dovecot's listener that offers neither LIST-STATUS nor CONDSTORE, with 2,000 mailboxes,
//   where the limit is 1: the Inbox, which delivery changes with nothing said to this client.
// - 2,000 mailboxes (20 top-level folders of 99 subfolders; an Inbox of 200 messages): from the making
//   of the model and the window to the first Inbox row in the message list, fresh cache, median of the
//   rounds; limit 1,500 ms, on both listeners. Beside it the bare socket doing the least the same rows
//   need (LOGIN, LIST-STATUS, SELECT INBOX, a FETCH of the newest 60 header blocks).
// Exits 1 when a limit is missed or the sidebar shows a change wrongly. The Dovecot ports are moved by
// 25000. OSTREL_BENCH_RUNS sets the first-row rounds (5).

#include "common/BenchTiming.h"
#include "common/MachineNote.h"
#include "common/MainThreadStall.h"
#include "common/ServerDovecot.h"

#include "core/AccountList.h"
#include "core/Keychain.h"
#include "core/MailLog.h"
#include "core/Uuid.h"
#include "model/MailModel.h"
#include "platform/MemorySecretStore.h"
#include "platform/UserDefaults.h"
#include "preferences/Preferences.h"
#include "store/MailStore.h"
#include "ui/main/MailboxSidebar.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MessageListModel.h"
#include "ui/main/MessageListView.h"
#include "ui/main/SidebarModel.h"

#include <QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTreeView>
#include <atomic>
#include <cstdio>
#include <functional>

using namespace ostrel;
using bench::spin;
using bench::StallProbe;

namespace {

constexpr int offset = 25000;
constexpr quint16 imapPort = 10143 + offset;
constexpr quint16 basicPort = 10145 + offset; // on ::1: no LIST-STATUS, no CONDSTORE
constexpr double stallLimit = 100;
constexpr double firstRowsLimit = 1500;
// Listed besides the folders written: INBOX and the five special-use mailboxes Dovecot makes.
constexpr int fixedMailboxes = 6;

QString boxName(int top, int width)
{
    return QStringLiteral("Box %1").arg(top, width, 10, QLatin1Char('0'));
}

QString subName(int top, int sub, int width)
{
    return boxName(top, width) + QStringLiteral("/Sub %1").arg(sub, 3, 10, QLatin1Char('0'));
}

// Writes the folders into the user's Maildir++ (".Box 000.Sub 001" for Box 000/Sub 001), every 16th
// with one read and one unread message.
void writeFolders(const QString &maildir, int tops, int subs, int width)
{
    int n = 0;
    const auto folder = [&](const QString &name) {
        const QString path = maildir + QStringLiteral("/.") + QString(name).replace(QLatin1Char('/'), QLatin1Char('.'));
        for (const char *sub : { "cur", "new", "tmp" })
            QDir().mkpath(path + QLatin1Char('/') + QLatin1String(sub));
        if (n++ % 16 != 0)
            return;
        const QByteArray text = "From: Ann <ann@localhost>\r\nTo: you@localhost\r\nSubject: In " + name.toUtf8()
            + "\r\nDate: Mon, 12 Jan 2026 10:00:00 +0000\r\nMessage-ID: <" + QByteArray::number(n)
            + "@bench>\r\n\r\nHello.\r\n";
        for (const QString &file : { QStringLiteral("/cur/1768212000.b%1.localhost:2,S").arg(n),
                 QStringLiteral("/new/1768212001.c%1.localhost").arg(n) }) {
            QFile out(path + file);
            if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
                qFatal("could not write %s", qPrintable(path + file));
        }
    };
    QDir().mkpath(maildir + QStringLiteral("/cur"));
    QDir().mkpath(maildir + QStringLiteral("/new"));
    QDir().mkpath(maildir + QStringLiteral("/tmp"));
    for (int top = 0; top < tops; ++top) {
        folder(boxName(top, width));
        for (int sub = 0; sub < subs; ++sub)
            folder(subName(top, sub, width));
    }
}

// A plain IMAP client over a blocking socket, for the baselines and for changes made on the server.
class RawIMAP {
public:
    RawIMAP(const QString &host, quint16 port, const QString &user)
    {
        m_socket.connectToHost(host, port);
        if (!m_socket.waitForConnected(10000))
            qFatal("no connection to %s:%d", qPrintable(host), port);
        line(); // greeting
        run("LOGIN " + user.toUtf8() + " " + user.toUtf8() + "pw");
    }
    ~RawIMAP()
    {
        run("LOGOUT");
        m_socket.close();
    }
    // Sends one command and reads to its tagged reply; answers the untagged responses' first lines and
    // how many there were. Fails the program on anything but OK.
    QList<QByteArray> run(const QByteArray &command, const QByteArray &literal = {})
    {
        const QByteArray tag = "b" + QByteArray::number(++m_tag);
        if (literal.isNull()) {
            m_socket.write(tag + " " + command + "\r\n");
        } else {
            m_socket.write(tag + " " + command + " {" + QByteArray::number(literal.size()) + "}\r\n");
            if (!line().startsWith('+'))
                qFatal("no go-ahead for %s", command.constData());
            m_socket.write(literal + "\r\n");
        }
        QList<QByteArray> untagged;
        for (;;) {
            const QByteArray reply = line();
            if (reply.startsWith(tag + " ")) {
                if (!reply.startsWith(tag + " OK"))
                    qFatal("%s: %s", command.constData(), reply.constData());
                return untagged;
            }
            untagged.append(reply);
        }
    }

private:
    // One response line with its literals read past (their bytes are dropped).
    QByteArray line()
    {
        QByteArray result;
        for (;;) {
            while (!m_socket.canReadLine())
                if (!m_socket.waitForReadyRead(120000))
                    qFatal("the server went silent");
            QByteArray part = m_socket.readLine();
            result += part;
            const qsizetype open = part.lastIndexOf('{');
            if (!part.endsWith("}\r\n") || open < 0) {
                result.chop(2);
                return result;
            }
            qint64 remaining = part.mid(open + 1, part.size() - open - 4).toLongLong();
            while (remaining > 0) {
                if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(120000))
                    qFatal("the server went silent in a literal");
                remaining -= m_socket.read(remaining).size();
            }
        }
    }

    QTcpSocket m_socket;
    int m_tag = 0;
};

const QByteArray listStatus = "LIST \"\" \"*\" RETURN (STATUS (MESSAGES UNSEEN))";

// The bare LIST-STATUS: milliseconds from the command to its reply, and the STATUS lines it gave.
std::pair<double, int> bareListStatus(const QString &user)
{
    RawIMAP imap(QStringLiteral("127.0.0.1"), imapPort, user);
    QElapsedTimer timer;
    timer.start();
    const QList<QByteArray> lines = imap.run(listStatus);
    const double ms = timer.nsecsElapsed() / 1e6;
    int statuses = 0;
    for (const QByteArray &each : lines)
        statuses += each.startsWith("* STATUS ");
    return { ms, statuses };
}

// The least a client does for the first rows of the Inbox: sign in, list with counts, select, fetch
// the newest 60 header blocks.
double bareFirstRows(const QString &user)
{
    QElapsedTimer timer;
    timer.start();
    RawIMAP imap(QStringLiteral("127.0.0.1"), imapPort, user);
    imap.run(listStatus);
    qint64 exists = 0;
    for (const QByteArray &each : imap.run("SELECT INBOX"))
        if (each.endsWith(" EXISTS"))
            exists = each.split(' ').value(1).toLongLong();
    imap.run("FETCH " + QByteArray::number(std::max<qint64>(1, exists - 59)) + ":" + QByteArray::number(exists)
        + " (UID FLAGS RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER])");
    return timer.nsecsElapsed() / 1e6;
}

// A relay on its own thread between the model and the server that counts the client's STATUS and LIST
// commands; the bytes pass unchanged.
class CountingRelay : public QObject {
public:
    std::atomic<int> statuses { 0 };
    std::atomic<int> lists { 0 };

    CountingRelay(QString host, quint16 port)
        : m_host(std::move(host))
        , m_port(port)
    {
        m_thread.start();
        moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            this, [this] { listen(); }, Qt::BlockingQueuedConnection);
    }
    ~CountingRelay()
    {
        QMetaObject::invokeMethod(
            this,
            [this] {
                delete m_server;
                moveToThread(QCoreApplication::instance()->thread());
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    quint16 port() const { return m_listening; }
    void reset()
    {
        statuses = 0;
        lists = 0;
    }

private:
    void listen()
    {
        m_server = new QTcpServer;
        if (!m_server->listen(QHostAddress::LocalHost))
            qFatal("the relay cannot listen");
        m_listening = m_server->serverPort();
        QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
            while (QTcpSocket *near = m_server->nextPendingConnection()) {
                auto *far = new QTcpSocket(near);
                auto pending = std::make_shared<QByteArray>();
                QObject::connect(far, &QTcpSocket::readyRead, near, [near, far] { near->write(far->readAll()); });
                QObject::connect(near, &QTcpSocket::readyRead, far, [this, near, far, pending] {
                    const QByteArray bytes = near->readAll();
                    *pending += bytes;
                    qsizetype end;
                    while ((end = pending->indexOf("\r\n")) >= 0) {
                        const QList<QByteArray> words = pending->left(end).split(' ');
                        const QByteArray verb = words.value(1).toUpper();
                        if (verb == "STATUS")
                            ++statuses;
                        else if (verb == "LIST")
                            ++lists;
                        pending->remove(0, end + 2);
                    }
                    far->write(bytes);
                });
                QObject::connect(near, &QTcpSocket::disconnected, near, [near] { near->deleteLater(); });
                QObject::connect(far, &QTcpSocket::disconnected, near, [near] { near->disconnectFromHost(); });
                far->connectToHost(m_host, m_port);
            }
        });
    }

    QThread m_thread;
    QString m_host;
    quint16 m_port;
    QTcpServer *m_server = nullptr;
    quint16 m_listening = 0;
};

AccountCredentials account(const QString &user, quint16 port, const QString &host = QStringLiteral("127.0.0.1"))
{
    AccountCredentials account(QUuid::createUuid(), QString(), user, user + QStringLiteral("pw"), QString(), QString());
    account.mailProtocol = MailProtocol::imap;
    account.imapHost = host;
    account.imapPort = port;
    account.imapSecurity = TLSSecurity::plaintext;
    account.smtpHost = QStringLiteral("127.0.0.1");
    account.smtpPort = 10587 + offset;
    account.displayName = user;
    return account;
}

// A model and its main window over a fresh cache with one account.
struct Session {
    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    Preferences preferences { *defaults };
    std::unique_ptr<MailLog> log;
    std::unique_ptr<MailModel> model;
    std::unique_ptr<MainWindow> window;
    AccountCredentials credentials;

    explicit Session(AccountCredentials account)
        : credentials(std::move(account))
    {
        preferences.setCheckInterval(MailCheckInterval::manually);
        AccountList::save({ credentials }, *defaults);
        log = std::make_unique<MailLog>(folder.filePath(QStringLiteral("log")), Clock::system());
    }
    ~Session()
    {
        window.reset();
        model.reset();
    }
    // Makes the model and the window and shows it (which starts the model).
    void launch()
    {
        MailModelServices services;
        services.preferences = &preferences;
        services.accountDefaults = defaults.get();
        const QString path = folder.filePath(QStringLiteral("mail.sqlite"));
        services.openStore = [path]() { return MailStore::open(path); };
        services.log = log.get();
        model = std::make_unique<MailModel>(services);
        window = std::make_unique<MainWindow>(*model, preferences);
        window->resize(1280, 800);
        window->show();
    }
    MailModel::AccountPointer account() const { return model->accounts().value(0); }
    SidebarModel &sidebar() const { return *window->sidebar()->sidebarModel(); }
    QTreeView &tree() const { return *window->sidebar()->tree(); }
    QString key(const QString &mailbox) const
    {
        return QStringLiteral("mailbox:") + uuidText(credentials.id) + QLatin1Char(':') + mailbox;
    }
    bool hasFirstRow() const
    {
        const MessageListModel &list = *window->messageList()->listModel();
        for (int row = 0; row < list.rowCount(); ++row)
            if (list.item(row))
                return true;
        return false;
    }
    // Whether the connection's steps (mailboxes, push, catch-up) are over and the list is loaded.
    bool settled() const
    {
        const MailModel::AccountPointer owner = account();
        return owner && owner->isConnected() && !owner->isConnectingOn(owner->backend()) && !model->isLoadingList();
    }
    // One mailbox pass as the model runs it; milliseconds.
    double pass()
    {
        bool done = false;
        QElapsedTimer timer;
        timer.start();
        [](MailModel *model, MailModel::AccountPointer owner, bool *done) -> QCoro::Task<> {
            co_await model->syncMailboxes(owner, false);
            *done = true;
        }(model.get(), account(), &done);
        if (!spin([&] { return done; }))
            qFatal("the pass did not end");
        return timer.nsecsElapsed() / 1e6;
    }
};

struct Figures {
    double firstStall = 0, firstPass = 0;
    double quietStall = 0, quietPass = 0;
    double changedStall = 0, changedPass = 0;
    int quietStatuses = 0, quietLists = 0, changedStatuses = 0;
    QStringList wrong;
};

// The scenario with many mailboxes: first pass, quiet pass, pass after changes.
Figures manyMailboxes(const QString &user, const QString &serverHost, quint16 serverPort, int tops, int subs, int width)
{
    Figures figures;
    CountingRelay relay(serverHost, serverPort);
    Session session(account(user, relay.port()));
    const int expected = tops * (subs + 1) + fixedMailboxes;
    QElapsedTimer timer;
    timer.start();
    session.launch();
    // The first pass begins as the account comes online: what the window does before is its start.
    if (!spin([&] { return session.account() && session.account()->isConnected(); }))
        qFatal("%s did not connect", qPrintable(user));
    StallProbe probe;
    const QString deepest = session.key(subName(tops - 1, subs - 1, width));
    if (!spin([&] {
            return session.account() && session.account()->mailboxes().size() == expected
                && session.sidebar().indexOfKey(deepest).isValid();
        }))
        qFatal("the sidebar did not show the %d mailboxes of %s", expected, qPrintable(user));
    figures.firstPass = timer.nsecsElapsed() / 1e6;
    figures.firstStall = probe.longest();
    if (!spin([&] { return session.settled(); }))
        qFatal("the account did not settle");

    // The user opens a branch and chooses a mailbox in it.
    const int top = tops / 2;
    const QString branch = boxName(top, width);
    const QString chosen = subName(top, 17, width);
    session.tree().setExpanded(session.sidebar().indexOfKey(session.key(branch)), true);
    session.tree().setCurrentIndex(session.sidebar().indexOfKey(session.key(chosen)));
    if (!spin([&] {
            return session.model->selection() == SidebarSelection::mailbox({ session.credentials.id, chosen })
                && !session.model->isLoadingList();
        }))
        qFatal("the chosen mailbox did not load");
    const std::optional<qint64> unreadBefore = session.account()->mailbox(chosen).value_or(Mailbox()).unreadEmails;

    relay.reset();
    probe.reset();
    figures.quietPass = session.pass();
    figures.quietStall = probe.longest();
    figures.quietStatuses = relay.statuses;
    figures.quietLists = relay.lists;

    // Changes made by another client.
    const QString renamedFrom = subName(1, 5, width);
    const QString renamedTo = renamedFrom + QStringLiteral(" renamed");
    const QString deleted = subName(2, 7, width);
    const QString created = subName(top, subs, width);
    {
        RawIMAP other(
            serverHost == QLatin1String("::1") ? QStringLiteral("::1") : QStringLiteral("127.0.0.1"), serverPort, user);
        other.run("RENAME \"" + renamedFrom.toUtf8() + "\" \"" + renamedTo.toUtf8() + "\"");
        other.run("DELETE \"" + deleted.toUtf8() + "\"");
        other.run("CREATE \"" + created.toUtf8() + "\"");
        other.run("APPEND \"" + chosen.toUtf8() + "\" ()",
            "From: Bo <bo@localhost>\r\nSubject: New\r\nMessage-ID: <new@bench>\r\n\r\nNew.\r\n");
    }
    relay.reset();
    probe.reset();
    figures.changedPass = session.pass();
    figures.changedStall = probe.longest();
    figures.changedStatuses = relay.statuses;

    // Let the sidebar take what the pass stored (a large tree is worked out off the main thread and
    // shown a turn or more later), then check it.
    spin(
        [&] {
            const QModelIndex row = session.sidebar().indexOfKey(session.key(chosen));
            return session.sidebar().indexOfKey(session.key(created)).isValid() && row.isValid()
                && row.data(SidebarModel::CountRole).toLongLong()
                == session.account()->mailbox(chosen).value_or(Mailbox()).unreadEmails.value_or(0);
        },
        10000);
    SidebarModel &sidebar = session.sidebar();
    if (!sidebar.indexOfKey(session.key(renamedTo)).isValid() || sidebar.indexOfKey(session.key(renamedFrom)).isValid())
        figures.wrong << QStringLiteral("the renamed mailbox");
    if (sidebar.indexOfKey(session.key(deleted)).isValid())
        figures.wrong << QStringLiteral("the deleted mailbox");
    const QModelIndex added = sidebar.indexOfKey(session.key(created));
    if (!added.isValid() || added.parent() != sidebar.indexOfKey(session.key(branch)))
        figures.wrong << QStringLiteral("the new mailbox");
    if (!session.tree().isExpanded(sidebar.indexOfKey(session.key(branch))))
        figures.wrong << QStringLiteral("the expanded branch");
    const QModelIndex current = session.tree().currentIndex();
    if (!current.isValid() || current != sidebar.indexOfKey(session.key(chosen))
        || !session.tree().selectionModel()->isSelected(current))
        figures.wrong << QStringLiteral("the selected mailbox");
    const std::optional<qint64> unreadAfter = session.account()->mailbox(chosen).value_or(Mailbox()).unreadEmails;
    if (!unreadBefore || unreadAfter != *unreadBefore + 1
        || sidebar.data(sidebar.indexOfKey(session.key(chosen)), SidebarModel::CountRole).toLongLong() != *unreadAfter)
        figures.wrong
            << QStringLiteral("the new message's count (%1 before, %2 after, %3 shown)")
                   .arg(unreadBefore.value_or(-1))
                   .arg(unreadAfter.value_or(-1))
                   .arg(sidebar.data(sidebar.indexOfKey(session.key(chosen)), SidebarModel::CountRole).toLongLong());
    return figures;
}

// Milliseconds from the making of the model and window to the first Inbox row, fresh cache.
double firstRows(const QString &user, const QString &host, quint16 port)
{
    Session session(account(user, port, host));
    QElapsedTimer timer;
    timer.start();
    session.launch();
    if (!spin([&] { return session.hasFirstRow(); }, 120000)) {
        const MailModel::AccountPointer owner = session.account();
        qFatal("no Inbox rows for %s: %s selected, %lld mailboxes, %lld messages, list rows %d, %s, error %s",
            qPrintable(user + QLatin1Char('@') + host), session.model->selection() ? "something" : "nothing",
            owner ? qlonglong(owner->mailboxes().size()) : -1LL, qlonglong(session.model->messages().size()),
            session.window->messageList()->listModel()->rowCount(),
            owner ? qPrintable(owner->status().label()) : "no account",
            qPrintable(session.model->errorMessage().value_or(QString())));
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    spin([&] { return session.settled(); }, 120000);
    return ms;
}

const char *verdict(bool ok)
{
    return ok ? "ok" : "MISSED";
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir logs;
    MailLog::setDirectoryOverride(logs.path());
    Keychain::setStore(std::make_shared<MemorySecretStore>());
    bench::ServerDovecot server(offset);

    QElapsedTimer writing;
    writing.start();
    writeFolders(server.maildir(QStringLiteral("alice")), 100, 199, 3);
    writeFolders(server.maildir(QStringLiteral("bob")), 20, 99, 2);
    server.ownFiles();
    bench::ServerDovecot::runAsServerUser({ QStringLiteral("python3"),
        bench::ServerDovecot::fixtures() + QStringLiteral("imap-fill.py"), QStringLiteral("maildir"),
        server.maildir(QStringLiteral("bob")), QStringLiteral("INBOX"), QStringLiteral("200"),
        QString::number(QDateTime::currentSecsSinceEpoch() - 3600), QStringLiteral("600") });
    std::printf("folders written in %.1f s\n", writing.nsecsElapsed() / 1e9);

    // The server indexes every folder once, for both sides alike.
    const auto [warm20k, listed20k] = bareListStatus(QStringLiteral("alice"));
    const auto [warm2k, listed2k] = bareListStatus(QStringLiteral("bob"));
    std::printf("server warmed: LIST-STATUS of %d mailboxes %.0f ms, of %d mailboxes %.0f ms\n", listed20k, warm20k,
        listed2k, warm2k);
    std::vector<double> bare20k;
    for (int i = 0; i < 3; ++i)
        bare20k.push_back(bareListStatus(QStringLiteral("alice")).first);
    std::fflush(stdout);

    bool ok = true;
    const Figures many = manyMailboxes(QStringLiteral("alice"), QStringLiteral("127.0.0.1"), imapPort, 100, 199, 3);
    const double longest = std::max({ many.firstStall, many.quietStall, many.changedStall });
    std::printf("20,000 mailboxes (LIST-STATUS offered); bare LIST-STATUS over a socket, baseline: %.0f ms (median "
                "of 3)\n",
        bench::median(bare20k));
    std::printf("  first pass (fresh cache, from the window's making to the sidebar holding every mailbox): "
                "%.0f ms, longest stall %.1f ms\n",
        many.firstPass, many.firstStall);
    std::printf("  second pass, nothing changed: %.0f ms (%.2f times the bare LIST-STATUS), longest stall %.1f ms, "
                "%d STATUS and %d LIST commands\n",
        many.quietPass, many.quietPass / bench::median(bare20k), many.quietStall, many.quietStatuses, many.quietLists);
    std::printf("  pass after a rename, a deletion, a new mailbox and a new message: %.0f ms, longest stall %.1f "
                "ms, %d STATUS commands\n",
        many.changedPass, many.changedStall, many.changedStatuses);
    std::printf("  longest stall while the list is stored: %.1f ms (limit %.0f) %s\n", longest, stallLimit,
        verdict(longest <= stallLimit));
    std::printf("  STATUS commands of the second pass: %d (limit 0) %s\n", many.quietStatuses,
        verdict(many.quietStatuses == 0));
    ok = ok && longest <= stallLimit && many.quietStatuses == 0;
    if (!many.wrong.isEmpty()) {
        std::printf("  the sidebar shows wrongly: %s  MISSED\n", qPrintable(many.wrong.join(QStringLiteral(", "))));
        ok = false;
    }
    std::fflush(stdout);

    const Figures basic = manyMailboxes(QStringLiteral("bob"), QStringLiteral("::1"), basicPort, 20, 99, 2);
    std::printf("2,000 mailboxes on the listener without LIST-STATUS or CONDSTORE:\n");
    std::printf("  first pass %.0f ms, longest stall %.1f ms; second pass %.0f ms, stall %.1f ms, %d STATUS "
                "commands (limit 1, the Inbox) %s; after the changes %.0f ms, stall %.1f ms, %d STATUS commands\n",
        basic.firstPass, basic.firstStall, basic.quietPass, basic.quietStall, basic.quietStatuses,
        verdict(basic.quietStatuses <= 1), basic.changedPass, basic.changedStall, basic.changedStatuses);
    ok = ok && basic.quietStatuses <= 1
        && std::max({ basic.firstStall, basic.quietStall, basic.changedStall }) <= stallLimit;
    if (!basic.wrong.isEmpty()) {
        std::printf("  the sidebar shows wrongly: %s  MISSED\n", qPrintable(basic.wrong.join(QStringLiteral(", "))));
        ok = false;
    }
    std::fflush(stdout);

    // Bob's mailboxes were changed above (one renamed, one deleted, one made): still 2,000.
    const int rounds
        = qEnvironmentVariableIntValue("OSTREL_BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("OSTREL_BENCH_RUNS") : 5;
    firstRows(QStringLiteral("bob"), QStringLiteral("127.0.0.1"), imapPort);
    std::vector<double> ours, bare, fallback;
    for (int i = 0; i < rounds; ++i) {
        bare.push_back(bareFirstRows(QStringLiteral("bob")));
        ours.push_back(firstRows(QStringLiteral("bob"), QStringLiteral("127.0.0.1"), imapPort));
        fallback.push_back(firstRows(QStringLiteral("bob"), QStringLiteral("::1"), basicPort));
        std::printf("  round %d: bare %.0f ms, Ostrel %.0f ms, without LIST-STATUS %.0f ms\n", i + 1, bare.back(),
            ours.back(), fallback.back());
        std::fflush(stdout);
    }
    const double first = bench::median(ours);
    const double firstBasic = bench::median(fallback);
    std::printf("first Inbox rows with 2,000 mailboxes, fresh cache, medians of %d rounds:\n", rounds);
    std::printf("  bare socket (LOGIN, LIST-STATUS, SELECT, FETCH of 60 header blocks), baseline: %.0f ms\n",
        bench::median(bare));
    std::printf("  Ostrel, model and window made to the first Inbox row: %.0f ms, %.1f times the baseline (limit "
                "%.0f ms) %s\n",
        first, first / bench::median(bare), firstRowsLimit, verdict(first <= firstRowsLimit));
    std::printf("  Ostrel on the listener without LIST-STATUS: %.0f ms (limit %.0f ms) %s\n", firstBasic,
        firstRowsLimit, verdict(firstBasic <= firstRowsLimit));
    ok = ok && first <= firstRowsLimit && firstBasic <= firstRowsLimit;

    server.stop();
    Keychain::setStore(nullptr);
    bench::printMachine();
    return ok ? 0 : 1;
}
