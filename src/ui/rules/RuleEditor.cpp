/*
 * Builds the rule dialog's widgets and keeps them in step with the presenter, which holds the rule
 * being edited. An edit runs from a widget's signal to a presenter setter. The presenter answers
 * with changed, which updates the OK button, and, when rows are added, removed or take another
 * shape, first with rowsChanged, which rebuilds the condition and action rows from the rule. Rows
 * therefore hold nothing that the rule does not. Cancel goes through reject, while OK only asks
 * the presenter to confirm; closing the dialog after that is left to the finish callback.
 */
#include "ui/rules/RuleEditor.h"

#include "app/SymbolIcons.h"
#include "rules/RuleSieve.h"
#include "ui/rules/RulesStyle.h"

#include <QtCore/QSignalBlocker>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

namespace {

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

QToolButton *addButton(const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setIcon(SymbolIcons::icon(QStringLiteral("plus.circle")));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFont(rulesui::font(11));
    button->setIconSize(QSize(14, 14));
    return button;
}

QToolButton *removeButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(SymbolIcons::icon(QStringLiteral("minus.circle")));
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    // The button has an icon and no text, so a screen reader would have nothing to say without
    // this name.
    button->setAccessibleName(QStringLiteral("Remove"));
    return button;
}

QLabel *label12(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(rulesui::font(12));
    return label;
}

} // namespace

// The presenter is created first because the widgets below take their starting values from its
// rule. It is a child of the dialog and dies with it. The member pointers have no default values,
// so each widget that rebuildRows and refreshStates use must exist before the first call at the
// end.
RuleEditor::RuleEditor(
    MailRule rule, bool isNew, QStringList mailboxes, RuleEditorPresenter::Finish onFinish, QWidget *parent)
    : QDialog(parent)
    , m_presenter(new RuleEditorPresenter(std::move(rule), isNew, std::move(mailboxes), std::move(onFinish), this))
{
    setWindowTitle(m_presenter->title());
    setFixedSize(520, 520);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *title = new QLabel(m_presenter->title(), this);
    title->setFont(rulesui::font(15, QFont::DemiBold));
    title->setContentsMargins(18, 14, 18, 14);
    column->addWidget(title);
    column->addWidget(divider(this));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The bar is shown even when everything fits, so the rows keep their width when added ones
    // make the content taller than the fixed window.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *items = new QVBoxLayout(content);
    items->setContentsMargins(18, 18, 18, 18);
    items->setSpacing(16);

    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    nameRow->addWidget(label12(QStringLiteral("Description"), content));
    m_name = new QLineEdit(m_presenter->rule().name, content);
    m_name->setPlaceholderText(QStringLiteral("Rule name"));
    m_name->setAccessibleName(QStringLiteral("Description"));
    nameRow->addWidget(m_name, 1);
    items->addLayout(nameRow);

    auto *conditions = new QVBoxLayout;
    conditions->setSpacing(6);
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(label12(QStringLiteral("If"), content));
    m_match = new QComboBox(content);
    m_match->addItems(RuleEditorPresenter::matchChoices());
    m_match->setFixedWidth(80);
    m_match->setCurrentIndex(RuleEditorPresenter::matchIndex(m_presenter->rule().matchType));
    header->addWidget(m_match);
    header->addWidget(label12(QStringLiteral("of the following conditions are met:"), content));
    header->addStretch(1);
    conditions->addLayout(header);
    m_conditionRows = new QVBoxLayout;
    m_conditionRows->setSpacing(6);
    conditions->addLayout(m_conditionRows);
    auto *addCondition = addButton(QStringLiteral("Add Condition"), content);
    conditions->addWidget(addCondition, 0, Qt::AlignLeft);
    items->addLayout(conditions);

    auto *actions = new QVBoxLayout;
    actions->setSpacing(6);
    actions->addWidget(label12(QStringLiteral("Perform the following actions:"), content));
    m_actionRows = new QVBoxLayout;
    m_actionRows->setSpacing(6);
    actions->addLayout(m_actionRows);
    auto *addAction = addButton(QStringLiteral("Add Action"), content);
    actions->addWidget(addAction, 0, Qt::AlignLeft);
    items->addLayout(actions);

    m_stop = new QCheckBox(QStringLiteral("Stop evaluating rules after this one"), content);
    m_stop->setFont(rulesui::font(12));
    m_stop->setChecked(m_presenter->rule().stopProcessing);
    items->addWidget(m_stop);
    m_active = new QCheckBox(QStringLiteral("Rule is active"), content);
    m_active->setFont(rulesui::font(12));
    m_active->setChecked(m_presenter->rule().enabled);
    items->addWidget(m_active);
    // Takes up the spare height, so a rule with few rows stays packed at the top instead of being
    // spread over the scroll area.
    items->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    column->addWidget(divider(this));
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(14, 14, 14, 14);
    bar->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // A dialog's push buttons become the default when focused unless this is off. Enter therefore
    // stays with OK, and does nothing while OK is disabled.
    m_cancel->setAutoDefault(false);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setDefault(true);
    bar->addWidget(m_cancel);
    bar->addWidget(m_ok);
    column->addLayout(bar);

    // Connected after the starting values are set: toggled also fires for changes made by code, so
    // an earlier connection would report the initial check marks as edits. textEdited and
    // activated fire only for the user's own actions.
    connect(m_name, &QLineEdit::textEdited, m_presenter, &RuleEditorPresenter::setName);
    connect(m_match, &QComboBox::activated, this,
        [this](int index) { m_presenter->setMatchType(RuleEditorPresenter::matchChoices().value(index)); });
    connect(m_stop, &QCheckBox::toggled, m_presenter, &RuleEditorPresenter::setStopProcessing);
    connect(m_active, &QCheckBox::toggled, m_presenter, &RuleEditorPresenter::setEnabled);
    connect(addCondition, &QToolButton::clicked, m_presenter, &RuleEditorPresenter::addCondition);
    connect(addAction, &QToolButton::clicked, m_presenter, &RuleEditorPresenter::addAction);
    connect(m_cancel, &QPushButton::clicked, this, &RuleEditor::reject);
    connect(m_ok, &QPushButton::clicked, m_presenter, &RuleEditorPresenter::confirm);
    connect(m_presenter, &RuleEditorPresenter::rowsChanged, this, &RuleEditor::rebuildRows);
    connect(m_presenter, &RuleEditorPresenter::changed, this, &RuleEditor::refreshStates);
    // Fills both row layouts for the first time and, through refreshStates, gives OK its starting
    // state.
    rebuildRows();
}

