/*
 * Builds the page of composing preferences and keeps its controls in step with the stored values.
 * A user's choice goes straight to the preferences, or through the presenter for the sending
 * account, with no separate apply step. In the other direction, change signals from the
 * preferences, the mail model and the accounts lead to refresh(), which rewrites all the controls.
 * The controls are silenced during that rewrite, so that loading a value is not taken for a
 * choice.
 */
#include "ui/settings/ComposingSettings.h"

#include "model/MailModel.h"
#include "preferences/Preferences.h"
#include "ui/settings/SettingsForm.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

// Works in a fixed order: create the controls, connect them, then fill them. refresh() uses every
// control, so it can run only after all of them exist.
ComposingSettings::ComposingSettings(MailModel &model, Preferences &preferences, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
    , m_presenter(model, preferences)
{
    SettingsForm *form = SettingsForm::fill(this);
    const auto check = [this](const QString &text) { return new QCheckBox(text, this); };

    QFormLayout *composing = form->addSection(QStringLiteral("Composing"));
    m_format = SettingsForm::enumPicker<MessageFormat>(this);
    m_spelling = SettingsForm::enumPicker<SpellChecking>(this);
    m_selfCopy = SettingsForm::enumPicker<SelfCopy>(this);
    m_inMainWindow = check(QStringLiteral("Write new messages in the main window"));
    composing->addRow(QStringLiteral("Message format:"), m_format);
    composing->addRow(QStringLiteral("Check spelling:"), m_spelling);
    composing->addRow(QStringLiteral("Automatically copy myself:"), m_selfCopy);
    composing->addRow(m_inMainWindow);
    composing->addRow(SettingsForm::caption(
        QStringLiteral("The draft takes the reading pane instead of opening a window of its own.")));

    // Left empty here, unlike the enum pickers, because its rows are accounts that may come and
    // go; refresh() fills it.
    m_sendAccount = new QComboBox(this);
    form->addSection(QStringLiteral("Addressing"))->addRow(QStringLiteral("Send new messages from:"), m_sendAccount);

    QFormLayout *sending = form->addSection(QStringLiteral("Sending"));
    m_undoDelay = SettingsForm::enumPicker<UndoSendDelay>(this);
    m_warnAttachments = check(QStringLiteral("Warn about missing attachments"));
    m_complete = check(QStringLiteral("Suggest addresses as I type"));
    sending->addRow(QStringLiteral("Undo send delay:"), m_undoDelay);
    sending->addRow(m_warnAttachments);
    sending->addRow(m_complete);
    sending->addRow(SettingsForm::caption(QStringLiteral("Offers people from your address book and anyone you have "
                                                         "written to before, in the To, Cc and Bcc fields.")));

    QFormLayout *responding = form->addSection(QStringLiteral("Responding"));
    m_quote = check(QStringLiteral("Quote the text of the original message"));
    m_signatureAbove = check(QStringLiteral("Place signature above quoted text"));
    responding->addRow(m_quote);
    responding->addRow(m_signatureAbove);

    // activated fires only on a user's choice, not when code changes the index. The row serves
    // directly as an index into allCases(), so the picker must list its entries in that same
    // order; this holds for the three pickers below as well.
    connect(m_format, &QComboBox::activated, this,
        [this](int row) { m_preferences.setMessageFormat(MessageFormat::allCases().at(row)); });
    connect(m_spelling, &QComboBox::activated, this,
        [this](int row) { m_preferences.setSpellChecking(SpellChecking::allCases().at(row)); });
    connect(m_selfCopy, &QComboBox::activated, this,
        [this](int row) { m_preferences.setSelfCopy(SelfCopy::allCases().at(row)); });
    connect(m_undoDelay, &QComboBox::activated, this,
        [this](int row) { m_preferences.setUndoSendDelay(UndoSendDelay::allCases().at(row)); });
    // The row refers to the list from sendAccountChoices() as last loaded by refresh(), so the
    // presenter has to read it in that order.
    connect(m_sendAccount, &QComboBox::activated, this, [this](int row) { m_presenter.chooseSendAccount(row); });
    // Unlike activated, toggled also fires when code calls setChecked with a different value,
    // which is why refresh() has to silence the check boxes.
    connect(m_inMainWindow, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setComposesInMainWindow(on); });
    connect(m_warnAttachments, &QCheckBox::toggled, this,
        [this](bool on) { m_preferences.setWarnAboutMissingAttachments(on); });
    connect(m_complete, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setCompletesAddresses(on); });
    connect(m_quote, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setQuoteOriginal(on); });
    connect(m_signatureAbove, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setSignatureAboveQuote(on); });
    connect(&m_preferences, &Preferences::changed, this, &ComposingSettings::refresh);
    connect(&m_model, &MailModel::changed, this, [this](MailModel::Property property) {
        if (property == MailModel::Property::accounts)
            refresh();
    });
    for (const auto &account : m_model.accounts())
        connect(account.get(), &MailAccount::changed, this, &ComposingSettings::refresh);
    refresh();
}

// Reloads everything rather than the one value that changed, so it can serve as the slot for
// different signals and may be called at any time after construction.
void ComposingSettings::refresh()
{
    {
        // The guard lasts until the end of the inner block and has to name each control written
        // there. A check box left out would send its loaded value back to the preferences through
        // toggled.
        const SettingsForm::Quiet quiet({ m_format, m_spelling, m_selfCopy, m_inMainWindow, m_sendAccount, m_undoDelay,
            m_warnAttachments, m_complete, m_quote, m_signatureAbove });
        SettingsForm::select(m_format, m_preferences.messageFormat());
        SettingsForm::select(m_spelling, m_preferences.spellChecking());
        SettingsForm::select(m_selfCopy, m_preferences.selfCopy());
        SettingsForm::select(m_undoDelay, m_preferences.undoSendDelay());
        // Rebuilt from scratch, since accounts may have been added, removed or renamed; without
        // clear() the choices would pile up with each refresh.
        m_sendAccount->clear();
        for (const auto &choice : m_presenter.sendAccountChoices())
            m_sendAccount->addItem(choice.label);
        // A combo box selects its first entry by itself when filled from empty. With no row from
        // the presenter, -1 undoes that and shows a blank instead of an account nobody chose.
        m_sendAccount->setCurrentIndex(m_presenter.sendAccountRow().value_or(-1));
        m_inMainWindow->setChecked(m_preferences.composesInMainWindow());
        m_warnAttachments->setChecked(m_preferences.warnAboutMissingAttachments());
        m_complete->setChecked(m_preferences.completesAddresses());
        m_quote->setChecked(m_preferences.quoteOriginal());
        m_signatureAbove->setChecked(m_preferences.signatureAboveQuote());
    }
}

} // namespace ostrel
