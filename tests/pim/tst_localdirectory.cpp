// The computer's own contacts and calendars: the vCard reader on real-world and hostile cards, the
// iCalendar events of a fixture vdir (zones, all-day, repeating, a start in a daylight-saving gap),
// and the three permission states with their log line.
#include "TestMain.h"
#include "core/Clock.h"
#include "core/MailLog.h"
#include "pim/ICalendarReader.h"
#include "pim/LocalDirectory.h"
#include "pim/LocalTime.h"
#include "pim/VCard.h"
#include "platform/UserDefaults.h"

#include "RunTask.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <unistd.h>

using namespace ostrel;

namespace {

// The path hangs on OSTREL_TEST_SOURCE_DIR, which has to be set for the run. Unset, it reads as an
// empty string and the result starts at /tests/pim, so the fixtures are looked for at the root of
// the disk.
QString fixtureFolder(const QString &kind)
{
    return qEnvironmentVariable("OSTREL_TEST_SOURCE_DIR") + QStringLiteral("/tests/pim/data/vdir/") + kind;
}

// One line per contact: id | prefix first middle last suffix | nickname | organization | job title |
// emails | phones | note.
QString summary(const MailContact &c)
{
    QStringList emails, phones;
    for (const auto &e : c.emails)
        emails << e.label + QLatin1Char('=') + e.value;
    for (const auto &p : c.phones)
        phones << p.label + QLatin1Char('=') + p.value;
    return QStringList { c.id,
        QStringList { c.prefix, c.firstName, c.middleName, c.lastName, c.suffix }.join(QLatin1Char('/')), c.nickname,
        c.organization, c.jobTitle, emails.join(QLatin1Char(',')), phones.join(QLatin1Char(',')), c.note }
        .join(QStringLiteral(" | "));
}

QDateTime utcAt(int y, int mo, int d, int h, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
}

// Gives the whole log as text, or a null string if the file can't be opened, which a test then
// sees as missing lines.
QString logText(MailLog &log, const QString &folder)
{
    // Flushed first, so that lines still held by the log are in the file before it is read.
    log.flush();
    QFile file(folder + QStringLiteral("/ostrel.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A prompt's answer that is ready at once. The flag is taken by value and so lives in the
// coroutine's own frame, not in a caller that may have returned.
QCoro::Task<bool> answer(bool allowed)
{
    co_return allowed;
}

} // namespace

// Qt Test runs the private slots one by one. A slot ending in _data fills the table for the slot
// of the same name without the ending, which then runs once for each row and fetches the columns
// by name.
class LocalDirectoryTest : public QObject {
    Q_OBJECT

private slots:
    // The fixture's cards, as a contact shows them: Apple's grouped labels, folded lines and a photo,
    // several addresses, non-ASCII names, 2.1 quoted-printable in Latin-1, an organization card, a
    // file of two cards. The phone-only card is dropped; the binary and truncated files say so.
    void fixtureContacts()
    {
        QStringList problems;
        const QList<MailContact> contacts = LocalDirectory::readContacts(fixtureFolder("contacts"), &problems);
        QStringList shown;
        for (const MailContact &contact : contacts)
            shown << summary(contact);
        // The order matters, since the lists are compared entry by entry. An id is "mac:", the
        // subfolder, and the file name without its ending; a second card in the same file gets
        // "#1". The truncated card is listed here and named in the problems too: what could be
        // read of it is kept.
        const QStringList expected {
            QStringLiteral(
                "mac:family/anna | /Anna//Lee/ |  |  |  | work=anna.lee@example.com,home=anna@home.example | "
                "cell=+1-555-555-0100 | A very long note that a client folded into several lines because "
                "it is longer than seventy-five octets, as RFC 6350 asks."),
            QStringLiteral("mac:family/juergen | Dr./Jürgen/Karl/Müller/Jr. | Jü | Müller & Söhne GmbH | Leiter, "
                           "Einkauf | other=juergen@mueller.example,work=j.mueller@soehne.example,home=JUERGEN@Home."
                           "Example | cell=+49 170 1234567 | Zeile eins\nZeile zwei, mit Komma"),
            QStringLiteral("mac:work/acme | //// |  | Acme Corporation |  |  |  | "),
            QStringLiteral("mac:work/export | /First//In Export/ |  |  |  | =first@example.net |  | "),
            QStringLiteral("mac:work/export#1 | /Second//In Export/ |  |  |  | =second@example.net |  | "),
            QStringLiteral("mac:work/francois | /François//Grüße/ |  |  |  | work=francois@example.org |  | Erste "
                           "Zeile\r\nZweite Zeile mit ü"),
            QStringLiteral("mac:work/nameonly | /Only//Phone/ |  |  |  |  |  | "),
            QStringLiteral("mac:work/truncated | /Zoë//Truncated/ |  |  |  | =zoe@example.net |  | "),
        };
        QCOMPARE(shown, expected);
        // Row ids are random UUIDs, one for every address and number.
        QSet<QUuid> rowIds;
        // Both lists hold the same type, so one loop over two pointers covers them without copying
        // either.
        for (const MailContact &contact : contacts)
            for (const auto *list : { &contact.emails, &contact.phones })
                for (const MailContact::Labelled &value : *list) {
                    QCOMPARE(value.id.version(), QUuid::Random);
                    QCOMPARE(value.id.variant(), QUuid::DCE);
                    // The set swallows duplicates, so an id used twice would make the count below
                    // fall short.
                    rowIds.insert(value.id);
                }
        // Nine addresses (two of Anna, three of Jürgen, one each for the two export cards,
        // François and Zoë) and two phone numbers.
        QCOMPARE(rowIds.size(), 11);
        // Files are named relative to the folder that was passed in, and each problem is one full
        // sentence.
        QCOMPARE(problems,
            (QStringList { QStringLiteral("work/picture.vcf: The file holds binary data, not a vCard."),
                QStringLiteral("work/truncated.vcf: A card ends before its END:VCARD line.") }));
    }

    // Whatever the bytes, the reader ends with what it could read and a sentence for what was wrong.
    void hostileCards_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("cards");
        QTest::addColumn<bool>("problem");
        // The address the first card should yield; a null string stands for no card or no usable
        // address.
        QTest::addColumn<QString>("firstEmail");

        QTest::newRow("empty") << QByteArray() << 0 << true << QString();
        QTest::newRow("no card") << QByteArray("FN:Nobody\r\nEMAIL:a@b.c\r\n") << 0 << true << QString();
        // BEGIN alone already opens a card. The end of the data closes it, empty, and the missing
        // END is reported.
        QTest::newRow("begin only") << QByteArray("BEGIN:VCARD") << 1 << true << QString();
        // A second BEGIN closes the card before it instead of nesting inside it, so both addresses
        // survive, in file order, and the missing END is the problem.
        QTest::newRow("second begin without end")
            << QByteArray("BEGIN:VCARD\nEMAIL:one@x.y\nBEGIN:VCARD\nEMAIL:two@x.y\nEND:VCARD\n") << 2 << true
            << QStringLiteral("one@x.y");
        QTest::newRow("lower-case names, LF only")
            << QByteArray("begin:vcard\nversion:3.0\nemail;type=work:low@x.y\nend:vcard\n") << 1 << false
            << QStringLiteral("low@x.y");
        QTest::newRow("colon in a quoted parameter")
            << QByteArray("BEGIN:VCARD\nEMAIL;X-NOTE=\"a:b;c\":q@x.y\nEND:VCARD\n") << 1 << false
            << QStringLiteral("q@x.y");
        // With the quote never closed, the only colon after EMAIL lies in the quoted text, so the
        // line has no value. The card stays, without an address, and this counts as no problem.
        QTest::newRow("unterminated quote")
            << QByteArray("BEGIN:VCARD\nEMAIL;TYPE=\"work:q@x.y\nEND:VCARD\n") << 1 << false << QString();
        QTest::newRow("line without a colon")
            << QByteArray("BEGIN:VCARD\nEMAIL\nEMAIL:ok@x.y\nEND:VCARD\n") << 1 << false << QStringLiteral("ok@x.y");
        // The byte EB followed by "@" is not valid UTF-8, so the text is taken as Latin-1, where
        // EB is ë.
        QTest::newRow("Latin-1 bytes without a charset")
            << QByteArray("BEGIN:VCARD\nEMAIL:zo\xeb@x.y\nEND:VCARD\n") << 1 << false << QStringLiteral("zoë@x.y");
        // Neither "=ZZ" nor the lone digit in "=4" is a pair of hexadecimal digits, so both stay
        // in the value as written.
        QTest::newRow("broken quoted-printable")
            << QByteArray("BEGIN:VCARD\nEMAIL;ENCODING=QUOTED-PRINTABLE:a=ZZb=4\nEND:VCARD\n") << 1 << false
            << QStringLiteral("a=ZZb=4");
        // A "=" at the end of a line joins it to the next one. Here no line follows, so the mark
        // is dropped and "tail" remains; the problem comes from the missing END. The encoding is
        // given as a bare parameter, without "ENCODING=".
        QTest::newRow("soft break at the end of the file")
            << QByteArray("BEGIN:VCARD\nEMAIL;QUOTED-PRINTABLE:tail=") << 1 << true << QStringLiteral("tail");
        // A charset nobody knows must not cost the address; the value is still decoded.
        QTest::newRow("unknown charset") << QByteArray("BEGIN:VCARD\nEMAIL;CHARSET=x-no-such:q@x.y\nEND:VCARD\n") << 1
                                         << false << QStringLiteral("q@x.y");
        // The literal is split after BF because a hexadecimal escape takes in as many hex digits
        // as follow, and the B of BEGIN is one. The mark itself must not hide the BEGIN behind it.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                       "BEGIN:VCARD\nEMAIL:bom@x.y\nEND:VCARD\n")
                                         << 1 << false << QStringLiteral("bom@x.y");
        // The length is passed because a construction from the bare literal would stop at the NUL:
        // 12 bytes for BEGIN and its line feed, 12 for the EMAIL line, 9 for END:VCARD. One NUL
        // rejects the file as a whole, although the card around it is well formed.
        QTest::newRow("NUL byte") << QByteArray("BEGIN:VCARD\nEMAIL:a@b\0c\nEND:VCARD\n", 33) << 0 << true << QString();
        // A line that starts with a space continues the one before. With none before, it is passed
        // over without a problem.
        QTest::newRow("continuation before any line")
            << QByteArray(" folded\nBEGIN:VCARD\nEMAIL:x@y.z\nEND:VCARD\n") << 1 << false << QStringLiteral("x@y.z");
        // A backslash with nothing after it to escape is kept as a character of the value.
        QTest::newRow("trailing backslash")
            << QByteArray("BEGIN:VCARD\nEMAIL:x@y.z\\\nEND:VCARD\n") << 1 << false << QStringLiteral("x@y.z\\");
        // Unfolded, the note is 20,000 + 1,048,576 characters. The address stands before it, so
        // the row shows that a very long value neither breaks the card nor counts as a problem.
        QTest::newRow("a megabyte folded") << QByteArray("BEGIN:VCARD\nEMAIL:long@x.y\nNOTE:" + QByteArray(20000, 'n')
            + "\n " + QByteArray(1 << 20, 'm') + "\nEND:VCARD\n")
                                           << 1 << false << QStringLiteral("long@x.y");
        // 34 bytes repeated to about 1.7 MB: the number of cards in a file has no small limit, and
        // a reader whose work grew with the square of that number would show here as a very slow
        // row.
        QTest::newRow("fifty thousand cards") << QByteArray("BEGIN:VCARD\nEMAIL:n@x.y\nEND:VCARD\n").repeated(50000)
                                              << 50000 << false << QStringLiteral("n@x.y");
    }

    void hostileCards()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, cards);
        QFETCH(bool, problem);
        QFETCH(QString, firstEmail);
        const VCard::Read read = VCard::read(bytes);
        QCOMPARE(read.cards.size(), cards);
        // Only whether there is a problem is compared; the wording is checked where files are read
        // from a folder.
        QCOMPARE(!read.problems.isEmpty(), problem);
        // The id "x" is arbitrary. Without a card an empty contact takes its place, so that
        // first() is never called on an empty list and the address falls back to an empty string.
        const MailContact contact = read.cards.isEmpty() ? MailContact() : read.cards.first().contact("x");
        QCOMPARE(contact.primaryAddress().value_or(QString()), firstEmail);
    }

