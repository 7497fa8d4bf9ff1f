// Arrival sounds: the built-in files, the user's own sound installed into the data folder, and a file
// that cannot be played.
#include "TestMain.h"
#include "app/ArrivalSounds.h"
#include "core/Clock.h"
#include "core/MailLog.h"
#include "platform/Folders.h"

#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QMediaDevices>
#include <QtMultimedia/QMediaPlayer>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>

using namespace ostrel;

class ArrivalSoundsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private slots:
    void init()
    {
        QDir(m_home.path()).removeRecursively();
        QDir().mkpath(m_home.path());
        Folders::setTestRoot(m_home.path());
        ArrivalSounds::setResourceFolder(qEnvironmentVariable("OSTREL_TEST_SOURCE_DIR") + "/resources/sounds");
    }
    void cleanup()
    {
        Folders::setTestRoot({});
        ArrivalSounds::setResourceFolder({});
    }

    void everyNamedSoundHasItsFile()
    {
        for (int value = NotificationSound::Chime; value <= NotificationSound::Signal; ++value) {
            const NotificationSound sound(static_cast<NotificationSound::Value>(value));
            const auto url = ArrivalSounds::bundledSound(sound);
            QVERIFY2(url, qPrintable(sound.rawValue()));
            QCOMPARE(url->fileName(), sound.rawValue() + ".wav");
            QCOMPARE(read(url->toLocalFile()).left(4), QByteArray("RIFF"));
        }
        QVERIFY(!ArrivalSounds::bundledSound(NotificationSound::none));
        QVERIFY(!ArrivalSounds::bundledSound(NotificationSound::custom));
    }

    void installingCopiesAndReplacesButKeepsItsOwnCopy()
    {
        const QString source = m_home.filePath("picked/Bell.wav");
        write(source, "first");
        const QString installed = ArrivalSounds::installCustomSound(source);
        QCOMPARE(installed, ArrivalSounds::soundsDirectory() + "/Bell.wav");
        QCOMPARE(read(installed), QByteArray("first"));

        write(source, "second");
        QCOMPARE(ArrivalSounds::installCustomSound(source), installed);
        QCOMPARE(read(installed), QByteArray("second"));

        // Choosing the installed copy itself, by its own path or through a link to it.
        QCOMPARE(ArrivalSounds::installCustomSound(installed), installed);
        QCOMPARE(read(installed), QByteArray("second"));
        QVERIFY(QFile::link(installed, m_home.filePath("link/Bell.wav")) || QDir().mkpath(m_home.filePath("link")));
        QFile::link(installed, m_home.filePath("link/Bell.wav"));
        QCOMPARE(ArrivalSounds::installCustomSound(m_home.filePath("link/Bell.wav")), installed);
        QCOMPARE(read(installed), QByteArray("second"));

        QVERIFY_THROWS_EXCEPTION(MailError, ArrivalSounds::installCustomSound(m_home.filePath("missing.wav")));

        // A copy that fails leaves the installed sound as it was: a file of the same name that has
        // gone, or a folder of that name.
        QVERIFY_THROWS_EXCEPTION(MailError, ArrivalSounds::installCustomSound(m_home.filePath("gone/Bell.wav")));
        QCOMPARE(read(installed), QByteArray("second"));
        QVERIFY(QDir().mkpath(m_home.filePath("folder/Bell.wav")));
        QVERIFY_THROWS_EXCEPTION(MailError, ArrivalSounds::installCustomSound(m_home.filePath("folder/Bell.wav")));
        QCOMPARE(read(installed), QByteArray("second"));
        QCOMPARE(QDir(ArrivalSounds::soundsDirectory()).entryList(QDir::Files), QStringList { "Bell.wav" });
    }

    // Sounds started one after another, each before the last has ended: with a sound output each plays
    // to its end, without one none is started and each is reported. No player is released while its
    // sound plays (the multimedia back end's render thread wrote through one that was gone).
    void soundsInQuickSuccession()
    {
        QTemporaryDir logFolder;
        MailLog log(logFolder.path(), Clock::system());
        ArrivalSounds sounds(log);
        QSignalSpy failed(&sounds, &ArrivalSounds::failed);
        for (int i = 0; i < 6; ++i)
            sounds.play(NotificationSound::Chime, std::nullopt);
        QVERIFY(sounds.playing() <= ArrivalSounds::mostAtOnce);
        QVERIFY(QTest::qWaitFor([&] { return !sounds.player(); }, 30000));
        QCOMPARE(sounds.playing(), 0);
        if (QMediaDevices::audioOutputs().isEmpty())
            QCOMPARE(failed.size(), 6);
        else
            QCOMPARE(failed.size(), 0);
    }

    void aFileThatIsNotSoundBeepsAndLogs()
    {
        QTemporaryDir logFolder;
        MailLog log(logFolder.path(), Clock::system());
        ArrivalSounds sounds(log);
        QSignalSpy failed(&sounds, &ArrivalSounds::failed);

        sounds.play(QUrl::fromLocalFile(m_home.filePath("gone.wav")));
        QCOMPARE(failed.size(), 1);

        const QString text = m_home.filePath("notes.wav");
        write(text, QByteArray(4096, 'x'));
        sounds.play(QUrl::fromLocalFile(text));
        QVERIFY(failed.size() == 2 || failed.wait(15000));
        QCOMPARE(failed.last().first().toString(), QStringLiteral("notes.wav"));
        QVERIFY(!sounds.player());

        // Silence: nothing is started and nothing is logged.
        sounds.play(NotificationSound::none, std::nullopt);
        sounds.play(NotificationSound::custom, std::nullopt);
        QCOMPARE(failed.size(), 2);

        log.flush();
        const QStringList lines
            = QString::fromUtf8(read(logFolder.filePath("ostrel.log"))).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(0).contains("[sound] could not play gone.wav: "), qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).contains("[sound] could not play notes.wav: "), qPrintable(lines.at(1)));
    }
};

OSTREL_TEST_MAIN(ArrivalSoundsTest)
#include "tst_arrivalsounds.moc"
