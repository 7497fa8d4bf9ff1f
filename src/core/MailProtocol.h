#pragma once
// The protocol family an account speaks, with the texts the account setup shows for it.

#include <QtCore/QList>
#include <QtCore/QString>
#include <optional>

namespace ostrel {

class MailProtocol {
public:
    enum Value { jmap, imap };

    constexpr MailProtocol(Value value)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    // Exact, case-sensitive match of "jmap" or "imap"; none for any other text.
    static std::optional<MailProtocol> fromRawValue(const QString &raw);
    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString label() const;
    QString summary() const;
    static const QList<MailProtocol> &allCases();

private:
    Value m_value;
};

inline size_t qHash(MailProtocol protocol, size_t seed = 0)
{
    return ::qHash(int(MailProtocol::Value(protocol)), seed);
}

} // namespace ostrel
