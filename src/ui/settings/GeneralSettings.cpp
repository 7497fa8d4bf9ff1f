/*
 * Lays out the General tab, hands user actions to the presenter or straight to the preferences,
 * and redraws from stored state. Settings that need a follow-up, such as restarting polling or
 * syncing the offline cache, go through the presenter; the plain ones are written directly. Either
 * way the form is brought up to date by the presenter's changed signal, which runs refresh over
 * the whole tab. Desktop features are reached through a set of callables built here and passed to
 * the presenter, so it makes no direct calls to sounds, notifications or the file manager.
 */
#include "ui/settings/GeneralSettings.h"

#include "app/ArrivalSounds.h"
#include "app/DesktopNotifications.h"
#include "app/FileManager.h"
#include "app/ModalDialogs.h"
#include "core/MailLog.h"
#include "model/MailModel.h"
#include "platform/DesktopLaunch.h"
#include "preferences/Preferences.h"
#include "ui/settings/MailboxSoundList.h"
#include "ui/settings/SettingsForm.h"

#include <QtCore/QStandardPaths>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

namespace {

// Puts widgets side by side in one form row. The stretch goes after the item with index
// stretchAfter: for a label and a button, 0 pushes the button to the right edge, and -1 matches no
// index, so no stretch is added.
QWidget *row(QWidget *parent, const QList<QWidget *> &items, int stretchAfter)
{
    auto *widget = new QWidget(parent);
    auto *layout = new QHBoxLayout(widget);
    // Without this the layout's default margins would indent the row against the form's other
    // fields.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (int i = 0; i < items.size(); ++i) {
        layout->addWidget(items.at(i));
        if (i == stretchAfter)
            layout->addStretch(1);
    }
    return widget;
}

} // namespace

// Each callable fetches its shared object when it is run, not when this set is built, so calling
// this touches neither sounds nor notifications.
GeneralSettingsPresenter::Services GeneralSettings::desktopServices()
{
    using Permission = GeneralSettingsPresenter::Permission;
    GeneralSettingsPresenter::Services services;
    services.play
        = [](NotificationSound sound, std::optional<QString> path) { ArrivalSounds::shared().play(sound, path); };
    services.installCustomSound = [](QString path) { return ArrivalSounds::installCustomSound(path); };
    services.refreshPermission = [] { DesktopNotifications::shared().refreshPermission(); };
    services.permission = [] {
        // Translates one enum into the other by name, so their numeric values need not agree. The
        // unknown case leaves the switch and shares the return below with any value outside the
        // enum.
        switch (DesktopNotifications::shared().permission()) {
        case DesktopNotifications::Permission::allowed:
            return Permission::allowed;
        case DesktopNotifications::Permission::denied:
            return Permission::denied;
        case DesktopNotifications::Permission::notAsked:
            return Permission::notAsked;
        case DesktopNotifications::Permission::unknown:
            break;
        }
        return Permission::unknown;
    };
    services.sendTest = [] { DesktopNotifications::shared().sendTest(); };
    services.logFile = [] { return MailLog::shared().fileURL(); };
    services.reveal = [](const QUrl &file) { FileManager::reveal(file); };
    services.openNotificationSettings = [] {
        // The desktop's own notification settings, where its settings program is installed.
        const QString program = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
        // Without that program the click does nothing.
        if (!program.isEmpty())
            DesktopLaunch::start(program, { QStringLiteral("notifications") });
    };
    return services;
}

