// The account form without a window: the credentials it builds (ports and their encryption,
// trimming, names, ids, the rule-server settings of an edited account), its texts, the session text
// it shows, and its test and save against scripted JMAP, IMAP and SMTP peers and a model in memory.
#include "TestMain.h"
#include "model/ModelTestSupport.h"

#include "imap/IMAPConnection.h"
#include "imap/ScriptedServer.h"
#include "jmap/ScriptedJMAPServer.h"
#include "ui/settings/AccountConnectionCheck.h"
#include "ui/settings/AccountSetupForm.h"

using namespace ostrel;
using namespace ostrel::modeltest;
using Server = AccountSetupForm::Server;
using Kind = AccountSetupForm::Outcome::Kind;
using Report = AccountSetupForm::Report;

// Lets test tables carry a TLSSecurity in a column of their own. It has to stand outside every
// namespace, since it specialises a Qt template. Server and Kind are not declared this way and
// travel through the tables as int.
Q_DECLARE_METATYPE(TLSSecurity)

namespace {

// A small IMAP server: LOGIN accepts one password, LIST names three mailboxes.
struct ScriptedIMAP {
    // The handlers set up in the constructor capture this, so the struct must stay where it was
    // built: a copy would go on answering from the original's fields.
    testing::ScriptedServer server;
    // Read anew for each reply, so a test may change it, or the password, after construction and
    // even between two connections.
    QByteArray capabilities = "IMAP4rev1 IDLE";
    QByteArray password = "secret";

    ScriptedIMAP()
    {
        // The capabilities already stand in the greeting, so a client may learn of IDLE without
        // asking for them.
        server.onConnect
            = [this](testing::ScriptedPeer &p) { p.sendLine("* OK [CAPABILITY " + capabilities + "] hi"); };
        server.onLine = [this](testing::ScriptedPeer &p, const QByteArray &line) {
            // Everything before the first space is the tag, and each final reply has to repeat it.
            // The command is put in upper case just for matching: "a1 login alice secret" gives
            // the tag "a1" and the command "LOGIN ALICE SECRET".
            const QByteArray tag = line.left(line.indexOf(' '));
            const QByteArray command = line.mid(tag.size() + 1).toUpper();
            if (command.startsWith("CAPABILITY")) {
                p.sendLine("* CAPABILITY " + capabilities);
                p.sendLine(tag + " OK done");
            } else if (command.startsWith("LOGIN")) {
                // Compares the line as received, not the upper-case copy, because the case of a
                // password counts. It may come bare or in quotes, and the user name is not looked
                // at.
                if (line.endsWith(" " + password) || line.endsWith("\"" + password + "\""))
                    p.sendLine(tag + " OK [CAPABILITY " + capabilities + "] in");
                else
                    p.sendLine(tag + " NO [AUTHENTICATIONFAILED] Invalid credentials (Failure)");
            } else if (command.startsWith("LIST")) {
                // Three lines for three mailboxes, the number imapTest expects in its messages.
                p.sendLine("* LIST (\\HasNoChildren) \"/\" INBOX");
                p.sendLine("* LIST (\\HasNoChildren \\Sent) \"/\" Sent");
                p.sendLine("* LIST (\\HasNoChildren \\Trash) \"/\" Trash");
                p.sendLine(tag + " OK listed");
            } else if (command.startsWith("LOGOUT")) {
                // IMAP wants the untagged BYE before the tagged reply, so the order matters here;
                // the connection closes after both.
                p.sendLine("* BYE bye");
                p.sendLine(tag + " OK out");
                p.close();
            } else {
                // Answers with the tag, so a client that sends an unknown command gets a refusal
                // and is not left waiting.
                p.sendLine(tag + " BAD what");
            }
        };
    }
};

// A small submission server: AUTH PLAIN accepts one password.
struct ScriptedSMTP {
    // As with the IMAP peer, the line handler captures this, and the password can be changed at
    // any time before the sign-in.
    testing::ScriptedServer server;
    QByteArray password = "secret";

    ScriptedSMTP()
    {
        server.onConnect = [](testing::ScriptedPeer &p) { p.sendLine("220 sink ready"); };
        server.onLine = [this](testing::ScriptedPeer &p, const QByteArray &line) {
            const QByteArray upper = line.toUpper();
            if (upper.startsWith("EHLO")) {
                // The hyphen after 250 says that more lines follow, and the space in the next line
                // marks the last one. LOGIN is offered too, but just AUTH PLAIN is handled below;
                // anything else ends at 502.
                p.sendLine("250-sink");
                p.sendLine("250 AUTH PLAIN LOGIN");
            } else if (upper.startsWith("AUTH PLAIN")) {
                // The first 11 characters are "AUTH PLAIN " with its space; the rest is base64 of
                // three fields parted by null bytes: the identity to act as, the user name and the
                // password. So "\0alice\0secret" splits into "", "alice" and "secret". Without
                // data on the same line there is one empty part, and the sign-in is refused.
                const QList<QByteArray> parts = QByteArray::fromBase64(line.mid(11)).split('\0');
                if (parts.size() == 3 && parts.at(2) == password)
                    p.sendLine("235 2.7.0 Authentication successful");
                else
                    p.sendLine("535 5.7.8 Authentication credentials invalid");
            } else if (upper.startsWith("QUIT")) {
                p.sendLine("221 bye");
                p.close();
            } else {
                // Commands that would send a message end here, as the account test needs no more
                // than a sign-in.
                p.sendLine("502 no");
            }
        };
    }
};

AccountCredentials imapAccount(quint16 imapPort, quint16 smtpPort, const QString &password = QStringLiteral("secret"))
{
    AccountCredentials c(QUuid::createUuid(), {}, QStringLiteral("alice"), password, {}, {});
    c.mailProtocol = MailProtocol::imap;
    c.imapHost = QStringLiteral("127.0.0.1");
    c.imapPort = imapPort;
    c.imapSecurity = TLSSecurity::plaintext;
    c.smtpHost = QStringLiteral("127.0.0.1");
    c.smtpPort = smtpPort;
    c.smtpSecurity = TLSSecurity::plaintext;
    return c;
}

// Sets no protocol and no ports: the tests hand it straight to the JMAP checks, which need the
// server, the name and the password.
AccountCredentials jmapAccount(const QString &server, const QString &password = QStringLiteral("pw"))
{
    return AccountCredentials(QUuid::createUuid(), server, QStringLiteral("alice"), password, {}, {});
}

// A pass with nothing to tell: no outcome, no session text and no word on the identity, as from a
// save check that finds all in order.
Report passing()
{
    Report report;
    report.passed = true;
    return report;
}

// Puts the same check in all four places, so the form reaches it from Test and from Save,
// whichever protocol is chosen. Each place holds its own copy of the function; counters and lists
// are shared among them because the tests capture those by reference.
AccountSetupForm::Checks scripted(std::function<QCoro::Task<Report>(AccountCredentials)> check)
{
    return { check, check, check, check };
}

} // namespace

