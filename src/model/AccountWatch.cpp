/*
 * Relays the change signals of the model and of its accounts into one callback; a changed account
 * list also rebuilds the per-account connections.
 */
#include "model/AccountWatch.h"

#include "model/MailModel.h"

namespace ostrel {

AccountWatch::AccountWatch(
    MailModel &model, QList<MailAccount::Property> properties, std::function<void()> changed, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_properties(std::move(properties))
    , m_changed(std::move(changed))
{
    connect(&m_model, &MailModel::changed, this, [this](MailModel::Property property) {
        if (property != MailModel::Property::accounts)
            return;
        // Comes first, so that the new accounts are already watched when the callback runs.
        follow();
        m_changed();
    });
    follow();
}

void AccountWatch::follow()
{
    // Without this, an account that stays in the list would be connected once more each time and
    // call back repeatedly.
    for (const QMetaObject::Connection &connection : std::as_const(m_accountConnections))
        disconnect(connection);
    m_accountConnections.clear();
    for (const MailModel::AccountPointer &account : m_model.accounts())
        m_accountConnections << connect(account.get(), &MailAccount::changed, this, [this](MailAccount::Property p) {
            if (m_properties.isEmpty() || m_properties.contains(p))
                m_changed();
        });
}

} // namespace ostrel
