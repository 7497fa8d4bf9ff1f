// The shared formatters: list and header date stamps, byte counts, avatar colours.
#include "TestMain.h"
#include "core/AvatarPalette.h"
#include "core/ByteFormat.h"
#include "core/MailDate.h"

#include <QtTest/QtTest>

using namespace ostrel;

namespace {

const QString nnbsp = QString(QChar(0x202F)); // ICU puts a narrow no-break space before AM and PM

QDateTime at(const char *zone, int y, int mo, int d, int h, int mi)
{
    // The numbers are wall-clock time in the given zone: 9:05 on 15 January 2026 in New York is
    // the moment 14:05 UTC.
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone(zone));
}

} // namespace

// Checks formatted text and palette positions against fixed expectations. Qt Test pairs a slot
// with the one of the same name ending in _data: the latter fills a table, the former runs once
// per row and fetches its cells by column name. Locale and zone, and for list stamps the current
// time, are handed to the formatters, so the expected texts do not depend on the settings or clock
// of the machine.
class FormattersTest : public QObject {
    Q_OBJECT
private slots:
    void listStamp_data()
    {
        // Cells are streamed in the order of the columns and must match their types; a plain
        // literal becomes a QString read as UTF-8.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("expected");
        // "Now" is Thursday 15 January 2026, 12:00 in the zone of the row.
        const char *ny = "America/New_York";
        QTest::newRow("today") << "en_US" << QByteArray(ny) << at(ny, 2026, 1, 15, 9, 5)
                               << QStringLiteral("9:05") + nnbsp + QStringLiteral("AM");
        QTest::newRow("today, start of day") << "en_US" << QByteArray(ny) << at(ny, 2026, 1, 15, 0, 0)
                                             << QStringLiteral("12:00") + nnbsp + QStringLiteral("AM");
        // This is only 12 hours and 1 minute before now, yet it is not today: the calendar day
        // decides here, not the hours passed.
        QTest::newRow("yesterday, late") << "en_US" << QByteArray(ny) << at(ny, 2026, 1, 14, 23, 59) << "Yesterday";
        // 04:00 UTC is 23:00 on the 14th in New York, five hours behind, so the day must be judged
        // in the formatter's zone.
        QTest::newRow("yesterday in the zone, today in UTC")
            << "en_US" << QByteArray(ny) << QDateTime(QDate(2026, 1, 15), QTime(4, 0), QTimeZone::utc()) << "Yesterday";
        QTest::newRow("two days") << "en_US" << QByteArray(ny) << at(ny, 2026, 1, 13, 8, 0) << "Tuesday";
        // From 8 January 13:00 to 15 January 12:00 is 6 days and 23 hours. Whole days passed are
        // counted here, not calendar days, so the weekday still shows although it is the same as
        // today's. The next row, two hours earlier, reaches 7 days and turns into a date.
        QTest::newRow("six whole days") << "en_US" << QByteArray(ny) << at(ny, 2026, 1, 8, 13, 0) << "Thursday";
        QTest::newRow("seven whole days") << "en_US" << QByteArray(ny) << at(ny, 2026, 1, 8, 11, 0) << "Jan 8";
        QTest::newRow("earlier this year") << "en_US" << QByteArray(ny) << at(ny, 2026, 1, 1, 11, 0) << "Jan 1";
        // The year appears as soon as it differs from that of now, even for a date only 15 days
        // back.
        QTest::newRow("last year") << "en_US" << QByteArray(ny) << at(ny, 2025, 12, 31, 11, 0) << "Dec 31, 2025";
        // This is 22 hours ahead, so no whole day lies between, but the date is not today's and
        // takes the weekday instead of a time.
        QTest::newRow("tomorrow, under a day ahead")
            << "en_US" << QByteArray(ny) << at(ny, 2026, 1, 16, 10, 0) << "Friday";
        QTest::newRow("weeks ahead") << "en_US" << QByteArray(ny) << at(ny, 2026, 2, 20, 10, 0) << "Feb 20";
        QTest::newRow("next year") << "en_US" << QByteArray(ny) << at(ny, 2027, 1, 2, 10, 0) << "Jan 2, 2027";

        const char *berlin = "Europe/Berlin";
        QTest::newRow("de today") << "de_DE" << QByteArray(berlin) << at(berlin, 2026, 1, 15, 9, 5) << "09:05";
        QTest::newRow("de yesterday") << "de_DE" << QByteArray(berlin) << at(berlin, 2026, 1, 14, 9, 5) << "Yesterday";
        QTest::newRow("de weekday") << "de_DE" << QByteArray(berlin) << at(berlin, 2026, 1, 13, 9, 5) << "Dienstag";
        QTest::newRow("de short") << "de_DE" << QByteArray(berlin) << at(berlin, 2026, 1, 2, 9, 5) << "2. Jan.";
        QTest::newRow("de with year") << "de_DE" << QByteArray(berlin) << at(berlin, 2025, 3, 9, 9, 5)
                                      << "9. März 2025";
        const char *london = "Europe/London";
        QTest::newRow("gb today") << "en_GB" << QByteArray(london) << at(london, 2026, 1, 15, 14, 5) << "14:05";
        QTest::newRow("gb short") << "en_GB" << QByteArray(london) << at(london, 2026, 1, 2, 9, 5) << "2 Jan";
        QTest::newRow("gb with year") << "en_GB" << QByteArray(london) << at(london, 2025, 3, 9, 9, 5) << "9 Mar 2025";
    }

