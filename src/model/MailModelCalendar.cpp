// Calendars and event reminders. Not yet part of the model: start-up asks for the events of the next
// month, and none are read.
#include "model/MailModel.h"

namespace ostrel {

void MailModel::primeCalendar()
{
}

QCoro::Task<> MailModel::handleCalendarAlert(PushConnection::CalendarAlert alert, QUuid accountId)
{
    Q_UNUSED(alert)
    Q_UNUSED(accountId)
    co_return;
}

} // namespace ostrel
