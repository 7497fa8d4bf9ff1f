#pragma once
// The sheet that edits one rule: its name, its conditions and actions, whether it stops later rules
// and whether it is on. Shows RuleEditorPresenter; OK stays disabled until the rule is complete.

#include "rules/MailRule.h"
#include "ui/rules/RuleEditorPresenter.h"

#include <QtWidgets/QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ostrel {

class RuleEditor : public QDialog {
    Q_OBJECT
public:
    RuleEditor(MailRule rule, bool isNew, QStringList mailboxes, RuleEditorPresenter::Finish onFinish,
        QWidget *parent = nullptr);

    RuleEditorPresenter &presenter() const { return *m_presenter; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLineEdit *nameField() const { return m_name; }

    void reject() override;

private:
    void rebuildRows();
    void refreshStates();
    QWidget *conditionRow(const MailRule::Condition &condition);
    QWidget *actionRow(const MailRule::Action &action);

    RuleEditorPresenter *m_presenter;
    QLineEdit *m_name;
    QComboBox *m_match;
    QVBoxLayout *m_conditionRows;
    QVBoxLayout *m_actionRows;
    QCheckBox *m_stop;
    QCheckBox *m_active;
    QPushButton *m_ok;
    QPushButton *m_cancel;
};

} // namespace ostrel