// The widget pointers have no value until the body assigns them, and refresh uses nearly all of
// them. Every widget is therefore created before the first signal is connected and before refresh
// runs; a new widget used in refresh belongs above the connections too.
GeneralSettings::GeneralSettings(
    MailModel &model, Preferences &preferences, GeneralSettingsPresenter::Services services, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
    , m_presenter(model, preferences, std::move(services))
{
    SettingsForm *form = SettingsForm::fill(this);

    // Section 1.
    QFormLayout *first = form->addSection();
    m_interval = SettingsForm::enumPicker<MailCheckInterval>(this);
    first->addRow(QStringLiteral("Check for new messages:"), m_interval);
    first->addRow(SettingsForm::caption(GeneralSettingsPresenter::intervalNote, this));
    m_sound = SettingsForm::enumPicker<NotificationSound>(this);
    first->addRow(QStringLiteral("New messages sound:"), m_sound);
    m_soundDescription = SettingsForm::caption(QString(), this);
    first->addRow(m_soundDescription);
    m_customFile = SettingsForm::caption(QString(), this);
    m_customFile->setWordWrap(false);
    auto *choose = SettingsForm::smallButton(QStringLiteral("Choose…"), this);
    // The stretch after the file name keeps the Choose button at the right. The row is kept as a
    // member because refresh hides it unless the custom sound is selected.
    m_customRow = row(this, { m_customFile, choose }, 0);
    first->addRow(m_customRow);
    m_play = SettingsForm::smallButton(QStringLiteral("Play"), this);
    first->addRow(row(this, { m_play }, 0));
    m_actionSounds = new QCheckBox(QStringLiteral("Play sounds for other mail actions"), this);
    first->addRow(m_actionSounds);

    // Section 2.
    QFormLayout *sounds = form->addSection(QStringLiteral("A sound per mailbox"));
    // The list gets the presenter rather than the preferences, so a pick made there can store the
    // sound and play it in one call.
    sounds->addRow(new MailboxSoundList(m_presenter, this));
    sounds->addRow(SettingsForm::caption(
        QStringLiteral("Give an account its own arrival sound and you can tell which one received something without "
                       "looking. Anything left on “Same as above” uses the sound chosen at the top."),
        this));

    // Section 3.
    QFormLayout *third = form->addSection();
    m_badgeScope = SettingsForm::enumPicker<MailboxScope>(this);
    third->addRow(QStringLiteral("Unread count:"), m_badgeScope);
    m_bannerScope = SettingsForm::enumPicker<MailboxScope>(this);
    third->addRow(QStringLiteral("New message notifications:"), m_bannerScope);
    auto *bannersLabel = new QLabel(QStringLiteral("Notification banners"), this);
    bannersLabel->setFont(SettingsForm::smallFont(bannersLabel->font()));
    m_permission = new QLabel(this);
    m_permission->setFont(SettingsForm::smallFont(m_permission->font()));
    third->addRow(bannersLabel, m_permission);
    auto *sendTest = SettingsForm::smallButton(QStringLiteral("Send Test Notification"), this);
    third->addRow(row(this, { sendTest }, 0));
    auto *reveal = SettingsForm::smallButton(QStringLiteral("Reveal Sync Log"), this);
    auto *logNote = SettingsForm::caption(
        QStringLiteral("What the push connection and the sync engine are doing. No passwords or message text."), this);
    third->addRow(row(this, { reveal, logNote }, -1));
    m_openNotificationSettings = SettingsForm::smallButton(QStringLiteral("Open Notification Settings"), this);
    third->addRow(m_openNotificationSettings);

    // Section 4.
    QFormLayout *offline = form->addSection(QStringLiteral("Offline access"));
    m_offline = new QCheckBox(QStringLiteral("Keep messages on this computer"), this);
    offline->addRow(m_offline);
    m_retention = SettingsForm::enumPicker<OfflineRetention>(this);
    offline->addRow(QStringLiteral("Keep messages from:"), m_retention);
    auto *spinner = new QProgressBar(this);
    // An equal minimum and maximum of 0 makes Qt show a busy indicator, which suits a download
    // whose total is not known in advance.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(60, 10);
    m_progressLine = SettingsForm::caption(QString(), this);
    m_progressLine->setWordWrap(false);
    auto *stop = SettingsForm::smallButton(QStringLiteral("Stop"), this);
    // Index 1 is the progress text, so the spinner and text stay together on the left and Stop
    // sits at the right.
    m_progressRow = row(this, { spinner, m_progressLine, stop }, 1);
    offline->addRow(m_progressRow);
    m_summaryLine = SettingsForm::caption(QString(), this);
    m_summaryLine->setWordWrap(false);
    m_downloadNow = SettingsForm::smallButton(QStringLiteral("Download Now"), this);
    m_summaryRow = row(this, { m_summaryLine, m_downloadNow }, 0);
    offline->addRow(m_summaryRow);
    offline->addRow(SettingsForm::caption(
        QStringLiteral("Messages inside the window are downloaded in full, every mailbox included, so they can be "
                       "read with no connection. The download resumes where it left off if you quit part way "
                       "through. Anything older is removed from this computer, as is anything erased on the "
                       "server; nothing on the server changes."),
        this));

    // Section 5.
    QFormLayout *downloads = form->addSection();
    m_folderName = new QLabel(this);
    // Shows the name literally; with automatic format detection a folder called "<b>x</b>" would
    // be rendered as markup.
    m_folderName->setTextFormat(Qt::PlainText);
    m_folderName->setForegroundRole(QPalette::PlaceholderText);
    auto *chooseFolder = SettingsForm::smallButton(QStringLiteral("Choose…"), this);
    downloads->addRow(
        row(this, { new QLabel(QStringLiteral("Downloads folder:"), this), m_folderName, chooseFolder }, 0));
    m_cleanup = SettingsForm::enumPicker<DownloadCleanup>(this);
    downloads->addRow(QStringLiteral("Remove unedited downloads:"), m_cleanup);

    // The handlers for the enum pickers read row i as allCases().at(i), so those pickers must keep
    // the order of allCases(). They use activated, which Qt emits for user picks only, so
    // selecting a row in code does not come back here.
    connect(m_interval, &QComboBox::activated, this,
        [this](int i) { m_presenter.setCheckInterval(MailCheckInterval::allCases().at(i)); });
    connect(m_sound, &QComboBox::activated, this,
        [this](int i) { m_presenter.setNotificationSound(NotificationSound::allCases().at(i)); });
    // Selecting the custom sound while no file is stored opens the same file dialog as the Choose
    // button.
    connect(&m_presenter, &GeneralSettingsPresenter::customSoundWanted, this, &GeneralSettings::pickCustomSound);
    connect(choose, &QPushButton::clicked, this, &GeneralSettings::pickCustomSound);
    connect(m_play, &QPushButton::clicked, this, [this] { m_presenter.play(); });
    // Unlike activated, toggled is also emitted when code changes the check state, which is why
    // refresh lists both checkboxes in its guard.
    connect(m_actionSounds, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setPlayActionSounds(on); });
    connect(m_badgeScope, &QComboBox::activated, this,
        [this](int i) { m_presenter.setUnreadCountScope(MailboxScope::allCases().at(i)); });
    // Written directly because nothing else has to follow; the unread scope above goes through the
    // presenter, which also updates the badge.
    connect(m_bannerScope, &QComboBox::activated, this,
        [this](int i) { m_preferences.setNotificationScope(MailboxScope::allCases().at(i)); });
    connect(sendTest, &QPushButton::clicked, this, [this] { m_presenter.sendTestNotification(); });
    connect(reveal, &QPushButton::clicked, this, [this] { m_presenter.revealLog(); });
    connect(
        m_openNotificationSettings, &QPushButton::clicked, this, [this] { m_presenter.openNotificationSettings(); });
    connect(m_offline, &QCheckBox::toggled, this, [this](bool on) { m_presenter.setOfflineCacheEnabled(on); });
    connect(m_retention, &QComboBox::activated, this,
        [this](int i) { m_presenter.setOfflineRetention(OfflineRetention::allCases().at(i)); });
    connect(stop, &QPushButton::clicked, this, [this] { m_presenter.stopDownload(); });
    connect(m_downloadNow, &QPushButton::clicked, this, [this] { m_presenter.downloadNow(); });
    connect(chooseFolder, &QPushButton::clicked, this, &GeneralSettings::pickDownloadsFolder);
    connect(m_cleanup, &QComboBox::activated, this,
        [this](int i) { m_preferences.setDownloadCleanup(DownloadCleanup::allCases().at(i)); });
    connect(&m_presenter, &GeneralSettingsPresenter::changed, this, &GeneralSettings::refresh);
    // The permission can change outside the program, for example in the desktop's settings, so it
    // is read again whenever the application becomes active.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_presenter.readPermission();
    });
    // The form is first filled from what is known now. The two reads that follow are coroutines
    // that finish later and reach the form through the presenter's changed signal, so nothing
    // waits for them here.
    refresh();
    m_presenter.readPermission();
    m_presenter.refreshSummary();
}

