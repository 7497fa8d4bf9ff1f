// The program's files are its user's alone: what it makes is created private, what an earlier version
// left readable is made private at start, and links and foreign places are never followed.
#include "TestMain.h"
#include "platform/Folders.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "FileModes.h"

#include <sys/stat.h>

using namespace ostrel;
using ostrel::test::modeOf;

namespace {

void write(const QString &path, int mode)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
}

} // namespace

class FoldersTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_root.isValid());
        // As a desktop session has it: new files readable by everyone unless the program says otherwise.
        m_umask = ::umask(022);
        Folders::setTestRoot(m_root.path());
    }
    void cleanup()
    {
        Folders::setTestRoot(QString());
        ::umask(m_umask);
    }

    void madeFoldersAndFilesArePrivate()
    {
        const QString deep = m_root.filePath(QStringLiteral("a/b/c"));
        QVERIFY(Folders::makePrivateFolder(deep));
        for (const QString &folder : { QStringLiteral("a"), QStringLiteral("a/b"), QStringLiteral("a/b/c") })
            QCOMPARE(modeOf(m_root.filePath(folder)), 0700);

        // An existing folder of the program's own is made private; a shared one only gains children.
        const QString shared = m_root.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0755) == 0);
        QVERIFY(Folders::makeFolders(shared + QStringLiteral("/mine")));
        QCOMPARE(modeOf(shared), 0755);
        QCOMPARE(modeOf(shared + QStringLiteral("/mine")), 0700);
        QVERIFY(Folders::makePrivateFolder(shared));
        QCOMPARE(modeOf(shared), 0700);

        const QString file = deep + QStringLiteral("/new.sqlite");
        QVERIFY(Folders::makePrivateFile(file));
        QCOMPARE(modeOf(file), 0600);
        write(file, 0644);
        QVERIFY(Folders::makePrivateFile(file));
        QCOMPARE(modeOf(file), 0600);
        QCOMPARE(QFile(file).size(), 1); // an existing file keeps what it holds
    }

    void linksAreNotFollowed()
    {
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("target"));
        write(target, 0644);
        const QString link = m_root.filePath(QStringLiteral("data/Ostrel/link"));
        QVERIFY(QDir().mkpath(QFileInfo(link).path()));
        QVERIFY(QFile::link(target, link));
        QVERIFY(!Folders::makePrivateFile(link));
        QVERIFY(!Folders::makePrivateFolder(link));
        Folders::tightenProgramFiles();
        QCOMPARE(modeOf(target), 0644);
    }

    // What an earlier version left: the cache with its WAL, the log and its older generation, the
    // settings, logos and sounds, in folders open to everyone.
    void startTightensWhatIsThere()
    {
        const QStringList files { QStringLiteral("data/Ostrel/mail.sqlite"),
            QStringLiteral("data/Ostrel/mail.sqlite-wal"), QStringLiteral("data/Ostrel/mail.sqlite-shm"),
            QStringLiteral("data/Ostrel/Sounds/Bell.wav"), QStringLiteral("state/Ostrel/ostrel.log"),
            QStringLiteral("state/Ostrel/ostrel.previous.log"), QStringLiteral("cache/Ostrel/BIMI2/example.com.logo"),
            QStringLiteral("config/com.ostrel.client.json") };
        for (const QString &file : files)
            write(m_root.filePath(file), 0644);
        const QString others = m_root.filePath(QStringLiteral("config/other.program.json"));
        write(others, 0644);
        for (const QString &folder : { QStringLiteral("data"), QStringLiteral("data/Ostrel"),
                 QStringLiteral("data/Ostrel/Sounds"), QStringLiteral("state/Ostrel"), QStringLiteral("cache/Ostrel"),
                 QStringLiteral("cache/Ostrel/BIMI2"), QStringLiteral("config") })
            QVERIFY(::chmod(QFile::encodeName(m_root.filePath(folder)).constData(), 0755) == 0);

        Folders::tightenProgramFiles();

        for (const QString &file : files)
            QVERIFY2(modeOf(m_root.filePath(file)) == 0600, qPrintable(file));
        for (const QString &folder : { QStringLiteral("data/Ostrel"), QStringLiteral("data/Ostrel/Sounds"),
                 QStringLiteral("state/Ostrel"), QStringLiteral("cache/Ostrel"), QStringLiteral("cache/Ostrel/BIMI2") })
            QVERIFY2(modeOf(m_root.filePath(folder)) == 0700, qPrintable(folder));
        // The shared base folders and other programs' files are not the program's to change.
        QCOMPARE(modeOf(m_root.filePath(QStringLiteral("data"))), 0755);
        QCOMPARE(modeOf(m_root.filePath(QStringLiteral("config"))), 0755);
        QCOMPARE(modeOf(others), 0644);
    }

private:
    QTemporaryDir m_root;
    mode_t m_umask = 022;
};

OSTREL_TEST_GUILESS_MAIN(FoldersTest)
#include "tst_folders.moc"
