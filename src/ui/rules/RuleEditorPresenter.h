#pragma once
// The rule editor's behaviour: a private copy of one rule, changed field by field, its conditions and
// actions addressed by their ids, and handed back once, on OK (only when complete) or as nothing on
// Cancel. It never touches the model.

#include "rules/MailRule.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <functional>
#include <optional>

namespace ostrel {

class RuleEditorPresenter : public QObject {
    Q_OBJECT
public:
    using Finish = std::function<void(const std::optional<MailRule> &)>;

    RuleEditorPresenter(MailRule rule, bool isNew, QStringList mailboxes, Finish onFinish, QObject *parent = nullptr);

    const MailRule &rule() const { return m_rule; }
    const QStringList &mailboxes() const { return m_mailboxes; }
    QString title() const;
    // At least one condition, every condition's value not blank, at least one action.
    bool isComplete() const;

    // The menus' choices and what each shows.
    static QStringList matchChoices();
    static QStringList fieldLabels();
    static QStringList actionTypes();
    static QStringList actionLabels();
    // The index of a value among the offered ones; -1 when it is not offered (the menu shows no choice).
    static int matchIndex(const QString &matchType);
    static int fieldIndex(const QString &field);
    static int comparatorIndex(const QString &comparator);
    static int actionIndex(const QString &type);
    // The mailbox a move shows as chosen: its own, else the first offered, else "INBOX".
    QString shownMailbox(const MailRule::Action &action) const;

    void setName(const QString &name);
    void setEnabled(bool enabled);
    void setStopProcessing(bool stop);
    void setMatchType(const QString &matchType);

    void addCondition();
    bool canRemoveCondition() const { return m_rule.conditions.size() >= 2; }
    void removeCondition(const QUuid &id);
    void setField(const QUuid &conditionId, const QString &field);
    void setComparator(const QUuid &conditionId, const QString &comparator);
    void setValue(const QUuid &conditionId, const QString &value);

    void addAction();
    bool canRemoveAction() const { return m_rule.actions.size() >= 2; }
    void removeAction(const QUuid &id);
    void setActionType(const QUuid &actionId, const QString &type);
    void setActionMailbox(const QUuid &actionId, const QString &mailbox);

    // OK: hands the rule back when complete. Cancel: hands back nothing. Either happens once.
    void confirm();
    void cancel();
    bool isFinished() const { return m_finished; }

signals:
    // Rows were added or removed: the editor lays its rows out again.
    void rowsChanged();
    // A value changed (completeness, enabled states).
    void changed();

private:
    MailRule::Condition *condition(const QUuid &id);
    MailRule::Action *action(const QUuid &id);

    MailRule m_rule;
    bool m_isNew;
    QStringList m_mailboxes;
    Finish m_onFinish;
    bool m_finished = false;
};

} // namespace ostrel