// The Cancel button, Escape and closing the window all end here, so each of them reports the
// cancellation. The presenter is told before the dialog hides. If the rule was already confirmed,
// cancel does nothing and only the closing remains, so a finish callback may close the dialog this
// way.
void RuleEditor::reject()
{
    m_presenter->cancel();
    QDialog::reject();
}

void RuleEditor::refreshStates()
{
    m_ok->setEnabled(m_presenter->isComplete());
}

// Throws away all rows and makes new ones from the presenter's rule. Typed values survive because
// every edit has already been stored there, but keyboard focus and cursor position inside a row do
// not. That is why edits that leave a row's shape alone do not emit rowsChanged.
void RuleEditor::rebuildRows()
{
    for (QVBoxLayout *rows : { m_conditionRows, m_actionRows })
        while (QLayoutItem *item = rows->takeAt(0)) {
            if (QWidget *widget = item->widget()) {
                // This often runs inside a signal of the very widget being replaced, such as a
                // click on Remove or a pick in the action menu, so deleting it at once would
                // destroy the sender while it is still emitting. Until the event loop deletes it,
                // it remains a child of the content widget, so it is hidden to keep it from
                // showing beside the new rows.
                widget->hide();
                widget->deleteLater();
            }
            // takeAt hands the layout item to the caller; deleting it leaves the widget alone.
            delete item;
        }
    for (const MailRule::Condition &condition : m_presenter->rule().conditions)
        m_conditionRows->addWidget(conditionRow(condition));
    for (const MailRule::Action &action : m_presenter->rule().actions)
        m_actionRows->addWidget(actionRow(action));
    refreshStates();
}

