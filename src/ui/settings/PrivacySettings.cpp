/*
 * Ties two check boxes to two stored preferences in both directions: a toggle is saved
 * immediately, and any change of the preferences, from here or elsewhere, sets both boxes again.
 */
#include "ui/settings/PrivacySettings.h"

#include "preferences/Preferences.h"
#include "ui/settings/SettingsForm.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

PrivacySettings::PrivacySettings(Preferences &preferences, QWidget *parent)
    : QWidget(parent)
    , m_preferences(preferences)
{
    SettingsForm *form = SettingsForm::fill(this);

    QFormLayout *remote = form->addSection(QStringLiteral("Remote content"));
    m_remote = new QCheckBox(QStringLiteral("Always load remote content"), this);
    remote->addRow(m_remote);
    remote->addRow(SettingsForm::caption(QStringLiteral("Images and other remote resources load without asking. "
                                                        "Senders can use them to tell when you opened a message.")));
    QFormLayout *logos = form->addSection(QStringLiteral("Sender logos"));
    m_logos = new QCheckBox(QStringLiteral("Show BIMI logos"), this);
    logos->addRow(m_logos);
    logos->addRow(SettingsForm::caption(QStringLiteral(
        "Looks up the sender's published brand logo over DNS and fetches it from their domain. That request tells "
        "the domain owner you have a message from them open. Turn this off to show initials only.")));

    // Connected before the first refresh(), which is harmless only because refresh() blocks the
    // boxes' signals.
    connect(m_remote, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setAlwaysLoadRemoteContent(on); });
    connect(m_logos, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setShowSenderLogos(on); });
    // The signal's key is ignored: setting both boxes is cheap, and an unchanged one stays as it
    // is.
    connect(&m_preferences, &Preferences::changed, this, &PrivacySettings::refresh);
    refresh();
}

void PrivacySettings::refresh()
{
    // setChecked() emits toggled when the state changes, which would save the value just read. The
    // blockers lift when the function ends.
    const QSignalBlocker a(m_remote), b(m_logos);
    m_remote->setChecked(m_preferences.alwaysLoadRemoteContent());
    m_logos->setChecked(m_preferences.showSenderLogos());
}

} // namespace ostrel