    void listStamp()
    {
        QFETCH(QString, locale);
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, date);
        QFETCH(QString, expected);
        const QTimeZone tz(zone);
        const MailDate formatters(QLocale(locale), tz);
        // Noon in the row's own zone, passed in so that the distance to the row's date stays
        // fixed.
        const QDateTime now(QDate(2026, 1, 15), QTime(12, 0), tz);
        QCOMPARE(formatters.listStamp(date, now), expected);
    }

    void headerStamp_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en_US") << "en_US"
                               << QStringLiteral("Thursday, January 15, 2026 at 7:04") + nnbsp + QStringLiteral("AM");
        QTest::newRow("de_DE") << "de_DE"
                               << "Donnerstag, 15. Januar 2026 um 07:04";
    }

    void headerStamp()
    {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        const MailDate formatters(QLocale(locale), QTimeZone("America/New_York"));
        // The moment is given in UTC and shown in the formatter's zone: 12:04 less five hours is
        // 7:04.
        QCOMPARE(formatters.headerStamp(QDateTime(QDate(2026, 1, 15), QTime(12, 4), QTimeZone::utc())), expected);
    }

    void mediumStamp_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en_US") << "en_US" << QStringLiteral("Jan 15, 2026, 7:04") + nnbsp + QStringLiteral("AM");
        QTest::newRow("de_DE") << "de_DE"
                               << "15.01.2026, 07:04";
    }

    void mediumStamp()
    {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        const MailDate formatters(QLocale(locale), QTimeZone("America/New_York"));
        QCOMPARE(formatters.mediumStamp(QDateTime(QDate(2026, 1, 15), QTime(12, 4), QTimeZone::utc())), expected);
    }

    void byteCount_data()
    {
        QTest::addColumn<std::optional<qint64>>("count");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        // Turns the count into an optional before streaming, since a cell must have the exact type
        // of its column; a bare 0 or nullopt would not.
        auto row
            = [](const char *name, std::optional<qint64> count, const char *expected, const char *locale = "en_US") {
                  QTest::newRow(name) << count << QString::fromLatin1(locale) << QString::fromUtf8(expected);
              };
        row("absent", std::nullopt, "");
        row("zero", 0, "Zero KB");
        row("one byte", 1, "1 byte");
        row("bytes", 999, "999 bytes");
        row("one kilobyte", 1000, "1 KB");
        // Kilobytes have no decimals: 1.499 becomes 1, and 1.5 in the next row becomes 2.
        row("kilobytes round down", 1499, "1 KB");
        row("kilobytes round up", 1500, "2 KB");
        row("just under a megabyte", 999499, "999 KB");
        // 999.5 KB would round to 1000 KB, so the value moves up a unit. The row above, at
        // 999.499, stays below.
        row("rounds up into megabytes", 999500, "1 MB");
        row("megabytes, one digit", 1500000, "1.5 MB");
        row("megabytes, tie", 1050000, "1.1 MB");
        row("megabytes, many digits", 123456789, "123.5 MB");
        row("gigabytes, two digits", 1234567890, "1.23 GB");
        row("gigabytes, trailing zero dropped", 1500000000, "1.5 GB");
        row("whole gigabytes", 1000000000, "1 GB");
        row("terabytes", 2500000000000, "2.5 TB");
        row("largest count", std::numeric_limits<qint64>::max(), "9.22 EB");
        // Halves go away from zero: -1.5 becomes -2, mirroring the row for 1500.
        row("negative", -1500, "-2 KB");
        // The magnitude, 2 to the 63rd, does not fit a qint64, so the sign cannot be dropped by
        // negating the count in that type.
        row("smallest count", std::numeric_limits<qint64>::min(), "-9.22 EB");
        row("locale decimal comma", 1500000, "1,5 MB", "de_DE");
    }

    void byteCount()
    {
        QFETCH(std::optional<qint64>, count);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QCOMPARE(ByteFormat::string(count, QLocale(locale)), expected);
    }

    void paletteOrder()
    {
        const auto &colors = AvatarPalette::colors();
        const std::array<AvatarColor, 8> expected { { { 0.36, 0.53, 0.90 }, { 0.55, 0.42, 0.85 }, { 0.90, 0.46, 0.44 },
            { 0.94, 0.62, 0.28 }, { 0.24, 0.68, 0.53 }, { 0.30, 0.66, 0.80 }, { 0.83, 0.42, 0.66 },
            { 0.47, 0.60, 0.36 } } };
        // The order matters as much as the values: an index picks a colour by position, so
        // swapping two entries would recolour existing keys.
        QVERIFY(colors == expected);
        for (const AvatarColor &c : colors)
            QCOMPARE(c.alpha, 1.0);
    }

    void paletteIndex_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("index");
        // Each step takes the hash times 33 plus the next byte, starting from 5381: 177670,
        // 5863208, 193485963, and the last mod 8 is 3.
        QTest::newRow("abc") << "abc" << 3; // 5381 -> 193485963
        QTest::newRow("letter case ignored") << "ABC" << 3;
        QTest::newRow("no address") << "?" << 4;
        QTest::newRow("empty") << "" << 5; // 5381 mod 8
        // Two UTF-8 bytes, 0xC3 0xA9: (5381*33 + 0xC3)*33 + 0xA9 = 5866513, mod 8 = 1.
        QTest::newRow("non-ASCII hashed by bytes") << QString::fromUtf8("é") << 1;
        QTest::newRow("non-ASCII letter case ignored") << QString::fromUtf8("É") << 1;
    }

    void paletteIndex()
    {
        QFETCH(QString, key);
        QFETCH(int, index);
        QCOMPARE(AvatarPalette::index(key), index);
        QCOMPARE(AvatarPalette::color(key), AvatarPalette::colors()[size_t(index)]);
    }
};

OSTREL_TEST_GUILESS_MAIN(FormattersTest)
#include "tst_formatters.moc"
