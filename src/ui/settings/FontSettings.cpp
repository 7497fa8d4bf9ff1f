/*
 * Builds the font and colour form from the presenter's static lists and keeps it in step with the
 * preferences. A pick travels as a row number back into the list that filled the picker, and the
 * value found there is stored. The preferences' changed signal then runs refresh, which selects
 * rows from the stored values. The handlers listen to activated, which Qt emits for user picks
 * only, so refresh can move the selection without storing anything.
 */
#include "ui/settings/FontSettings.h"

#include "preferences/Preferences.h"
#include "ui/settings/FontSettingsPresenter.h"
#include "ui/settings/SettingsForm.h"

#include <QtGui/QFontInfo>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

namespace {

// Rows follow sizes() one to one, and the handlers depend on that when they look a size up by row:
// row 5 shows and stores 16.
QComboBox *sizePicker(QWidget *parent)
{
    auto *box = new QComboBox(parent);
    for (double size : FontSettingsPresenter::sizes())
        box->addItem(QString::number(qRound(size)), size);
    return box;
}

} // namespace

FontSettings::FontSettings(Preferences &preferences, QWidget *parent)
    : QWidget(parent)
    , m_preferences(preferences)
{
    SettingsForm *form = SettingsForm::fill(this);

    m_listSize = sizePicker(this);
    form->addSection(QStringLiteral("Message list"))->addRow(QStringLiteral("Size:"), m_listSize);

    QFormLayout *font = form->addSection(QStringLiteral("Message font"));
    m_family = new QComboBox(this);
    m_family->addItems(FontSettingsPresenter::families());
    m_family->setMaxVisibleItems(20);
    font->addRow(QStringLiteral("Font:"), m_family);
    m_composeSize = sizePicker(this);
    font->addRow(QStringLiteral("Size:"), m_composeSize);
    font->addRow(SettingsForm::caption(FontSettingsPresenter::fontNote));

    m_colour = new QComboBox(this);
    for (const auto &colour : FontSettingsPresenter::colours())
        m_colour->addItem(colour.label, colour.value);
    form->addSection(QStringLiteral("Quoted text"))->addRow(QStringLiteral("Color:"), m_colour);

    connect(m_listSize, &QComboBox::activated, this,
        [this](int row) { m_preferences.setMessageListFontSize(FontSettingsPresenter::sizes().at(row)); });
    connect(m_composeSize, &QComboBox::activated, this,
        [this](int row) { m_preferences.setComposeFontSize(FontSettingsPresenter::sizes().at(row)); });
    connect(m_family, &QComboBox::activated, this,
        [this](int row) { m_preferences.setComposeFontName(m_family->itemText(row)); });
    connect(m_colour, &QComboBox::activated, this,
        [this](int row) { m_preferences.setQuotedTextColorName(FontSettingsPresenter::colours().at(row).value); });
    connect(&m_preferences, &Preferences::changed, this, &FontSettings::refresh);
    // Filling a combo box leaves its first entry selected, so the stored values have to be
    // selected once here, before any change signal arrives.
    refresh();
}

void FontSettings::refresh()
{
    // A stored size or colour outside the list selects nothing until the user picks one; a font that
    // is not installed shows the one used in its place.
    m_listSize->setCurrentIndex(FontSettingsPresenter::sizeRow(m_preferences.messageListFontSize()).value_or(-1));
    m_composeSize->setCurrentIndex(FontSettingsPresenter::sizeRow(m_preferences.composeFontSize()).value_or(-1));
    // QFontInfo gives the family Qt really matched for the compose font, which can differ from the
    // stored name; it is the second candidate if that name is not in the list.
    m_family->setCurrentIndex(
        FontSettingsPresenter::familyRow(m_preferences.composeFontName(),
            QFontInfo(m_preferences.composeFont()).family(), FontSettingsPresenter::families())
            .value_or(-1));
    m_colour->setCurrentIndex(FontSettingsPresenter::colourRow(m_preferences.quotedTextColorName()).value_or(-1));
}

} // namespace ostrel
