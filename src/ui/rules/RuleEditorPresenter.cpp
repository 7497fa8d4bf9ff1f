/*
 * Holds the rule while it is edited and reports the outcome once, as the finished rule or as
 * nothing when cancelled. Setters write straight into the rule and then emit changed; those that
 * alter which rows or menus exist emit rowsChanged first, so the view has its new widgets before
 * it refreshes their states. Conditions and actions are addressed by id, and an unknown id changes
 * nothing and emits nothing. The static lists and index functions translate between stored values
 * and menu positions, so each list of labels must keep the order of its values.
 */
#include "ui/rules/RuleEditorPresenter.h"

#include "core/BlankText.h"
#include "rules/RuleSieve.h"

namespace ostrel {

namespace {

// The editor compares an action's type with the same literal to decide whether to show the mailbox
// menu, so the two must change together. The name also means that std::move needs its qualifier in
// this file.
const QString move = QStringLiteral("move");

} // namespace

RuleEditorPresenter::RuleEditorPresenter(
    MailRule rule, bool isNew, QStringList mailboxes, Finish onFinish, QObject *parent)
    : QObject(parent)
    , m_rule(std::move(rule))
    , m_isNew(isNew)
    , m_mailboxes(std::move(mailboxes))
    , m_onFinish(std::move(onFinish))
{
}

QString RuleEditorPresenter::title() const
{
    return m_isNew ? QStringLiteral("New Rule") : QStringLiteral("Edit Rule");
}

// Needs at least one condition, at least one action and no blank condition value. The rule's name
// and an action's mailbox are not checked, so an unnamed rule can be confirmed.
bool RuleEditorPresenter::isComplete() const
{
    if (m_rule.conditions.isEmpty() || m_rule.actions.isEmpty())
        return false;
    for (const MailRule::Condition &c : m_rule.conditions)
        if (isBlank(c.value))
            return false;
    return true;
}

QStringList RuleEditorPresenter::matchChoices()
{
    return { QStringLiteral("all"), QStringLiteral("any") };
}

QStringList RuleEditorPresenter::fieldLabels()
{
    QStringList labels;
    for (const QString &field : RuleSieve::editableFields())
        labels << RuleSieve::fieldLabel(field);
    return labels;
}

QStringList RuleEditorPresenter::actionTypes()
{
    return { move, QStringLiteral("mark_read"), QStringLiteral("mark_flagged"), QStringLiteral("delete"),
        QStringLiteral("keep") };
}

// Built by walking actionTypes, so a menu position means the same in both lists: index 1 is the
// label of mark_read, and picking it stores mark_read.
QStringList RuleEditorPresenter::actionLabels()
{
    QStringList labels;
    for (const QString &type : actionTypes())
        // The menu names the kind of action; the mailbox has a menu of its own.
        labels << (type == move ? QStringLiteral("move to") : RuleSieve::actionLabel(MailRule::Action(type)));
    return labels;
}

// The choices are both shown and stored, so "any" gives 1. A value outside them gives -1, which a
// combo box shows as no selection; the other index functions do likewise.
int RuleEditorPresenter::matchIndex(const QString &matchType)
{
    return int(matchChoices().indexOf(matchType));
}

int RuleEditorPresenter::fieldIndex(const QString &field)
{
    return int(RuleSieve::editableFields().indexOf(field));
}

int RuleEditorPresenter::comparatorIndex(const QString &comparator)
{
    return int(RuleSieve::editableComparators().indexOf(comparator));
}

int RuleEditorPresenter::actionIndex(const QString &type)
{
    return int(actionTypes().indexOf(type));
}

QString RuleEditorPresenter::shownMailbox(const MailRule::Action &action) const
{
    if (action.value)
        return *action.value;
    return m_mailboxes.isEmpty() ? QStringLiteral("INBOX") : m_mailboxes.first();
}

void RuleEditorPresenter::setName(const QString &name)
{
    m_rule.name = name;
    emit changed();
}

void RuleEditorPresenter::setEnabled(bool enabled)
{
    m_rule.enabled = enabled;
    emit changed();
}

void RuleEditorPresenter::setStopProcessing(bool stop)
{
    m_rule.stopProcessing = stop;
    emit changed();
}

void RuleEditorPresenter::setMatchType(const QString &matchType)
{
    m_rule.matchType = matchType;
    emit changed();
}

// The pointer leads into the rule's list and holds only until conditions are added or removed, so
// callers use it at once and do not keep it.
MailRule::Condition *RuleEditorPresenter::condition(const QUuid &id)
{
    for (MailRule::Condition &c : m_rule.conditions)
        if (c.id == id)
            return &c;
    return nullptr;
}

MailRule::Action *RuleEditorPresenter::action(const QUuid &id)
{
    for (MailRule::Action &a : m_rule.actions)
        if (a.id == id)
            return &a;
    return nullptr;
}

void RuleEditorPresenter::addCondition()
{
    // Starts without a value, so the rule is incomplete and OK goes off until something is typed.
    m_rule.conditions << MailRule::Condition(QStringLiteral("from"), QStringLiteral("contains"), QString());
    emit rowsChanged();
    emit changed();
}

void RuleEditorPresenter::removeCondition(const QUuid &id)
{
    // Checked here as well as on the button, so a direct call cannot get past the limit either.
    if (!canRemoveCondition())
        return;
    m_rule.conditions.removeIf([&id](const MailRule::Condition &c) { return c.id == id; });
    emit rowsChanged();
    emit changed();
}

void RuleEditorPresenter::setField(const QUuid &conditionId, const QString &field)
{
    if (MailRule::Condition *c = condition(conditionId)) {
        c->field = field;
        emit changed();
    }
}

void RuleEditorPresenter::setComparator(const QUuid &conditionId, const QString &comparator)
{
    if (MailRule::Condition *c = condition(conditionId)) {
        c->comparator = comparator;
        emit changed();
    }
}

void RuleEditorPresenter::setValue(const QUuid &conditionId, const QString &value)
{
    if (MailRule::Condition *c = condition(conditionId)) {
        c->value = value;
        emit changed();
    }
}

void RuleEditorPresenter::addAction()
{
    m_rule.actions << MailRule::Action(
        move, m_mailboxes.isEmpty() ? std::nullopt : std::optional<QString>(m_mailboxes.first()));
    emit rowsChanged();
    emit changed();
}

void RuleEditorPresenter::removeAction(const QUuid &id)
{
    if (!canRemoveAction())
        return;
    m_rule.actions.removeIf([&id](const MailRule::Action &a) { return a.id == id; });
    emit rowsChanged();
    emit changed();
}

void RuleEditorPresenter::setActionType(const QUuid &actionId, const QString &type)
{
    // The mailbox stays with the action, so switching back to a move finds it again.
    if (MailRule::Action *a = action(actionId)) {
        a->type = type;
        // The mailbox menu comes and goes with the type, so the rows must be rebuilt, unlike after
        // a change of field or comparator.
        emit rowsChanged();
        emit changed();
    }
}

void RuleEditorPresenter::setActionMailbox(const QUuid &actionId, const QString &mailbox)
{
    if (MailRule::Action *a = action(actionId)) {
        a->value = mailbox;
        emit changed();
    }
}

void RuleEditorPresenter::confirm()
{
    if (m_finished || !isComplete())
        return;
    // Set before the callback runs: if the callback closes the dialog through reject, the
    // resulting cancel finds the flag and does not report a second time.
    m_finished = true;
    if (m_onFinish)
        m_onFinish(m_rule);
}

// An empty optional tells the receiver that the edit was dropped; the edited rule is not passed
// on.
void RuleEditorPresenter::cancel()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_onFinish)
        m_onFinish(std::nullopt);
}

} // namespace ostrel
