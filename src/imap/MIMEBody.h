#pragma once
// Undoing a part's content transfer encoding and reading its bytes as text by a charset name.
// Nothing here throws: bad input degrades to the bytes as they were, or to a fallback charset.

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>
#include <optional>

namespace ostrel::MIMEBody {

// The body bytes with the named transfer encoding undone. base64 and quoted-printable (names in any
// letter case, surrounding white space ignored) are decoded; every other name, and none, passes the
// bytes through unchanged. A base64 body with nothing decodable comes back as it was.
QByteArray decode(QByteArrayView body, const std::optional<QString> &encoding);

// The number of bytes decode() gives for the body, without keeping them.
qint64 decodedSize(QByteArrayView body, const std::optional<QString> &encoding);

// Lenient base64: characters outside the alphabet are skipped, a missing or misplaced pad is
// tolerated, and a lone leftover character at the end is dropped. Empty for a text without any
// alphabet character; absent only when the text holds alphabet characters of which not even one
// byte can be decoded (a single character).
std::optional<QByteArray> decodeBase64(QByteArrayView text);

// Quoted-printable: "=XX" escapes (either letter case) give their byte, a line ending in "=" (white
// space after it allowed) joins the next, other line breaks come out as CR LF, a malformed escape is
// copied as written.
QByteArray decodeQuotedPrintable(QByteArrayView text);

// Bytes as text in the named charset (absent: UTF-8). A charset that is unknown or does not fit the
// bytes falls back to UTF-8, then to ISO 8859-1, which reads every byte, so no text is ever lost.
QString string(QByteArrayView from, const std::optional<QString> &charset);

} // namespace ostrel::MIMEBody
