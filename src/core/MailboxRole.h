#pragma once
// The JMAP mailbox roles with their sidebar order and image names. A Mailbox keeps its role as the
// server's text; this type interprets it.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

namespace ostrel {

class MailboxRole {
public:
    enum Value { inbox, archive, drafts, sent, trash, junk, all, flagged, important, subscribed };

    constexpr MailboxRole(Value value)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    // Exact, case-sensitive match of the ten JMAP role names; none for any other text.
    static std::optional<MailboxRole> fromRawValue(const QString &raw);
    QString rawValue() const;
    // The image name of the role, as data ("tray", "paperplane", ...); the widgets map it.
    QString symbol() const;
    // Place in the sidebar, smaller first: inbox, drafts, sent, flagged, junk, trash, archive, all,
    // important, subscribed.
    int displayOrder() const;
    // The lower-case mailbox names that stand for the role on servers that name no roles; empty for
    // all, flagged, important and subscribed.
    const QStringList &wellKnownNames() const;

    static const QList<MailboxRole> &allCases();

private:
    Value m_value;
};

inline size_t qHash(MailboxRole role, size_t seed = 0)
{
    return ::qHash(int(MailboxRole::Value(role)), seed);
}

} // namespace ostrel
