#pragma once
// A message search filter tree: the JMAP FilterCondition / FilterOperator of RFC 8621 section 4.4.1.
// Built by the list, search and quick-filter code; rendered to JMAP by json() and translated to IMAP
// SEARCH by the IMAP back end, which reads kind() and the payload of that kind.

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace ostrel {

class JSON;

class MailFilter {
public:
    // The operator cases carry a trailing underscore: and, or and not are C++ keywords.
    enum class Kind {
        inMailbox,
        inMailboxOtherThan,
        hasKeyword,
        notKeyword,
        text,
        from,
        to,
        subject,
        body,
        before,
        after,
        hasAttachment,
        and_,
        or_,
        not_,
    };

    static MailFilter inMailbox(const QString &mailboxId);
    static MailFilter inMailboxOtherThan(const QStringList &mailboxIds);
    static MailFilter hasKeyword(const QString &keyword);
    static MailFilter notKeyword(const QString &keyword);
    static MailFilter text(const QString &value);
    static MailFilter from(const QString &value);
    static MailFilter to(const QString &value);
    static MailFilter subject(const QString &value);
    static MailFilter body(const QString &value);
    static MailFilter before(const QDateTime &date);
    static MailFilter after(const QDateTime &date);
    static MailFilter hasAttachment(bool value);
    static MailFilter and_(const QList<MailFilter> &conditions);
    static MailFilter or_(const QList<MailFilter> &conditions);
    static MailFilter not_(const QList<MailFilter> &conditions);

    Kind kind() const { return m_kind; }
    bool isOperator() const { return m_kind == Kind::and_ || m_kind == Kind::or_ || m_kind == Kind::not_; }
    // The payload of the kind: the mailbox id, keyword or text of the one-text kinds; the ids of
    // inMailboxOtherThan; the date of before/after; the flag of hasAttachment; the children of operators.
    const QString &textValue() const { return m_text; }
    const QStringList &mailboxIds() const { return m_ids; }
    const QDateTime &date() const { return m_date; }
    bool flag() const { return m_flag; }
    const QList<MailFilter> &conditions() const { return m_conditions; }

    // A condition is an object with one member, an operator one with "operator" and "conditions";
    // dates in UTCDate form without fractional seconds; texts passed as they are.
    JSON json() const;

    friend bool operator==(const MailFilter &, const MailFilter &) = default;

private:
    explicit MailFilter(Kind kind)
        : m_kind(kind)
    {
    }

    Kind m_kind;
    QString m_text;
    QStringList m_ids;
    QDateTime m_date;
    bool m_flag = false;
    QList<MailFilter> m_conditions;
};

} // namespace ostrel
