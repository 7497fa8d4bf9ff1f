/*
 * Applies the General tab's settings together with their side effects and prepares the texts it
 * shows. A setter stores the preference first and then does what follows from it: restarts
 * polling, plays a sample, updates the badge, or starts or cancels an offline sync. Changes in the
 * preferences, the accounts or the download progress are merged into one changed signal. The
 * permission and the cache summary are read by coroutines that may outlive this object, so they
 * check a guarded pointer and a stop token before touching members again.
 */
#include "ui/settings/GeneralSettingsPresenter.h"

#include "core/ByteFormat.h"
#include "core/Clock.h"
#include "core/MailError.h"
#include "model/AccountWatch.h"
#include "model/MailModel.h"
#include "preferences/Preferences.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>

namespace ostrel {

GeneralSettingsPresenter::GeneralSettingsPresenter(
    MailModel &model, Preferences &preferences, Services services, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_preferences(preferences)
    , m_services(std::move(services))
    , m_downloading(model.offlineProgress().has_value())
{
    connect(&m_preferences, &Preferences::changed, this, [this](const QString &) { emit changed(); });
    connect(&m_model, &MailModel::changed, this, [this](MailModel::Property property) {
        if (property == MailModel::Property::offlineProgress) {
            // Only the start or end of a download flips this flag and re-reads the cache summary.
            // A step from 10 to 11 downloaded messages leaves it alone and just redraws the
            // progress line.
            if (m_model.offlineProgress().has_value() != m_downloading) {
                m_downloading = m_model.offlineProgress().has_value();
                summaryKeyChanged();
            }
            emit changed();
        }
    });
    // A row per account whose Inbox is known, also of one added while the tab is open.
    new AccountWatch(
        m_model, { MailAccount::Property::mailboxes, MailAccount::Property::credentials }, [this] { emit changed(); },
        this);
}

GeneralSettingsPresenter::~GeneralSettingsPresenter()
{
    // Suspended runs hold their own token, which stays valid after this object is gone, so they
    // see the stop and return.
    m_summaryRun.request_stop();
    m_permissionRun.request_stop();
}

void GeneralSettingsPresenter::setCheckInterval(MailCheckInterval interval)
{
    m_preferences.setCheckInterval(interval);
    m_model.restartPolling();
}

void GeneralSettingsPresenter::setNotificationSound(NotificationSound sound)
{
    m_preferences.setNotificationSound(sound);
    if (sound == NotificationSound::none)
        return;
    // There is nothing to play yet, so the view is asked to get a file; customSoundPicked plays it
    // once it is installed.
    if (sound == NotificationSound::custom && !m_preferences.customSoundPath()) {
        emit customSoundWanted();
        return;
    }
    if (m_services.play)
        m_services.play(sound, m_preferences.customSoundPath());
}

void GeneralSettingsPresenter::customSoundPicked(const std::optional<QString> &path)
{
    if (!path || path->isEmpty() || !m_services.installCustomSound)
        return;
    QString installed;
    // Any failure to install becomes a message in the model, and the stored path and sound stay as
    // they were.
    try {
        installed = m_services.installCustomSound(*path);
    } catch (...) {
        m_model.setErrorMessage(QStringLiteral("Could not use that sound: ") + errorMessage(std::current_exception()));
        return;
    }
    // The path is stored before the sound, so listeners never see the custom sound newly selected
    // without its file. play() then reads both back.
    m_preferences.setCustomSoundPath(installed);
    m_preferences.setNotificationSound(NotificationSound::custom);
    play();
}

void GeneralSettingsPresenter::play()
{
    if (m_services.play)
        m_services.play(m_preferences.notificationSound(), m_preferences.customSoundPath());
}

bool GeneralSettingsPresenter::playEnabled() const
{
    return m_preferences.notificationSound() != NotificationSound::none;
}

QString GeneralSettingsPresenter::customSoundFileName() const
{
    const std::optional<QString> &path = m_preferences.customSoundPath();
    return path ? QFileInfo(*path).fileName() : QStringLiteral("No file chosen");
}

QList<GeneralSettingsPresenter::MailboxSoundRow> GeneralSettingsPresenter::mailboxSoundRows() const
{
    QList<MailboxSoundRow> rows;
    for (const auto &account : m_model.accounts()) {
        // An account whose Inbox is not known yet gets no row, so there can be fewer rows than
        // accounts.
        const std::optional<Mailbox> inbox = account->mailbox(MailboxRole::inbox);
        if (!inbox)
            continue;
        const MailboxRef ref = account->ref(inbox->id);
        // No entry gives an empty sound, meaning the general one applies; a stored none is a
        // choice of its own and is kept apart.
        const auto found = m_preferences.mailboxSounds().constFind(ref);
        rows.append({ account->id(), account->label(), ref,
            found == m_preferences.mailboxSounds().cend() ? std::nullopt : std::optional(*found) });
    }
    return rows;
}

bool GeneralSettingsPresenter::hasAccounts() const
{
    return !m_model.accounts().isEmpty();
}

// With custom removed, rows here need not line up with allCases(), so a pick must be looked up in
// this list.
QList<NotificationSound> GeneralSettingsPresenter::mailboxSoundChoices()
{
    QList<NotificationSound> choices = NotificationSound::allCases();
    choices.removeAll(NotificationSound::custom);
    return choices;
}

// An empty sound is stored as no choice of its own for this mailbox. That and none are saved
// without playing anything; other sounds are played as a sample.
void GeneralSettingsPresenter::setMailboxSound(const MailboxRef &inbox, std::optional<NotificationSound> sound)
{
    m_preferences.setSound(sound, inbox);
    if (!sound || *sound == NotificationSound::none)
        return;
    if (m_services.play)
        m_services.play(*sound, m_preferences.customSoundPath());
}

void GeneralSettingsPresenter::setUnreadCountScope(MailboxScope scope)
{
    m_preferences.setUnreadCountScope(scope);
    m_model.updateBadge();
}

QString GeneralSettingsPresenter::permissionText(Permission permission)
{
    switch (permission) {
    case Permission::unknown:
        return QStringLiteral("Checking…");
    case Permission::allowed:
        return QStringLiteral("Allowed");
    case Permission::denied:
        return QStringLiteral("Not available — no notification server answers on this desktop");
    case Permission::notAsked:
        return QStringLiteral("Not asked yet");
    }
    return {};
}

// Requests a fresh answer, waits 200 ms and then takes whatever is known. Overlapping reads are
// harmless: a second one that finds the same permission emits nothing.
QCoro::Task<> GeneralSettingsPresenter::readPermission()
{
    const QPointer<GeneralSettingsPresenter> self(this);
    const std::stop_token token = m_permissionRun.get_token();
    Clock &clock = m_model.clock();
    if (m_services.refreshPermission)
        m_services.refreshPermission();
    try {
        // The desktop answers on its own time; what arrives later shows at the next read.
        co_await clock.sleep(std::chrono::milliseconds(200), token);
    } catch (const CancellationError &) {
        co_return;
    }
    // Either object state or token may have changed during the wait, so this check must come
    // before the first use of a member.
    if (!self || token.stop_requested())
        co_return;
    const Permission permission = m_services.permission ? m_services.permission() : Permission::unknown;
    if (permission != m_permission) {
        m_permission = permission;
        emit changed();
    }
}

void GeneralSettingsPresenter::sendTestNotification()
{
    if (m_services.sendTest)
        m_services.sendTest();
}

void GeneralSettingsPresenter::revealLog()
{
    const std::optional<QUrl> file = m_services.logFile ? m_services.logFile() : std::nullopt;
    if (file && m_services.reveal)
        m_services.reveal(*file);
}

void GeneralSettingsPresenter::openNotificationSettings()
{
    if (m_services.openNotificationSettings)
        m_services.openNotificationSettings();
}

// The setting is stored before the model is told. Turning it off cancels a running sync.
void GeneralSettingsPresenter::setOfflineCacheEnabled(bool enabled)
{
    m_preferences.setOfflineCacheEnabled(enabled);
    if (enabled)
        m_model.syncOfflineCache();
    else
        m_model.cancelOfflineSync();
}

void GeneralSettingsPresenter::setOfflineRetention(OfflineRetention retention)
{
    m_preferences.setOfflineRetention(retention);
    if (m_preferences.offlineCacheEnabled())
        m_model.syncOfflineCache();
}

void GeneralSettingsPresenter::downloadNow()
{
    if (m_preferences.offlineCacheEnabled())
        m_model.syncOfflineCache();
}

void GeneralSettingsPresenter::stopDownload()
{
    m_model.cancelOfflineSync();
}

QString GeneralSettingsPresenter::progressLine(const OfflineProgress &progress)
{
    // Counts of zero are left out: stage "Inbox" with 120 found, 45 downloaded and 0 remaining
    // gives "Inbox · 120 found · 45 downloaded".
    QStringList parts { progress.stage };
    if (progress.enumerated > 0)
        parts << QString::number(progress.enumerated) + QStringLiteral(" found");
    if (progress.downloaded > 0)
        parts << QString::number(progress.downloaded) + QStringLiteral(" downloaded");
    if (progress.remaining > 0)
        parts << QString::number(progress.remaining) + QStringLiteral(" to go");
    return parts.join(QStringLiteral(" · "));
}

QString GeneralSettingsPresenter::summaryLine() const
{
    if (!m_cacheStats)
        return QStringLiteral("Checking the cache…");
    return OfflineCacheSummary { m_cacheStats->messages, m_cacheStats->withBodies, m_cacheStats->bytes }.text();
}

void GeneralSettingsPresenter::summaryKeyChanged()
{
    refreshSummary();
}

QCoro::Task<> GeneralSettingsPresenter::refreshSummary()
{
    // A download starting or ending cancels the run before; a cancelled run stores nothing.
    m_summaryRun.request_stop();
    // A stop source cannot be reset once stopped, so each run gets a new one; without it the new
    // run would count as cancelled at once.
    m_summaryRun = std::stop_source();
    const std::stop_token token = m_summaryRun.get_token();
    const QPointer<GeneralSettingsPresenter> self(this);
    const QPointer<MailModel> model(&m_model);
    const std::optional<OfflineCacheSummary> summary = co_await m_model.offlineCacheSummary();
    if (!self || !model || token.stop_requested())
        co_return;
    // A missing summary is stored as empty stats, so the line stops saying that the cache is being
    // checked.
    m_cacheStats = summary ? CacheStats { summary->messages, summary->withBodies, summary->bytes } : CacheStats {};
    emit changed();
}

QString GeneralSettingsPresenter::downloadsFolderName() const
{
    // cleanPath drops a trailing slash, after which fileName would be empty: "/home/me/Mail/"
    // gives "Mail".
    return QFileInfo(QDir::cleanPath(m_preferences.downloadsFolder().toLocalFile())).fileName();
}

void GeneralSettingsPresenter::setDownloadsFolder(const std::optional<QString> &path)
{
    // An absent or empty path keeps the current folder.
    if (path && !path->isEmpty())
        m_preferences.setDownloadsFolderPath(*path);
}

} // namespace ostrel
