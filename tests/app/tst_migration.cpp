// The carry-over from the earlier product in a home of its own: folders, settings and keyring items,
// never overwriting what the program already has.
#include "TestMain.h"
#include "app/Migration.h"
#include "core/AccountList.h"
#include "core/Keychain.h"
#include "platform/Folders.h"
#include "platform/MemorySecretStore.h"
#include "platform/UserDefaults.h"

#include <QtTest/QtTest>

using namespace ostrel;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

AccountCredentials imapAccount(const QString &user)
{
    AccountCredentials account(QUuid::createUuid(), {}, user, {}, user, user);
    account.mailProtocol = MailProtocol::imap;
    account.imapHost = QStringLiteral("imap.example.org");
    account.smtpHost = QStringLiteral("smtp.example.org");
    return account;
}

} // namespace

class MigrationTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    QStringList m_log;
    std::shared_ptr<MemorySecretStore> m_secrets;

    QString data() const { return Folders::applicationSupport(); }
    QString logs() const { return Folders::logs(); }

private slots:
    void init()
    {
        QVERIFY(m_home.isValid());
        QDir(m_home.path()).removeRecursively();
        QDir().mkpath(m_home.path());
        Folders::setTestRoot(m_home.path());
        m_log.clear();
        Migration::setSystemLog([this](const QString &line) { m_log.append(line); });
        m_secrets = std::make_shared<MemorySecretStore>();
        Keychain::setStore(m_secrets);
    }

    void cleanup()
    {
        Folders::setTestRoot({});
        Migration::setSystemLog({});
        Keychain::setStore(nullptr);
    }

    void movesTheEarlierFoldersWhileTheNewOnesAreMissing()
    {
        writeFile(data() + "/Tamrisk/cache.db", "cache");
        writeFile(data() + "/Tamrisk/Sounds/own.wav", "wav");
        auto standard = UserDefaults::inMemory();
        Migration::run(*standard);
        QCOMPARE(readFile(data() + "/Ostrel/cache.db"), QByteArray("cache"));
        QCOMPARE(readFile(data() + "/Ostrel/Sounds/own.wav"), QByteArray("wav"));
        QVERIFY(!QFileInfo::exists(data() + "/Tamrisk"));
        // The log folder had no earlier folder: nothing happens there.
        QVERIFY(!QFileInfo::exists(logs() + "/Ostrel"));
        QVERIFY(m_log.isEmpty());
    }

    void leavesBothFoldersWhenTheNewOneExists()
    {
        writeFile(logs() + "/Tamrisk/old.log", "old");
        writeFile(logs() + "/Ostrel/ostrel.log", "new");
        auto standard = UserDefaults::inMemory();
        Migration::run(*standard);
        QCOMPARE(readFile(logs() + "/Tamrisk/old.log"), QByteArray("old"));
        QCOMPARE(readFile(logs() + "/Ostrel/ostrel.log"), QByteArray("new"));
        QVERIFY(!QFileInfo::exists(logs() + "/Ostrel/old.log"));
        QVERIFY(m_log.isEmpty());
    }

    void copiesTheEarlierSettingsOnceThereIsNoAccountList()
    {
        {
            UserDefaults earlier(UserDefaults::earlierSuite, Folders::config());
            AccountList::save({ imapAccount("carol") }, earlier);
            earlier.setBool("viewing.markAsRead", false);
            earlier.setInteger("NSWindowFrame", 1);
            earlier.setInteger("AppleLanguages", 2);
            earlier.setInteger("com.apple.something", 3);
            earlier.setString("nsLowerCase", "kept");
            QVERIFY(earlier.synchronize());
        }
        auto standard = UserDefaults::inMemory();
        standard->setBool("viewing.markAsRead", true);
        Migration::run(*standard);
        QVERIFY(standard->contains(AccountList::key));
        QCOMPARE(standard->value("viewing.markAsRead"), UserDefaults::Value(false));
        QCOMPARE(standard->string("nsLowerCase"), QStringLiteral("kept"));
        for (const char *key : { "NSWindowFrame", "AppleLanguages", "com.apple.something" })
            QVERIFY2(!standard->contains(key), key);
        QCOMPARE(m_log, QStringList { "Ostrel migration: carried 3 preference(s) from com.tamrisk.client" });

        // With an account list the earlier settings are never read again.
        m_log.clear();
        standard->setBool("viewing.markAsRead", true);
        Migration::run(*standard);
        QCOMPARE(standard->value("viewing.markAsRead"), UserDefaults::Value(true));
        QVERIFY(m_log.isEmpty());
    }

    void noEarlierProductChangesNothing()
    {
        auto standard = UserDefaults::inMemory();
        Migration::run(*standard);
        QVERIFY(standard->keys().isEmpty());
        QVERIFY(m_log.isEmpty());
        QVERIFY(m_secrets->items().isEmpty());
        QVERIFY(!QFileInfo::exists(data() + "/Ostrel"));
    }

    void carriesMissingPasswordsAndNeverOverwrites()
    {
        const AccountCredentials carol = imapAccount("carol");
        const AccountCredentials dave = imapAccount("dave");
        const AccountCredentials erin = imapAccount("erin");
        auto standard = UserDefaults::inMemory();
        AccountList::save({ carol, dave, erin }, *standard);
        m_secrets->write({ Migration::earlierService, carol.keychainAccount(), {} }, "old-carol");
        m_secrets->write({ Migration::earlierService, dave.keychainAccount(), {} }, "old-dave");
        m_secrets->write({ Keychain::service, dave.keychainAccount(), {} }, "new-dave");
        m_secrets->write({ Migration::earlierService, erin.keychainAccount(), {} }, QByteArray("\xff\xfe", 2));

        Migration::run(*standard);
        QCOMPARE(Keychain::get(carol.keychainAccount()), QStringLiteral("old-carol"));
        QCOMPARE(Keychain::get(dave.keychainAccount()), QStringLiteral("new-dave"));
        QCOMPARE(Keychain::get(erin.keychainAccount()), std::nullopt);
        QVERIFY(m_log.isEmpty());

        // A keyring that cannot answer carries nothing and stops nothing.
        m_secrets->setFailure(QStringLiteral("locked"));
        Migration::carryPasswords(*standard);
        m_secrets->setFailure(std::nullopt);
        QCOMPARE(Keychain::get(carol.keychainAccount()), QStringLiteral("old-carol"));
    }
};

OSTREL_TEST_GUILESS_MAIN(MigrationTest)
#include "tst_migration.moc"
