#pragma once
// The General tab: checking for mail, the arrival sound, a sound per mailbox, the badge and banner
// scopes with the banner permission and the log, offline access, and the downloads folder.

#include "ui/settings/GeneralSettingsPresenter.h"

#include <QtWidgets/QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace ostrel {

class GeneralSettings : public QWidget {
    Q_OBJECT
public:
    // The program's own sounds, banners, log and file manager.
    static GeneralSettingsPresenter::Services desktopServices();

    GeneralSettings(MailModel &model, Preferences &preferences,
        GeneralSettingsPresenter::Services services = desktopServices(), QWidget *parent = nullptr);
    GeneralSettingsPresenter &presenter() { return m_presenter; }

private:
    void refresh();
    void pickCustomSound();
    void pickDownloadsFolder();

    MailModel &m_model;
    Preferences &m_preferences;
    GeneralSettingsPresenter m_presenter;
    QComboBox *m_interval;
    QComboBox *m_sound;
    QLabel *m_soundDescription;
    QWidget *m_customRow;
    QLabel *m_customFile;
    QPushButton *m_play;
    QCheckBox *m_actionSounds;
    QComboBox *m_badgeScope;
    QComboBox *m_bannerScope;
    QLabel *m_permission;
    QPushButton *m_openNotificationSettings;
    QCheckBox *m_offline;
    QComboBox *m_retention;
    QWidget *m_progressRow;
    QLabel *m_progressLine;
    QWidget *m_summaryRow;
    QLabel *m_summaryLine;
    QPushButton *m_downloadNow;
    QLabel *m_folderName;
    QComboBox *m_cleanup;
};

} // namespace ostrel
