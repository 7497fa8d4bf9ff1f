/*
 * Converts the link security to its stored text and back, and to its display label.
 */
#include "core/Connections.h"

namespace ostrel {

QString rawValue(TLSSecurity security)
{
    switch (security) {
    case TLSSecurity::tls:
        return QStringLiteral("tls");
    case TLSSecurity::startTLS:
        return QStringLiteral("startTLS");
    case TLSSecurity::plaintext:
        return QStringLiteral("plaintext");
    }
    return {};
}

std::optional<TLSSecurity> tlsSecurityFromRaw(const QString &raw)
{
    // Comparing through rawValue() keeps both directions in step; the match is exact, so "TLS"
    // gives none. A new enumerator must join this list, or its stored text will not read back.
    for (TLSSecurity s : {TLSSecurity::tls, TLSSecurity::startTLS, TLSSecurity::plaintext})
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

QString label(TLSSecurity security)
{
    switch (security) {
    case TLSSecurity::tls:
        return QStringLiteral("SSL/TLS");
    case TLSSecurity::startTLS:
        return QStringLiteral("STARTTLS");
    case TLSSecurity::plaintext:
        return QStringLiteral("None");
    }
    return {};
}

} // namespace ostrel
