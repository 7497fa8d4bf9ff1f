/*
 * Builds the errors raised when JSON can't be turned into typed values, and lengthens their path
 * as they travel outward through nested decoders.
 */
#include "core/DecodingError.h"

#include "core/JSON.h"

namespace ostrel {

namespace {

QString sentence(const QString &description, const QString &path)
{
    if (path.isEmpty())
        return description;
    return description + QStringLiteral(" (at ") + path + QLatin1Char(')');
}

} // namespace

// The base is initialised before the members, so the sentence is composed before description and
// path are moved from.
DecodingError::DecodingError(Kind kind, QString description, QString path)
    : MailError(sentence(description, path))
    , m_kind(kind)
    , m_description(std::move(description))
    , m_path(std::move(path))
{
}

DecodingError DecodingError::prefixed(const QString &component) const
{
    QString path = component;
    if (!m_path.isEmpty()) {
        // An index attaches without a dot: "receivedAt" prefixed with "[3]" gives
        // "[3].receivedAt", and prefixing that with "list" gives "list[3].receivedAt".
        if (!m_path.startsWith(QLatin1Char('[')))
            path += QLatin1Char('.');
        path += m_path;
    }
    // Starts from the bare description, so the message carries one "(at ...)" suffix with the full
    // path.
    return DecodingError(m_kind, m_description, path);
}

DecodingError DecodingError::typeMismatch(const QString &expected, const JSON &found)
{
    if (found.isNull())
        return DecodingError(Kind::ValueNotFound, QStringLiteral("Expected %1 but found null.").arg(expected));
    return DecodingError(Kind::TypeMismatch,
        QStringLiteral("Expected %1 but found %2.").arg(expected, jsonTypeDescription(found.type())));
}

DecodingError DecodingError::keyNotFound(const QString &key)
{
    return DecodingError(Kind::KeyNotFound, QStringLiteral("No value for the key \"%1\".").arg(key));
}

EncodingError::EncodingError(QString description)
    : MailError(std::move(description))
{
}

} // namespace ostrel