QWidget *RuleEditor::conditionRow(const MailRule::Condition &condition)
{
    // The parent of the match menu is the scroll area's content widget, which is not kept in a
    // member.
    auto *row = new QWidget(m_match->parentWidget());
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    // The handlers capture the id by value. The reference points into the presenter's list and may
    // dangle once that list changes, and a position would shift when an earlier row is removed.
    const QUuid id = condition.id;

    auto *field = new QComboBox(row);
    field->addItems(RuleEditorPresenter::fieldLabels());
    field->setFixedWidth(110);
    // A field outside the offered ones stays as it is, with no choice shown, until one is picked.
    field->setCurrentIndex(RuleEditorPresenter::fieldIndex(condition.field));
    auto *comparator = new QComboBox(row);
    comparator->addItems(RuleSieve::editableComparators());
    comparator->setFixedWidth(100);
    comparator->setCurrentIndex(RuleEditorPresenter::comparatorIndex(condition.comparator));
    auto *value = new QLineEdit(condition.value, row);
    value->setPlaceholderText(QStringLiteral("Value"));
    value->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    auto *remove = removeButton(row);
    // Read once per row; adding or removing a condition rebuilds all rows, which brings this up to
    // date.
    remove->setEnabled(m_presenter->canRemoveCondition());

    line->addWidget(field);
    line->addWidget(comparator);
    line->addWidget(value, 1);
    line->addWidget(remove);

    connect(field, &QComboBox::activated, this,
        [this, id](int index) { m_presenter->setField(id, RuleSieve::editableFields().value(index)); });
    connect(comparator, &QComboBox::activated, this,
        [this, id](int index) { m_presenter->setComparator(id, RuleSieve::editableComparators().value(index)); });
    // Stores each keystroke without rebuilding the rows, so the field keeps its focus and cursor
    // while OK follows the text.
    connect(value, &QLineEdit::textEdited, this, [this, id](const QString &text) { m_presenter->setValue(id, text); });
    connect(remove, &QToolButton::clicked, this, [this, id] { m_presenter->removeCondition(id); });
    return row;
}

QWidget *RuleEditor::actionRow(const MailRule::Action &action)
{
    auto *row = new QWidget(m_match->parentWidget());
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    const QUuid id = action.id;

    auto *type = new QComboBox(row);
    type->addItems(RuleEditorPresenter::actionLabels());
    type->setFixedWidth(150);
    type->setCurrentIndex(RuleEditorPresenter::actionIndex(action.type));
    line->addWidget(type);
    // A new type rebuilds the rows, this menu included, because only a move has the mailbox menu
    // below.
    connect(type, &QComboBox::activated, this,
        [this, id](int index) { m_presenter->setActionType(id, RuleEditorPresenter::actionTypes().value(index)); });

    if (action.type == QLatin1String("move")) {
        auto *mailbox = new QComboBox(row);
        mailbox->addItems(m_presenter->mailboxes());
        // A mailbox missing from the list gives -1, which shows no choice. With INBOX and Archive
        // offered, Archive selects index 1, while a rule that names Old shows a blank menu and
        // keeps Old until another is picked.
        mailbox->setCurrentIndex(int(m_presenter->mailboxes().indexOf(m_presenter->shownMailbox(action))));
        mailbox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        mailbox->setAccessibleName(QStringLiteral("Mailbox"));
        line->addWidget(mailbox);
        connect(mailbox, &QComboBox::activated, this,
            [this, id, mailbox](int index) { m_presenter->setActionMailbox(id, mailbox->itemText(index)); });
    }
    line->addStretch(1);
    auto *remove = removeButton(row);
    remove->setEnabled(m_presenter->canRemoveAction());
    line->addWidget(remove);
    connect(remove, &QToolButton::clicked, this, [this, id] { m_presenter->removeAction(id); });
    return row;
}

} // namespace ostrel
