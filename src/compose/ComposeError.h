#pragma once
// What stops a draft from becoming a message: a recipient or sender address that cannot stand in a
// header or an SMTP command.

#include "core/MailError.h"

namespace ostrel {

class ComposeError : public MailError {
public:
    enum class Case { invalidAddress };

    // "The address “…” cannot be used: it contains a space, a line break, a control character or an
    // angle bracket." Control characters are shown as spaces.
    static ComposeError invalidAddress(const QString &address);

    Case errorCase() const noexcept { return m_case; }
    // The address as given.
    const QString &address() const noexcept { return m_address; }

private:
    ComposeError(Case errorCase, const QString &address, const QString &sentence);

    Case m_case;
    QString m_address;
};

} // namespace ostrel
