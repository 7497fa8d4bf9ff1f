#pragma once
// The arrival sounds through Qt Multimedia: the fifteen built-in sounds shipped with the program and
// the user's own sound, copied into the program's data folder. One player is held at a time; a sound
// plays on after the call that started it returns. Main thread only.

#include "model/SoundPlayer.h"
#include "preferences/SettingsEnumerations.h"

#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <memory>
#include <optional>

class QMediaPlayer;
class QAudioOutput;

namespace ostrel {

class MailLog;

class ArrivalSounds : public QObject, public SoundPlayer {
    Q_OBJECT
public:
    explicit ArrivalSounds(MailLog &log, QObject *parent = nullptr);
    ~ArrivalSounds() override;
    static ArrivalSounds &shared();

    void play(const Preferences &preferences, const std::optional<MailboxRef> &mailbox) override;
    void play(const Preferences &preferences);
    void play(NotificationSound sound, const std::optional<QString> &customPath);
    void play(const QUrl &url);

    // The built-in file of a sound, or none (none, custom, or a file that is not there).
    static std::optional<QUrl> bundledSound(NotificationSound sound);
    // Where the built-in sounds are looked for first (tests); empty returns to the installed places.
    static void setResourceFolder(const QString &folder);
    // The user's own sounds: the data folder + "Ostrel/Sounds".
    static QString soundsDirectory();
    // Copies the file into soundsDirectory() and returns the copy's path; a file already there under
    // that name is replaced, except the source itself, which stays as it is. Throws MailError with the
    // file system's reason.
    static QString installCustomSound(const QString &source);

    // The player of the sound started last (tests).
    QMediaPlayer *player() const { return m_player.get(); }

signals:
    // A file could not be played (after the beep and the log line).
    void failed(const QString &fileName);

private:
    MailLog &m_log;
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
    std::unique_ptr<QMediaPlayer> m_starting;
};

} // namespace ostrel
