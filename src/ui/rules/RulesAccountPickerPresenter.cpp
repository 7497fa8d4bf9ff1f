/*
 * Derives the strip's form, entries and heading from the mail model on every call, so there is no
 * copy to keep in step. Model and account changes are merged into one signal, after which the view
 * reads everything again. A pick is written to the model, whose own change signal then brings the
 * view up to date.
 */
#include "ui/rules/RulesAccountPickerPresenter.h"

#include "model/AccountWatch.h"
#include "model/MailModel.h"

namespace ostrel {

RulesAccountPickerPresenter::RulesAccountPickerPresenter(MailModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
    connect(&m_model, &MailModel::changed, this, [this](MailModel::Property property) {
        if (property == MailModel::Property::selection || property == MailModel::Property::rulesAccount)
            emit changed();
    });
    // The account list, and a renamed account's label in the menu and the heading.
    new AccountWatch(
        m_model, { MailAccount::Property::credentials }, [this] { emit changed(); }, this);
}

RulesAccountPickerPresenter::Form RulesAccountPickerPresenter::form() const
{
    if (m_model.accounts().size() >= 2)
        return Form::menu;
    return m_model.rulesTarget() ? Form::heading : Form::none;
}

QStringList RulesAccountPickerPresenter::entries() const
{
    QStringList labels;
    for (const MailModel::AccountPointer &account : m_model.accounts())
        labels << account->label();
    return labels;
}

int RulesAccountPickerPresenter::selectedIndex() const
{
    const MailModel::AccountPointer target = m_model.rulesTarget();
    // With several accounts the menu is shown even if no rules target is set, so a missing target
    // must be handled here.
    if (!target)
        return -1;
    const QList<MailModel::AccountPointer> &accounts = m_model.accounts();
    for (int i = 0; i < accounts.size(); ++i)
        if (accounts.at(i)->id() == target->id())
            return i;
    return -1;
}

QString RulesAccountPickerPresenter::heading() const
{
    // The heading form is returned only when a target exists, so this test also guards the
    // dereference below.
    if (form() != Form::heading)
        return {};
    return QStringLiteral("Rules for ") + m_model.rulesTarget()->label();
}

void RulesAccountPickerPresenter::pick(int index)
{
    const QList<MailModel::AccountPointer> &accounts = m_model.accounts();
    // Covers -1 and an entry that outlived its account because the list became shorter.
    if (index < 0 || index >= accounts.size())
        return;
    m_model.setRulesAccount(accounts.at(index)->id());
}

} // namespace ostrel
