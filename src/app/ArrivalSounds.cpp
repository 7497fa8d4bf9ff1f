#include "app/ArrivalSounds.h"

#include "core/MailError.h"
#include "core/MailLog.h"
#include "platform/Folders.h"
#include "preferences/Preferences.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtMultimedia/QAudioOutput>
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
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

ArrivalSounds::~ArrivalSounds() = default;

ArrivalSounds &ArrivalSounds::shared()
{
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
    // Installed beside the binary's share folder, then the build tree, then the working folder.
    places += { program + QStringLiteral("/../share/ostrel/sounds"), program + QStringLiteral("/sounds"),
        QDir::currentPath() + QStringLiteral("/resources/sounds") };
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
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) {
        fail(file.errorString());
        return;
    }
    file.close();
    if (!m_output)
        m_output = std::make_unique<QAudioOutput>();
    // The new player becomes the held one once its file has loaded; one that fails leaves the held
    // player as it was.
    m_starting = std::make_unique<QMediaPlayer>();
    QMediaPlayer *player = m_starting.get();
    player->setAudioOutput(m_output.get());
    connect(
        player, &QMediaPlayer::errorOccurred, this, [this, player, fail](QMediaPlayer::Error, const QString &reason) {
            if (m_starting.get() != player)
                return;
            fail(reason.isEmpty() ? QStringLiteral("the file cannot be played") : reason);
            m_starting.release()->deleteLater();
        });
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [this, player](QMediaPlayer::MediaStatus status) {
        if (m_starting.get() != player)
            return;
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia
            || status == QMediaPlayer::BufferingMedia) {
            if (m_player)
                m_player.release()->deleteLater();
            m_player = std::move(m_starting);
        }
    });
    player->setSource(url);
    player->play();
}

QString ArrivalSounds::installCustomSound(const QString &source)
{
    const QString folder = soundsDirectory();
    if (!QDir().mkpath(folder))
        throw MailError(QStringLiteral("The folder “%1” could not be created.").arg(folder));
    const QString destination = folder + u'/' + QFileInfo(source).fileName();
    // Choosing the copy that is already installed must not delete the only copy.
    const QString sourcePath = QFileInfo(source).canonicalFilePath();
    if (!sourcePath.isEmpty() && sourcePath == QFileInfo(destination).canonicalFilePath())
        return destination;
    if (QFileInfo::exists(destination)) {
        QFile old(destination);
        if (!old.remove())
            throw MailError(old.errorString());
    }
    QFile file(source);
    if (!file.copy(destination))
        throw MailError(file.errorString());
    return destination;
}

} // namespace ostrel
