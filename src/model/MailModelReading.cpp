// Reading a message: the reader follows the selection. Loading the body, refining the preview and
// marking as read belong to the reading concern; until it is part of the model the reader shows the
// selected row as listed.
#include "model/MailModel.h"

namespace ostrel {

void MailModel::openSelectedMessage()
{
    if (m_selectedMessageIds.size() != 1) {
        if (m_messageTask)
            m_messageTask->cancel();
        setOpenedMessage(std::nullopt);
        return;
    }
    const QString key = *m_selectedMessageIds.cbegin();
    for (const MessageItem &item : std::as_const(m_messages)) {
        if (item.id() == key) {
            setOpenedMessage(item);
            return;
        }
    }
    setOpenedMessage(std::nullopt);
}

} // namespace ostrel
