#pragma once
// The arrival sounds through Qt Multimedia: the fifteen built-in sounds shipped with the program and
// the user's own sound, copied into the program's data folder. A sound plays on after the call that
// started it returns, with a player and an audio output of its own that are kept until it has ended:
// the multimedia back end renders on a thread of its own, which must never find its player gone.
// Main thread only.

#include "model/SoundPlayer.h"
#include "preferences/SettingsEnumerations.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <optional>

class QMediaPlayer;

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
    // that name is replaced, except the source itself, which stays as it is. The copy is made in full
    // before it takes the old one's place, so a failed copy leaves the old file. Throws MailError with
    // the file system's reason.
    static QString installCustomSound(const QString &source);

    // The player of the sound started last, while it plays (tests).
    QMediaPlayer *player() const { return m_playing.isEmpty() ? nullptr : m_playing.last(); }
    // The sounds that have not ended yet.
    qsizetype playing() const { return m_playing.size(); }
    // At most this many sounds play at once; more are not started.
    static constexpr int mostAtOnce = 4;

signals:
    // A file could not be played (after the beep and the log line).
    void failed(const QString &fileName);

private:
    void ended(QMediaPlayer *player);

    MailLog &m_log;
    QList<QMediaPlayer *> m_playing;
};

} // namespace ostrel
