/*
 * Works out the header's texts from one email without touching a widget. Address lists that are
 * absent are read as empty, so both cases take the same path. The To line is split into the first
 * chips, a count of the rest and a substitute text for an empty list, while the detail rows write
 * each list out in full and drop the empty ones.
 */
#include "ui/message/MessageHeaderPresenter.h"

#include "core/ByteFormat.h"
#include "core/MailDate.h"

#include <QtCore/QStringList>

namespace ostrel {

MessageHeaderPresenter::MessageHeaderPresenter(Email email)
    : m_email(std::move(email))
{
}

MessageHeaderPresenter::Mark MessageHeaderPresenter::mark() const
{
    // Tested before the flag because the first match returns. A colour is filled in for a flag
    // only, and the widget relies on finding it there.
    if (m_email.isCompleted())
        return { Mark::completed, std::nullopt };
    if (const std::optional<FlagColor> color = FlagColor::from(m_email.keywords))
        return { Mark::flag, color };
    return {};
}

QString MessageHeaderPresenter::dateText(const MailDate &formatter) const
{
    // A message that carries no date shows none (it sorts as the oldest).
    if (!m_email.hasDate())
        return {};
    return formatter.headerStamp(m_email.date());
}

QList<EmailAddress> MessageHeaderPresenter::toChips() const
{
    // mid() stops at the end of a shorter list, so two recipients give two chips.
    return m_email.to.value_or(QList<EmailAddress>()).mid(0, chipCount);
}

QString MessageHeaderPresenter::overflowText() const
{
    const qsizetype count = m_email.to.value_or(QList<EmailAddress>()).size();
    // Exactly four recipients give no text, six give "+2".
    return count > chipCount ? QStringLiteral("+") + QString::number(count - chipCount) : QString();
}

QString MessageHeaderPresenter::emptyToText() const
{
    return m_email.to.value_or(QList<EmailAddress>()).isEmpty() ? QStringLiteral("(undisclosed recipients)")
                                                                : QString();
}

QString MessageHeaderPresenter::addressText(const QList<EmailAddress> &addresses)
{
    QStringList pieces;
    for (const EmailAddress &address : addresses) {
        if (address.name && !address.name->isEmpty()) {
            QString name = *address.name;
            // Without the backslash a quote inside the name would read as its end: The "A" Team is
            // written "The \"A\" Team".
            name.replace(QLatin1Char('"'), QStringLiteral("\\\""));
            pieces << QLatin1Char('"') + name + QStringLiteral("\" <") + address.email + QLatin1Char('>');
        } else {
            pieces << address.email;
        }
    }
    return pieces.join(QStringLiteral(", "));
}

QList<MessageHeaderPresenter::DetailRow> MessageHeaderPresenter::detailRows() const
{
    const auto list
        = [](const std::optional<QList<EmailAddress>> &addresses) { return addresses.value_or(QList<EmailAddress>()); };
    // The sender stands in only when the From list is absent; one that is present but empty is
    // kept and then gets no row.
    const QList<EmailAddress> from = m_email.from ? *m_email.from : list(m_email.sender);
    const QList<std::pair<QString, QList<EmailAddress>>> lists = {
        { QStringLiteral("From"), from },
        { QStringLiteral("Reply-To"), list(m_email.replyTo) },
        { QStringLiteral("To"), list(m_email.to) },
        { QStringLiteral("Cc"), list(m_email.cc) },
        { QStringLiteral("Bcc"), list(m_email.bcc) },
    };
    QList<DetailRow> rows;
    for (const auto &[label, addresses] : lists)
        if (!addresses.isEmpty())
            rows.append({ label, addressText(addresses) });
    if (m_email.size)
        rows.append({ QStringLiteral("Size"), ByteFormat::string(m_email.size) });
    return rows;
}

} // namespace ostrel
