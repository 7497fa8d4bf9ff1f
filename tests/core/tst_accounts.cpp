// Accounts: their JSON form in the account list, the values derived from them, the list's load, save
// and remove over a settings store and a keyring in memory, and the keyring calls themselves.
#include "TestMain.h"
#include "core/AccountList.h"
#include "core/JSONCoding.h"
#include "core/Keychain.h"
#include "core/MailLog.h"
#include "platform/MemorySecretStore.h"
#include "platform/UserDefaults.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace ostrel;

namespace {

// Checks how mail accounts are turned into JSON and back, what is computed from their fields, and
// how the account list is loaded, saved and trimmed. Two stores are involved: the list goes as
// JSON into an in-memory settings store, and passwords go into an in-memory keyring under a name
// built from the user name and server. Saving splits an account across the two and loading joins
// it again, so the tests look at both sides as well as at the returned accounts. The keyring and
// the log are shared by the whole process, so init() installs a fresh keyring and notes the end of
// the log before a test runs.
const QString idText = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

// The id is random, so two accounts built from the same arguments still have different ids. The
// last argument, the sender name, stays empty, and the protocol is left at what the constructor
// sets.
AccountCredentials jmapAccount(const QString &username, const QString &password)
{
    return AccountCredentials(QUuid::createUuid(), QStringLiteral("https://jmap.example.org"), username, password,
        QStringLiteral("Name of ") + username, QString());
}

// Server URL, display name and sender name stay empty. The SMTP host is the given host with a
// prefix, so "imap.example.org" gives "smtp.imap.example.org", the value derivedValues() expects.
AccountCredentials imapAccount(const QString &username, const QString &host, const QString &password)
{
    AccountCredentials account(QUuid::createUuid(), QString(), username, password, QString(), QString());
    account.mailProtocol = MailProtocol::imap;
    account.imapHost = host;
    account.smtpHost = QStringLiteral("smtp.") + host;
    return account;
}

// Takes raw text instead of a JSON value, so malformed text and wrong members both surface here,
// as the DecodingError that badObjectFails() waits for.
AccountCredentials decodeAccount(const QByteArray &text)
{
    return decodeJSONText<AccountCredentials>(text);
}

} // namespace

// Qt Test runs the private slots in order of declaration and feeds each test from the slot of the
// same name ending in _data, if there is one. The two helpers are declared before the slots
// section so that they are not run as tests.
class AccountsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_logFolder;
    // Shared with Keychain, so a test can inspect the items that Keychain wrote, plant items
    // behind its back, or make the store fail.
    std::shared_ptr<MemorySecretStore> m_keyring;
    std::unique_ptr<UserDefaults> m_defaults;
    // Byte offset into the log file, which goes on growing through the run; newLogLines() reads
    // from here on.
    qint64 m_logStart = 0;

    // The log lines written since the test began.
    QStringList newLogLines()
    {
        // Lines still waiting to be written would be missing from the file, so they are forced out
        // before it is read.
        MailLog::shared().flush();
        QFile file(MailLog::shared().fileURL()->toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        file.seek(m_logStart);
        QStringList lines;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // The text after the last newline is empty and is skipped. The section call drops what
            // stands before the first double space and keeps the rest, so "x  [accounts] y"
            // becomes "[accounts] y" and tests can compare whole messages.
            if (!line.isEmpty())
                lines.append(QString::fromUtf8(line).section(QStringLiteral("  "), 1));
        }
        return lines;
    }

    // A missing list reads as empty bytes, which differs from a saved list without accounts: that
    // one is "[]".
    QByteArray storedList() const { return m_defaults->data(AccountList::key).value_or(QByteArray()); }

