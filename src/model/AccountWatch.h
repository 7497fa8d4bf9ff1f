#pragma once
// Follows what the model's accounts hold, for views that list it (each account's Inbox, identities,
// label): calls back when the account list changes and whenever one of the accounts reports a change
// of one of the given properties, so that an account added while the view is open shows as soon as
// its mailboxes or identities arrive. Main thread only.

#include "model/MailAccount.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <functional>

namespace ostrel {

class MailModel;

class AccountWatch : public QObject {
    Q_OBJECT
public:
    // `changed` runs after the change; no properties means any change. The watch ends with `parent`.
    AccountWatch(
        MailModel &model, QList<MailAccount::Property> properties, std::function<void()> changed, QObject *parent);

private:
    void follow();

    MailModel &m_model;
    QList<MailAccount::Property> m_properties;
    std::function<void()> m_changed;
    QList<QMetaObject::Connection> m_accountConnections;
};

} // namespace ostrel
