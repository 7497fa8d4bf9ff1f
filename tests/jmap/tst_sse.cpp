// The event-stream line parser, as a table of line sequences and the events they make.
#include "TestMain.h"
#include "jmap/SSEReader.h"

#include <QtTest/QtTest>

using namespace ostrel;

// Feeds an SSEReader one line at a time and checks the events it returns. The reader gathers the
// type and data across calls, and a blank line ends the event and clears both, so line order
// matters and each test starts with a new reader. The table covers the line syntax; the last test
// looks at size, odd characters and the state left behind.
class SSEReaderTest : public QObject {
    Q_OBJECT
private slots:
    void feed_data();
    void feed();
    void longAndHostileLines();
};

void SSEReaderTest::feed_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("events"); // "type|data" per event, in order

    QTest::newRow("state event") << QStringList { "event: state", R"(data: {"changed":{}})", "" }
                                 << QStringList { R"(state|{"changed":{}})" };
    QTest::newRow("no event line is a message") << QStringList { "data: x", "" } << QStringList { "message|x" };
    QTest::newRow("two data lines") << QStringList { "data: a", "data: b", "" } << QStringList { "message|a\nb" };
    QTest::newRow("carriage returns") << QStringList { "event: state\r", "data: a\r", "\r" }
                                      << QStringList { "state|a" };
    // Line ends are stripped even when a NUL follows the CR, and a line holding just a NUL then
    // counts as blank and ends the event.
    QTest::newRow("trailing NUL and CR") << QStringList { QStringLiteral("data: a\r") + QChar(0), QString(QChar(0)) }
                                         << QStringList { "message|a" };
    // One space after the colon is dropped as a separator; a second belongs to the value.
    QTest::newRow("two spaces keep one") << QStringList { "data:  x", "" } << QStringList { "message| x" };
    QTest::newRow("no space") << QStringList { "data:x", "" } << QStringList { "message|x" };
    // A bare "data" adds no data line, so the blank line yields nothing, unlike "data:" below,
    // which yields an event with empty data.
    QTest::newRow("field without colon") << QStringList { "data", "" } << QStringList {};
    QTest::newRow("comment") << QStringList { ": keep-alive", "data: a", ": more", "" } << QStringList { "message|a" };
    QTest::newRow("empty data value") << QStringList { "data:", "" } << QStringList { "message|" };
    // The blank line after "event: ping" returns no event but still drops the type, so the next
    // data arrives as "message", not "ping".
    QTest::newRow("event without data resets the type")
        << QStringList { "event: ping", "", "data: a", "" } << QStringList { "message|a" };
    QTest::newRow("id and retry ignored")
        << QStringList { "id: 7", "retry: 1", "data: a", "" } << QStringList { "message|a" };
    QTest::newRow("colon inside the value") << QStringList { "data: a: b", "" } << QStringList { "message|a: b" };
    QTest::newRow("unknown field") << QStringList { "foo: bar", "" } << QStringList {};
    QTest::newRow("field name is case-sensitive") << QStringList { "Data: a", "" } << QStringList {};
    // Without a closing blank line the gathered parts stay pending and nothing is returned.
    QTest::newRow("unfinished event") << QStringList { "event: state", "data: a" } << QStringList {};
    QTest::newRow("two events") << QStringList { "event: ping", "data: {}", "", "event: state", "data: 1", "" }
                                << QStringList { "ping|{}", "state|1" };
}

void SSEReaderTest::feed()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, events);
    SSEReader reader;
    QStringList got;
    // Most lines return nothing; an event appears only from the line that completes it.
    for (const QString &line : lines)
        if (const auto event = reader.feed(line))
            got.append(event->event + QLatin1Char('|') + event->data);
    QCOMPARE(got, events);
}

void SSEReaderTest::longAndHostileLines()
{
    SSEReader reader;
    // 1 << 20 is 1,048,576 characters, which must come through in one data line uncut.
    const QString big(1 << 20, QLatin1Char('x'));
    QVERIFY(!reader.feed(QStringLiteral("data: ") + big));
    QVERIFY(!reader.feed(QStringLiteral("event:") + QString(3, QChar(0xFFFD))));
    // A null string works as the blank line that completes the event.
    const auto event = reader.feed(QString());
    QVERIFY(event);
    QCOMPARE(event->data.size(), big.size());
    QCOMPARE(event->event, QString(3, QChar(0xFFFD)));
    // Returning the event must restore the default type and empty the data, or they would leak
    // into the next one.
    QCOMPARE(reader.eventType, QStringLiteral("message"));
    QVERIFY(reader.dataLines.isEmpty());
    // All the trailing CRs are stripped, leaving a blank line, and with no data gathered it makes
    // no event.
    QVERIFY(!reader.feed(QStringLiteral("\r\r\r")));
}

OSTREL_TEST_GUILESS_MAIN(SSEReaderTest)
#include "tst_sse.moc"
