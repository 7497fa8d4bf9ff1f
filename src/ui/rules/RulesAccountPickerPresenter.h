#pragma once
// The strip above the rules and junk tabs: whose rules are shown, and, with two accounts or more, the
// menu that chooses them. It keeps no state: it reads the model's accounts and rules target and writes
// only the model's choice of account; loading the chosen account's rules is the tabs' work.

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QStringList>

namespace ostrel {

class MailModel;

class RulesAccountPickerPresenter : public QObject {
    Q_OBJECT
public:
    // menu: two accounts or more; heading: one account; none: no account, nothing is shown.
    enum class Form { menu, heading, none };

    explicit RulesAccountPickerPresenter(MailModel &model, QObject *parent = nullptr);

    Form form() const;
    // The menu's entries: each account's label, in the model's order.
    QStringList entries() const;
    // The entry of the account whose rules are shown; -1 when there is none.
    int selectedIndex() const;
    // "Rules for " and the shown account's label (heading form); empty otherwise.
    QString heading() const;
    // Makes the account of that entry the rules account.
    void pick(int index);

signals:
    // Something shown here may have changed: the account list, a label or the shown account.
    void changed();

private:
    MailModel &m_model;
};

} // namespace ostrel
