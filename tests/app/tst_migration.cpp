// The carry-over from the earlier product in a home of its own: folders, settings and keyring items,
// never overwriting what the program already has.
#include "RecordingSecretStore.h"
#include "TestMain.h"
#include "app/Migration.h"
#include "core/AccountList.h"
#include "core/Keychain.h"
#include "platform/Folders.h"
#include "platform/UserDefaults.h"

#include <QtTest/QtTest>

using namespace ostrel;

namespace {

// Lays out earlier folders, settings or keyring items in a temporary home, calls Migration::run
// and then looks at what ended up where. The folder root, the log callback and the secret store
// are shared by the whole process, so they are set before each test and taken out after it.
// Folders and settings are carried by run itself. Passwords take another path: run leaves the
// keyring alone, and a later AccountList::load fills in the ones that are missing.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that can't be opened reads as empty bytes. The tests expect non-empty contents, so a
// missing file still fails the comparison.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The password argument is left empty, so a password seen after loading must have come from the
// keyring. Each call makes a new id, which keeps two accounts apart.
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
    // Lines the migration reports through the callback set in init; an empty list means it had
    // nothing to say.
    QStringList m_log;
    std::shared_ptr<RecordingSecretStore> m_secrets;

    // Asked for at each use and not stored, because the root is only set in init.
    QString data() const { return Folders::applicationSupport(); }
    QString logs() const { return Folders::logs(); }

private slots:
    void init()
    {
        QVERIFY(m_home.isValid());
        // The temporary directory is made once for the whole class, so it is emptied here to keep
        // one test's files out of the next.
        QDir(m_home.path()).removeRecursively();
        QDir().mkpath(m_home.path());
        Folders::setTestRoot(m_home.path());
        m_log.clear();
        Migration::setSystemLog([this](const QString &line) { m_log.append(line); });
        m_secrets = std::make_shared<RecordingSecretStore>();
        Keychain::setStore(m_secrets);
    }

    // The log callback captures this object and the other hooks outlive a test, so all four are
    // reset.
    void cleanup()
    {
        Folders::setTestRoot({});
        Migration::setSystemLog({});
        AccountList::setMissingPasswordSource({});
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
        // The folder is moved and not copied: the earlier one must be gone afterwards.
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
        // The two folders are not merged either, even though the file names don't clash.
        QVERIFY(!QFileInfo::exists(logs() + "/Ostrel/old.log"));
        QVERIFY(m_log.isEmpty());
    }