// The tests come in three kinds. Some set fields and read back the credentials and texts, with
// nothing running. Some call AccountConnectionCheck directly against scripted servers. The rest
// give the form a scripted check through setChecks() and follow what Test and Save do with its
// report, down to the accounts the model holds.
class AccountSetupFormTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Sends the log to a temporary directory, so a test run does not write among the user's
        // own logs.
        MailLog::setDirectoryOverride(QDir::tempPath() + QStringLiteral("/ostrel-account-form-log"));
    }

    void portReading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port"); // -1: does not read
        QTest::newRow("plain") << "993" << 993;
        // One leading plus sign is accepted, though not on its own, as "only plus" shows.
        QTest::newRow("plus") << "+587" << 587;
        // Zero reads as a port number, so it must be told apart from a text that does not read:
        // that is why -1 marks the latter.
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("highest") << "65535" << 65535;
        // One more than 16 bits can hold; it must be refused and not wrap round to 0.
        QTest::newRow("too high") << "65536" << -1;
        QTest::newRow("leading space") << " 993" << -1;
        QTest::newRow("letters") << "99a" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("only plus") << "+" << -1;
        QTest::newRow("minus") << "-1" << -1;
        // Refused although its value, 993, is within range: what the text looks like counts as
        // well as the number.
        QTest::newRow("long zeros") << "0000993" << -1;
        // These are digits to Unicode, and a reader that goes by character class would take them;
        // just the plain digits 0 to 9 may pass.
        QTest::newRow("arabic digits") << QString::fromUtf8("٩٩٣") << -1;
    }
    void portReading()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        const auto read = AccountSetupForm::readPort(text);
        // Settles first whether the text was read at all, so the -1 of the table is never compared
        // with a port.
        QCOMPARE(read.has_value(), port >= 0);
        if (read)
            QCOMPARE(int(*read), port);
    }

    // Typing a port of the table sets its encryption; anything else leaves it; the encryption never
    // moves the port.
    void portSetsEncryption_data()
    {
        // The columns are the server as an int, the texts typed one after another, the encryption
        // after the last of them, and the port that ends up in the credentials.
        QTest::addColumn<int>("server");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<TLSSecurity>("security");
        QTest::addColumn<quint16>("built");
        QTest::newRow("imap 143") << int(Server::imap) << QStringList { "143" } << TLSSecurity::startTLS
                                  << quint16(143);
        // Two table ports in a row: the later one decides, so 993 replaces the STARTTLS that 143
        // had set.
        QTest::newRow("imap 143 then 993")
            << int(Server::imap) << QStringList { "143", "993" } << TLSSecurity::tls << quint16(993);
        // 143 sets STARTTLS. 1143 is not in the table, so it changes the port and leaves the
        // encryption where 143 put it.
        QTest::newRow("imap other") << int(Server::imap) << QStringList { "143", "1143" } << TLSSecurity::startTLS
                                    << quint16(1143);
        QTest::newRow("imap empty") << int(Server::imap) << QStringList {} << TLSSecurity::tls << quint16(993);
        // The leading space makes the text unreadable, so 143 has no effect: encryption and port
        // are those of an untouched IMAP form, TLS on 993.
        QTest::newRow("imap unreadable") << int(Server::imap) << QStringList { " 143" } << TLSSecurity::tls
                                         << quint16(993);
        QTest::newRow("smtp 465") << int(Server::smtp) << QStringList { "465" } << TLSSecurity::tls << quint16(465);
        QTest::newRow("smtp 465 then 25")
            << int(Server::smtp) << QStringList { "465", "25" } << TLSSecurity::startTLS << quint16(25);
        QTest::newRow("smtp 2525") << int(Server::smtp) << QStringList { "2525" } << TLSSecurity::startTLS
                                   << quint16(2525);
        // 465 sets TLS; 70000 does not read and so leaves TLS alone. The built port does not go
        // back to 465 but to the SMTP default of 587, while the field keeps the text "70000".
        QTest::newRow("smtp too high") << int(Server::smtp) << QStringList { "465", "70000" } << TLSSecurity::tls
                                       << quint16(587);
        QTest::newRow("smtp empty") << int(Server::smtp) << QStringList {} << TLSSecurity::startTLS << quint16(587);
    }
    void portSetsEncryption()
    {
        QFETCH(int, server);
        QFETCH(QStringList, typed);
        QFETCH(TLSSecurity, security);
        QFETCH(quint16, built);
        ModelFixture fixture;
        // No protocol is chosen, and yet the credentials carry the ports and encryption of both
        // servers, which is what lets one test read either.
        AccountSetupForm form(fixture.make(), std::nullopt);
        for (const QString &text : typed)
            form.setPort(Server(server), text);
        QCOMPARE(form.security(Server(server)), security);
        const AccountCredentials c = form.credentials();
        QCOMPARE(Server(server) == Server::imap ? c.imapPort : c.smtpPort, built);
        QCOMPARE(Server(server) == Server::imap ? c.imapSecurity : c.smtpSecurity, security);
        // Choosing an encryption afterwards leaves the port as typed.
        form.setSecurity(Server(server), TLSSecurity::plaintext);
        // The field gives back the last text as typed, even one that does not read as a port.
        QCOMPARE(form.port(Server(server)), typed.isEmpty() ? QString() : typed.last());
    }

    // Fills each field with spaces or tabs around it and reads the account back, to fix which
    // values are trimmed, which stay as typed, and what a new account gets for settings nobody
    // entered.
    void credentialsOfANewAccount()
    {
        ModelFixture fixture;
        AccountSetupForm form(fixture.make(), std::nullopt);
        form.setMailProtocol(MailProtocol::imap);
        form.setUsername(QStringLiteral("  \talice@example.org \t"));
        form.setPassword(QStringLiteral(" pass word "));
        form.setSenderName(QStringLiteral(" Alice Example "));
        form.setHost(Server::imap, QStringLiteral(" imap.example.org\t"));
        form.setHost(Server::smtp, QStringLiteral("smtp.example.org "));
        form.setSmtpUsername(QStringLiteral(" submit "));
        // The form is set to IMAP, where a JMAP server's address has no use. It is filled in to
        // show that a field of the other protocol is kept and trimmed all the same.
        form.setServerURL(QStringLiteral(" https://hidden.example.org "));
        const AccountCredentials c = form.credentials();
        QCOMPARE(c.username, QStringLiteral("alice@example.org"));
        QCOMPARE(c.password, QStringLiteral(" pass word ")); // as typed
        QCOMPARE(c.senderName, QStringLiteral("Alice Example"));
        // No description: the address as typed names the account.
        QCOMPARE(c.displayName, QStringLiteral("  \talice@example.org \t"));
        QCOMPARE(c.imapHost, QStringLiteral("imap.example.org"));
        QCOMPARE(c.smtpHost, QStringLiteral("smtp.example.org"));
        QCOMPARE(c.smtpUsername, QStringLiteral("submit"));
        // Hidden fields still go in.
        QCOMPARE(c.serverURL, QStringLiteral("https://hidden.example.org"));
        QCOMPARE(c.mailProtocol, MailProtocol::imap);
        // The rule-server settings have no field in the form, so these four are the defaults every
        // new account starts with. The test for an edited account stores values that differ from
        // each of them.
        QCOMPARE(c.sieveHostOverride, QString());
        QCOMPARE(c.sievePort, quint16(4190));
        QCOMPARE(c.sieveSecurity, TLSSecurity::startTLS);
        QVERIFY(c.manageRulesOnServer);
        // A fresh id at every reading.
        QVERIFY(!c.id.isNull());
        // Two readings never describe the same new account. Whoever saves must read once and keep
        // the result, or the id that was checked would not be the id that is stored.
        QVERIFY(form.credentials().id != c.id);
        // Line breaks are not horizontal space: they stay.
        form.setHost(Server::imap, QStringLiteral("imap.example.org\n"));
        QCOMPARE(form.credentials().imapHost, QStringLiteral("imap.example.org\n"));
        // The no-break space in front is horizontal and goes; the line separator U+2028 at the end
        // breaks a line and stays.
        form.setHost(Server::imap, QString::fromUtf8("\u00a0imap.example.org\u2028"));
        QCOMPARE(form.credentials().imapHost, QString::fromUtf8("imap.example.org\u2028"));
        // Once a description is given, it takes the place of the address as the account's name.
        form.setDisplayName(QStringLiteral("Work"));
        QCOMPARE(form.credentials().displayName, QStringLiteral("Work"));
    }

    // The buttons follow the trimmed values that would go into the account, not the raw text of
    // the fields. The sign-in name is a full address, so the question of a sending address does
    // not come into it.
    void enablingFollowsTheBuiltValue()
    {
        ModelFixture fixture;
        AccountSetupForm form(fixture.make(), std::nullopt);
        QVERIFY(!form.canSubmit());
        form.setUsername(QStringLiteral("alice@example.org"));
        form.setPassword(QStringLiteral("pw"));
        form.setServerURL(QStringLiteral("  \t "));
        QVERIFY(!form.canSubmit()); // a server of spaces is empty
        form.setServerURL(QStringLiteral("jmap.example.org"));
        QVERIFY(form.canSubmit());
        form.setPassword(QStringLiteral(" "));
        QVERIFY(form.canSubmit()); // the password is not trimmed
        // The protocol decides which fields count: the JMAP server filled in above no longer
        // helps, and IMAP needs both hosts. With the incoming one alone the form is still
        // incomplete.
        form.setMailProtocol(MailProtocol::imap);
        QVERIFY(!form.canSubmit());
        form.setHost(Server::imap, QStringLiteral("imap.example.org"));
        QVERIFY(!form.canSubmit());
        form.setHost(Server::smtp, QStringLiteral("smtp.example.org"));
        QVERIFY(form.canSubmit());
    }

    // Most texts are compared whole, so a change of wording has to be made here too. The footer is
    // compared by its beginning only.
    void textsFollowProtocolAndAccount()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        AccountSetupForm form(model, QUuid::createUuid()); // an id no account has: a new account
        QCOMPARE(form.title(), QStringLiteral("Add a Mailbox"));
        QCOMPARE(form.saveButtonTitle(), QStringLiteral("Add Mailbox"));
        QCOMPARE(form.subtitle(), QStringLiteral("Connect to a mail server that speaks JMAP."));
        QVERIFY(form.fieldsFooter().startsWith(QStringLiteral("Ostrel discovers your account at https://<server>/")));
        QCOMPARE(form.smtpUsernamePlaceholder(), QStringLiteral("same as above"));
        // The placeholder follows the sign-in name letter by letter and falls back to "same as
        // above" while there is none.
        form.setUsername(QStringLiteral("al"));
        QCOMPARE(form.smtpUsernamePlaceholder(), QStringLiteral("al"));
        form.setMailProtocol(MailProtocol::imap);
        QCOMPARE(form.subtitle(), QStringLiteral("Connect to any IMAP host."));
        QCOMPARE(form.protocolSummary(),
            QStringLiteral("The older protocol, understood by every mail host. Needs a separate server for sending."));
        QCOMPARE(AccountSetupForm::portHint(Server::smtp), QStringLiteral("465 or 587"));
    }

    // An edited account fills every field, keeps its protocol and id, and keeps the rule-server
    // settings the form does not show.
    void editingKeepsWhatTheFormDoesNotShow()
    {
        ModelFixture fixture;
        // Every value set below differs from what a new account would get: for example rule port
        // 2000 against 4190, and rules on the server switched off. If the form lost one of them,
        // the default would appear in its place and the final comparison would fail.
        AccountCredentials stored = imapAccount(1143, 2525);
        stored.displayName = QStringLiteral("Work");
        stored.senderName = QStringLiteral("Alice");
        stored.smtpUsername = QStringLiteral("submitter");
        stored.imapSecurity = TLSSecurity::startTLS;
        stored.sieveHostOverride = QStringLiteral("sieve.example.org");
        stored.sievePort = 2000;
        stored.sieveSecurity = TLSSecurity::tls;
        stored.manageRulesOnServer = false;
        // The account must be saved before the model is made and started, so that start() finds
        // it.
        fixture.saveAccounts({ stored });
        MailModel &model = fixture.make();
        run(model.start());
        AccountSetupForm form(model, stored.id);
        // Copies the stored account into the fields. The constructor got the id alone, and the
        // checks below read the filled form.
        form.prefill();
        QCOMPARE(form.title(), QStringLiteral("Edit Mailbox"));
        QCOMPARE(form.saveButtonTitle(), QStringLiteral("Save"));
        QCOMPARE(form.port(Server::imap), QStringLiteral("1143"));
        QCOMPARE(form.port(Server::smtp), QStringLiteral("2525"));
        QCOMPARE(form.password(), QStringLiteral("secret"));
        // An existing account cannot change its protocol: the call is ignored, with no error.
        form.setMailProtocol(MailProtocol::jmap);
        QCOMPARE(form.mailProtocol(), MailProtocol::imap);
        form.setDisplayName(QStringLiteral("Work mail"));
        // Compares the whole value, id and hidden settings included, with a copy in which only the
        // name was changed, so whatever else moved would show.
        AccountCredentials expected = stored;
        expected.displayName = QStringLiteral("Work mail");
        QCOMPARE(form.credentials(), expected);
    }

    void prettyPrinting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("printed");
        // Keys come out sorted, with four spaces a level and each array element on its own line.
        QTest::newRow("object sorted") << R"({"b":1,"a":{"d":[1,2],"c":null}})"
                                       << "{\n    \"a\": {\n        \"c\": null,\n        \"d\": [\n            1,\n"
                                          "            2\n        ]\n    },\n    \"b\": 1\n}";
        // A lone value is valid JSON too and prints as itself.
        QTest::newRow("lone string") << R"("hello")"
                                     << R"("hello")";
        QTest::newRow("lone number") << "42"
                                     << "42";
        // Text that is not JSON comes back unchanged, so a sign-in page sent in place of a session
        // can still be read by the user.
        QTest::newRow("html page") << "<html><body>Sign in</body></html>"
                                   << "<html><body>Sign in</body></html>";
        QTest::newRow("truncated") << R"({"a": [1, 2)"
                                   << R"({"a": [1, 2)";
        // Each part is valid by itself, but together they are not one JSON document, so the text
        // is left alone.
        QTest::newRow("two values") << "1 2"
                                    << "1 2";
    }
    void prettyPrinting()
    {
        QFETCH(QString, text);
        QFETCH(QString, printed);
        QCOMPARE(AccountSetupForm::prettyPrinted(text), std::optional<QString>(printed));
        // No text gives no text, which keeps "nothing received" apart from an empty answer.
        QCOMPARE(AccountSetupForm::prettyPrinted(std::nullopt), std::nullopt);
    }

    void jmapTestNamesTheMailAccount()
    {
        test::ScriptedJMAPServer server;
        // The primary account lacks mail; another one has it and is named.
        JSONObject accounts = server.session.find(u"accounts")->toObject();
        // Added to the accounts the scripted session already has, with no capabilities of its own.
        // The one that can hold mail stays beside it.
        accounts.insert(QStringLiteral("A0"),
            JSONObject { { QStringLiteral("name"), QStringLiteral("Shared calendars") },
                { QStringLiteral("isPersonal"), false }, { QStringLiteral("isReadOnly"), false },
                { QStringLiteral("accountCapabilities"), JSONObject {} } });
        server.session.insert(QStringLiteral("accounts"), accounts);
        // Names A0 as the primary mail account although it cannot hold mail, so a check that
        // trusted this entry without looking at the capabilities would pick the wrong one.
        server.session.insert(QStringLiteral("primaryAccounts"),
            JSONObject { { QStringLiteral("urn:ietf:params:jmap:mail"), QStringLiteral("A0") } });
        const Report report = run(AccountConnectionCheck::testJMAP(jmapAccount(server.serverURL())));
        // Comes first because the lines after it read through the optional.
        QVERIFY2(report.outcome, "no outcome");
        QVERIFY2(report.passed, qPrintable(report.outcome->message));
        QCOMPARE(report.outcome,
            std::optional(AccountSetupForm::Outcome {
                Kind::success, QStringLiteral("Connected as alice. Mail account: alice@example.com.") }));
        // The line break and the four spaces show that the session text was laid out for reading
        // and not passed on as received.
        QVERIFY(report.sessionDump && report.sessionDump->contains(QStringLiteral("\n    \"accounts\": {")));
        // After a success the session text is there to be opened, but does not open by itself.
        QVERIFY(!report.opensSessionDump);
    }

    // A login whose session offers no mail account is a warning with the server's explanation, and
    // the session opens; the save refuses it.
    void jmapSessionWithoutMail_data()
    {
        // Two ways to have no mail: no accounts at all, or an account without the mail capability.
        // Each has its own sentence in the message.
        QTest::addColumn<bool>("noAccountsAtAll");
        QTest::newRow("no accounts") << true;
        QTest::newRow("accounts without mail") << false;
    }
    void jmapSessionWithoutMail()
    {
        QFETCH(bool, noAccountsAtAll);
        test::ScriptedJMAPServer server;
        if (noAccountsAtAll)
            server.session.insert(QStringLiteral("accounts"), JSONObject {});
        else
            server.session.insert(QStringLiteral("accounts"),
                JSONObject { { QStringLiteral("A1"),
                    JSONObject { { QStringLiteral("name"), QStringLiteral("admin") },
                        { QStringLiteral("isPersonal"), true }, { QStringLiteral("isReadOnly"), false },
                        { QStringLiteral("accountCapabilities"), JSONObject {} } } } });
        // Emptied in both cases, which is what the last sentence of the message reports.
        server.session.insert(QStringLiteral("primaryAccounts"), JSONObject {});
        // Test and Save have to give the same warning with the session text, so both run against
        // the same server.
        for (const bool saving : { false, true }) {
            const AccountCredentials credentials = jmapAccount(server.serverURL());
            const Report report = run(saving ? AccountConnectionCheck::checkJMAP(credentials)
                                             : AccountConnectionCheck::testJMAP(credentials));
            QVERIFY(!report.passed);
            QVERIFY(report.opensSessionDump);
            QVERIFY(report.sessionDump);
            QCOMPARE(report.outcome->kind, Kind::warning);
            // The capabilities in the middle of the message depend on the session, so its start,
            // its end and the explaining sentence are checked one by one.
            QVERIFY2(report.outcome->message.startsWith(QStringLiteral("Signed in as alice. Server capabilities: ")),
                qPrintable(report.outcome->message));
            QVERIFY(report.outcome->message.endsWith(QStringLiteral("primaryAccounts was empty.")));
            QVERIFY(report.outcome->message.contains(noAccountsAtAll
                    ? QStringLiteral("The server returned no accounts for this login.")
                    : QStringLiteral("None of them carries urn:ietf:params:jmap:mail")));
        }
    }

    // The table sets an answer that succeeds at HTTP level but is no session against two that fail
    // by status. Just the first is shown to the user as received.
    void jmapFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("sentenceStart");
        QTest::addColumn<bool>("showsBody");
        QTest::newRow("web page") << 200 << QByteArray("<html><body>Welcome</body></html>")
                                  << QStringLiteral("Unexpected response from the server: session object could not be "
                                                    "parsed (")
                                  << true;
        QTest::newRow("refused password") << 401 << QByteArray("nope") << QString() << false;
        QTest::newRow("server error") << 500 << QByteArray("boom") << QString() << false;
    }
    void jmapFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, sentenceStart);
        QFETCH(bool, showsBody);
        // A plain HTTP server, because the scripted JMAP one would answer with a proper session.
        test::ScriptedHTTPServer http;
        http.setHandler([&](const test::ScriptedRequest &) {
            test::ScriptedReply reply;
            reply.status = status;
            reply.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "text/html"));
            reply.body = body;
            return reply;
        });
        const Report report = run(AccountConnectionCheck::testJMAP(jmapAccount(http.origin())));
        QVERIFY(!report.passed);
        QCOMPARE(report.outcome->kind, Kind::failure);
        QVERIFY2(report.outcome->message.startsWith(sentenceStart), qPrintable(report.outcome->message));
        QVERIFY(!report.outcome->message.isEmpty());
        // The body is kept just where the server answered 200 and it could not be parsed. For 401
        // and 500 the message has to be enough.
        QCOMPARE(report.sessionDump, showsBody ? std::optional<QString>(QString::fromUtf8(body)) : std::nullopt);
        // The save shows nothing of a session it could not use.
        QCOMPARE(run(AccountConnectionCheck::checkJMAP(jmapAccount(http.origin()))).sessionDump, std::nullopt);
    }

    // No peer stands behind this host. The failure has to name it and must come without any
    // session text.
    void jmapPlainHTTPToAnotherHostIsRefused()
    {
        const Report report
            = run(AccountConnectionCheck::testJMAP(jmapAccount(QStringLiteral("http://jmap.example.org"))));
        QCOMPARE(report.outcome->kind, Kind::failure);
        QVERIFY2(
            report.outcome->message.contains(QStringLiteral("jmap.example.org")), qPrintable(report.outcome->message));
        QVERIFY(!report.sessionDump);
    }

    // The IMAP test's texts, table by server behaviour; every link it opened is closed at the end.
    void imapTest_data()
    {
        // The two passwords are those the servers accept. The account always sends "secret", so
        // "other" in a column means that this server refuses the sign-in.
        QTest::addColumn<QByteArray>("capabilities");
        QTest::addColumn<QString>("imapPassword");
        QTest::addColumn<QString>("smtpPassword");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("all fine") << QByteArray("IMAP4rev1 IDLE") << "secret"
                                  << "secret" << int(Kind::success)
                                  << "IMAP: 3 mailboxes, push available, SMTP: signed in.";
        // A server without IDLE is no fault: the result is still a success, and the text says that
        // new mail will be polled for.
        QTest::newRow("no idle") << QByteArray("IMAP4rev1") << "secret"
                                 << "secret" << int(Kind::success)
                                 << "IMAP: 3 mailboxes, no IDLE — new mail will be polled for, SMTP: signed in.";
        // Mail can be read but not sent, so this is a warning and not a failure. The message keeps
        // the good news about IMAP and adds the SMTP server's own words without the 535 code.
        QTest::newRow("wrong smtp password")
            << QByteArray("IMAP4rev1 IDLE") << "secret"
            << "other" << int(Kind::warning)
            << "IMAP: 3 mailboxes, push available. Sending failed: The mail server rejected your username or "
               "password: 5.7.8 Authentication credentials invalid";
        // Gives just the beginning of the message; the test treats a failure's text as a prefix
        // and an exact text everywhere else.
        QTest::newRow("wrong password") << QByteArray("IMAP4rev1 IDLE") << "other"
                                        << "other" << int(Kind::failure) << "Incoming mail: ";
    }
    void imapTest()
    {
        QFETCH(QByteArray, capabilities);
        QFETCH(QString, imapPassword);
        QFETCH(QString, smtpPassword);
        QFETCH(int, kind);
        QFETCH(QString, message);
        ScriptedIMAP imap;
        imap.capabilities = capabilities;
        // Set after construction, which works because the peer looks at its fields when it
        // answers.
        imap.password = imapPassword.toUtf8();
        ScriptedSMTP smtp;
        smtp.password = smtpPassword.toUtf8();
        const Report report
            = run(AccountConnectionCheck::testIMAP(imapAccount(imap.server.port(), smtp.server.port())));
        QCOMPARE(int(report.outcome->kind), kind);
        if (Kind(kind) == Kind::failure) {
            QVERIFY2(report.outcome->message.startsWith(message), qPrintable(report.outcome->message));
            // Longer than the prefix, so some reason must follow "Incoming mail: ".
            QVERIFY(report.outcome->message.size() > message.size());
            QCOMPARE(smtp.server.connections(), 0); // SMTP is not tried
        } else {
            QCOMPARE(report.outcome->message, message);
            // The check must take its leave of both servers, not just drop the links: the last
            // line each received is the goodbye of its protocol.
            QVERIFY(imap.server.transcript().last().endsWith("LOGOUT"));
            QVERIFY(smtp.server.transcript().last().startsWith("QUIT"));
        }
        QVERIFY(!report.sessionDump);
        // The links close through the event loop, perhaps after the report is in, hence the
        // retries. When IMAP fails, the SMTP counts are both 0 and match at once.
        QTRY_COMPARE(imap.server.closedByClient(), imap.server.connections());
        QTRY_COMPARE(smtp.server.closedByClient(), smtp.server.connections());
    }

    void imapRefusesPlainTextToAnotherHost()
    {
        AccountCredentials c = imapAccount(143, 587);
        c.imapHost = QStringLiteral("imap.example.org");
        const Report report = run(AccountConnectionCheck::testIMAP(c));
        QCOMPARE(report.outcome->kind, Kind::failure);
        QCOMPARE(report.outcome->message,
            QStringLiteral("Incoming mail: Refusing to send your password unencrypted to imap.example.org. Use TLS."));
    }

    // The save only signs in: no mailbox list, no SMTP.
    void imapSaveCheckSignsInOnly()
    {
        ScriptedIMAP imap;
        ScriptedSMTP smtp;
        const Report report = run(AccountConnectionCheck::checkIMAP(
            imapAccount(imap.server.port(), smtp.server.port(), QStringLiteral("secret"))));
        QVERIFY(report.passed);
        // A save that passes has nothing to announce, while a test that passes always brings a
        // sentence.
        QVERIFY(!report.outcome);
        QCOMPARE(smtp.server.connections(), 0);
        // Looks through everything the server received; a mailbox list would turn up here in upper
        // or lower case.
        for (const QByteArray &line : imap.server.transcript())
            QVERIFY2(!line.toUpper().contains("LIST"), line.constData());
        // The server now wants another password while the account still sends "secret", so the
        // same check must fail, with the wording the test uses.
        imap.password = "changed";
        const Report refused
            = run(AccountConnectionCheck::checkIMAP(imapAccount(imap.server.port(), smtp.server.port())));
        QVERIFY(!refused.passed);
        QVERIFY(refused.outcome->message.startsWith(QStringLiteral("Incoming mail: ")));
        QTRY_COMPARE(imap.server.closedByClient(), imap.server.connections());
    }

    // A server may sign its users in by a bare name. An IMAP account then needs the address mail is
    // sent from at once: the buttons wait for it, and one that is no address is refused by Test and
    // Save alike before any connection is tried.
    void bareIMAPSignInNameAsksForTheSendingAddress()
    {
        ModelFixture fixture;
        AccountSetupForm form(fixture.make(), std::nullopt);
        form.setMailProtocol(MailProtocol::imap);
        form.setPassword(QStringLiteral("pw"));
        form.setHost(Server::imap, QStringLiteral("imap.example.org"));
        form.setHost(Server::smtp, QStringLiteral("smtp.example.org"));
        // Records the credentials of every check that runs. As long as it is empty, no connection
        // can have been tried.
        QList<AccountCredentials> checked;
        form.setChecks(scripted([&](AccountCredentials credentials) -> QCoro::Task<Report> {
            checked << credentials;
            co_return passing();
        }));
        // Three names that are not addresses: no @ at all, nothing after it, nothing before it.
        for (const QString &name :
            { QStringLiteral("alice"), QStringLiteral("alice@"), QStringLiteral("@example.org") }) {
            form.setUsername(name);
            // Clears what the round before typed, so each name begins with the question still
            // open.
            form.setEmailAddress(QString());
            QVERIFY(form.asksEmailAddress());
            QVERIFY(!form.canSubmit());
            // Three names, two texts and two buttons make 12 attempts. The six with "alice" must
            // be refused with a message; the six with blanks leave the form unable to submit.
            // test() and save() are called directly, so the refusal cannot rest on a disabled
            // button.
            for (const QString &given : { QStringLiteral("alice"), QStringLiteral(" \t") })
                for (const bool saving : { false, true }) {
                    form.setEmailAddress(given);
                    if (saving)
                        form.save();
                    else
                        form.test();
                    if (given.trimmed().isEmpty()) {
                        QVERIFY(!form.canSubmit());
                        continue;
                    }
                    // Read straight after the call, with no waiting: the refusal is given before
                    // anything asynchronous begins.
                    QVERIFY(form.testResult());
                    QCOMPARE(form.testResult()->kind, Kind::failure);
                    QCOMPARE(form.testResult()->message, AccountSetupForm::emailAddressNeeded);
                }
        }
        // Checked after all 12 attempts, so a single one that got through would show.
        QVERIFY(checked.isEmpty());

        form.setUsername(QStringLiteral("alice"));
        form.setEmailAddress(QStringLiteral(" alice@example.org "));
        form.test();
        QTRY_COMPARE(checked.size(), 1);
        // The sign-in name stays bare and the address is trimmed; the account then counts the
        // latter as its own address.
        QCOMPARE(checked.first().username, QStringLiteral("alice"));
        QCOMPARE(checked.first().emailAddress, QStringLiteral("alice@example.org"));
        QCOMPARE(checked.first().ownAddress(), std::optional<QString>(QStringLiteral("alice@example.org")));

        // An address as the sign-in name is the address mail comes from: nothing else is asked or kept.
        form.setUsername(QStringLiteral(" alice@example.org "));
        // The address typed a moment ago may still be in its field, but it must not go into the
        // credentials once the sign-in name is an address itself.
        QVERIFY(!form.asksEmailAddress());
        QVERIFY(form.credentials().emailAddress.isEmpty());
        form.test();
        QTRY_COMPARE(checked.size(), 2);
    }

    // A JMAP server keeps the address in its identity: a bare sign-in name is asked for nothing more
    // until a check finds no address there. Then Save waits for one, and a new sign-in name forgets
    // what was found.
    void bareJMAPSignInNameAsksOnlyWhenTheIdentityHasNoAddress()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        // The save at the end adds an account, so the model has to be running.
        run(model.start());
        AccountSetupForm form(model, std::nullopt);
        form.setServerURL(QStringLiteral("https://jmap.example.org"));
        form.setUsername(QStringLiteral("alice"));
        form.setPassword(QStringLiteral("pw"));
        QVERIFY(!form.asksEmailAddress());
        QVERIFY(form.canSubmit());
        QList<AccountCredentials> checked;
        // Three states matter: false means the identity was read and has no address, true that it
        // has one, and no value that it was not read. The check captures this by reference, so the
        // change further down applies to later runs.
        std::optional<bool> identityHasAddress = false;
        form.setChecks(scripted([&](AccountCredentials credentials) -> QCoro::Task<Report> {
            checked << credentials;
            Report report = passing();
            report.identityHasAddress = identityHasAddress;
            co_return report;
        }));
        form.test();
        QTRY_COMPARE(checked.size(), 1);
        QVERIFY(checked.first().emailAddress.isEmpty());
        // The question appears when the report has come back, not when the test starts, so it is
        // waited for. From then on the form cannot be submitted without an address.
        QTRY_VERIFY(form.asksEmailAddress());
        QVERIFY(!form.canSubmit());
        form.setEmailAddress(QStringLiteral("alice"));
        form.save();
        QCOMPARE(form.testResult()->message, AccountSetupForm::emailAddressNeeded);
        // Still one: the save was turned down for the bad address before a second check could run.
        QCOMPARE(checked.size(), 1);
        form.setEmailAddress(QStringLiteral("alice@example.org"));
        form.test();
        QTRY_COMPARE(checked.size(), 2);
        QCOMPARE(checked.last().emailAddress, QStringLiteral("alice@example.org"));

        // Another sign-in name is another identity: nothing is asked until a check says so, and an
        // identity with an address needs none.
        form.setUsername(QStringLiteral("alice2"));
        QVERIFY(!form.asksEmailAddress());
        // The address typed for "alice" is not carried over to "alice2", which would otherwise
        // send mail under the wrong name.
        QVERIFY(form.credentials().emailAddress.isEmpty());
        identityHasAddress = true;
        form.save();
        QTRY_COMPARE(checked.size(), 3);
        QVERIFY(checked.last().emailAddress.isEmpty());
        QVERIFY(!form.asksEmailAddress());
        QTRY_COMPARE(model.accounts().size(), 1);
        // The stored account has no address of its own; it stays in the identity on the server,
        // and the save did not demand one.
        QVERIFY(!model.accounts().first()->credentials().ownAddress());
    }

    // The check reads the identities only for a sign-in name that is no address. An identity with an
    // address lets the save store the account as it is; without one (none named, or no identities
    // at all) the save asks for the address, and passes once the form gives one.
    void jmapCheckReadsTheIdentity_data()
    {
        QTest::addColumn<bool>("bareLogin"); // else the login is an address
        QTest::addColumn<QString>("identityEmail"); // "-": Identity/get is refused
        QTest::addColumn<bool>("givenHere"); // an address typed into the form
        QTest::addColumn<bool>("hasAddress");
        QTest::addColumn<bool>("passes");
        // The single row where the server itself supplies the address, so the save passes with
        // nothing typed.
        QTest::newRow("identity with an address") << true << "alice@example.org" << false << true << true;
        QTest::newRow("identity without one") << true << "" << false << false << false;
        // An identity whose address is a bare name is treated like one without any.
        QTest::newRow("bare identity") << true << "alice" << false << false << false;
        QTest::newRow("no identities") << true << "-" << false << false << false;
        // The report still says that the identity has no address, but the one given in the form
        // lets the save pass.
        QTest::newRow("address given here") << true << "" << true << false << true;
        // Identity/get would be refused here, yet all is well, because a full address as the
        // sign-in name means it is never asked for.
        QTest::newRow("address as the login") << false << "-" << false << true << true;
    }

    void jmapCheckReadsTheIdentity()
    {
        QFETCH(bool, bareLogin);
        QFETCH(QString, identityEmail);
        QFETCH(bool, givenHere);
        QFETCH(bool, hasAddress);
        QFETCH(bool, passes);
        test::ScriptedJMAPServer server;
        // The session itself is served apart from this; only method calls come here, and
        // everything but Identity/get is answered with an error.
        server.respond = [&](const test::ReceivedCall &call) {
            if (call.name != QLatin1String("Identity/get") || identityEmail == QLatin1String("-"))
                return test::ScriptedJMAPServer::error(call, QStringLiteral("unknownMethod"));
            return test::ScriptedJMAPServer::reply(call,
                JSONObject { { QStringLiteral("accountId"), QStringLiteral("A1") },
                    { QStringLiteral("state"), QStringLiteral("0") }, { QStringLiteral("notFound"), JSONArray {} },
                    { QStringLiteral("list"),
                        JSONArray { JSONObject { { QStringLiteral("id"), QStringLiteral("I1") },
                            { QStringLiteral("name"), QString() }, { QStringLiteral("email"), identityEmail } } } } });
        };
        AccountCredentials credentials = jmapAccount(server.serverURL());
        credentials.username = bareLogin ? QStringLiteral("alice") : QStringLiteral("alice@example.org");
        if (givenHere)
            credentials.emailAddress = QStringLiteral("alice@example.org");
        // The test passes in every row, even where the save is about to refuse: a missing address
        // does not make the connection a bad one.
        const Report tested = run(AccountConnectionCheck::testJMAP(credentials));
        QVERIFY(tested.passed);
        QCOMPARE(tested.outcome->kind, Kind::success);
        const Report saved = run(AccountConnectionCheck::checkJMAP(credentials));
        QCOMPARE(saved.passed, passes);
        if (!passes)
            QCOMPARE(saved.outcome,
                std::optional(AccountSetupForm::Outcome { Kind::failure, AccountSetupForm::emailAddressNeeded }));
        // Searches the calls of both runs together. A refused call counts too, since the server
        // had to receive it to refuse it.
        const bool read = std::any_of(server.calls.cbegin(), server.calls.cend(),
            [](const test::ReceivedCall &call) { return call.name == QLatin1String("Identity/get"); });
        QCOMPARE(read, bareLogin);
        // Both reports must agree. No value means that the identity was not read, which is not the
        // same as false for one read without finding an address.
        for (const Report &report : { tested, saved })
            QCOMPARE(report.identityHasAddress, read ? std::optional<bool>(hasAddress) : std::nullopt);
    }

    // A new test first clears the banner and session text of the one before.
    void secondTestClearsTheFirst()
    {
        ModelFixture fixture;
        AccountSetupForm form(fixture.make(), std::nullopt);
        form.setUsername(QStringLiteral("alice@example.org"));
        form.setPassword(QStringLiteral("pw"));
        form.setServerURL(QStringLiteral("https://jmap.example.org"));
        Gate gate;
        // Closed from the start, so a check that waits on it stops there until the test opens it.
        gate.isOpen = false;
        int runs = 0;
        // The first run goes straight through and leaves a banner and a session text. The second
        // stops at the gate, which gives the test time to look at the form while the check is
        // still running.
        form.setChecks(scripted([&](AccountCredentials) -> QCoro::Task<Report> {
            ++runs;
            if (runs == 2)
                co_await gate.pass();
            Report report;
            report.outcome = AccountSetupForm::Outcome { Kind::failure, QStringLiteral("first") };
            report.sessionDump = QStringLiteral("{}");
            co_return report;
        }));
        // Runs the first test to its end. Afterwards test() only starts the second and returns,
        // with that check held at the gate.
        run(form.runTest());
        QVERIFY(form.testResult() && form.sessionDump());
        form.test();
        QVERIFY(form.isTesting());
        // All fields are filled, so it is the running test that blocks a second one.
        QVERIFY(!form.canSubmit());
        QVERIFY(!form.testResult());
        QVERIFY(!form.sessionDump());
        gate.open();
        QTRY_VERIFY(!form.isTesting());
        // The banner is back, this time from the second report.
        QVERIFY(form.testResult());
    }

    // Three saves on one form, one after another: a warning, a failure and a pass. What each
    // leaves behind is the starting point of the next.
    void saveStoresOnlyWhatPassed()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        run(model.start());
        int finished = 0;
        AccountSetupForm form(model, std::nullopt);
        // Counts how often the form says it is done; it must stay at 0 until the save that passes.
        form.onFinished = [&] { ++finished; };
        form.setUsername(QStringLiteral("alice"));
        form.setPassword(QStringLiteral("pw"));
        form.setServerURL(QStringLiteral("https://jmap.example.org"));

        // A warning keeps the form open and stores nothing, with the session opened.
        form.setChecks(scripted([](AccountCredentials) -> QCoro::Task<Report> {
            Report report;
            report.outcome = AccountSetupForm::Outcome { Kind::warning, QStringLiteral("no mail") };
            report.sessionDump = QStringLiteral("{\"session\": 2}");
            report.opensSessionDump = true;
            co_return report;
        }));
        run(form.runSave());
        QCOMPARE(model.accounts().size(), 0);
        QCOMPARE(finished, 0);
        QVERIFY(form.showsSessionDump());
        QCOMPARE(form.testResult()->kind, Kind::warning);

        // A failed connection keeps the session text shown before.
        form.setChecks(scripted([](AccountCredentials) -> QCoro::Task<Report> {
            Report report;
            report.outcome = AccountSetupForm::Outcome { Kind::failure, QStringLiteral("down") };
            co_return report;
        }));
        run(form.runSave());
        // This report has no session text of its own, so that of the warning stays. Starting a
        // test clears the text, but a failed save does not.
        QCOMPARE(form.sessionDump(), std::optional<QString>(QStringLiteral("{\"session\": 2}")));
        QCOMPARE(form.testResult()->message, QStringLiteral("down"));
        QVERIFY(!form.isTesting());
        QCOMPARE(model.accounts().size(), 0);

        // A pass stores the credentials built at the start and finishes.
        QUuid checked;
        form.setChecks(scripted([&](AccountCredentials c) -> QCoro::Task<Report> {
            checked = c.id;
            co_return passing();
        }));
        run(form.runSave());
        QCOMPARE(finished, 1);
        QCOMPARE(model.accounts().size(), 1);
        // The form makes a new id each time it is read, so equal ids mean that the save read it
        // once and stored exactly what was checked.
        QCOMPARE(model.accounts().first()->id(), checked);
        // The model's own list is not enough: the account must also be in the saved settings, and
        // its password in the keychain under the account's key.
        QCOMPARE(AccountList::load(*fixture.defaults).size(), 1);
        QCOMPARE(Keychain::get(model.accounts().first()->credentials().keychainAccount()),
            std::optional<QString>(QStringLiteral("pw")));
    }

    void saveOfAnEditedAccountUpdatesIt()
    {
        ModelFixture fixture;
        const AccountCredentials stored = jmapCredentials(QStringLiteral("alice"));
        fixture.saveAccounts({ stored });
        MailModel &model = fixture.make();
        run(model.start());
        // Taken before the save, to tell an account changed in place from one that was removed and
        // added again.
        const auto account = model.accounts().first();
        AccountSetupForm form(model, stored.id);
        form.prefill();
        form.setDisplayName(QStringLiteral("Renamed"));
        form.setChecks(scripted([](AccountCredentials) -> QCoro::Task<Report> { co_return passing(); }));
        run(form.runSave());
        QCOMPARE(model.accounts().size(), 1);
        // The same object with the same id: whatever else holds this account sees the new name.
        QCOMPARE(model.accounts().first().get(), account.get());
        QCOMPARE(account->credentials().displayName, QStringLiteral("Renamed"));
        QCOMPARE(account->id(), stored.id);

        // Once the account is gone, the same form adds it afresh.
        run(model.removeAccount(account));
        // The id given to the form now matches no account, so the same call that updated before
        // has to add.
        run(form.runSave());
        QCOMPARE(model.accounts().size(), 1);
        QVERIFY(model.accounts().first().get() != account.get());
    }

    // Cancel while a save runs closes the form at once; the save then stores what passed and touches
    // no form.
    void cancelDuringASave()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        run(model.start());
        Gate gate;
        gate.isOpen = false;
        int finished = 0;
        // Held by a pointer so that it can be destroyed while its save is still running.
        auto form = std::make_unique<AccountSetupForm>(model, std::nullopt);
        form->onFinished = [&] { ++finished; };
        form->setUsername(QStringLiteral("alice@example.org"));
        form->setPassword(QStringLiteral("pw"));
        form->setServerURL(QStringLiteral("https://jmap.example.org"));
        // Once the gate opens, this check reads none of its captures. They live in the function
        // object handed to the form, and the form is gone by then.
        form->setChecks(scripted([&](AccountCredentials) -> QCoro::Task<Report> {
            co_await gate.pass();
            co_return passing();
        }));
        // Starts the save and returns, with the check waiting at the gate.
        form->save();
        QVERIFY(form->isTesting());
        form->cancel();
        QCOMPARE(finished, 1);
        // The form goes first and the gate opens after it, so the rest of the save must run on
        // what it holds itself and not on the form.
        form.reset();
        gate.open();
        QTRY_COMPARE(model.accounts().size(), 1);
        // Still the one call made by cancel(): the save that ends later must not report a second
        // finish.
        QCOMPARE(finished, 1);
    }
};

OSTREL_TEST_GUILESS_MAIN(AccountSetupFormTest)
#include "tst_accountsetupform.moc"
