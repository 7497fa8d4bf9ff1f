// The message list: loading, paging and what the list shows. The cached and server loads, paging and
// the visible rows are the list concern's; until it is part of the model a reload empties the list
// when nothing is selected and otherwise leaves the rows as they are.
#include "model/MailModel.h"

namespace ostrel {

namespace {

QCoro::Task<> runLoad(QPointer<MailModel> model, QString query, std::stop_token token,
    QCoro::Task<> (MailModel::*load)(QString, qint64, bool, std::stop_token))
{
    if (model)
        co_await (model.data()->*load)(std::move(query), 0, true, std::move(token));
}

} // namespace

void MailModel::reloadList()
{
    const QString query = m_searchText.trimmed();
    const std::stop_token token = renew(m_listTask);
    m_loadedPages = 1;
    m_loadedSelection.reset();
    runLoad(QPointer<MailModel>(this), query, token, &MailModel::loadList);
}

QCoro::Task<> MailModel::loadList(QString query, qint64 page, bool replacing, std::stop_token token)
{
    Q_UNUSED(query)
    Q_UNUSED(page)
    Q_UNUSED(replacing)
    Q_UNUSED(token)
    if (!m_selection)
        setMessages({});
    co_return;
}

void MailModel::refreshVisible()
{
    // The visible rows (quick filters, categories, date groups) are derived by the list concern.
}

} // namespace ostrel
