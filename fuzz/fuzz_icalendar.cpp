// The iCalendar reader on arbitrary bytes, for a range of two years around the events it may name.

#include "pim/ICalendarReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ostrel::ICalendarReader reader(QTimeZone("Europe/Berlin"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QDateTime from(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QDateTime to(QDate(2027, 1, 1), QTime(0, 0), QTimeZone::utc());
    (void)reader.read(bytes, QStringLiteral("mac:x"), QStringLiteral("mac:cal"), from, to);
    return 0;
}
