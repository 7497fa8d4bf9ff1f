/*
 * Builds the exception thrown for an address that cannot be used, pairing a displayable sentence
 * with the address itself.
 */
#include "compose/ComposeError.h"

namespace ostrel {

ComposeError::ComposeError(Case errorCase, const QString &address, const QString &sentence)
    : MailError(sentence)
    , m_case(errorCase)
    , m_address(address)
{
}

ComposeError ComposeError::invalidAddress(const QString &address)
{
    // Only this copy loses its control characters; address() still returns the text exactly as
    // given.
    QString shown = address;
    for (QChar &c : shown) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return ComposeError(Case::invalidAddress, address,
        QStringLiteral("The address \u201C") + shown
            + QStringLiteral("\u201D cannot be used: it contains a space, a line break, a control character or an "
                             "angle bracket."));
}

} // namespace ostrel
