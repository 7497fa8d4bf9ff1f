/*
 * Ties a line edit and a scope box to the mail model in both directions. Typing sets the model's
 * search text, schedules a search and refills the suggestions; Return reloads the list without
 * waiting for that schedule. A text changed in the model comes back into the field with m_updating
 * set, so that it starts no new search.
 */
#include "ui/main/SearchField.h"

#include "model/MailModel.h"
#include "ui/main/FlagImages.h"
#include "ui/main/SystemColors.h"

#include <QtGui/QStandardItemModel>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>

namespace ostrel {

SearchField::SearchField(MailModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_scope = new QComboBox(this);
    m_scope->addItem(QStringLiteral("This Mailbox"));
    m_scope->addItem(QStringLiteral("All Mailboxes"));
    m_scope->setCurrentIndex(model.searchesEverywhere() ? 1 : 0);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("searchField"));
    m_edit->setPlaceholderText(QStringLiteral("Search"));
    m_edit->setClearButtonEnabled(true);
    m_edit->setMinimumWidth(180);
    // The icon starts empty because showSymbols() fills it, here and after each palette change.
    m_magnifier = m_edit->addAction(QIcon(), QLineEdit::LeadingPosition);
    showSymbols();
    // Set before textChanged is connected, so that showing the model's present text schedules no
    // search.
    m_edit->setText(model.searchText());
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_scope);

    m_suggestions = new QStandardItemModel(this);
    m_completer = new QCompleter(m_suggestions, this);
    // The model has already picked the suggestions: the popup shows them all, without matching
    // them against the typed text. The completion comes from UserRole, since the displayed text
    // also carries the detail.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCompletionRole(Qt::UserRole);
    m_edit->setCompleter(m_completer);
    connect(m_completer, qOverload<const QModelIndex &>(&QCompleter::activated), this,
        [this](const QModelIndex &index) { choose(index.data(Qt::UserRole).toString()); });

    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_updating)
            textChanged(text);
    });
    connect(m_edit, &QLineEdit::returnPressed, this, [this] { submit(); });
    // QComboBox::activated comes only from the user's choice, so setCurrentIndex() in setScope()
    // does not call back here.
    connect(m_scope, &QComboBox::activated, this, [this](int index) { setScope(index == 1); });
    connect(&m_model, &MailModel::changed, this, [this](MailModel::Property p) {
        // While the user types, the texts are already equal and the field is left alone; setting
        // it again would move the cursor to the end.
        if (p == MailModel::Property::searchText && m_edit->text() != m_model.searchText()) {
            m_updating = true;
            m_edit->setText(m_model.searchText());
            m_updating = false;
        }
    });
}

void SearchField::showSymbols()
{
    // The style's own clear button is a faint grey glyph that a dark field swallows: both symbols are
    // the theme's, in the palette's secondary colour, drawn again when the palette changes.
    const QColor secondary = SystemColors::secondary(palette());
    m_magnifier->setIcon(QIcon(FlagImages::tinted(QStringLiteral("magnifyingglass"), secondary, 14, 2.0)));
    // This is the name Qt gives the clear button's action internally; if it is not found, the
    // style's own icon stays.
    if (auto *clear = m_edit->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction")))
        clear->setIcon(QIcon(FlagImages::tinted(QStringLiteral("xmark.circle.fill"), secondary, 14, 2.0)));
}

void SearchField::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        showSymbols();
}

void SearchField::textChanged(const QString &text)
{
    m_model.setSearchText(text);
    m_model.scheduleSearch();
    refreshSuggestions();
}

void SearchField::submit()
{
    m_model.reloadList();
}

void SearchField::setScope(bool everywhere)
{
    m_scope->setCurrentIndex(everywhere ? 1 : 0);
    // The model reloads only for a different value.
    m_model.setSearchesEverywhere(everywhere);
}

void SearchField::choose(const QString &completion)
{
    // A text that differs from the field's goes on through the textChanged signal to the model, as
    // typing does.
    m_edit->setText(completion);
}

void SearchField::refreshSuggestions()
{
    m_suggestions->clear();
    const QColor accent = SystemColors::accent(palette());
    for (const SearchSuggestion &suggestion : m_model.searchSuggestions()) {
        auto *row = new QStandardItem(suggestion.label + QStringLiteral("  ") + suggestion.detail);
        row->setData(suggestion.completion, Qt::UserRole);
        row->setIcon(QIcon(FlagImages::tinted(suggestion.symbol, accent, 14, 2.0)));
        m_suggestions->appendRow(row);
    }
}

} // namespace ostrel
