#pragma once
// The contacts kept on this computer (read-only vCard folders), used when the contacts source is the
// computer's rather than the servers'.

#include "pim/MailContact.h"

#include <QCoroTask>
#include <QtCore/QList>

namespace ostrel {

class LocalDirectory {
public:
    virtual ~LocalDirectory() = default;
    // Every local contact when access is granted, else none (the reason is logged). Never fails.
    virtual QCoro::Task<QList<MailContact>> contacts() = 0;
};

} // namespace ostrel
