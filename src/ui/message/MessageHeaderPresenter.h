#pragma once
// What the header of a shown message says: sender, mark, date, subject, the To summary and the detail
// rows. Pure: built from the Email alone.

#include "core/Email.h"
#include "core/FlagColor.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <optional>

namespace ostrel {

class MailDate;

class MessageHeaderPresenter {
public:
    // The sender line's mark: a completed message's checkmark wins over a colour flag.
    struct Mark {
        enum Kind { none, completed, flag } kind = none;
        std::optional<FlagColor> color;
    };
    struct DetailRow {
        QString label;
        QString value;
        friend bool operator==(const DetailRow &, const DetailRow &) = default;
    };
    static constexpr int chipCount = 4;

    explicit MessageHeaderPresenter(Email email);

    const Email &email() const { return m_email; }
    std::optional<EmailAddress> sender() const { return m_email.primaryFrom(); }
    // "Unknown Sender" stands where there is no sender (and no chip).
    static QString unknownSender() { return QStringLiteral("Unknown Sender"); }
    Mark mark() const;
    QString dateText(const MailDate &formatter) const;
    QString subject() const { return m_email.displaySubject(); }

    // The To summary: the first four addresses as chips, "+n" for the rest, or
    // "(undisclosed recipients)" for an empty list.
    QList<EmailAddress> toChips() const;
    QString overflowText() const;
    QString emptyToText() const;
    static QString detailsTitle(bool showDetails)
    {
        return showDetails ? QStringLiteral("Hide") : QStringLiteral("Details");
    }

    QList<DetailRow> detailRows() const;
    // A list as the detail rows write it: "\"Name\" <address>" (quotes in the name escaped) or the bare address.
    static QString addressText(const QList<EmailAddress> &addresses);

private:
    Email m_email;
};

} // namespace ostrel