// Redraws the whole tab from the preferences, the model and the presenter instead of tracking
// which value changed. It runs on every changed signal, including those caused by the tab's own
// handlers, so it must not store anything itself.
void GeneralSettings::refresh()
{
    {
        // The guard covers this block only. setChecked emits toggled when the state changes, and
        // the offline handler would start or cancel a sync, so any control set here whose signal
        // also fires for changes made in code belongs in this list.
        const SettingsForm::Quiet quiet(
            { m_interval, m_sound, m_actionSounds, m_badgeScope, m_bannerScope, m_offline, m_retention, m_cleanup });
        SettingsForm::select(m_interval, m_preferences.checkInterval());
        SettingsForm::select(m_sound, m_preferences.notificationSound());
        SettingsForm::select(m_badgeScope, m_preferences.unreadCountScope());
        SettingsForm::select(m_bannerScope, m_preferences.notificationScope());
        SettingsForm::select(m_retention, m_preferences.offlineRetention());
        SettingsForm::select(m_cleanup, m_preferences.downloadCleanup());
        m_actionSounds->setChecked(m_preferences.playActionSounds());
        m_offline->setChecked(m_preferences.offlineCacheEnabled());
    }

    m_soundDescription->setText(m_preferences.notificationSound().description());
    // The file row matters only for the custom sound and is hidden for the others.
    m_customRow->setVisible(m_preferences.notificationSound() == NotificationSound::custom);
    m_customFile->setText(m_presenter.customSoundFileName());
    m_play->setEnabled(m_presenter.playEnabled());
    m_permission->setText(GeneralSettingsPresenter::permissionText(m_presenter.notificationPermission()));
    m_openNotificationSettings->setVisible(m_presenter.showsOpenNotificationSettings());
    m_retention->setEnabled(m_preferences.offlineCacheEnabled());
    const std::optional<OfflineProgress> &progress = m_model.offlineProgress();
    // Exactly one of the two rows is visible: progress while the model reports a download, the
    // summary with Download Now otherwise.
    m_progressRow->setVisible(progress.has_value());
    m_summaryRow->setVisible(!progress.has_value());
    // The progress is dereferenced only when present; the hidden label just keeps its last text.
    if (progress)
        m_progressLine->setText(GeneralSettingsPresenter::progressLine(*progress));
    m_summaryLine->setText(m_presenter.summaryLine());
    // With the offline cache off the presenter ignores a download request, so the button is greyed
    // out to match.
    m_downloadNow->setEnabled(m_preferences.offlineCacheEnabled());
    m_folderName->setText(m_presenter.downloadsFolderName());
}

void GeneralSettings::pickCustomSound()
{
    // The dialog returns only when the user is done with it, and the tab may have been destroyed
    // by then. The pointer becomes null in that case, and no member is touched afterwards.
    const QPointer<GeneralSettings> self(this);
    const std::optional<QString> picked
        = ModalDialogs::openFile(this, QStringLiteral("Choose an .mp3, .wav or .aiff file"), QString(),
            QStringLiteral("Sound files (*.mp3 *.wav *.aif *.aiff *.ogg *.oga *.flac *.m4a)"));
    // An absent or empty path is passed on as it is; the presenter ignores it and keeps the
    // current sound.
    if (self)
        m_presenter.customSoundPicked(picked);
}

void GeneralSettings::pickDownloadsFolder()
{
    // Guards against the tab being destroyed while the folder dialog is open, as in
    // pickCustomSound.
    const QPointer<GeneralSettings> self(this);
    const std::optional<QString> folder
        = ModalDialogs::folder(this, QStringLiteral("Choose"), m_preferences.downloadsFolder().toLocalFile());
    if (self)
        m_presenter.setDownloadsFolder(folder);
}

} // namespace ostrel
