// Loading 10,000 local contacts and 10,000 local events from vdir folders through LocalDirectory,
// against the same files read and parsed with the parsing library alone, in the same run.
//
// Contacts: there is no vCard library here, so the baseline is what any reader must do at least: list
// the folder, read every file and split it into lines. The work lists the folder, reads every file,
// unfolds and parses its lines, decodes the values and builds the contacts.
// Events: the baseline lists the folder, reads every file and parses it with libical's parser (then
// frees the tree). The work is LocalDirectory's whole read: the same parse, plus the zones, the
// conversion into events for a range that holds them all, and the sort.
// Into the model: the same reads through the model's reload of personal data (contacts, their index,
// the display order, the calendars) and its event load, against reading and parsing with the parsing
// library alone (the program's own vCard reader for the cards, libical for the events). The model reads
// on the thread pool, so these two rows time both sides on the wall clock rather than by this thread's
// processor time.
#include "common/BenchTiming.h"
#include "common/MachineNote.h"
#include "common/Random.h"
#include "common/SimdjsonBaseline.h"
#include "core/Clock.h"
#include "core/MailLog.h"
#include "model/MailModel.h"
#include "pim/LocalDirectory.h"
#include "pim/VCard.h"
#include "platform/UserDefaults.h"
#include "preferences/Preferences.h"
#include "support/RunTask.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <cstdio>
#include <libical/ical.h>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

constexpr int itemCount = 10000;

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// Cards shaped like a synced address book's: 3.0 and 4.0, two or three addresses, a phone, an
// organization, a folded note, and a small photo on every tenth card.
QByteArray card(int i)
{
    QByteArray text = i % 2 ? "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Apple Inc.//iPhone OS 17.0//EN\r\n"
                            : "BEGIN:VCARD\r\nVERSION:4.0\r\nPRODID:-//Sync//EN\r\n";
    const QByteArray n = QByteArray::number(i);
    text += "N:Müller-" + n + ";Jürgen;Karl;Dr.;\r\nFN:Dr. Jürgen Karl Müller-" + n + "\r\n";
    text += "ORG:Müller & Söhne GmbH;Einkauf\r\nTITLE:Leiter\\, Einkauf\r\n";
    text += "item1.EMAIL;type=INTERNET;type=pref:juergen" + n + "@mueller.example\r\nitem1.X-ABLabel:_$!<Other>!$_\r\n";
    text += "EMAIL;TYPE=WORK:j.mueller" + n + "@soehne.example\r\n";
    if (i % 3 == 0)
        text += "EMAIL;TYPE=HOME:home" + n + "@example.org\r\n";
    text += "TEL;TYPE=CELL:+49 170 " + n + "\r\n";
    text += "ADR;TYPE=HOME:;;Hauptstraße " + n + ";Berlin;;10115;Deutschland\r\n";
    text += "NOTE:Met at the trade fair in Hannover; prefers calls in the morning and e-mail f\r\n or anything "
            "written.\r\n";
    if (i % 10 == 0) {
        text += "PHOTO;ENCODING=b;TYPE=JPEG:";
        for (int line = 0; line < 40; ++line)
            text += QByteArray(74, 'A') + "\r\n ";
        text += "AAAA\r\n";
    }
    text += "UID:" + n + "-card\r\nEND:VCARD\r\n";
    return text;
}