private slots:
    // Runs once, before the first init(). The order matters because init() already asks the log
    // for its file, which has to be in the temporary folder by then.
    void initTestCase()
    {
        QVERIFY(m_logFolder.isValid());
        MailLog::setDirectoryOverride(m_logFolder.path());
    }

    // Runs before each test and, for a test with data, before each row, so rows do not see one
    // another's accounts or passwords.
    void init()
    {
        m_keyring = std::make_shared<MemorySecretStore>();
        Keychain::setStore(m_keyring);
        // The group is static. A failing QCOMPARE leaves its test at once and would skip a reset
        // at the end, so the group is cleared here too.
        Keychain::accessGroup.reset();
        m_defaults = UserDefaults::inMemory();
        // Flushing must come before measuring: a line from the previous test that is written later
        // would lie beyond the offset and count as new. A file that does not exist yet has size 0,
        // so reading then starts at its beginning.
        MailLog::shared().flush();
        m_logStart = QFileInfo(MailLog::shared().fileURL()->toLocalFile()).size();
    }

    void cleanupTestCase() { Keychain::setStore(nullptr); }

    void protocolTexts()
    {
        QCOMPARE(MailProtocol::allCases(), (QList<MailProtocol> { MailProtocol::jmap, MailProtocol::imap }));
        QCOMPARE(MailProtocol(MailProtocol::jmap).label(), QStringLiteral("JMAP"));
        QCOMPARE(MailProtocol(MailProtocol::imap).id(), QStringLiteral("imap"));
        QVERIFY(MailProtocol(MailProtocol::imap)
                    .summary()
                    .endsWith(QStringLiteral("Needs a separate server for sending.")));
        // Raw values are matched by exact case: "imap" is the stored form, and an upper-case
        // spelling gives no value.
        QCOMPARE(MailProtocol::fromRawValue(QStringLiteral("IMAP")), std::nullopt);
    }

    void onlyIdReadsEveryDefault()
    {
        // The id is written in lower case here and compared with one parsed from upper case, so
        // reading must accept both.
        const AccountCredentials account = decodeAccount("{\"id\":\"" + idText.toLower().toUtf8() + "\"}");
        // An account constructed from an id and empty texts must equal the decoded one. This ties
        // the defaults of the constructor to those of the decoder, and the checks below pin the
        // actual values.
        AccountCredentials expected(QUuid::fromString(idText), {}, {}, {}, {}, {});
        QCOMPARE(account, expected);
        QCOMPARE(account.mailProtocol, MailProtocol::jmap);
        QCOMPARE(account.imapPort, quint16(993));
        QCOMPARE(account.smtpPort, quint16(587));
        QCOMPARE(account.sievePort, quint16(4190));
        QCOMPARE(account.imapSecurity, TLSSecurity::tls);
        QCOMPARE(account.smtpSecurity, TLSSecurity::startTLS);
        QCOMPARE(account.sieveSecurity, TLSSecurity::startTLS);
        QVERIFY(account.manageRulesOnServer);
        QVERIFY(account.password.isEmpty());
    }

    // A null member takes its default just like an absent one, and an unknown member is ignored
    // whatever its type. The id is the exception: badObjectFails() has a row where a null id is an
    // error.
    void nullReadsAsMissing()
    {
        const AccountCredentials account = decodeAccount("{\"id\":\"" + idText.toUtf8()
            + "\",\"imapPort\":null,\"manageRulesOnServer\":null,\"displayName\":null,\"mailProtocol\":null,"
              "\"smtpSecurity\":null,\"senderName\":null,\"unknown\":[1]}");
        QCOMPARE(account, AccountCredentials(QUuid::fromString(idText), {}, {}, {}, {}, {}));
    }

    void senderNameFallsBackToDisplayName_data()
    {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("senderName");
        QTest::newRow("display name only") << QByteArray(",\"displayName\":\"Ann\"") << "Ann"
                                           << "Ann";
        QTest::newRow("neither") << QByteArray() << ""
                                 << "";
        QTest::newRow("both") << QByteArray(",\"displayName\":\"Ann\",\"senderName\":\"A. B.\"") << "Ann"
                              << "A. B.";
        // The fallback depends on the member being absent, not on its text being empty. A sender
        // name that was stored empty therefore stays empty after a reload.
        QTest::newRow("empty sender name") << QByteArray(",\"displayName\":\"Ann\",\"senderName\":\"\"") << "Ann"
                                           << "";
    }

    void senderNameFallsBackToDisplayName()
    {
        QFETCH(QByteArray, members);
        QFETCH(QString, displayName);
        QFETCH(QString, senderName);
        // Each row's members begin with their own comma, so the row without members still forms
        // valid JSON.
        const AccountCredentials account = decodeAccount("{\"id\":\"" + idText.toUtf8() + "\"" + members + "}");
        QCOMPARE(account.displayName, displayName);
        QCOMPARE(account.senderName, senderName);
    }

    void badObjectFails_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("no id") << QByteArray(R"({"username":"ann"})");
        QTest::newRow("null id") << QByteArray(R"({"id":null})");
        QTest::newRow("id not a UUID") << QByteArray(R"({"id":"account-1"})");
        // QUuid::fromString accepts braces, so a decoder relying on that call alone would let this
        // row through.
        QTest::newRow("id in braces") << QByteArray(R"({"id":"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"})");
        QTest::newRow("port as text") << QByteArray(
            R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","imapPort":"993"})");
        // Ports are 16 bits wide, so 65535 is the largest. A plain conversion of 65536 would wrap
        // to 0 instead of failing.
        QTest::newRow("port too large") << QByteArray(
            R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","smtpPort":65536})");
        QTest::newRow("negative port") << QByteArray(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","sievePort":-1})");
        QTest::newRow("fractional port") << QByteArray(
            R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","sievePort":99.5})");
        // An unknown name is an error and does not fall back to the default; the default is for a
        // missing or null member.
        QTest::newRow("unknown security")
            << QByteArray(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","imapSecurity":"STARTTLS"})");
        QTest::newRow("unknown protocol")
            << QByteArray(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","mailProtocol":"pop3"})");
        QTest::newRow("flag as number") << QByteArray(
            R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","manageRulesOnServer":1})");
        QTest::newRow("text as number") << QByteArray(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","username":5})");
        QTest::newRow("sender name as array")
            << QByteArray(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","senderName":[]})");
        QTest::newRow("not an object") << QByteArray(R"(["6F9619FF-8B86-D011-B42D-00C04FC964FF"])");
        // Text that is not valid JSON must raise the same exception type as a wrong member, so a
        // caller needs one handler for both.
        QTest::newRow("truncated") << QByteArray(R"({"id":"6F9619FF-8B86-D011-B42D-00C0)");
    }

    void badObjectFails()
    {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(DecodingError, decodeAccount(text));
    }

    // What an account sends from: its sign-in name when that is an address, else the address given
    // for sending; a list written before that address existed reads with none.
    void sendingAddress_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("own"); // empty: none
        // The spaces around the name are trimmed from the result, and the address given for
        // sending is ignored because the name already is one.
        QTest::newRow("address as name") << " ann@example.org " << "other@example.org" << "ann@example.org";
        QTest::newRow("bare name") << "ann" << " ann@example.org " << "ann@example.org";
        QTest::newRow("bare name, no address") << "ann" << "" << "";
        // An "@" alone does not make an address: "ann@" has nothing after it, so the account has
        // no sending address.
        QTest::newRow("bare name, bare address") << "ann" << "ann@" << "";
    }
    void sendingAddress()
    {
        QFETCH(QString, username);
        QFETCH(QString, given);
        QFETCH(QString, own);
        AccountCredentials account = imapAccount(username, QStringLiteral("mail.example.org"), "pw");
        account.emailAddress = given;
        QCOMPARE(account.ownAddress().value_or(QString()), own);
        // The answer rests on the sign-in name alone. For the bare name with a valid address given
        // it is still true, although ownAddress() finds an address.
        QCOMPARE(account.needsEmailAddress(), !username.contains(QLatin1Char('@')));
        const AccountCredentials readBack = fromJSON<AccountCredentials>(toJSON(account));
        QCOMPARE(readBack.emailAddress, given);
        QVERIFY(fromJSON<AccountCredentials>(
            JSON::parse(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","username":"ann"})"))
                    .emailAddress.isEmpty());
    }

    void encodingWritesEighteenKeysAndNoPassword()
    {
        AccountCredentials account = imapAccount(QStringLiteral("ann"), QStringLiteral("mail.example.org"), "pw");
        // Starts from lower case so that the comparison below shows the written form: upper case
        // and without braces, whereas QUuid::toString() gives lower case with braces by default.
        account.id = QUuid::fromString(idText.toLower());
        account.imapPort = 143;
        account.imapSecurity = TLSSecurity::plaintext;
        account.manageRulesOnServer = false;
        const JSON json = toJSON(account);
        // The exact count makes this test fail when a member is added to or dropped from the JSON,
        // password included.
        QCOMPARE(json.toObject().size(), 18);
        QCOMPARE(json[QStringLiteral("emailAddress")], JSON(""));
        QVERIFY(!json.toObject().contains(QStringLiteral("password")));
        QCOMPARE(json[QStringLiteral("id")], JSON(idText));
        QCOMPARE(json[QStringLiteral("imapPort")], JSON(143));
        QCOMPARE(json[QStringLiteral("imapSecurity")], JSON("plaintext"));
        QCOMPARE(json[QStringLiteral("mailProtocol")], JSON("imap"));
        QCOMPARE(json[QStringLiteral("manageRulesOnServer")], JSON(false));
        QCOMPARE(json[QStringLiteral("senderName")], JSON(""));

        AccountCredentials readBack = fromJSON<AccountCredentials>(json);
        QVERIFY(readBack.password.isEmpty());
        // Equality includes the password, so the decoded account differs until the password is put
        // back. The comparison after that shows that the other compared fields survived the round
        // trip.
        QVERIFY(readBack != account);
        readBack.password = account.password;
        QCOMPARE(readBack, account);
    }

    void derivedValues()
    {
        AccountCredentials imap = imapAccount(QStringLiteral("ann"), QStringLiteral("imap.example.org"), "pw");
        // A server URL on an IMAP account must not influence the keyring name, which is built from
        // the user name and the IMAP host. The JMAP account below gets an IMAP host for the
        // opposite check.
        imap.serverURL = QStringLiteral("https://ignored.example.org");
        QCOMPARE(imap.keychainAccount(), QStringLiteral("ann@imap.example.org"));
        // Without a display name the label falls back to the user name; the JMAP account below has
        // one and shows it.
        QCOMPARE(imap.label(), QStringLiteral("ann"));

        AccountCredentials jmap = jmapAccount(QStringLiteral("bob"), "pw");
        jmap.imapHost = QStringLiteral("imap.example.org");
        QCOMPARE(jmap.keychainAccount(), QStringLiteral("bob@https://jmap.example.org"));
        QCOMPARE(jmap.label(), QStringLiteral("Name of bob"));
        QCOMPARE(jmap.jmapConfiguration(), (JMAPConfiguration { jmap.serverURL, "bob", "pw" }));

        imap.smtpPort = 465;
        imap.smtpSecurity = TLSSecurity::tls;
        // While no separate SMTP user name is set, the sign-in name is used; the password is the
        // account's own in either case.
        QCOMPARE(imap.smtpConfiguration(),
            (ServerConfiguration { "smtp.imap.example.org", 465, TLSSecurity::tls, "ann", "pw" }));
        imap.smtpUsername = QStringLiteral("ann-smtp");
        QCOMPARE(imap.smtpConfiguration().username, QStringLiteral("ann-smtp"));

        // The sieve host falls back to the IMAP host, an override replaces it, and switching off
        // rules on the server yields an empty host even though the override is still set.
        QCOMPARE(imap.sieveHost(), QStringLiteral("imap.example.org"));
        QCOMPARE(imap.sieveConfiguration(),
            (ServerConfiguration { "imap.example.org", 4190, TLSSecurity::startTLS, "ann", "pw" }));
        imap.sieveHostOverride = QStringLiteral("sieve.example.org");
        QCOMPARE(imap.sieveHost(), QStringLiteral("sieve.example.org"));
        imap.manageRulesOnServer = false;
        QCOMPARE(imap.sieveHost(), QString());
    }

    // The IMAP link follows the account's setting, STARTTLS included.
    void imapConfigurationKeepsTheSecurity_data()
    {
        QTest::addColumn<TLSSecurity>("security");
        QTest::newRow("SSL/TLS") << TLSSecurity::tls;
        QTest::newRow("STARTTLS") << TLSSecurity::startTLS;
        QTest::newRow("none") << TLSSecurity::plaintext;
    }

    void imapConfigurationKeepsTheSecurity()
    {
        QFETCH(TLSSecurity, security);
        AccountCredentials account = imapAccount(QStringLiteral("ann"), QStringLiteral("imap.example.org"), "pw");
        // One port for all three rows: the security setting must neither change the port nor be
        // changed because of it.
        account.imapPort = 143;
        account.imapSecurity = security;
        QCOMPARE(account.imapConfiguration(), (IMAPConfiguration { "imap.example.org", 143, security }));
    }

    void isComplete_data()
    {
        QTest::addColumn<AccountCredentials>("account");
        QTest::addColumn<bool>("complete");
        const AccountCredentials imap = imapAccount(QStringLiteral("ann"), QStringLiteral("h"), "pw");
        AccountCredentials noSMTP = imap;
        noSMTP.smtpHost.clear();
        AccountCredentials noPassword = imap;
        noPassword.password.clear();
        const AccountCredentials jmap = jmapAccount(QStringLiteral("bob"), "pw");
        AccountCredentials noServer = jmap;
        noServer.serverURL.clear();
        // Filling in the IMAP and SMTP hosts leaves the server URL as the one thing missing, so
        // the row shows that those hosts cannot stand in for it.
        noServer.imapHost = noServer.smtpHost = QStringLiteral("h");
        QTest::newRow("IMAP") << imap << true;
        QTest::newRow("IMAP without SMTP host") << noSMTP << false;
        QTest::newRow("IMAP without password") << noPassword << false;
        QTest::newRow("JMAP without IMAP or SMTP host") << jmap << true;
        QTest::newRow("JMAP without server, with IMAP hosts") << noServer << false;
    }

    void isComplete()
    {
        QFETCH(AccountCredentials, account);
        QFETCH(bool, complete);
        QCOMPARE(account.isComplete(), complete);
    }

    // Loading from an empty store must have no side effects: no "[]" is written, and an absent
    // list is not logged as a problem.
    void emptyStoreLoadsNothingAndWritesNothing()
    {
        QVERIFY(AccountList::load(*m_defaults).isEmpty());
        QVERIFY(m_defaults->keys().isEmpty());
        QVERIFY(newLogLines().isEmpty());
    }

    void saveAndLoadKeepOrderAndPasswords()
    {
        const QList<AccountCredentials> accounts { jmapAccount(QStringLiteral("b"), "pw-b"),
            imapAccount(QStringLiteral("a"), QStringLiteral("imap.example.org"), "pw-a"),
            jmapAccount(QStringLiteral("c"), QString()) };
        AccountList::save(accounts, *m_defaults);
        // Three accounts give two items, because an empty password is not written to the keyring.
        QCOMPARE(m_keyring->items().size(), 2);
        // The passwords share the prefix "pw-", so one search of the stored bytes covers them.
        QVERIFY(!storedList().contains("pw-"));
        QCOMPARE(JSON::parse(storedList()).toArray().size(), 3);
        QCOMPARE(Keychain::get(QStringLiteral("a@imap.example.org")), QStringLiteral("pw-a"));

        // Because equality includes the password, this also proves that loading fetched the
        // passwords back from the keyring and kept the order b, a, c.
        QCOMPARE(AccountList::load(*m_defaults), accounts);
        QCOMPARE(newLogLines(), QStringList { QStringLiteral("[accounts] Name of c: no password in the keychain") });
    }

    // Saving never deletes an item: after a change of user name the earlier item stays.
    void saveLeavesEarlierItems()
    {
        AccountCredentials account = jmapAccount(QStringLiteral("old"), "pw");
        AccountList::save({ account }, *m_defaults);
        account.username = QStringLiteral("new");
        AccountList::save({ account }, *m_defaults);
        // The user name is part of the item's name, so the second save writes a new item next to
        // the first, although the account id is the same.
        QCOMPARE(m_keyring->items().size(), 2);
    }

    // One bad entry makes the whole list unreadable: no accounts, one log line, and the bytes are kept
    // before the next save replaces them.
    void oneBadEntryMakesTheListUnreadable_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::newRow("no id") << QByteArray(R"({"username":"x"})");
        QTest::newRow("port as text") << QByteArray(
            R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","imapPort":"993"})");
        QTest::newRow("port out of range")
            << QByteArray(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","imapPort":70000})");
    }

    void oneBadEntryMakesTheListUnreadable()
    {
        QFETCH(QByteArray, entry);
        const AccountCredentials good = jmapAccount(QStringLiteral("ann"), "pw");
        // A valid entry comes first, so an empty result shows that loading does not return the
        // entries it could read.
        const QByteArray stored = "[" + encodeJSONText(good) + "," + entry + "]";
        m_defaults->setData(AccountList::key, stored);

        QVERIFY(AccountList::load(*m_defaults).isEmpty());
        const QStringList lines = newLogLines();
        // The first line carries the reason, which differs by row, so only its start is compared;
        // the second names the key that holds the copy.
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("[accounts] could not be read: ")), qPrintable(lines.at(0)));
        QCOMPARE(
            lines.at(1), QStringLiteral("[accounts] kept the unreadable account list under accounts.v2.unreadable"));
        // Loading copies the bytes but leaves the list itself untouched.
        QCOMPARE(storedList(), stored);
        QCOMPARE(m_defaults->data(AccountList::unreadableKey), stored);

        // The next save replaces the list; the unreadable bytes stay where they were kept.
        const AccountCredentials added = jmapAccount(QStringLiteral("new"), "pw2");
        AccountList::save({ added }, *m_defaults);
        QCOMPARE(AccountList::load(*m_defaults), QList<AccountCredentials> { added });
        QCOMPARE(m_defaults->data(AccountList::unreadableKey), stored);
    }

    // A save without a load before it keeps an unreadable list too, and a second, different one gets a
    // key of its own.
    void saveKeepsEveryUnreadableList()
    {
        m_defaults->setData(AccountList::key, "not json");
        AccountList::save({}, *m_defaults);
        // A value of the wrong type counts as unreadable as well. It is kept as the string it was,
        // under the first key with ".2" added, since that key already holds "not json".
        m_defaults->setString(AccountList::key, QStringLiteral("a text where data belongs"));
        AccountList::save({}, *m_defaults);
        QCOMPARE(m_defaults->data(AccountList::unreadableKey), QByteArray("not json"));
        QCOMPARE(m_defaults->string(AccountList::unreadableKey + QStringLiteral(".2")),
            QStringLiteral("a text where data belongs"));
        QCOMPARE(storedList(), QByteArray("[]"));
        // Loading the same unreadable value twice keeps it once.
        m_defaults->setData(AccountList::key, "not json");
        AccountList::load(*m_defaults);
        AccountList::load(*m_defaults);
        QVERIFY(!m_defaults->contains(AccountList::unreadableKey + QStringLiteral(".3")));
    }

    void legacyAccountMigratesOnce()
    {
        m_defaults->setString(QStringLiteral("account.serverURL"), QStringLiteral("https://old.example.org"));
        m_defaults->setString(QStringLiteral("account.username"), QStringLiteral("ann"));
        m_defaults->setString(QStringLiteral("account.displayName"), QStringLiteral("Ann"));
        // The old password lies under user name, "@" and server URL, the same name a JMAP account
        // uses, so migration finds it and still leaves one item.
        m_keyring->write({ Keychain::service, QStringLiteral("ann@https://old.example.org"), {} }, "old-pw");

        const QList<AccountCredentials> accounts = AccountList::load(*m_defaults);
        QCOMPARE(accounts.size(), 1);
        const AccountCredentials &account = accounts.first();
        QCOMPARE(account.mailProtocol, MailProtocol::jmap);
        QCOMPARE(account.serverURL, QStringLiteral("https://old.example.org"));
        QCOMPARE(account.username, QStringLiteral("ann"));
        QCOMPARE(account.displayName, QStringLiteral("Ann"));
        // Migration does not apply the decoder's fallback to the display name. The empty sender
        // name is written to the list, which is why the second load below returns equal accounts.
        QCOMPARE(account.senderName, QString());
        QCOMPARE(account.password, QStringLiteral("old-pw"));
        QVERIFY(!account.id.isNull());
        // The list is stored and the three legacy keys are gone after a single load.
        QCOMPARE(m_defaults->keys(), QStringList { AccountList::key });
        QCOMPARE(m_keyring->items().size(), 1);

        // Once the list exists the legacy keys are not looked at again.
        m_defaults->setString(QStringLiteral("account.serverURL"), QStringLiteral("https://other.example.org"));
        m_defaults->setString(QStringLiteral("account.username"), QStringLiteral("bob"));
        QCOMPARE(AccountList::load(*m_defaults), accounts);
        QVERIFY(m_defaults->contains(QStringLiteral("account.username")));
    }

    void legacyDisplayNameDefaultsToUsername()
    {
        m_defaults->setString(QStringLiteral("account.serverURL"), QStringLiteral("https://old.example.org"));
        m_defaults->setString(QStringLiteral("account.username"), QStringLiteral("ann"));
        const QList<AccountCredentials> accounts = AccountList::load(*m_defaults);
        QCOMPARE(accounts.size(), 1);
        QCOMPARE(accounts.first().displayName, QStringLiteral("ann"));
        // A missing password does not stop the migration; the account arrives with an empty one.
        QVERIFY(accounts.first().password.isEmpty());
    }

    void incompleteLegacyKeysChangeNothing_data()
    {
        QTest::addColumn<QString>("serverURL");
        QTest::addColumn<QString>("username");
        QTest::newRow("empty server") << ""
                                      << "ann";
        QTest::newRow("empty user") << "https://old.example.org"
                                    << "";
    }

    void incompleteLegacyKeysChangeNothing()
    {
        QFETCH(QString, serverURL);
        QFETCH(QString, username);
        m_defaults->setString(QStringLiteral("account.serverURL"), serverURL);
        m_defaults->setString(QStringLiteral("account.username"), username);
        m_defaults->setString(QStringLiteral("account.displayName"), QStringLiteral("Ann"));
        // The display name is set as well, so an unchanged list of keys shows that no legacy key
        // was removed and no account list was written.
        const QStringList before = m_defaults->keys();
        QVERIFY(AccountList::load(*m_defaults).isEmpty());
        QCOMPARE(m_defaults->keys(), before);
    }

    // Two accounts with the same user name and host share one keyring item: removing one leaves the
    // item for the other; removing the last one deletes it.
    void removeKeepsASharedItem()
    {
        const AccountCredentials first = imapAccount(QStringLiteral("ann"), QStringLiteral("imap.example.org"), "pw");
        AccountCredentials second = imapAccount(QStringLiteral("ann"), QStringLiteral("imap.example.org"), "pw");
        // The different display name lets the comparisons tell which of the two accounts is left.
        second.displayName = QStringLiteral("Second");
        AccountList::save({ first, second }, *m_defaults);
        QCOMPARE(m_keyring->items().size(), 1);

        QCOMPARE(AccountList::remove(first, *m_defaults), QList<AccountCredentials> { second });
        QCOMPARE(m_keyring->items().size(), 1);
        QCOMPARE(AccountList::load(*m_defaults).first().password, QStringLiteral("pw"));

        QVERIFY(AccountList::remove(second, *m_defaults).isEmpty());
        QVERIFY(m_keyring->items().isEmpty());
        QCOMPARE(storedList(), QByteArray("[]"));
    }

    void removeOfAnUnsavedAccountDeletesItsItem()
    {
        const AccountCredentials saved = jmapAccount(QStringLiteral("ann"), "pw");
        AccountList::save({ saved }, *m_defaults);
        const AccountCredentials stray = jmapAccount(QStringLiteral("bob"), QString());
        // Written straight to the keyring, so the item exists without an entry in the account
        // list.
        m_keyring->write({ Keychain::service, stray.keychainAccount(), {} }, "stray-pw");
        const QByteArray before = storedList();
        QCOMPARE(AccountList::remove(stray, *m_defaults), QList<AccountCredentials> { saved });
        // An account that is not in the list leaves the stored bytes as they were, yet its keyring
        // item is deleted; the item that remains belongs to the saved account.
        QCOMPARE(storedList(), before);
        QCOMPARE(m_keyring->items().size(), 1);
        QCOMPARE(m_keyring->items().first().name.account, saved.keychainAccount());
    }

    // A keyring that does not take the password is reported to the caller; the account is saved all
    // the same.
    void storeFailureIsReported()
    {
        m_keyring->setFailure(QStringLiteral("Cannot autolaunch D-Bus without X11 $DISPLAY"));
        const AccountCredentials account = jmapAccount(QStringLiteral("ann"), "pw");
        try {
            AccountList::save({ account }, *m_defaults);
            // Reached only when save() returns normally. An exception of another type is not
            // caught here and fails the test too.
            QFAIL("the failure was not reported");
        } catch (const KeychainError &error) {
            QCOMPARE(error.keychainAccount(), account.keychainAccount());
            QCOMPARE(error.message(),
                QStringLiteral("The password for ann@https://jmap.example.org could not be saved in the keyring: "
                               "Cannot autolaunch D-Bus without X11 $DISPLAY"));
        }
        // The list must be stored even though save() threw, and without the password: a failing
        // keyring is no reason to put it into the settings.
        QCOMPARE(JSON::parse(storedList()).toArray().size(), 1);
        QVERIFY(!newLogLines().filter(QStringLiteral("Cannot autolaunch D-Bus")).isEmpty());
        QVERIFY(!storedList().contains("pw"));
        // Reading fails the same way and reads as no password.
        QCOMPARE(Keychain::get(account.keychainAccount()), std::nullopt);
        QCOMPARE(Keychain::lastError(), QStringLiteral("Cannot autolaunch D-Bus without X11 $DISPLAY"));
        QVERIFY(!Keychain::remove(account.keychainAccount()));
    }

    void keychainCalls()
    {
        QCOMPARE(Keychain::get(QStringLiteral("ann@h")), std::nullopt);
        QVERIFY(!Keychain::remove(QStringLiteral("ann@h")));
        // The password comes first and the account second. Both are strings, so swapping them
        // would still compile.
        QVERIFY(Keychain::set(QStringLiteral("pässwörd"), QStringLiteral("ann@h")));
        QCOMPARE(m_keyring->items().first().secret, QStringLiteral("pässwörd").toUtf8());
        // Spelled out instead of using Keychain::service, so a change of the constant shows up
        // here; items stored under the old name would no longer be found.
        QCOMPARE(m_keyring->items().first().name.service, QStringLiteral("com.ostrel.client"));
        QVERIFY(Keychain::set(QStringLiteral("new"), QStringLiteral("ann@h")));
        QCOMPARE(m_keyring->items().size(), 1);
        QCOMPARE(Keychain::get(QStringLiteral("ann@h")), QStringLiteral("new"));
        QVERIFY(Keychain::remove(QStringLiteral("ann@h")));
        QCOMPARE(Keychain::get(QStringLiteral("ann@h")), std::nullopt);
        // Asking for an absent item gives no value but is not an error, so no error text is left
        // behind.
        QVERIFY(Keychain::lastError().isEmpty());
    }

    void passwordThatIsNotUTF8ReadsAsAbsent()
    {
        // The byte 0xFF cannot occur in UTF-8. Such a secret reads as absent and is not returned
        // with replacement characters as if it were the password.
        m_keyring->write({ Keychain::service, QStringLiteral("ann@h"), {} }, QByteArray("\xff\xfe", 2));
        QCOMPARE(Keychain::get(QStringLiteral("ann@h")), std::nullopt);
    }

    // With a group set, an item from before the group is moved into it when read.
    void itemIsMovedIntoTheAccessGroup()
    {
        m_keyring->write({ Keychain::service, QStringLiteral("ann@h"), {} }, "pw");
        Keychain::accessGroup = QStringLiteral("group");
        QCOMPARE(Keychain::get(QStringLiteral("ann@h")), QStringLiteral("pw"));
        // Still one item: the old one outside the group is gone, not copied. The next read then
        // finds the password inside the group.
        QCOMPARE(m_keyring->items().size(), 1);
        QCOMPARE(m_keyring->items().first().name.accessGroup, QStringLiteral("group"));
        QCOMPARE(Keychain::get(QStringLiteral("ann@h")), QStringLiteral("pw"));
        Keychain::accessGroup.reset();
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the code moc generates for it has to be
// included below, after the class definition.
OSTREL_TEST_GUILESS_MAIN(AccountsTest)
#include "tst_accounts.moc"
