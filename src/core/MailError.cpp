/*
 * Turns a stored exception into the sentence a user may read, by rethrowing it and letting the
 * first matching handler choose the text.
 */
#include "core/MailError.h"

namespace ostrel {

// m_utf8 is converted from the member, since the parameter is already moved from; this relies on
// m_message being declared first.
MailError::MailError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

QString errorMessage(const std::exception_ptr &error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return {};
    } catch (const MailError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

} // namespace ostrel