QByteArray calendarEvent(int i, Random &random)
{
    const QByteArray n = QByteArray::number(i);
    const int day = 1 + int(random.below(28));
    const int hour = 8 + int(random.below(10));
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example Corp.//Calendar 1.0//EN\r\n";
    text += "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
            "TZNAME:CEST\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
            "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:19701025T030000\r\n"
            "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    text += "BEGIN:VEVENT\r\nUID:" + n + "@example.com\r\nDTSTAMP:20260301T080000Z\r\n";
    const QByteArray date = "202603" + QByteArray::number(day).rightJustified(2, '0');
    text += "DTSTART;TZID=Europe/Berlin:" + date + "T" + QByteArray::number(hour).rightJustified(2, '0') + "0000\r\n";
    text += "DTEND;TZID=Europe/Berlin:" + date + "T" + QByteArray::number(hour + 1).rightJustified(2, '0') + "0000\r\n";
    text += "SUMMARY:Planning meeting " + n + "\r\nLOCATION:Room 4\\, building B\r\n";
    text += "DESCRIPTION:Agenda:\\n1. Figures\\n2. Goals\r\n";
    text += "ORGANIZER;CN=\"Müller, Jürgen\":mailto:juergen@mueller.example\r\n";
    text += "ATTENDEE;CN=Zed Adams;PARTSTAT=ACCEPTED:mailto:zed@example.com\r\n";
    text += "ATTENDEE;CN=Anna Lee:mailto:anna.lee@example.com\r\n";
    text += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT10M\r\nDESCRIPTION:Reminder\r\nEND:VALARM\r\n";
    text += "END:VEVENT\r\nEND:VCALENDAR\r\n";
    return text;
}

QList<QByteArray> readAll(const QString &folder, const QString &suffix)
{
    QList<QByteArray> files;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({ QStringLiteral("*") + suffix }, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            files.append(file.readAll());
    }
    return files;
}

// The least a line reader does: find each line end and keep the line.
QList<QByteArrayView> splitLines(const QByteArray &bytes)
{
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        lines.append(QByteArrayView(bytes.constData() + start, end - start));
        start = end + 1;
    }
    return lines;
}

