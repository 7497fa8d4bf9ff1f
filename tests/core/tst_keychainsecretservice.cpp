// Passwords through the real Secret Service: a GNOME Keyring of its own, on a private session bus that
// this program starts for itself, so the user's keyring is never touched. secret-tool, a separate
// client of the same service, must see exactly what the program stored.
#include "TestMain.h"
#include "core/AccountList.h"
#include "core/Keychain.h"
#include "core/MailLog.h"
#include "platform/UserDefaults.h"

#include "PrivateKeyring.h"
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace ostrel;

namespace {

// Stores, reads, replaces and removes passwords through Keychain and AccountList, and checks each
// result against what secret-tool reports. The helper secretTool runs one command as a child
// process; lookup and itemCount build their queries on it, so the evidence does not come from the
// code under test. The entry function first makes sure the process runs inside a private keyring
// session, and only then runs the test object. Every test uses its own account name and removes
// its item at the end, so the tests do not depend on each other.
struct ToolResult {
    int exitCode = -1;
    QByteArray output;
};

// Feeds input to the tool's standard input and waits for it to end. The exit code is -1 when the
// tool cannot be started or crashes, so a caller that compares with 0 catches both.
ToolResult secretTool(const QStringList &arguments, const QByteArray &input = {}, bool mergeOutput = false)
{
    QProcess tool;
    // secret-tool prints an item's attributes on its error output.
    if (mergeOutput)
        tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("secret-tool"), arguments);
    if (!tool.waitForStarted())
        return {};
    tool.write(input);
    // "store" reads the password until end of file, so the channel must be closed or the tool
    // would go on waiting.
    tool.closeWriteChannel();
    tool.waitForFinished(30000);
    return { tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, tool.readAllStandardOutput() };
}

ToolResult lookup(const QString &account)
{
    return secretTool(
        { QStringLiteral("lookup"), QStringLiteral("service"), Keychain::service, QStringLiteral("account"), account });
}

// Counts items by the "account" attribute line that is printed for each one. Without --all the
// search would stop at the first match, and a duplicate would go unnoticed.
int itemCount(const QString &account)
{
    const ToolResult result = secretTool({ QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"),
                                             Keychain::service, QStringLiteral("account"), account },
        {}, true);
    return int(result.output.count("attribute.account = "));
}

} // namespace

class KeychainSecretServiceTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_folder;

private slots:
    void initTestCase()
    {
        // When a check in initTestCase fails, Qt Test runs none of the test functions, so no
        // password is stored without a session bus.
        QVERIFY(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"));
        QVERIFY(m_folder.isValid());
        MailLog::setDirectoryOverride(m_folder.path());
    }

    void storeReadReplaceRemove()
    {
        const QString account = QStringLiteral("ann@imap.example.org");
        // Spaces and characters outside ASCII show that the secret is stored as plain UTF-8, with
        // nothing added or trimmed.
        const QString password = QStringLiteral("pä ss\u2026 wörd");
        QVERIFY2(Keychain::set(password, account), qPrintable(Keychain::lastError()));
        QCOMPARE(Keychain::get(account), password);
        ToolResult seen = lookup(account);
        QCOMPARE(seen.exitCode, 0);
        QCOMPARE(QString::fromUtf8(seen.output), password);

        QVERIFY(Keychain::set(QStringLiteral("second"), account));
        QCOMPARE(lookup(account).output, QByteArray("second"));
        // Setting a password again must replace the item; a second item beside the first would
        // give 2 here.
        QCOMPARE(itemCount(account), 1);

        QVERIFY(Keychain::remove(account));
        QCOMPARE(itemCount(account), 0);
        QVERIFY(lookup(account).exitCode != 0);
        QCOMPARE(Keychain::get(account), std::nullopt);
        // Removing a missing item returns false but leaves lastError empty, which lets a caller
        // tell "nothing there" from a failure.
        QVERIFY(!Keychain::remove(account));
        QVERIFY(Keychain::lastError().isEmpty());
    }

    // An item that another client stored under the same service and account is the program's item.
    void itemStoredByAnotherClientIsRead()
    {
        const QString account = QStringLiteral("bob@https://jmap.example.org");
        const ToolResult stored
            = secretTool({ QStringLiteral("store"), QStringLiteral("--label=Test"), QStringLiteral("service"),
                             Keychain::service, QStringLiteral("account"), account },
                "from-the-tool");
        QCOMPARE(stored.exitCode, 0);
        QCOMPARE(Keychain::get(account), QStringLiteral("from-the-tool"));
        QVERIFY(Keychain::remove(account));
        QCOMPARE(itemCount(account), 0);
    }

    void accountListRoundTrip()
    {
        UserDefaults defaults(UserDefaults::programSuite, m_folder.path());
        AccountCredentials account(QUuid::createUuid(), QStringLiteral("https://jmap.example.org"),
            QStringLiteral("carol"), QStringLiteral("carol-pw"), QStringLiteral("Carol"), QString());
        AccountList::save({ account }, defaults);
        QCOMPARE(lookup(account.keychainAccount()).output, QByteArray("carol-pw"));

        // A second object over the same suite and folder has to find the list that was saved
        // through the first.
        UserDefaults reopened(UserDefaults::programSuite, m_folder.path());
        QCOMPARE(AccountList::load(reopened), QList<AccountCredentials> { account });
        QVERIFY(AccountList::remove(account, reopened).isEmpty());
        QCOMPARE(itemCount(account.keychainAccount()), 0);
    }
};

static int runKeychainSecretServiceTest(int argc, char **argv)
{
    // Outside the private session the whole run is handed over with its arguments, and its result
    // becomes this run's result.
    if (!testing::inPrivateKeyringSession())
        return testing::runInPrivateKeyringSession(argc, argv);
    QCoreApplication app(argc, argv);
    KeychainSecretServiceTest test;
    return QTest::qExec(&test, argc, argv);
}
OSTREL_TEST_ENTRY(KeychainSecretServiceTest, runKeychainSecretServiceTest)

#include "tst_keychainsecretservice.moc"