    // Oversized and unreadable files are named in the problems; the other files are still read.
    void oversizedFileIsSkipped()
    {
        QTemporaryDir root;
        // The cards lie one folder below the root, as in the fixture; that folder's name becomes
        // part of the id, "mac:book/small".
        QDir(root.path()).mkpath(QStringLiteral("book"));
        QFile big(root.path() + QStringLiteral("/book/big.vcf"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write("BEGIN:VCARD\nEMAIL:big@x.y\nNOTE:");
        QVERIFY(big.resize(LocalDirectory::fileSizeLimit + 1)); // sparse: no time spent writing
        big.close();
        QFile small(root.path() + QStringLiteral("/book/small.vcf"));
        QVERIFY(small.open(QIODevice::WriteOnly));
        small.write("BEGIN:VCARD\nEMAIL:small@x.y\nEND:VCARD\n");
        // Closing writes out what QFile still buffers, so the reader, which goes by the path,
        // finds the full card.
        small.close();
        QStringList problems;
        const QList<MailContact> contacts = LocalDirectory::readContacts(root.path(), &problems);
        QCOMPARE(contacts.size(), 1);
        QCOMPARE(contacts.first().id, QStringLiteral("mac:book/small"));
        QCOMPARE(
            problems, QStringList { QStringLiteral("book/big.vcf: The file is larger than 16 MiB and is not read.") });
    }

    // The fixture's events between 14 March and 15 April 2026, read for a user in Berlin: a meeting
    // written in Berlin time, an all-day event, a weekly stand-up in New York time since 2015 with one
    // date excluded and one moved, a start in the spring-forward gap, an Exchange zone name, a zone
    // only the file defines, an event without a title.
    void fixtureEvents()
    {
        QStringList problems;
        const QTimeZone berlin("Europe/Berlin");
        // No list of calendars means no filter. The zone passed in decides where an all-day event
        // begins and ends, so the result doesn't depend on the zone of the machine that runs the
        // test.
        const QList<CalendarEvent> events = LocalDirectory::readEvents(
            fixtureFolder("calendars"), utcAt(2026, 3, 14, 0), utcAt(2026, 4, 15, 0), std::nullopt, berlin, &problems);
        // Times are turned into UTC, so the expected text doesn't depend on the zone an event's
        // time is held in.
        QStringList shown;
        for (const CalendarEvent &e : events)
            shown << QStringList { e.id, e.calendarId, e.title, e.start.toUTC().toString(Qt::ISODate),
                e.end.toUTC().toString(Qt::ISODate), e.isAllDay ? QStringLiteral("all-day") : QString() }
                         .join(QStringLiteral(" | "));
        // Sorted by start across files, which is why outlook#1 comes before outlook. An
        // occurrence's id carries its scheduled start in UTC: the moved stand-up of 23 March keeps
        // 130000Z although it begins at 15:00. 18 March is the excluded date. The conference runs
        // from midnight to midnight in Berlin, 23:00 UTC the evening before. The handover in the
        // gap begins at 03:00 Berlin summer time, 01:00 UTC.
        const QStringList expected {
            "mac:personal/meeting-berlin | mac:personal | Planung Q2 – Büro | 2026-03-16T09:00:00Z | "
            "2026-03-16T10:30:00Z | ",
            "mac:personal/weekly@20260316T130000Z | mac:personal | Stand-up | 2026-03-16T13:00:00Z | "
            "2026-03-16T13:30:00Z | ",
            "mac:personal/outlook#1 | mac:personal | Call with Pune | 2026-03-17T04:30:00Z | 2026-03-17T05:15:00Z | ",
            "mac:personal/untitled | mac:personal | (no title) | 2026-03-17T12:00:00Z | 2026-03-17T13:30:00Z | ",
            "mac:personal/outlook | mac:personal | Review | 2026-03-17T13:00:00Z | 2026-03-17T14:00:00Z | ",
            "mac:personal/allday | mac:personal | Conference | 2026-03-19T23:00:00Z | 2026-03-21T23:00:00Z | all-day",
            "mac:personal/weekly@20260323T130000Z | mac:personal | Stand-up (moved) | 2026-03-23T15:00:00Z | "
            "2026-03-23T15:30:00Z | ",
            "mac:personal/weekly@20260325T130000Z | mac:personal | Stand-up | 2026-03-25T13:00:00Z | "
            "2026-03-25T13:30:00Z | ",
            "mac:personal/dst-gap | mac:personal | Night shift handover | 2026-03-29T01:00:00Z | "
            "2026-03-29T02:00:00Z | ",
            "mac:personal/weekly@20260330T130000Z | mac:personal | Stand-up | 2026-03-30T13:00:00Z | "
            "2026-03-30T13:30:00Z | ",
            "mac:personal/weekly@20260401T130000Z | mac:personal | Stand-up | 2026-04-01T13:00:00Z | "
            "2026-04-01T13:30:00Z | ",
            "mac:personal/weekly@20260406T130000Z | mac:personal | Stand-up | 2026-04-06T13:00:00Z | "
            "2026-04-06T13:30:00Z | ",
            "mac:personal/weekly@20260408T130000Z | mac:personal | Stand-up | 2026-04-08T13:00:00Z | "
            "2026-04-08T13:30:00Z | ",
            "mac:personal/weekly@20260413T130000Z | mac:personal | Stand-up | 2026-04-13T13:00:00Z | "
            "2026-04-13T13:30:00Z | ",
        };
        QCOMPARE(shown, expected);
        // One unreadable file costs only itself: the other calendar's events are complete above.
        QCOMPARE(problems, QStringList { QStringLiteral("holidays/broken.ics: The file holds no iCalendar data.") });

        // The earliest event in the range, so the first after sorting.
        const CalendarEvent &meeting = events.first();
        QCOMPARE(meeting.location, QStringLiteral("Raum 4, Haus B"));
        QCOMPARE(meeting.details, QStringLiteral("Agenda:\n1. Zahlen\n2. Ziele"));
        QCOMPARE(meeting.organizer, QStringLiteral("Müller, Jürgen"));
        // Sorted, and the attendee without a name left out.
        QCOMPARE(meeting.participants, (QStringList { QStringLiteral("Anna Lee"), QStringLiteral("Zed Adams") }));
        // The reader leaves these two unset, even for an event written in a named zone; the start
        // and end already stand for fixed moments.
        QCOMPARE(meeting.uid, std::nullopt);
        QCOMPARE(meeting.timeZoneId, std::nullopt);
        QCOMPARE(meeting.recurrence, EventRecurrence::never);
        QVERIFY(meeting.reminderMinutes.isEmpty());
        QVERIFY(meeting.isEditable);
    }

    // A yearly all-day event since 2000 shows up on the next 1 January, midnight of the user's zone;
    // the calendar filter keeps only the calendars named, and an empty list none.
    void calendarFilterAndYearlyRepeat()
    {
        const QTimeZone berlin("Europe/Berlin");
        // The optional keeps two cases apart: nullopt reads all calendars, an empty list reads
        // none. The range reaches over the turn of the year, so the repeat has to be carried from
        // 2000 into 2027.
        const auto read = [&](const std::optional<QStringList> &ids) {
            return LocalDirectory::readEvents(
                fixtureFolder("calendars"), utcAt(2026, 12, 30, 0), utcAt(2027, 1, 3, 0), ids, berlin);
        };
        const QList<CalendarEvent> holidays = read(QStringList { QStringLiteral("mac:holidays") });
        QCOMPARE(holidays.size(), 1);
        // Midnight of 1 January 2027 in Berlin is 23:00 UTC on 31 December, so both the stamp in
        // the id and the start show the old year.
        QCOMPARE(holidays.first().id, QStringLiteral("mac:holidays/newyear@20261231T230000Z"));
        QCOMPARE(holidays.first().start, utcAt(2026, 12, 31, 23));
        QCOMPARE(holidays.first().end, utcAt(2027, 1, 1, 23));
        QVERIFY(read(QStringList {}).isEmpty());
        QCOMPARE(read(std::nullopt).size(), 2); // and the stand-up of Wednesday 30 December
    }

    // Repeat rules that would yield millions of occurrences in the range (every second; a week-long
    // rule whose first event lasts from the year 125 to 2015, so every occurrence overlaps) stop at the
    // limit and say so; the file's other events are still read.
    void hostileRepeatRulesAreBounded_data()
    {
        QTest::addColumn<QByteArray>("event");
        // Unbounded, the year read below would hold 31,536,000 occurrences of this event.
        QTest::newRow("every second") << QByteArray("DTSTART:20260101T000000Z\nRRULE:FREQ=SECONDLY\n");
        // One occurrence lasts 1890 years, so even one that starts in 137 still reaches into the
        // range. Skipping what lies before the range therefore doesn't shorten the work; only the
        // limit does.
        QTest::newRow("nine centuries long")
            << QByteArray("DTSTART;TZID=America/New_York:01250105T090000\nDTEND;TZID=America/New_York:20150105T093000\n"
                          "RRULE:FREQ=WEEKLY;BYDAY=MO,WE\n");
    }

    void hostileRepeatRulesAreBounded()
    {
        QFETCH(QByteArray, event);
        // The row's text must end in a line feed, or END:VEVENT would run on from its last line.
        // The plain event comes after the repeating one, so it is found only if the reader goes on
        // once the limit is hit.
        const QByteArray file = "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:a\n" + event
            + "END:VEVENT\nBEGIN:VEVENT\nUID:b\nDTSTART:20260301T100000Z\nSUMMARY:Plain\nEND:VEVENT\nEND:VCALENDAR\n";
        ICalendarReader reader(QTimeZone("Europe/Berlin"));
        const ICalendarReader::Read read
            = reader.read(file, "mac:x", "mac:c", utcAt(2026, 1, 1, 0), utcAt(2027, 1, 1, 0));
        // The one extra is the plain event, which doesn't repeat.
        QVERIFY(read.events.size() <= ICalendarReader::occurrenceLimit + 1);
        QVERIFY(read.events.size() > 1);
        // Reaching the limit is reported once for the event, not for each occurrence left out.
        QCOMPARE(read.problems,
            QStringList { QStringLiteral("An event repeats too often; later occurrences are left out.") });
        // The repeating event has no SUMMARY, so this title can only come from the second event.
        QVERIFY(std::any_of(read.events.cbegin(), read.events.cend(),
            [](const CalendarEvent &e) { return e.title == QLatin1String("Plain"); }));
    }

    void fixtureCalendars()
    {
        // The holidays folder counts as a calendar although one of its files can't be read.
        const QList<MailCalendar> calendars = LocalDirectory::readCalendars(fixtureFolder("calendars"));
        QCOMPARE(calendars.size(), 2);
        QCOMPARE(calendars[0].id, QStringLiteral("mac:holidays"));
        QCOMPARE(calendars[0].title(), QStringLiteral("holidays"));
        QCOMPARE(calendars[1].id, QStringLiteral("mac:personal"));
        // The title may differ from the folder's name, here in its capital letter; the id keeps to
        // the folder.
        QCOMPARE(calendars[1].title(), QStringLiteral("Personal"));
        QCOMPARE(calendars[1].color, std::nullopt);
        QCOMPARE(calendars[1].isVisible, true);
        QCOMPARE(calendars[1].isSubscribed, true);
    }

    // A wall-clock time that a change skips moves to the next minute that exists; one that occurs
    // twice is its first occurrence; a zone that moved across the date line skips a whole day.
    void wallClockTimes_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QDateTime>("wall");
        QTest::addColumn<QDateTime>("expected");
        // UTC serves only as a carrier for the date and time on the wall clock. UTC has no gaps,
        // so 02:30 on 29 March stays 02:30; built in the Berlin zone, the value would already have
        // been adjusted before the code under test saw it.
        const auto wall = [](int y, int mo, int d, int h, int mi) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
        };
        QTest::newRow("ordinary") << "Europe/Berlin" << wall(2026, 3, 16, 10, 0) << utcAt(2026, 3, 16, 9);
        // Clocks go from 02:00 to 03:00, so 02:30 moves to 03:00 summer time (UTC+2), which is
        // 01:00 UTC, and not to 03:30.
        QTest::newRow("spring gap") << "Europe/Berlin" << wall(2026, 3, 29, 2, 30) << utcAt(2026, 3, 29, 1);
        QTest::newRow("first minute of the gap") << "Europe/Berlin" << wall(2026, 3, 29, 2, 0) << utcAt(2026, 3, 29, 1);
        // 02:30 comes twice that night. The first is still summer time, 00:30 UTC; the second
        // would be 01:30 UTC.
        QTest::newRow("autumn repeat") << "Europe/Berlin" << wall(2026, 10, 25, 2, 30) << utcAt(2026, 10, 25, 0, 30);
        // 02:15 moves to 03:00 daylight time (UTC-4), which is 07:00 UTC.
        QTest::newRow("New York gap") << "America/New_York" << wall(2026, 3, 8, 2, 15) << utcAt(2026, 3, 8, 7);
        // Samoa had no 30 December 2011. The next minute that exists is midnight of the 31st at
        // UTC+14, which is 10:00 UTC on the 30th.
        QTest::newRow("skipped day") << "Pacific/Apia" << wall(2011, 12, 30, 12, 0) << utcAt(2011, 12, 30, 10);
    }

