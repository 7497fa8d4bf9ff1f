#pragma once
// The General tab's behaviour: the check interval that restarts polling, the arrival sound with its
// preview and custom file, the badge and banner scopes, the banner permission, the log, a sound per
// account Inbox, the offline download's progress and summary, and the downloads folder. The desktop
// services it calls are handed in, so that tests hear what it plays and asks. Main thread only.

#include "core/MailboxRef.h"
#include "model/OfflineSync.h"
#include "preferences/SettingsEnumerations.h"

#include <QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <functional>
#include <optional>
#include <stop_token>

namespace ostrel {

class MailModel;
class Preferences;

class GeneralSettingsPresenter : public QObject {
    Q_OBJECT
public:
    enum class Permission { unknown, allowed, denied, notAsked };
    struct Services {
        std::function<void(NotificationSound, std::optional<QString>)> play;
        // The copy's path; throws with the file system's reason.
        std::function<QString(QString)> installCustomSound;
        std::function<void()> refreshPermission;
        std::function<Permission()> permission;
        std::function<void()> sendTest;
        std::function<std::optional<QUrl>()> logFile;
        std::function<void(QUrl)> reveal;
        std::function<void()> openNotificationSettings;
    };
    // One row of the per-mailbox sound list: an account with a known Inbox.
    struct MailboxSoundRow {
        QUuid accountId;
        QString label;
        MailboxRef inbox;
        // None: "Same as above".
        std::optional<NotificationSound> sound;
    };
    struct CacheStats {
        qint64 messages = 0;
        qint64 withBodies = 0;
        qint64 bytes = 0;
    };

    GeneralSettingsPresenter(MailModel &model, Preferences &preferences, Services services, QObject *parent = nullptr);
    ~GeneralSettingsPresenter() override;

    // Section 1.
    void setCheckInterval(MailCheckInterval interval);
    // Stores the sound and plays it; a custom sound without a file asks for one (customSoundWanted).
    void setNotificationSound(NotificationSound sound);
    // The file the user picked for the custom sound; none when the picker was cancelled.
    void customSoundPicked(const std::optional<QString> &path);
    void play();
    bool playEnabled() const;
    QString customSoundFileName() const;
    static inline const QString intervalNote = QStringLiteral(
        "Push keeps the app up to date on its own; this is how often to check anyway, in case the connection drops.");

    // Section 2: the accounts whose Inbox is known, in the model's order.
    QList<MailboxSoundRow> mailboxSoundRows() const;
    bool hasAccounts() const;
    // Every sound but custom, by label; "Same as above" stands before them.
    static QList<NotificationSound> mailboxSoundChoices();
    void setMailboxSound(const MailboxRef &inbox, std::optional<NotificationSound> sound);

    // Section 3.
    void setUnreadCountScope(MailboxScope scope);
    Permission notificationPermission() const { return m_permission; }
    static QString permissionText(Permission permission);
    bool showsOpenNotificationSettings() const { return m_permission == Permission::denied; }
    // Asks the presenter for the permission and reads it a moment later.
    QCoro::Task<> readPermission();
    void sendTestNotification();
    void revealLog();
    void openNotificationSettings();

    // Section 4.
    void setOfflineCacheEnabled(bool enabled);
    void setOfflineRetention(OfflineRetention retention);
    void downloadNow();
    void stopDownload();
    static QString progressLine(const OfflineProgress &progress);
    const std::optional<CacheStats> &cacheStats() const { return m_cacheStats; }
    QString summaryLine() const;
    // Reads the summary again; the previous one stays shown until the new one arrives.
    QCoro::Task<> refreshSummary();

    // Section 5.
    QString downloadsFolderName() const;
    void setDownloadsFolder(const std::optional<QString> &path);

signals:
    void changed();
    // A custom sound was chosen with no file yet: the view shows a file picker.
    void customSoundWanted();

private:
    void summaryKeyChanged();

    MailModel &m_model;
    Preferences &m_preferences;
    Services m_services;
    Permission m_permission = Permission::unknown;
    std::optional<CacheStats> m_cacheStats;
    bool m_downloading = false;
    std::stop_source m_summaryRun;
    std::stop_source m_permissionRun;
};

} // namespace ostrel
