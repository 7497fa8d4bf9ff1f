/*
 * Plays the sound that announces new mail and installs a sound file the user has chosen. The
 * play() overloads narrow down step by step: preferences become a sound and a path, these become a
 * file URL, and the URL overload checks the file and the audio output before it makes a player. A
 * player stays in m_playing until its signals report the end or an error, and ended() then takes
 * it out. The same list limits how many sounds overlap and keeps one failure from being reported
 * twice.
 */
#include "app/ArrivalSounds.h"

#include "core/MailError.h"
#include "core/MailLog.h"
#include "platform/DesktopLaunch.h"
#include "platform/Folders.h"
#include "preferences/Preferences.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioOutput>
#include <QtMultimedia/QMediaDevices>
#include <QtMultimedia/QMediaPlayer>
#include <QtWidgets/QApplication>

namespace ostrel {

namespace {

QString &resourceFolder()
{
    static QString folder;
    return folder;
}

void beep()
{
    // QApplication::beep() needs the widgets application, so under a plain QCoreApplication a
    // failure is silent but still logged.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::beep();
}

} // namespace

ArrivalSounds::ArrivalSounds(MailLog &log, QObject *parent)
    : QObject(parent)
    , m_log(log)
{
    // Qt's GStreamer back end crashes while making a player on a system without GStreamer's base
    // plugins; the FFmpeg back end ships with Qt Multimedia itself. Read when the first player is made.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        DesktopLaunch::setOwnVariable("QT_MEDIA_BACKEND", "ffmpeg");
}

ArrivalSounds::~ArrivalSounds()
{
    // The players are children of this object, so QObject's destructor deletes them after this
    // loop has stopped them.
    for (QMediaPlayer *player : std::as_const(m_playing))
        player->stop();
}

ArrivalSounds &ArrivalSounds::shared()
{
    // Never deleted, so its destructor does not run during static destruction, when the
    // application object may already be gone.
    static ArrivalSounds *sounds = new ArrivalSounds(MailLog::shared());
    return *sounds;
}

void ArrivalSounds::setResourceFolder(const QString &folder)
{
    resourceFolder() = folder;
}

QString ArrivalSounds::soundsDirectory()
{
    return Folders::applicationSupport() + QStringLiteral("/Ostrel/Sounds");
}

std::optional<QUrl> ArrivalSounds::bundledSound(NotificationSound sound)
{
    const auto name = sound.resourceName();
    if (!name)
        return std::nullopt;
    const QString file = *name + QStringLiteral(".wav");
    const QString program = QCoreApplication::applicationDirPath();
    QStringList places;
    if (!resourceFolder().isEmpty())
        places.append(resourceFolder());
    // Installed in the program's data folder, then the build tree, then the working folder.
    places += { Folders::installedData(program) + QStringLiteral("/sounds"), program + QStringLiteral("/sounds"),
        QDir::currentPath() + QStringLiteral("/resources/sounds") };
    // The first place that holds a regular file wins; a folder with the file's name is passed
    // over.
    for (const QString &place : places) {
        const QString path = QDir::cleanPath(place + u'/' + file);
        if (QFileInfo(path).isFile())
            return QUrl::fromLocalFile(path);
    }
    return std::nullopt;
}

void ArrivalSounds::play(const Preferences &preferences, const std::optional<MailboxRef> &mailbox)
{
    play(preferences.sound(mailbox), preferences.customSoundPath());
}

void ArrivalSounds::play(const Preferences &preferences)
{
    play(preferences.notificationSound(), preferences.customSoundPath());
}

void ArrivalSounds::play(NotificationSound sound, const std::optional<QString> &customPath)
{
    if (sound == NotificationSound::none)
        return;
    // A custom sound without a path stays silent, as does a built-in one whose file is not found
    // below: neither beeps nor emits failed().
    if (sound == NotificationSound::custom) {
        if (customPath)
            play(QUrl::fromLocalFile(*customPath));
        return;
    }
    if (const auto url = bundledSound(sound))
        play(*url);
}

void ArrivalSounds::play(const QUrl &url)
{
    const QString name = url.fileName();
    auto fail = [this, name](const QString &reason) {
        beep();
        m_log.write(QStringLiteral("sound"), QStringLiteral("could not play ") + name + QStringLiteral(": ") + reason);
        emit failed(name);
    };
    // Opened only to learn early, with the file system's own reason, whether the file can be read.
    // A URL that is not a local file gives an empty path and fails here as well.
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) {
        fail(file.errorString());
        return;
    }
    file.close();
    if (QMediaDevices::audioOutputs().isEmpty()) {
        fail(QStringLiteral("there is no sound output"));
        return;
    }
    // With four players listed, a fifth sound is dropped without a beep. The checks above come
    // first, so an unreadable file is reported even then.
    if (m_playing.size() >= mostAtOnce)
        return;
    auto *player = new QMediaPlayer(this);
    player->setAudioOutput(new QAudioOutput(player));
    // Listed before setSource(): an error signalled from inside that call must find the player
    // here, or the handlers below would ignore it.
    m_playing.append(player);
    connect(
        player, &QMediaPlayer::errorOccurred, this, [this, player, fail](QMediaPlayer::Error, const QString &reason) {
            // A bad file can raise both errorOccurred and InvalidMedia. Whichever comes first
            // reports it and ended() delists the player, so the other finds it gone and stays
            // quiet.
            if (!m_playing.contains(player))
                return;
            fail(reason.isEmpty() ? QStringLiteral("the file cannot be played") : reason);
            ended(player);
        });
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [this, player, fail](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia && m_playing.contains(player))
            fail(QStringLiteral("the file cannot be played"));
        if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
            ended(player);
    });
    player->setSource(url);
    player->play();
}

void ArrivalSounds::ended(QMediaPlayer *player)
{
    if (!m_playing.removeOne(player))
        return;
    // Stopped first, released once the back end has let go of it: never inside its own signal.
    player->stop();
    player->deleteLater();
}

QString ArrivalSounds::installCustomSound(const QString &source)
{
    const QString folder = soundsDirectory();
    if (!Folders::makePrivateFolder(folder))
        throw MailError(QStringLiteral("The folder “%1” could not be created.").arg(folder));
    const QString destination = folder + u'/' + QFileInfo(source).fileName();
    // Choosing the copy that is already installed must not delete the only copy.
    const QString sourcePath = QFileInfo(source).canonicalFilePath();
    // canonicalFilePath() resolves links and is empty for a missing file. Without the empty test,
    // a missing source and a missing destination would compare equal and pass for an installed
    // copy.
    if (!sourcePath.isEmpty() && sourcePath == QFileInfo(destination).canonicalFilePath())
        return destination;
    // Copied in full under a name of its own, then put in the old file's place in one step.
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        throw MailError(input.errorString());
    QSaveFile output(destination);
    if (!output.open(QIODevice::WriteOnly))
        throw MailError(output.errorString());
    char buffer[64 * 1024];
    // read() returns 0 at the end and -1 on an error, and both end the loop, so error() is asked
    // afterwards. A file of 150000 bytes passes as 65536, 65536 and 18928. If anything throws
    // before commit(), QSaveFile discards its temporary file.
    for (qint64 read; (read = input.read(buffer, sizeof buffer)) > 0;)
        if (output.write(buffer, read) != read)
            throw MailError(output.errorString());
    if (input.error() != QFileDevice::NoError)
        throw MailError(input.errorString());
    if (!output.commit())
        throw MailError(output.errorString());
    // The copy keeps the source's mode; in the program's folder it is the user's alone.
    Folders::makePrivateFile(destination);
    return destination;
}

} // namespace ostrel