    void wallClockTimes()
    {
        QFETCH(QString, zone);
        QFETCH(QDateTime, wall);
        QFETCH(QDateTime, expected);
        // QDateTime compares moments, so a result in the row's own zone equals the expected UTC
        // value.
        QCOMPARE(LocalTime::existing(wall.date(), wall.time(), QTimeZone(zone.toUtf8())), expected);
    }

    // Not asked yet, refused, allowed: reads give nothing until allowed, and each refused read says
    // why in the log ("contacts" and "calendar"); event reads stay silent.
    void accessStates()
    {
        QTemporaryDir logFolder;
        ManualClock clock;
        MailLog log(logFolder.path(), clock);
        auto defaults = UserDefaults::inMemory();
        // Only the folders are set, not the stored answers, which gives the state of a user who
        // has chosen folders but was never asked.
        defaults->setString(LocalDirectory::contactsFolderKey, fixtureFolder("contacts"));
        defaults->setString(LocalDirectory::calendarsFolderKey, fixtureFolder("calendars"));
        // Declared after the defaults, log and clock, so it is destroyed before them.
        LocalDirectory directory(*defaults, log, clock);

        QCOMPARE(directory.contactsAccess(), LocalDirectory::Access::notDetermined);
        QCOMPARE(LocalDirectory::label(directory.contactsAccess()), QStringLiteral("Not asked yet"));
        QVERIFY(testing::run(directory.contacts()).isEmpty());
        QVERIFY(testing::run(directory.calendars()).isEmpty());
        QVERIFY(testing::run(directory.events(utcAt(2026, 3, 1, 0), utcAt(2026, 4, 1, 0))).isEmpty());
        // Without a prompt nothing can be asked.
        QVERIFY(!testing::run(directory.requestContactsAccess()));
        // A request that could not be put to anyone must not count as a refusal; the question
        // stays open.
        QCOMPARE(directory.contactsAccess(), LocalDirectory::Access::notDetermined);

        directory.setPrompt([](LocalDirectory::Kind, QString) { return answer(false); });
        QVERIFY(!testing::run(directory.requestContactsAccess()));
        // The answer no is remembered and changes the state, so the next read is refused for a
        // different reason in the log.
        QCOMPARE(directory.contactsAccess(), LocalDirectory::Access::denied);
        QCOMPARE(LocalDirectory::label(directory.contactsAccess()),
            QStringLiteral("Not allowed — grant access in Settings › Contacts & Calendar"));
        QVERIFY(testing::run(directory.contacts()).isEmpty());

        QStringList asked;
        // Takes the place of the prompt that said no. A refusal is not final: the next request
        // asks again, and this time the answer is yes.
        directory.setPrompt([&](LocalDirectory::Kind kind, QString folder) {
            asked << (kind == LocalDirectory::Kind::contacts ? QStringLiteral("contacts:")
                                                             : QStringLiteral("calendars:"))
                    + folder;
            return answer(true);
        });
        QVERIFY(testing::run(directory.requestContactsAccess()));
        QVERIFY(testing::run(directory.requestCalendarAccess()));
        QVERIFY(testing::run(directory.requestContactsAccess())); // granted already: not asked again
        // Three requests but two questions, each passing the folder it is about.
        QCOMPARE(asked,
            (QStringList { QStringLiteral("contacts:") + fixtureFolder("contacts"),
                QStringLiteral("calendars:") + fixtureFolder("calendars") }));
        QCOMPARE(LocalDirectory::label(directory.calendarAccess()), QStringLiteral("Allowed"));
        // Counts are enough here; fixtureContacts and fixtureEvents compare the contents for the
        // same folders and range.
        QCOMPARE(testing::run(directory.contacts()).size(), 8);
        QCOMPARE(testing::run(directory.calendars()).size(), 2);
        QCOMPARE(testing::run(directory.events(utcAt(2026, 3, 14, 0), utcAt(2026, 4, 15, 0))).size(), 14);

        const QString text = logText(log, logFolder.path());
        QStringList lines;
        // Cuts off whatever precedes the first bracket, so only the category and the message are
        // compared.
        for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << line.mid(line.indexOf(QLatin1Char('[')));
        // The lines follow the order of the calls above. The refused event read adds none, so
        // "[calendar] not read" stands there once, and neither the requests nor their answers
        // leave a line.
        QCOMPARE(lines,
            (QStringList { QStringLiteral("[contacts] not read — access is notDetermined"),
                QStringLiteral("[calendar] not read — access is notDetermined"),
                QStringLiteral("[contacts] not read — access is denied"),
                QStringLiteral("[contacts] work/picture.vcf: The file holds binary data, not a vCard."),
                QStringLiteral("[contacts] work/truncated.vcf: A card ends before its END:VCARD line."),
                QStringLiteral("[calendar] holidays/broken.ics: The file holds no iCalendar data.") }));
    }

