/*
 * Lays out the viewing options in sections and ties each control to a stored preference. Most
 * controls write straight to the preferences, while the grouping and conversation switches go
 * through the presenter, which also updates the message list. Each change of a preference, made
 * here or elsewhere, runs refresh, which fills every control again.
 */
#include "ui/settings/ViewingSettings.h"

#include "preferences/Preferences.h"
#include "ui/settings/SettingsForm.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

ViewingSettings::ViewingSettings(MailModel &model, Preferences &preferences, QWidget *parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_presenter(model, preferences)
{
    SettingsForm *form = SettingsForm::fill(this);
    const auto check = [this](const QString &text) { return new QCheckBox(text, this); };

    QFormLayout *first = form->addSection();
    m_preview = new QComboBox(this);
    // The line count is kept as item data, so the handler below reads the value and does not
    // depend on the row number.
    for (const auto &choice : ViewingSettingsPresenter::previewChoices())
        m_preview->addItem(choice.label, choice.value);
    first->addRow(QStringLiteral("List preview:"), m_preview);
    m_discard = new QComboBox(this);
    // The handler and refresh match rows to DiscardDestination::allCases by position, so labels
    // and cases must keep the same order and number.
    m_discard->addItems(ViewingSettingsPresenter::discardLabels());
    first->addRow(QStringLiteral("Move discarded messages into:"), m_discard);
    m_autoAdvance = check(QStringLiteral("Automatically view next message after discarding or archiving a message"));
    first->addRow(m_autoAdvance);

    QFormLayout *second = form->addSection();
    m_bold = check(QStringLiteral("Display unread messages with bold font"));
    m_photos = check(QStringLiteral("Show contact photos"));
    m_smart = check(QStringLiteral("Use Smart Addresses"));
    second->addRow(m_bold);
    second->addRow(m_photos);
    second->addRow(m_smart);
    // The caption says "this", so it must stay right below the Smart Addresses box.
    second->addRow(SettingsForm::caption(QStringLiteral("Turn this off to always display names and addresses.")));

    QFormLayout *grouping = form->addSection(QStringLiteral("Group by date"));
    m_byDate = check(QStringLiteral("Group messages by date"));
    m_everywhere = check(QStringLiteral("Group every mailbox, not just the Inbox"));
    grouping->addRow(m_byDate);
    grouping->addRow(m_everywhere);
    grouping->addRow(SettingsForm::caption(QStringLiteral(
        "Messages are separated under Today, Yesterday, Last Week, Last Month and Older. All Mailboxes is grouped "
        "whenever the Inbox is.")));

    QFormLayout *conversations = form->addSection(QStringLiteral("View conversations"));
    m_threads = check(QStringLiteral("Organize messages by conversation"));
    m_newestTop = check(QStringLiteral("Show most recent message at the top"));
    conversations->addRow(m_threads);
    conversations->addRow(m_newestTop);

    m_markRead = new QComboBox(this);
    // Matched by position as well, here to MarkAsReadBehavior::allCases.
    m_markRead->addItems(ViewingSettingsPresenter::markAsReadLabels());
    form->addSection()->addRow(QStringLiteral("Mark as Read Behavior:"), m_markRead);

    // A combo box emits activated only when the user picks an entry, not when setCurrentIndex is
    // called, so filling the pickers writes nothing back.
    connect(m_preview, &QComboBox::activated, this,
        [this](int row) { m_preferences.setListPreviewLines(m_preview->itemData(row).toInt()); });
    connect(m_discard, &QComboBox::activated, this,
        [this](int row) { m_preferences.setDiscardDestination(DiscardDestination::allCases().at(row)); });
    connect(m_markRead, &QComboBox::activated, this,
        [this](int row) { m_preferences.setMarkAsReadBehavior(MarkAsReadBehavior::allCases().at(row)); });
    // Unlike activated, toggled also fires when code changes the box, which is why refresh quiets
    // the boxes first.
    connect(
        m_autoAdvance, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setAutoAdvanceAfterDiscard(on); });
    connect(m_bold, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setBoldUnread(on); });
    connect(m_photos, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setShowContactPhotos(on); });
    connect(m_smart, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setSmartAddresses(on); });
    // This switch and the three below use the presenter because the message list must follow at
    // once; a direct write to the preferences would leave out that step.
    connect(m_byDate, &QCheckBox::toggled, this, [this](bool on) { m_presenter.setGroupMessagesByDate(on); });
    connect(m_everywhere, &QCheckBox::toggled, this, [this](bool on) { m_presenter.setGroupByDateEverywhere(on); });
    connect(m_threads, &QCheckBox::toggled, this, [this](bool on) { m_presenter.setGroupByThread(on); });
    connect(m_newestTop, &QCheckBox::toggled, this, [this](bool on) { m_presenter.setNewestMessageAtTop(on); });
    // The changed key is not looked at: any preference fills the whole tab again.
    connect(&m_preferences, &Preferences::changed, this, &ViewingSettings::refresh);
    refresh();
}

void ViewingSettings::refresh()
{
    {
        // The guard covers all the filling below, so that showing a stored value does not store it
        // again or reload the message list. A new control filled here belongs in this list too.
        const SettingsForm::Quiet quiet({ m_preview, m_discard, m_autoAdvance, m_bold, m_photos, m_smart, m_byDate,
            m_everywhere, m_threads, m_newestTop, m_markRead });
        // A stored count outside the choices, such as 7, has no row; -1 then leaves the picker
        // blank and the stored value as it is.
        m_preview->setCurrentIndex(m_presenter.previewRow().value_or(-1));
        // The position among the cases is the row; a value not found gives -1, which also shows no
        // entry.
        m_discard->setCurrentIndex(int(DiscardDestination::allCases().indexOf(m_preferences.discardDestination())));
        m_markRead->setCurrentIndex(int(MarkAsReadBehavior::allCases().indexOf(m_preferences.markAsReadBehavior())));
        m_autoAdvance->setChecked(m_preferences.autoAdvanceAfterDiscard());
        m_bold->setChecked(m_preferences.boldUnread());
        m_photos->setChecked(m_preferences.showContactPhotos());
        m_smart->setChecked(m_preferences.smartAddresses());
        m_byDate->setChecked(m_preferences.groupMessagesByDate());
        m_everywhere->setChecked(m_preferences.groupByDateEverywhere());
        // Only the enabled state depends on grouping by date. The box keeps its stored tick while
        // disabled, so the choice is still there when grouping comes back on.
        m_everywhere->setEnabled(m_presenter.groupEverywhereEnabled());
        m_threads->setChecked(m_preferences.groupByThread());
        m_newestTop->setChecked(m_preferences.newestMessageAtTop());
    }
}

} // namespace ostrel
