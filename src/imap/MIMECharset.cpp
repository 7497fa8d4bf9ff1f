/*
 * Turns the bytes of mail text into QString by a charset label. A label is first cleaned and
 * matched to a converter kind; UTF-8, ASCII and Latin-1 are then read by Qt, and other known
 * charsets go through ICU. Strict readers return nothing when the label is unknown or the bytes do
 * not fit, so a caller such as MIMEBody::string can try its next charset. No state is kept between
 * calls.
 */
#include "MIMECharset.h"

#include <QtCore/QStringDecoder>
#include <unicode/ucnv.h>

#include <climits>
#include <cstring>
#include <memory>

namespace ostrel::MIMECharset {

namespace {

// `none` stands for a label that was refused; only `icu` makes use of Converter::icuName.
enum class Kind { none, utf8, ascii, latin1, icu };

struct Converter {
    Kind kind = Kind::none;
    QByteArray icuName;
};

bool isTrimmed(QChar c)
{
    return c == u'"' || c == u'\'' || c.isSpace();
}

// Labels that mail carries but ICU resolves to a narrower table than the senders meant, or does
// not know at all. Each maps to the superset converter every mail reader uses for it.
struct Alias {
    const char *label;
    const char *icuName;
};
constexpr Alias aliases[] = {
    { "gb2312", "GB18030" },
    { "euc-cn", "GB18030" },
    { "x-gbk", "GB18030" },
    { "gbk", "GB18030" },
    { "csgb2312", "GB18030" },
    { "ks_c_5601-1987", "windows-949" },
    { "euc-kr", "windows-949" },
    { "ks_c_5601", "windows-949" },
    { "iso-8859-8-i", "ISO-8859-8" },
    { "iso-8859-6-i", "ISO-8859-6" },
    { "x-sjis", "Shift_JIS" },
    { "x-euc-jp", "EUC-JP" },
    { "x-mac-roman", "macintosh" },
    { "tis-620", "windows-874" },
    { "x-unicode20utf8", "UTF-8" },
};

// The alias table is searched before ICU is asked, since ICU would resolve some of those labels to
// its own narrower table.
Converter converterFor(QStringView label)
{
    const QString name = normalized(label);
    if (name.isEmpty() || name.size() > 60)
        return {};
    // With only printable ASCII left, the toLatin1() below loses nothing.
    for (QChar c : name) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return {};
    }
    if (name == u"utf-8" || name == u"utf8" || name == u"unicode-1-1-utf-8")
        return { Kind::utf8, {} };
    if (name == u"us-ascii" || name == u"ascii" || name == u"ansi_x3.4-1968")
        return { Kind::ascii, {} };
    if (name == u"iso-8859-1" || name == u"latin1" || name == u"iso8859-1" || name == u"cp819")
        return { Kind::latin1, {} };
    const QByteArray latin = name.toLatin1();
    for (const Alias &alias : aliases) {
        if (latin == alias.label)
            return { Kind::icu, alias.icuName };
    }
    // ICU takes options after a comma in a converter name; a label never carries them.
    if (latin.contains(','))
        return {};
    UErrorCode status = U_ZERO_ERROR;
    const char *canonical = ucnv_getAlias(latin.constData(), 0, &status);
    if (U_FAILURE(status) || !canonical)
        return {};
    return { Kind::icu, QByteArray(canonical) };
}

struct ConverterCloser {
    void operator()(UConverter *converter) const { ucnv_close(converter); }
};

// Strict and all or nothing: one malformed sequence discards the whole text.
std::optional<QString> icuDecode(const QByteArray &icuName, QByteArrayView bytes)
{
    // Keeps the int32_t casts below in range, with room for the 16 spare units.
    if (bytes.size() > INT_MAX / 2)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(icuName.constData(), &status));
    if (U_FAILURE(status) || !converter)
        return std::nullopt;
    // By default ICU puts a substitute character in place of bad input and reports success;
    // stopping makes the failure visible to the caller.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    static_assert(sizeof(UChar) == sizeof(char16_t));
    QString text;
    // Most charsets give at most one UTF-16 unit per byte; the rest are measured and read again.
    text.resize(bytes.size() + 16);
    int32_t length = ucnv_toUChars(converter.get(), reinterpret_cast<UChar *>(text.data()), int32_t(text.size()),
        bytes.data(), int32_t(bytes.size()), &status);
    // On overflow ICU still returns the full length needed, so a second pass is enough. The status
    // has to be cleared first, because ICU calls do nothing when handed a failed one.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        ucnv_resetToUnicode(converter.get());
        text.resize(length + 1);
        length = ucnv_toUChars(converter.get(), reinterpret_cast<UChar *>(text.data()), int32_t(text.size()),
            bytes.data(), int32_t(bytes.size()), &status);
    }
    if (U_FAILURE(status))
        return std::nullopt;
    text.truncate(length);
    return text;
}

// True for empty input. For 19 bytes, two words are tested and the last three bytes singly.
bool isAscii(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const char *end = p + bytes.size();
    // Eight bytes at a time: the common case is a long plain-ASCII body.
    for (; end - p >= 8; p += 8) {
        // Copied by memcpy because the bytes may not be aligned for a 64-bit read.
        quint64 word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; p < end; ++p) {
        if (static_cast<unsigned char>(*p) & 0x80)
            return false;
    }
    return true;
}

} // namespace

// Strips quotes and white space from both ends in any mix, so ' "UTF-8" ' gives utf-8; those
// inside the label stay.
QString normalized(QStringView label)
{
    qsizetype from = 0;
    qsizetype to = label.size();
    while (from < to && isTrimmed(label[from]))
        ++from;
    while (to > from && isTrimmed(label[to - 1]))
        --to;
    return label.mid(from, to - from).toString().toLower();
}

// Judges the label alone: no converter is opened, and decode() can still refuse the bytes.
bool isKnown(QStringView label)
{
    return converterFor(label).kind != Kind::none;
}

std::optional<QString> decodeUtf8(QByteArrayView bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    // Stateless, so a sequence cut off at the end counts as an error instead of being held for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs on assignment to QString, so hasError() means something only after this
    // line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> decode(QByteArrayView bytes, QStringView label)
{
    const Converter converter = converterFor(label);
    switch (converter.kind) {
    case Kind::none:
        return std::nullopt;
    case Kind::utf8:
        return decodeUtf8(bytes);
    case Kind::ascii:
        // Eight-bit bytes under an ASCII label are refused, which leaves the choice of another
        // charset to the caller.
        if (!isAscii(bytes))
            return std::nullopt;
        return QString::fromLatin1(bytes);
    case Kind::latin1:
        return QString::fromLatin1(bytes);
    case Kind::icu:
        return icuDecode(converter.icuName, bytes);
    }
    return std::nullopt;
}

// UTF-8 has to be tried before Latin-1, which accepts every byte: C3 A9 reads as one "é", while a
// lone E9 is invalid UTF-8 and becomes "é" through Latin-1.
QString headerText(QByteArrayView bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    if (auto text = decodeUtf8(bytes))
        return *text;
    return QString::fromLatin1(bytes);
}

} // namespace ostrel::MIMECharset
