// Calendars and event reminders. Not yet part of the model: start-up asks for the events of the next
// month, and none are read.
#include "model/MailModel.h"

namespace ostrel {

void MailModel::primeCalendar()
{
}

} // namespace ostrel
