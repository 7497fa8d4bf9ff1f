#include "app/URLOpener.h"

namespace ostrel {

URLOpener &URLOpener::shared()
{
    static URLOpener opener;
    return opener;
}

void URLOpener::receive(const MailtoLink &link)
{
    if (m_handler)
        m_handler(link);
    else
        m_waiting.append(link);
}

void URLOpener::claim(Handler handler)
{
    m_handler = std::move(handler);
    // Taken before delivery: a handler that receives again must not see these a second time.
    const QList<MailtoLink> taken = std::exchange(m_waiting, {});
    for (const MailtoLink &link : taken)
        m_handler(link);
}

} // namespace ostrel