    void copiesTheEarlierSettingsOnceThereIsNoAccountList()
    {
        {
            // The inner block writes the earlier settings to disk and closes them before run looks
            // for them.
            UserDefaults earlier(UserDefaults::earlierSuite, Folders::config());
            AccountList::save({ imapAccount("carol") }, earlier);
            earlier.setBool("viewing.markAsRead", false);
            // The next three keys belong to the old system and must stay behind. The match is
            // case-sensitive, so nsLowerCase is carried although it begins with the same two
            // letters.
            earlier.setInteger("NSWindowFrame", 1);
            earlier.setInteger("AppleLanguages", 2);
            earlier.setInteger("com.apple.something", 3);
            earlier.setString("nsLowerCase", "kept");
            QVERIFY(earlier.synchronize());
        }
        auto standard = UserDefaults::inMemory();
        // Set to the opposite of the earlier value, to show that the earlier one wins while there
        // is no account list.
        standard->setBool("viewing.markAsRead", true);
        Migration::run(*standard);
        QVERIFY(standard->contains(AccountList::key));
        QCOMPARE(standard->value("viewing.markAsRead"), UserDefaults::Value(false));
        QCOMPARE(standard->string("nsLowerCase"), QStringLiteral("kept"));
        for (const char *key : { "NSWindowFrame", "AppleLanguages", "com.apple.something" })
            QVERIFY2(!standard->contains(key), key);
        // The three are the account list, viewing.markAsRead and nsLowerCase.
        QCOMPARE(m_log, QStringList { "Ostrel migration: carried 3 preference(s) from com.tamrisk.client" });

        // With an account list the earlier settings are never read again.
        m_log.clear();
        // The earlier suite still says false, so a second copy would show up as a changed value.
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

    // A start reads no keyring item for the carry-over, whatever the accounts: a saved account takes the
    // earlier product's password when it is loaded without one of its own (the model loads them as it
    // starts), and keeps it from then on; a password is never overwritten.
    void carriesMissingPasswordsAsTheAccountsLoad()
    {
        const AccountCredentials carol = imapAccount("carol");
        const AccountCredentials dave = imapAccount("dave");
        const AccountCredentials erin = imapAccount("erin");
        const AccountCredentials frank = imapAccount("frank");
        auto standard = UserDefaults::inMemory();
        AccountList::save({ carol, dave, erin, frank }, *standard);
        // Four cases: Carol has only an earlier password, Dave has both, Erin's earlier item is
        // not valid UTF-8, and Frank has none yet.
        m_secrets->write({ Migration::earlierService, carol.keychainAccount(), {} }, "old-carol");
        m_secrets->write({ Migration::earlierService, dave.keychainAccount(), {} }, "old-dave");
        m_secrets->write({ Keychain::service, dave.keychainAccount(), {} }, "new-dave");
        m_secrets->write({ Migration::earlierService, erin.keychainAccount(), {} }, QByteArray("\xff\xfe", 2));
        // Writing the items above was recorded too, so the list is emptied before run is watched.
        m_secrets->calls.clear();

        Migration::run(*standard);
        QCOMPARE(m_secrets->calls, QStringList());
        QVERIFY(m_log.isEmpty());

        // Loads the accounts afresh at each call. A load can also write to the keyring, so the
        // order of the calls below matters.
        const auto passwords = [&] {
            QStringList list;
            for (const AccountCredentials &account : AccountList::load(*standard))
                list << account.password;
            return list;
        };
        QCOMPARE(passwords(), (QStringList { "old-carol", "new-dave", "", "" }));
        QCOMPARE(m_secrets->read({ Keychain::service, carol.keychainAccount(), {} }), QByteArray("old-carol"));
        QCOMPARE(m_secrets->read({ Keychain::service, dave.keychainAccount(), {} }), QByteArray("new-dave"));
        // Erin's unreadable bytes give an empty password and are not copied to the program's
        // service.
        QCOMPARE(m_secrets->read({ Keychain::service, erin.keychainAccount(), {} }), std::nullopt);

        // Carried once: the next load finds Carol's password under the program's own service.
        m_secrets->calls.clear();
        QCOMPARE(passwords(), (QStringList { "old-carol", "new-dave", "", "" }));
        QVERIFY2(!m_secrets->calls.contains("read com.tamrisk.client " + carol.keychainAccount()),
            qPrintable(m_secrets->calls.join(", ")));

        // A keyring that cannot read the program's items carries nothing over them: Frank's item may be
        // there. One that cannot read the earlier items carries nothing and stops nothing.
        m_secrets->write({ Migration::earlierService, frank.keychainAccount(), {} }, "old-frank");
        m_secrets->refusedService = Keychain::service;
        QCOMPARE(passwords(), (QStringList { "", "", "", "" }));
        m_secrets->refusedService = Migration::earlierService;
        // Without her own copy Carol depends on the earlier item, which is refused at this point;
        // Dave's own password still loads.
        m_secrets->remove({ Keychain::service, carol.keychainAccount(), {} });
        QCOMPARE(passwords(), (QStringList { "", "new-dave", "", "" }));
        m_secrets->refusedService.reset();
        // Read only after the refusal is lifted. It shows that the load made while the program's
        // own items were refused wrote nothing for Frank.
        QCOMPARE(m_secrets->read({ Keychain::service, frank.keychainAccount(), {} }), std::nullopt);
        // Carol's password comes back because carrying copies the earlier item and leaves it in
        // place; Frank's is now carried for the first time.
        QCOMPARE(passwords(), (QStringList { "old-carol", "new-dave", "", "old-frank" }));
    }
};

OSTREL_TEST_GUILESS_MAIN(MigrationTest)
#include "tst_migration.moc"
