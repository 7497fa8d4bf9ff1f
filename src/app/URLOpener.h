#pragma once
// The link queue: mailto: links wait here until a main window installs its handler, then pass
// straight through. Main thread only.

#include "core/MailtoLink.h"

#include <QtCore/QList>
#include <functional>

namespace ostrel {

class URLOpener {
public:
    using Handler = std::function<void(const MailtoLink &)>;

    static URLOpener &shared();

    // Delivers the link to the handler at once, or queues it while there is none.
    void receive(const MailtoLink &link);
    // Installs the handler (replacing an earlier one) and hands it every queued link, in arrival order.
    void claim(Handler handler);

    const QList<MailtoLink> &waiting() const { return m_waiting; }
    bool hasHandler() const { return bool(m_handler); }

private:
    QList<MailtoLink> m_waiting;
    Handler m_handler;
};

} // namespace ostrel
