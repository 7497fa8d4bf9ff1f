/*
 * Turns three notifications into one flag: a load that starts while a switch is marked sets the
 * hold, and the end of loading, new rows or the one-shot timer clears it, whichever comes first.
 */
#include "ui/main/SwitchHold.h"

#include <utility>

namespace ostrel {

SwitchHold::SwitchHold(int limit, QObject *parent)
    : QObject(parent)
{
    m_limit.setSingleShot(true);
    m_limit.setInterval(limit);
    connect(&m_limit, &QTimer::timeout, this, [this] { setHolding(false); });
}

void SwitchHold::switching()
{
    m_switching = true;
    // A switch that loads nothing (no mailbox selected, the list already there) holds nothing.
    QMetaObject::invokeMethod(this, [this] { m_switching = false; }, Qt::QueuedConnection);
}

void SwitchHold::loadingChanged(bool loading)
{
    // The exchange uses the mark up, so a second load in the same turn starts no new hold.
    if (!loading)
        setHolding(false);
    else if (std::exchange(m_switching, false))
        setHolding(true);
}

void SwitchHold::rowsChanged()
{
    setHolding(false);
}

void SwitchHold::setHolding(bool holding)
{
    if (holding == m_holding)
        return;
    m_holding = holding;
    if (holding)
        m_limit.start();
    else
        m_limit.stop();
    emit holdingChanged(holding);
}

} // namespace ostrel