// As medianMicroseconds, on the wall clock.
template <typename Baseline, typename Work>
std::pair<double, double> medianWallMicroseconds(int runs, Baseline &&baseline, Work &&work)
{
    const auto timed = [](auto &job) {
        QElapsedTimer timer;
        timer.start();
        [[maybe_unused]] auto result = job();
        return double(timer.nsecsElapsed()) / 1000.0;
    };
    std::vector<double> baseTimes, workTimes;
    for (int i = 0; i < runs; ++i) {
        baseTimes.push_back(timed(baseline));
        workTimes.push_back(timed(work));
    }
    return { median(baseTimes), median(workTimes) };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    const QString contacts = root.path() + QStringLiteral("/contacts");
    const QString calendars = root.path() + QStringLiteral("/calendars");
    QDir().mkpath(contacts + QStringLiteral("/book"));
    QDir().mkpath(calendars + QStringLiteral("/work"));
    Random random(7);
    for (int i = 0; i < itemCount; ++i) {
        write(contacts + QStringLiteral("/book/%1.vcf").arg(i, 5, 10, QLatin1Char('0')), card(i));
        write(calendars + QStringLiteral("/work/%1.ics").arg(i, 5, 10, QLatin1Char('0')), calendarEvent(i, random));
    }
    keepFreedMemory();
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime from(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QDateTime to(QDate(2027, 1, 1), QTime(0, 0), QTimeZone::utc());

    if (LocalDirectory::readContacts(contacts).size() != itemCount
        || LocalDirectory::readEvents(calendars, from, to, std::nullopt, berlin).size() != itemCount) {
        std::fprintf(stderr, "the fixture did not read into %d contacts and %d events\n", itemCount, itemCount);
        return 1;
    }
    const int runs = 9;
    size_t sink = 0;

    const auto [linesBaseline, contactsWork] = medianMicroseconds(
        runs,
        [&] {
            qsizetype lines = 0;
            for (const QByteArray &bytes : readAll(contacts + QStringLiteral("/book"), QStringLiteral(".vcf")))
                lines += splitLines(bytes).size();
            sink += size_t(lines);
            return lines;
        },
        [&] { return LocalDirectory::readContacts(contacts); });

    const auto [icalBaseline, eventsWork] = medianMicroseconds(
        runs,
        [&] {
            int parsed = 0;
            for (const QByteArray &bytes : readAll(calendars + QStringLiteral("/work"), QStringLiteral(".ics"))) {
                icalcomponent *component = icalparser_parse_string(bytes.constData());
                parsed += component != nullptr;
                icalcomponent_free(component);
            }
            sink += size_t(parsed);
            return parsed;
        },
        [&] { return LocalDirectory::readEvents(calendars, from, to, std::nullopt, berlin); });

    // The model over the same folders, access granted, both sources the computer's.
    auto defaults = UserDefaults::inMemory();
    defaults->setString(LocalDirectory::contactsFolderKey, contacts);
    defaults->setString(LocalDirectory::calendarsFolderKey, calendars);
    defaults->setBool(LocalDirectory::contactsAccessKey, true);
    defaults->setBool(LocalDirectory::calendarsAccessKey, true);
    Preferences preferences(*defaults);
    preferences.setContactsSource(PersonalDataSource::mac);
    preferences.setCalendarsSource(PersonalDataSource::mac);
    preferences.setEventReminders(false); // the load alone, without the reminders' own read
    ManualClock clock(from);
    clock.setTimeZone(berlin);
    MailLog log(root.path() + QStringLiteral("/log"), clock);
    LocalDirectory directory(*defaults, log, clock);
    MailModelServices services;
    services.preferences = &preferences;
    services.accountDefaults = defaults.get();
    services.reminderDefaults = defaults.get();
    services.clock = &clock;
    services.log = &log;
    services.localDirectory = &directory;
    MailModel model(services);
    testing::run(model.reloadPersonalData());
    testing::run(model.loadEvents(from, to));
    if (model.allContacts().size() != itemCount || model.events().size() != itemCount) {
        std::fprintf(stderr, "the model holds %lld contacts and %lld events\n", qlonglong(model.allContacts().size()),
            qlonglong(model.events().size()));
        return 1;
    }
    const auto [modelLinesBaseline, modelContactsWork] = medianWallMicroseconds(
        runs,
        [&] {
            // The vCard reader is this program's parsing library: read every file and parse it.
            qsizetype cards = 0;
            for (const QByteArray &bytes : readAll(contacts + QStringLiteral("/book"), QStringLiteral(".vcf")))
                cards += VCard::read(bytes).cards.size();
            sink += size_t(cards);
            return cards;
        },
        [&] {
            testing::run(model.reloadPersonalData());
            return model.allContacts().size();
        });
    const auto [modelIcalBaseline, modelEventsWork] = medianWallMicroseconds(
        runs,
        [&] {
            int parsed = 0;
            for (const QByteArray &bytes : readAll(calendars + QStringLiteral("/work"), QStringLiteral(".ics"))) {
                icalcomponent *component = icalparser_parse_string(bytes.constData());
                parsed += component != nullptr;
                icalcomponent_free(component);
            }
            sink += size_t(parsed);
            return parsed;
        },
        [&] {
            testing::run(model.loadEvents(from, to));
            return model.events().size();
        });

    std::printf(
        "%d vCards:  read and split lines (baseline) %9.1f ms   LocalDirectory %9.1f ms   ratio %.2f (limit 2)\n",
        itemCount, linesBaseline / 1000, contactsWork / 1000, contactsWork / linesBaseline);
    std::printf(
        "%d events:  read and libical parse (baseline) %7.1f ms   LocalDirectory %9.1f ms   ratio %.2f (limit 2)\n",
        itemCount, icalBaseline / 1000, eventsWork / 1000, eventsWork / icalBaseline);
    std::printf(
        "%d vCards:  read and vCard parse (baseline, wall) %5.1f ms   into the model %9.1f ms   ratio %.2f (limit 2)\n",
        itemCount, modelLinesBaseline / 1000, modelContactsWork / 1000, modelContactsWork / modelLinesBaseline);
    std::printf("%d events:  read and libical parse (baseline, wall) %2.1f ms   into the model %9.1f ms   ratio %.2f "
                "(limit 2)\n",
        itemCount, modelIcalBaseline / 1000, modelEventsWork / 1000, modelEventsWork / modelIcalBaseline);
    std::printf("(%zu)\n", sink % 10);
    bench::printMachine();
    return contactsWork / linesBaseline <= 2.0 && eventsWork / icalBaseline <= 2.0
            && modelContactsWork / modelLinesBaseline <= 2.0 && modelEventsWork / modelIcalBaseline <= 2.0
        ? 0
        : 2;
}
