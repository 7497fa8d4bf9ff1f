/*
 * Writes UUIDs as upper-case text of fixed length and reads back text of that length only.
 */
#include "core/Uuid.h"

namespace ostrel {

QString uuidText(const QUuid &id)
{
    QString text(36, Qt::Uninitialized);
    writeUuidText(id, text.data());
    return text;
}

void writeUuidText(const QUuid &id, QChar *out)
{
    // The fields in the order of the text: 8-4-4-4-12 hexadecimal digits.
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    // Takes the highest digit first: hex(0x1A2B, 4) shifts by 12, 8, 4 and 0 and writes 1A2B.
    const auto hex = [&out](quint64 value, int count) {
        for (int shift = (count - 1) * 4; shift >= 0; shift -= 4)
            *out++ = QChar(digits[(value >> shift) & 0xF]);
    };
    hex(id.data1, 8);
    *out++ = u'-';
    hex(id.data2, 4);
    *out++ = u'-';
    hex(id.data3, 4);
    *out++ = u'-';
    hex(quint64(id.data4[0]) << 8 | id.data4[1], 4);
    *out++ = u'-';
    quint64 node = 0;
    for (int i = 2; i < 8; ++i)
        node = node << 8 | id.data4[i];
    hex(node, 12);
}

std::optional<QUuid> uuidFromText(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // fromString() answers unreadable text with the null UUID, so a null result counts only when
    // the text spells it out.
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

} // namespace ostrel
