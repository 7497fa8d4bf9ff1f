#pragma once
// Bytes to text by a charset label as messages write it: the common mail names first, then every
// name and alias of ICU's converter registry. A conversion either reads every byte or fails, so
// callers can fall back instead of showing replacement characters.

#include <QtCore/QByteArrayView>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <optional>

namespace ostrel::MIMECharset {

// The label without surrounding spaces and quotes, lower-cased: the form every lookup compares.
QString normalized(QStringView label);

// Whether a converter is known for the label.
bool isKnown(QStringView label);

// The bytes read in the labelled charset; absent when the label names no known charset or the
// bytes are not valid in it (an invalid or truncated sequence, a byte the charset leaves unmapped).
std::optional<QString> decode(QByteArrayView bytes, QStringView label);

// Strict UTF-8: absent when the bytes are not well-formed. A leading byte-order mark is dropped.
std::optional<QString> decodeUtf8(QByteArrayView bytes);

// Raw header bytes, which carry no charset of their own: UTF-8 when well-formed (RFC 6532), else
// every byte as its ISO 8859-1 character, so nothing is lost.
QString headerText(QByteArrayView bytes);

} // namespace ostrel::MIMECharset