    // A folder this user may not read is denied whatever was answered, and asking changes nothing.
    void unreadableFolderIsDenied()
    {
        // Root reads every folder: as root the check runs again in a child that has lost the
        // capabilities that let root pass over permissions.
        if (geteuid() == 0 && !qEnvironmentVariableIsSet("OSTREL_TEST_WITHOUT_DAC")) {
            const QString capabilities = QStringLiteral("-dac_override,-dac_read_search");
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // Tells the child that it is the child; still running as root, it would otherwise
            // start another one in turn.
            environment.insert(QStringLiteral("OSTREL_TEST_WITHOUT_DAC"), QStringLiteral("1"));
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::MergedChannels);
            // A program started by root gets its capabilities back from the inheritable and the
            // bounding set, so they are taken out of both. After "--" comes this same test
            // program, told to run only this class and this function.
            child.start(QStringLiteral("setpriv"),
                { QStringLiteral("--inh-caps=") + capabilities, QStringLiteral("--bounding-set=") + capabilities,
                    QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                    QString::fromLatin1(testing::currentTestClass()), QStringLiteral("unreadableFolderIsDenied") });
            // Two minutes at most. This also fails if setpriv could not be started, and the
            // message then says so.
            QVERIFY2(child.waitForFinished(120000), qPrintable(child.errorString()));
            const QByteArray output = child.readAll();
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
            // An exit code of 0 is not enough, since a skipped test gives it too; the line proves
            // that the check ran and passed.
            QVERIFY2(output.contains("PASS   : LocalDirectoryTest::unreadableFolderIsDenied()"), output.constData());
            return;
        }
        QTemporaryDir root;
        const QString folder = root.path() + QStringLiteral("/contacts");
        QVERIFY(QDir().mkpath(folder));
        // Write permission alone: the folder exists but can be neither listed nor entered.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::WriteOwner));
        QTemporaryDir logFolder;
        ManualClock clock;
        MailLog log(logFolder.path(), clock);
        auto defaults = UserDefaults::inMemory();
        defaults->setString(LocalDirectory::contactsFolderKey, folder);
        // A stored yes from earlier. The state must still be denied, because what the folder
        // allows outweighs it.
        defaults->setBool(LocalDirectory::contactsAccessKey, true);
        LocalDirectory directory(*defaults, log, clock);
        bool asked = false;
        // This prompt would say yes, so a false result together with an unset flag shows that the
        // question was never put.
        directory.setPrompt([&](LocalDirectory::Kind, QString) {
            asked = true;
            return answer(true);
        });
        QCOMPARE(directory.contactsAccess(), LocalDirectory::Access::denied);
        QVERIFY(!testing::run(directory.requestContactsAccess()));
        QVERIFY(!asked);
        // Gives the owner full access again, so that the temporary folder can be removed when it
        // goes out of scope.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included after
// it, at the end.
OSTREL_TEST_GUILESS_MAIN(LocalDirectoryTest)
#include "tst_localdirectory.moc"
