// The list-level values: colour flags, quick filters, date groups, references, the sidebar selection,
// the search filter tree and the dragged-messages payload.
#include "TestMain.h"
#include "core/Clock.h"
#include "core/DateGrouping.h"
#include "core/FlagColor.h"
#include "core/MailCategory.h"
#include "core/MailFilter.h"
#include "core/MailSort.h"
#include "core/MessageFilters.h"
#include "core/MessageItem.h"
#include "core/MessageRows.h"
#include "core/MessageTransfer.h"
#include "core/SidebarSelection.h"

#include <QtCore/QMimeData>
#include <QtTest/QtTest>

using namespace ostrel;

namespace {

// Checks small value types of the mail list by comparing them with literal expectations: how they
// are encoded to JSON and decoded again, how they compare and hash, and what they compute from
// messages and dates. Table-driven tests come in pairs, where the function ending in _data fills
// the rows and its partner fetches one row per run. Tests that depend on the current day take it
// from a ManualClock or an explicit "now" with a time zone, so results do not change with the
// machine's clock. The account id defined here is shared by the tests that need a reference.
JSON parseJSON(const char *text)
{
    return JSON::parse(QByteArrayView(text));
}

const QUuid account = QUuid::fromString(QStringLiteral("{6f1c2a9e-0b7d-4e3f-9a51-c2d4e8f0a1b3}"));
// The same id as encoded text: upper case, without braces. Encoding must give exactly this form,
// while decoding also takes lower case.
const QString accountText = QStringLiteral("6F1C2A9E-0B7D-4E3F-9A51-C2D4E8F0A1B3");

QDateTime at(const QTimeZone &zone, int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), zone);
}

} // namespace

class ListValuesTest : public QObject {
    Q_OBJECT
private slots:
    void flagColorFromKeywords_data()
    {
        QTest::addColumn<QByteArray>("keywords");
        QTest::addColumn<int>("color"); // -1: none
        // A null byte array stands for a message without any keywords map, which the test keeps
        // apart from the empty map in the next row.
        QTest::newRow("no map") << QByteArray() << -1;
        QTest::newRow("empty") << QByteArray("{}") << -1;
        // A colour bit means nothing by itself; "$flagged" must be present and true before the
        // bits are read.
        QTest::newRow("bits without flag") << QByteArray(R"({"$mailflagbit0": true})") << -1;
        QTest::newRow("flag false") << QByteArray(R"({"$flagged": false, "$mailflagbit2": true})") << -1;
        // Every combination of the three bits under "$flagged".
        for (int bits = 0; bits < 8; ++bits) {
            QByteArray text = R"({"$flagged": true)";
            for (int i = 0; i < 3; ++i)
                text += ", \"$mailflagbit" + QByteArray::number(i) + "\": " + ((bits & (1 << i)) ? "true" : "false");
            text += "}";
            // The bits form the colour's number, with bit 0 worth 1, bit 1 worth 2 and bit 2 worth
            // 4. For bits = 5 the text sets bits 0 and 2 and the expected colour is 5. All three
            // bits give 7, which is no colour, and such a message still counts as flagged, so it
            // reads as 0, red.
            QTest::addRow("bits %d", bits) << text << (bits == 7 ? 0 : bits);
        }
        // Here bits 0 and 2 are missing from the map, and the result must be the same as if they
        // were false: only bit 1 is set, so 2.
        QTest::newRow("bits absent rather than false")
            << QByteArray(R"({"$flagged": true, "$mailflagbit1": true})") << 2;
    }
    void flagColorFromKeywords()
    {
        QFETCH(QByteArray, keywords);
        QFETCH(int, color);
        std::optional<JMAPSet> map;
        // isNull is true only for the "no map" row; "{}" is empty of keywords but not null, so it
        // is decoded and gives a map.
        if (!keywords.isNull())
            map = decodeJSONText<JMAPSet>(keywords);
        const std::optional<FlagColor> found = FlagColor::from(map);
        QCOMPARE(found ? found->rawValue() : -1, color);
        Email email(QStringLiteral("x"));
        email.keywords = map;
        // Email::flagColor must agree with FlagColor::from on whether there is a colour at all.
        QCOMPARE(email.flagColor().has_value(), found.has_value());
    }

    void flagColorPatches_data()
    {
        QTest::addColumn<int>("color");
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<QString>("title");
        // Each patch names all three bits, with null for those to remove. If the unset bits were
        // left out, a message that was purple before would keep bits from its old colour.
        QTest::newRow("red") << 0 << QByteArray(R"({"keywords/$flagged": true, "keywords/$mailflagbit0": null,
            "keywords/$mailflagbit1": null, "keywords/$mailflagbit2": null})")
                             << "Red";
        QTest::newRow("orange") << 1 << QByteArray(R"({"keywords/$flagged": true, "keywords/$mailflagbit0": true,
            "keywords/$mailflagbit1": null, "keywords/$mailflagbit2": null})")
                                << "Orange";
        // Green is 3, that is 1 + 2, so bits 0 and 1 are set and bit 2 is cleared.
        QTest::newRow("green") << 3 << QByteArray(R"({"keywords/$flagged": true, "keywords/$mailflagbit0": true,
            "keywords/$mailflagbit1": true, "keywords/$mailflagbit2": null})")
                               << "Green";
        QTest::newRow("purple") << 5 << QByteArray(R"({"keywords/$flagged": true, "keywords/$mailflagbit0": true,
            "keywords/$mailflagbit1": null, "keywords/$mailflagbit2": true})")
                                << "Purple";
        QTest::newRow("gray") << 6 << QByteArray(R"({"keywords/$flagged": true, "keywords/$mailflagbit0": null,
            "keywords/$mailflagbit1": true, "keywords/$mailflagbit2": true})")
                              << "Gray";
    }
    void flagColorPatches()
    {
        QFETCH(int, color);
        QFETCH(QByteArray, patch);
        const FlagColor flag = *FlagColor::fromRawValue(color);
        QCOMPARE(JSON(flag.keywordPatch()), JSON::parse(patch));
        QTEST(flag.title(), "title");
        // Applying the patch to keywords of any earlier colour reads back as this colour.
        JMAPSet keywords { { QStringLiteral("$mailflagbit0"), true }, { QStringLiteral("$mailflagbit1"), true },
            { QStringLiteral("$mailflagbit2"), true } };
        // Starts from all three bits set, the case where a forgotten null would show. For orange,
        // the nulls take away bits 1 and 2, bit 0 stays and "$flagged" is added, which reads back
        // as 1.
        for (const auto &[path, value] : flag.keywordPatch()) {
            // Patch paths have the form "keywords/<name>", while the map is keyed by the bare
            // name.
            const QString keyword = path.mid(QStringLiteral("keywords/").size());
            if (value.isNull())
                keywords.remove(keyword);
            else
                keywords.insert(keyword, true);
        }
        QCOMPARE(FlagColor::from(keywords), std::optional<FlagColor>(flag));
    }

    void flagColorTables()
    {
        // Clearing a flag also removes "$completed", a keyword that the colour patches never
        // touch.
        QCOMPARE(JSON(FlagColor::clearPatch()), parseJSON(R"({"keywords/$flagged": null, "keywords/$completed": null,
            "keywords/$mailflagbit0": null, "keywords/$mailflagbit1": null, "keywords/$mailflagbit2": null})"));
        // Green is a valid colour that can be read and patched, but it is left out of the
        // selectable ones, hence 6 of 7.
        QCOMPARE(FlagColor::selectable().size(), 6);
        QVERIFY(!FlagColor::selectable().contains(FlagColor::green));
        QCOMPARE(FlagColor::allCases().size(), 7);
        // Raw values run from 0 to 6; the neighbours on both sides must be refused, not clamped.
        QVERIFY(!FlagColor::fromRawValue(7));
        QVERIFY(!FlagColor::fromRawValue(-1));
        // Gray is 6, or 4 + 2, so it sets bits 2 and 1. Red is 0 and sets none, which is why
        // "$flagged" alone means red.
        QCOMPARE(FlagColor(FlagColor::gray).setBits(), QStringList({ "$mailflagbit1", "$mailflagbit2" }));
        QVERIFY(FlagColor(FlagColor::red).setBits().isEmpty());
    }

    void flagColorCodedAsItsInteger()
    {
        for (const FlagColor color : FlagColor::allCases()) {
            QCOMPARE(toJSON(color), JSON(color.rawValue()));
            QCOMPARE(fromJSON<FlagColor>(JSON(color.rawValue())), color);
        }
        // A missing colour inside a list is written as null and keeps its position, so the list
        // does not get shorter.
        const QList<std::optional<FlagColor>> colors { FlagColor::gray, std::nullopt, FlagColor::red };
        QCOMPARE(toJSON(colors), parseJSON("[6, null, 0]"));
        QCOMPARE(fromJSON<QList<std::optional<FlagColor>>>(parseJSON("[6, null, 0]")), colors);
        // Numbers out of range, fractions, numbers in quotes, colour names and booleans are all
        // refused. A bare null is refused too, because only the optional type accepts it.
        for (const char *bad : { "7", "-1", "2.5", "\"3\"", "\"green\"", "true", "null" })
            QVERIFY_THROWS_EXCEPTION(DecodingError, fromJSON<FlagColor>(parseJSON(bad)));
    }

    void messageItem()
    {
        Email email(QStringLiteral("M-1"));
        const MessageItem item(account, email);
        // An item's id joins the account and the message id with a colon, so that equal message
        // ids in two accounts stay distinct.
        QCOMPARE(item.id(), accountText + QStringLiteral(":M-1"));
        QCOMPARE(item.ref(), (MessageRef { account, QStringLiteral("M-1") }));
        MessageItem other = item;
        other.category = MailCategory::all;
        // The category takes part in equality, so the same message with and without a category
        // makes two different items.
        QVERIFY(other != item);
        other.category.reset();
        QVERIFY(other == item);
        // Equal items must have equal hashes, or a hash container would fail to find one by the
        // other.
        QCOMPARE(qHash(other), qHash(item));
        // A change in any detail of the message, here only its preview text, has to be seen as a
        // different item.
        other.email.preview = QStringLiteral("p");
        QVERIFY(other != item);
    }

    void categories()
    {
        QCOMPARE(MailCategory::allCases().size(), 5);
        // "all" is a category to show but not one that a message can be sorted into, so it is
        // missing from the classifiable ones.
        QCOMPARE(MailCategory::classifiable().size(), 4);
        QVERIFY(!MailCategory::classifiable().contains(MailCategory::all));
        QCOMPARE(MailCategory(MailCategory::all).title(), QStringLiteral("All Mail"));
        QCOMPARE(MailCategory(MailCategory::promotions).subtitle(), QStringLiteral("Special Offers, Deals, and More"));
        QCOMPARE(toJSON(MailCategory(MailCategory::updates)), JSON("updates"));
        QCOMPARE(fromJSON<MailCategory>(JSON("primary")), MailCategory(MailCategory::primary));
        // The coded names are matched with their case, so "Primary" is not taken for "primary".
        QVERIFY_THROWS_EXCEPTION(DecodingError, fromJSON<MailCategory>(JSON("Primary")));
    }

    void filterSummary_data()
    {
        QTest::addColumn<int>("filters");
        QTest::addColumn<QString>("summary");
        QTest::newRow("none") << 0 << "";
        QTest::newRow("today") << int(MessageFilters::today) << "Today";
        // The flags are combined as attachments first, but the summary names them in its own fixed
        // order, because a set of bits keeps no order.
        QTest::newRow("unread, attachments")
            << int(MessageFilters::withAttachments | MessageFilters::unread) << "Unread \u00b7 With Attachments";
        // 127 is the sum of the seven bits from 1 to 64, so each filter appears once in the
        // summary.
        QTest::newRow("all") << 127
                             << "Unread \u00b7 Read \u00b7 Flagged \u00b7 Not Flagged \u00b7 With Attachments \u00b7 "
                                "Addressed to Me \u00b7 Today";
    }
    void filterSummary()
    {
        QFETCH(int, filters);
        QTEST(MessageFilters(filters).summary(), "summary");
    }

    void filterConditions_data()
    {
        QTest::addColumn<int>("filters");
        QTest::addColumn<QByteArray>("conditions");
        QTest::newRow("none") << 0 << QByteArray("[]");
        // "Addressed to me" gives no condition for the server. It takes effect only in matches(),
        // so a caller that relies on the conditions alone would not narrow the list by it.
        QTest::newRow("addressed to me alone") << int(MessageFilters::addressedToMe) << QByteArray("[]");
        // The conditions follow a fixed order as well: the one for "$seen" comes before the one
        // for "$flagged", whichever was named first.
        QTest::newRow("read, flagged") << int(MessageFilters::flagged | MessageFilters::read)
                                       << QByteArray(R"([{"hasKeyword": "$seen"}, {"hasKeyword": "$flagged"}])");
        QTest::newRow("unread, unflagged, attachments")
            << int(MessageFilters::unread | MessageFilters::unflagged | MessageFilters::withAttachments)
            << QByteArray(R"([{"notKeyword": "$seen"}, {"notKeyword": "$flagged"}, {"hasAttachment": true}])");
        // 00:30 in Berlin on 15 January is 23:30 UTC the day before; today starts at 23:00 UTC.
        QTest::newRow("today in the clock's zone") << int(MessageFilters::today | MessageFilters::addressedToMe)
                                                   << QByteArray(R"([{"after": "2024-01-14T23:00:00Z"}])");
    }
    void filterConditions()
    {
        QFETCH(int, filters);
        QFETCH(QByteArray, conditions);
        const QTimeZone berlin("Europe/Berlin");
        // Without time zone data the zone is invalid and the expected instants cannot be formed,
        // so the row is skipped and does not fail.
        if (!berlin.isValid())
            QSKIP("time zone data is not installed");
        ManualClock clock(at(berlin, 2024, 1, 15, 0, 30), berlin);
        JSONArray rendered;
        for (const MailFilter &filter : MessageFilters(filters).jmapConditions(clock))
            rendered.append(filter.json());
        QCOMPARE(JSON(rendered), JSON::parse(conditions));
    }

    void filterTodaySkipsMissingMidnight()
    {
        // Chile moved its clocks from 24:00 to 01:00 on 8 September 2024: that day starts at 01:00.
        const QTimeZone santiago("America/Santiago");
        if (!santiago.isValid())
            QSKIP("time zone data is not installed");
        ManualClock clock(QDateTime(QDate(2024, 9, 8), QTime(12, 0), santiago), santiago);
        const QList<MailFilter> conditions = MessageFilters(MessageFilters::today).jmapConditions(clock);
        // At 01:00 the new offset of UTC-3 already holds, so the day begins at 04:00 UTC. A start
        // built from the time 00:00 would name a moment that this day does not have.
        QCOMPARE(conditions.first().json(), parseJSON(R"({"after": "2024-09-08T04:00:00Z"})"));
    }

    void filterMatches_data()
    {
        QTest::addColumn<int>("filters");
        QTest::addColumn<QByteArray>("email");
        QTest::addColumn<bool>("matches");
        const QByteArray plain = R"({"id": "1"})";
        const QByteArray seenFlagged = R"({"id": "1", "keywords": {"$seen": true, "$flagged": true}})";
        // An empty set of filters lets every message through.
        QTest::newRow("no filter") << 0 << plain << true;
        // A message without a keywords map counts as unread, just as one whose map lacks "$seen".
        QTest::newRow("unread: no keywords") << int(MessageFilters::unread) << plain << true;
        QTest::newRow("unread: seen") << int(MessageFilters::unread) << seenFlagged << false;
        QTest::newRow("read: no keywords") << int(MessageFilters::read) << plain << false;
        // A keyword stored with the value false counts as not set.
        QTest::newRow("read: seen false")
            << int(MessageFilters::read) << QByteArray(R"({"id": "1", "keywords": {"$seen": false}})") << false;
        // Filters are combined with "and". Read and unread exclude each other, so asking for both
        // matches no message.
        QTest::newRow("read and unread") << int(MessageFilters::read | MessageFilters::unread) << seenFlagged << false;
        QTest::newRow("flagged") << int(MessageFilters::flagged) << seenFlagged << true;
        QTest::newRow("unflagged") << int(MessageFilters::unflagged) << seenFlagged << false;
        QTest::newRow("attachments: absent") << int(MessageFilters::withAttachments) << plain << false;
        QTest::newRow("attachments: true")
            << int(MessageFilters::withAttachments) << QByteArray(R"({"id": "1", "hasAttachment": true})") << true;
        // It is enough that one recipient in "to" is the user, here the second, and the case of
        // the address does not matter.
        QTest::newRow("to me, other case")
            << int(MessageFilters::addressedToMe)
            << QByteArray(R"({"id": "1", "to": [{"email": "x@y"}, {"email": "Me@Home.org"}]})") << true;
        // Only the "to" list is searched; being in "cc" does not make a message addressed to the
        // user.
        QTest::newRow("only in cc") << int(MessageFilters::addressedToMe)
                                    << QByteArray(
                                           R"({"id": "1", "to": [{"email": "x@y"}], "cc": [{"email": "me@home.org"}]})")
                                    << false;
        QTest::newRow("no to") << int(MessageFilters::addressedToMe) << plain << false;
        // Berlin is one hour ahead of UTC in January, so 23:05 UTC is 00:05 on the 15th, which is
        // today. The next row, 22:55 UTC, is 23:55 on the 14th and must not match.
        QTest::newRow("today: received just after local midnight")
            << int(MessageFilters::today) << QByteArray(R"({"id": "1", "receivedAt": "2024-01-14T23:05:00Z"})") << true;
        QTest::newRow("today: received just before local midnight")
            << int(MessageFilters::today) << QByteArray(R"({"id": "1", "receivedAt": "2024-01-14T22:55:00Z"})")
            << false;
        // The sent time stands in when there is no received time. With neither, as in the last
        // row, a message is not from today.
        QTest::newRow("today: sent time when not received")
            << int(MessageFilters::today) << QByteArray(R"({"id": "1", "sentAt": "2024-01-15T10:00:00Z"})") << true;
        QTest::newRow("today: no date") << int(MessageFilters::today) << plain << false;
    }
    void filterMatches()
    {
        QFETCH(int, filters);
        QFETCH(QByteArray, email);
        const QTimeZone berlin("Europe/Berlin");
        if (!berlin.isValid())
            QSKIP("time zone data is not installed");
        ManualClock clock(at(berlin, 2024, 1, 15, 0, 30), berlin);
        const QSet<QString> mine { QStringLiteral("me@home.org") };
        QTEST(MessageFilters(filters).matches(decodeJSONText<Email>(email), mine, clock), "matches");
    }

    void filtersCoding()
    {
        const MessageFilters filters = MessageFilters(MessageFilters::unread) | MessageFilters::today;
        // The set is coded as the sum of its bits: unread and today together give 1 + 64 = 65.
        QCOMPARE(toJSON(filters), JSON(65));
        QCOMPARE(fromJSON<MessageFilters>(JSON(65)), filters);
        QVERIFY(MessageFilters().isEmpty());
        QCOMPARE(MessageFilters::all().size(), 7);
        QCOMPARE(MessageFilters::all().at(5).symbol, QStringLiteral("person.crop.circle"));
    }

    // Groups depend on the number of calendar days between the two local dates, not on the hours
    // that have passed. The rows sit on both sides of each limit: 1 day is yesterday, 2 to 7 days
    // last week, 8 to 30 days last month, and anything beyond is older.
    void dateGroups_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<int>("group");
        const QTimeZone berlin("Europe/Berlin");
        const QDateTime justAfterMidnight = at(berlin, 2024, 5, 20, 0, 1);
        // Only two minutes lie between the two times, but midnight is between them, so the message
        // is from yesterday.
        QTest::newRow("the evening before")
            << justAfterMidnight << at(berlin, 2024, 5, 19, 23, 59) << int(DateGroup::yesterday);
        QTest::newRow("same minute") << justAfterMidnight << justAfterMidnight << int(DateGroup::today);
        // Dates after now, for example from a sender whose clock is wrong, go into today, since
        // there is no group for the future.
        QTest::newRow("future") << justAfterMidnight << at(berlin, 2024, 6, 1, 0, 0) << int(DateGroup::today);
        // Little more than 24 hours have passed, but the dates 18 and 20 May are two days apart,
        // which is already too far for yesterday.
        QTest::newRow("2 days") << justAfterMidnight << at(berlin, 2024, 5, 18, 23, 59) << int(DateGroup::lastWeek);
        QTest::newRow("7 days") << justAfterMidnight << at(berlin, 2024, 5, 13, 0, 0) << int(DateGroup::lastWeek);
        // One minute earlier than the row above, but on 12 May and not 13 May, so 8 days before
        // and no longer last week.
        QTest::newRow("8 days") << justAfterMidnight << at(berlin, 2024, 5, 12, 23, 59) << int(DateGroup::lastMonth);
        QTest::newRow("30 days") << justAfterMidnight << at(berlin, 2024, 4, 20, 12, 0) << int(DateGroup::lastMonth);
        // 19 April is 31 days before 20 May, the first day that falls out of last month.
        QTest::newRow("31 days") << justAfterMidnight << at(berlin, 2024, 4, 19, 12, 0) << int(DateGroup::older);
        QTest::newRow("distant past") << justAfterMidnight << Email::distantPast() << int(DateGroup::older);
        // UTC dates are read in the zone: 22:30 UTC on the 19th is 00:30 on the 20th in Berlin.
        QTest::newRow("utc date, local day")
            << justAfterMidnight << QDateTime(QDate(2024, 5, 19), QTime(22, 30), QTimeZone::utc())
            << int(DateGroup::today);
        // 31 March 2024 has 23 hours in Berlin; 1 April 00:30 is less than 24 hours after 31 March 00:10.
        QTest::newRow("short day") << at(berlin, 2024, 4, 1, 0, 30) << at(berlin, 2024, 3, 31, 0, 10)
                                   << int(DateGroup::yesterday);
        // 27 October 2024 has 25 hours; its first and last minutes are one day.
        QTest::newRow("long day") << at(berlin, 2024, 10, 27, 23, 50) << at(berlin, 2024, 10, 27, 0, 5)
                                  << int(DateGroup::today);
        // From 27 March to 3 April is 7 calendar days, although only 144 hours, or 6 full days,
        // pass between these two times because an hour is lost on 31 March.
        QTest::newRow("a week across the change")
            << at(berlin, 2024, 4, 3, 0, 30) << at(berlin, 2024, 3, 27, 23, 30) << int(DateGroup::lastWeek);
    }
    void dateGroups()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, date);
        const QTimeZone berlin("Europe/Berlin");
        if (!berlin.isValid())
            QSKIP("time zone data is not installed");
        QFETCH(int, group);
        // The zone is passed in, so the grouping does not depend on the time zone of the machine
        // that runs the test.
        QCOMPARE(int(DateGrouping::group(date, now, berlin)), group);
    }

    // The runs of many rows, whose groups are found by comparing instants with where the days start,
    // give every row the group it has alone, around changes of the clock: in Berlin; in São Paulo in
    // 2018, where the clock went back from midnight to 23:00 (the day before went on for an hour); and
    // in St. John's in 2010, where it went back from 00:01 to 23:01, so that later instants fell on
    // the day before.
    void runsGroupEachRowAsAlone_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QTime>("time");
        QTest::newRow("utc") << QByteArray("UTC") << QDate(2024, 5, 20) << QTime(12, 0);
        // Yesterday is the day with 23 hours, so its start cannot be found by going back 24 hours
        // from the start of today.
        QTest::newRow("berlin, after the short day")
            << QByteArray("Europe/Berlin") << QDate(2024, 4, 1) << QTime(0, 30);
        QTest::newRow("berlin, the long day") << QByteArray("Europe/Berlin") << QDate(2024, 10, 27) << QTime(23, 50);
        // 30 days before 26 November is 27 October, so the limit between last month and older
        // falls on the start of the day with 25 hours.
        QTest::newRow("berlin, a month after") << QByteArray("Europe/Berlin") << QDate(2024, 11, 26) << QTime(8, 0);
        QTest::newRow("sao paulo, the day after")
            << QByteArray("America/Sao_Paulo") << QDate(2018, 2, 18) << QTime(12, 0);
        // Now lies before the change, and the dates two hours ahead of it reach into the hour that
        // occurs twice.
        QTest::newRow("sao paulo, the hour again")
            << QByteArray("America/Sao_Paulo") << QDate(2018, 2, 17) << QTime(22, 30);
        QTest::newRow("st johns, the day after")
            << QByteArray("America/St_Johns") << QDate(2010, 11, 7) << QTime(12, 0);
        QTest::newRow("st johns, a month after") << QByteArray("America/St_Johns") << QDate(2010, 12, 1) << QTime(9, 0);
    }
    void runsGroupEachRowAsAlone()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, day);
        QFETCH(QTime, time);
        const QTimeZone timeZone(zone);
        QVERIFY(timeZone.isValid());
        const QDateTime now(day, time, timeZone);
        // Every 7 minutes from 40 days before to two days after, every minute of the day before, and
        // an invalid date.
        QList<QDateTime> dates;
        // The dates are handed over in UTC, so both ways of grouping have to convert them to the
        // zone for themselves.
        for (QDateTime date = now.addDays(2); date > now.addDays(-40); date = date.addSecs(-7 * 60))
            dates.append(date.toUTC());
        // This second series starts again at two hours after now, so the whole list is not sorted.
        // Runs must cope with a group that ends and comes back later.
        for (QDateTime date = now.addSecs(2 * 3600); date > now.addSecs(-26 * 3600); date = date.addSecs(-60))
            dates.append(date.toUTC());
        dates.append(QDateTime());
        // The expected runs, built by asking for the group of each date on its own. A new run
        // starts when the group changes, holding the index of its first row. The groups today,
        // today, yesterday give a run at 0 with 2 rows and a run at 2 with 1 row.
        QList<DateRun> alone;
        for (qsizetype i = 0; i < dates.size(); ++i) {
            const DateGroup group = DateGrouping::group(dates[i], now, timeZone);
            // isEmpty must be tested first, since last() may not be called on an empty list.
            if (alone.isEmpty() || alone.last().group != group)
                alone.append(DateRun { group, i, 0 });
            ++alone.last().count;
        }
        // The function argument tells runs how to get the date from a row; here the rows are the
        // dates themselves.
        QCOMPARE(DateGrouping::runs(dates, now, timeZone, [](const QDateTime &date) { return date; }), alone);
    }

    void dateSections()
    {
        const QDateTime now(QDate(2024, 5, 20), QTime(12, 0), QTimeZone::utc());
        // 30 hours before noon is 06:00 on the day before, while 1, 2 and 3 hours before are still
        // today. Rows are not sorted first, so the last one opens a third section, a second
        // "today", and does not join the first.
        const QList<int> hoursAgo { 1, 2, 30, 3 };
        const auto sections = DateGrouping::sections(
            hoursAgo, now, QTimeZone::utc(), [&](int hours) { return now.addSecs(-3600 * hours); });
        QCOMPARE(sections.size(), 3);
        QCOMPARE(sections[0].group, DateGroup(DateGroup::today));
        QCOMPARE(sections[0].items, QList<int>({ 1, 2 }));
        QCOMPARE(sections[1].group, DateGroup(DateGroup::yesterday));
        QCOMPARE(sections[2].items, QList<int>({ 3 }));
        // No rows give no sections at all, not one section that is empty.
        QVERIFY(DateGrouping::sections(QList<int>(), now, QTimeZone::utc(), [&](int) { return now; }).isEmpty());
        QCOMPARE(DateGroup(DateGroup::lastMonth).title(), QStringLiteral("Last Month"));
        QCOMPARE(DateGroup::fromRawValue(QStringLiteral("lastWeek")), std::optional<DateGroup>(DateGroup::lastWeek));
    }

    // The list's sections pick their rows out of the loaded list without copying them: the same groups
    // and rows, in the same order, as sections that hold a copy of each row, for any rows picked.
    void pickedDateSections()
    {
        // Half past midnight puts the limits between rows: 0 hours ago is today, while 1 hour ago
        // is already 23:30 on the day before.
        const QDateTime now(QDate(2024, 5, 20), QTime(0, 30), QTimeZone::utc());
        // Hours before now: future, today, yesterday either side of midnight, each boundary, undated,
        // and runs of a group broken and taken up again.
        const QList<int> hoursAgo { -5, 0, 1, 23, 24, 25, 48, 24 * 7, 24 * 7 + 1, 24 * 8, 5, 24 * 30, 24 * 31, 26,
            24 * 400, 2, -1 };
        QList<MessageItem> all;
        for (qsizetype i = 0; i < hoursAgo.size(); ++i) {
            Email email(QString::number(i));
            if (hoursAgo[i] >= 0 || i % 2)
                email.receivedAt = now.addSecs(-3600 * qint64(hoursAgo[i]));
            all.append(MessageItem(QUuid(), email));
        }
        // The same way of dating a row is used for the expected and the tested sections, so a
        // difference can only come from the grouping.
        const auto dateOf = [](const MessageItem &row) { return row.email.date(); };
        QList<qsizetype> every, everyOther, backwards;
        for (qsizetype i = 0; i < all.size(); ++i) {
            every.append(i);
            if (i % 2 == 0)
                everyOther.append(i);
            backwards.prepend(i);
        }
        // Picks are indexes into the loaded list. They cover no rows, all rows, gaps, reverse
        // order, a single row, and a pick that names row 3 twice and then jumps back to row 0, so
        // indexes need be neither unique nor ascending.
        const QList<QList<qsizetype>> picks { {}, every, everyOther, backwards, { 4 }, { 3, 3, 12, 0 } };
        for (const QList<qsizetype> &pick : picks) {
            QList<MessageItem> copied;
            for (const qsizetype at : pick)
                copied.append(all.at(at));
            // The sections as they were made: each run of one group with a copy of its rows.
            QList<DateSection<MessageItem>> expected;
            for (const MessageItem &row : copied) {
                const DateGroup group = DateGrouping::group(dateOf(row), now, QTimeZone::utc());
                if (expected.isEmpty() || expected.last().group != group)
                    expected.append(DateSection<MessageItem> { group, {} });
                expected.last().items.append(row);
            }
            // The variant that copies its rows is held to the same expectation, which ties both
            // variants to one result.
            QCOMPARE(DateGrouping::sections(copied, now, QTimeZone::utc(), dateOf), expected);
            // Rows can be given with a pick or as the whole list. When the pick is every row, both
            // forms are tried and must behave alike; for other picks the second entry repeats the
            // first.
            for (const MessageRows &rows :
                { MessageRows(all, pick), pick == every ? MessageRows(all) : MessageRows(all, pick) }) {
                QCOMPARE(rows.toList(), copied);
                const auto sections = DateGrouping::sections<MessageItem>(rows, now, QTimeZone::utc(), dateOf);
                QCOMPARE(sections.size(), expected.size());
                // Counts on through all sections without starting again, because the sections
                // together must walk through the pick from its start to its end.
                qsizetype next = 0;
                for (qsizetype s = 0; s < sections.size(); ++s) {
                    QCOMPARE(sections[s].group, expected[s].group);
                    QCOMPARE(sections[s].items.toList(), expected[s].items);
                    // Comparing addresses shows that no row was copied, which equal values could
                    // not show. The list is read with at(), as operator[] on a list that is not
                    // const would detach shared data and move the rows to other addresses.
                    for (const MessageItem &row : sections[s].items)
                        QCOMPARE(&row, &all.at(pick.at(next++))); // the loaded list's own row
                }
                // If a section had dropped or repeated rows, the number visited would differ from
                // the size of the pick.
                QCOMPARE(next, pick.size());
            }
        }
    }

    void mailFilterJSON_data()
    {
        // The index ties a row to the filter at the same place in the list in mailFilterJSON. A
        // new case must be added at the same position in both, or the rows after it are compared
        // with the wrong filter.
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("json");
        const QList<QPair<const char *, QByteArray>> rows = {
            { "inMailbox", R"({"inMailbox": "m1"})" },
            { "inMailboxOtherThan", R"({"inMailboxOtherThan": ["t", "j"]})" },
            { "notKeyword", R"({"notKeyword": "$seen"})" },
            { "text untrimmed", R"({"text": " Ünï "})" },
            { "from", R"({"from": "a@b"})" },
            { "to", R"({"to": "c"})" },
            { "subject", R"({"subject": "S"})" },
            { "body", R"({"body": "b"})" },
            { "before, no fraction", R"({"before": "2024-02-29T13:05:09Z"})" },
            { "after, from an offset", R"({"after": "2024-01-01T00:00:00Z"})" },
            { "hasAttachment false", R"({"hasAttachment": false})" },
            { "not one", R"({"operator": "NOT", "conditions": [{"hasKeyword": "$flagged"}]})" },
            { "empty or", R"({"operator": "OR", "conditions": []})" },
            { "nested", R"({"operator": "AND", "conditions": [{"inMailbox": "i"},
                 {"operator": "OR", "conditions": [{"from": "x"}, {"subject": "y"}]}]})" },
        };
        for (int i = 0; i < rows.size(); ++i)
            QTest::newRow(rows[i].first) << i << rows[i].second;
    }
    void mailFilterJSON()
    {
        QFETCH(int, index);
        QFETCH(QByteArray, json);
        const QDateTime date(QDate(2024, 2, 29), QTime(13, 5, 9, 750), QTimeZone::utc());
        const QList<MailFilter> filters {
            MailFilter::inMailbox("m1"),
            MailFilter::inMailboxOtherThan({ "t", "j" }),
            MailFilter::notKeyword("$seen"),
            MailFilter::text(" Ünï "),
            MailFilter::from("a@b"),
            MailFilter::to("c"),
            MailFilter::subject("S"),
            MailFilter::body("b"),
            MailFilter::before(date),
            MailFilter::after(QDateTime(QDate(2024, 1, 1), QTime(1, 0), QTimeZone(3600))),
            MailFilter::hasAttachment(false),
            MailFilter::not_({ MailFilter::hasKeyword("$flagged") }),
            MailFilter::or_({}),
            MailFilter::and_(
                { MailFilter::inMailbox("i"), MailFilter::or_({ MailFilter::from("x"), MailFilter::subject("y") }) }),
        };
        QCOMPARE(filters.at(index).json(), JSON::parse(json));
    }

    void mailSortJSON()
    {
        // The collation key appears only when a collation was given, as the second check shows.
        QCOMPARE(MailSort::newestFirst().json(), parseJSON(R"({"property": "receivedAt", "isAscending": false})"));
        QCOMPARE(MailSort(QStringLiteral("subject"), true, QStringLiteral("i;unicode-casemap")).json(),
            parseJSON(R"({"property": "subject", "isAscending": true, "collation": "i;unicode-casemap"})"));
    }

    void references()
    {
        const MailboxRef ref { account, QStringLiteral("mb") };
        const JSON json = toJSON(ref);
        QCOMPARE(json, (JSON(JSONObject { { "accountId", accountText }, { "mailboxId", "mb" } })));
        // Ids written in lower case are accepted, and a key that is not known, here "x", is
        // ignored.
        const JSON lower = JSONObject { { "accountId", accountText.toLower() }, { "mailboxId", "mb" }, { "x", 1 } };
        QCOMPARE(fromJSON<MailboxRef>(lower), ref);
        // Three ways to fail: an account id that is not a UUID, a missing mailbox id, and a
        // message id that is a number. Each must throw, so that no half-filled reference comes
        // out.
        QVERIFY_THROWS_EXCEPTION(
            DecodingError, fromJSON<MailboxRef>(parseJSON(R"({"accountId": "nope", "mailboxId": "m"})")));
        QVERIFY_THROWS_EXCEPTION(
            DecodingError, fromJSON<MailboxRef>(JSON(JSONObject { { "accountId", accountText } })));
        QVERIFY_THROWS_EXCEPTION(
            DecodingError, fromJSON<MessageRef>(JSON(JSONObject { { "accountId", accountText }, { "emailId", 4 } })));
        const MessageRef message { account, QStringLiteral("e") };
        QCOMPARE(toJSON(message), (JSON(JSONObject { { "accountId", accountText }, { "emailId", "e" } })));
        QCOMPARE(fromJSON<MessageRef>(toJSON(message)), message);
    }

    void sidebarSelection()
    {
        const MailboxRef ref { account, QStringLiteral("mb") };
        const MailboxRef other { account, QStringLiteral("other") };
        const auto tree = SidebarSelection::mailbox(ref);
        const auto favorite = SidebarSelection::favorite(ref);
        const auto all = SidebarSelection::allMailboxes();
        // The same mailbox can be selected in the tree or among the favorites. These are two
        // selections, so that only one of the two places is highlighted, though both point at the
        // same mailbox.
        QVERIFY(tree != favorite);
        // The place must enter the hash together with the mailbox for these two to differ.
        QVERIFY(qHash(tree) != qHash(favorite));
        QVERIFY(tree.pointsAt(ref) && favorite.pointsAt(ref));
        QVERIFY(!tree.pointsAt(other));
        // The selection of all mailboxes points at no single one, not even at an empty reference,
        // which could otherwise equal an unset mailbox inside it.
        QVERIFY(!all.pointsAt(ref) && !all.pointsAt(MailboxRef()));
        QVERIFY(!all.mailboxRef());
        QCOMPARE(favorite.mailboxRef(), ref);

        // A selection is an object with one key that names the case. A mailbox, if the case has
        // one, lies under "_0" inside it; the case without one keeps an empty object.
        QCOMPARE(toJSON(all), parseJSON(R"({"allMailboxes": {}})"));
        const JSON refJSON = toJSON(ref);
        QCOMPARE(toJSON(tree), JSON(JSONObject { { "mailbox", JSONObject { { "_0", refJSON } } } }));
        QCOMPARE(toJSON(favorite), JSON(JSONObject { { "favorite", JSONObject { { "_0", refJSON } } } }));
        for (const SidebarSelection &selection : { all, tree, favorite })
            QCOMPARE(fromJSON<SidebarSelection>(toJSON(selection)), selection);
        // Unknown keys are passed over, both beside the case and inside it, so "zzz" does not
        // count towards the number of keys.
        QCOMPARE(fromJSON<SidebarSelection>(parseJSON(R"({"allMailboxes": {"_0": 1}, "zzz": 2})")), all);
    }

    void sidebarSelectionRejects_data()
    {
        QTest::addColumn<QByteArray>("json");
        // An empty message means that the row only requires a DecodingError and leaves its text
        // open.
        QTest::addColumn<QString>("message");
        const QString keys = QStringLiteral("Invalid number of keys found, expected one.");
        QTest::newRow("empty") << QByteArray("{}") << keys;
        QTest::newRow("two cases") << QByteArray(R"({"mailbox": {}, "favorite": {}})") << keys;
        // Unknown keys are not counted, so this object has no key that names a case and fails in
        // the same way as "{}".
        QTest::newRow("unknown case") << QByteArray(R"({"inbox": {}})") << keys;
        QTest::newRow("case not an object") << QByteArray(R"({"allMailboxes": true})") << QString();
        QTest::newRow("no payload") << QByteArray(R"({"mailbox": {}})") << QString();
        QTest::newRow("bad payload") << QByteArray(R"({"favorite": {"_0": {"accountId": "x", "mailboxId": "m"}}})")
                                     << QString();
        QTest::newRow("array") << QByteArray("[]") << QString();
    }
    void sidebarSelectionRejects()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, message);
        try {
            decodeJSONText<SidebarSelection>(json);
            // Reached only when decoding did not throw; the row then fails, as each of these texts
            // has to be refused.
            QFAIL("decoded");
        } catch (const DecodingError &e) {
            if (!message.isEmpty())
                QCOMPARE(e.description(), message);
        }
    }

    void perMailboxMap()
    {
        using Sounds = QHash<MailboxRef, QString>;
        const MailboxRef a { account, QStringLiteral("a") };
        const MailboxRef b { account, QStringLiteral("b") };
        const Sounds sounds { { a, QStringLiteral("chime") }, { b, QStringLiteral("none") } };
        const JSON json = toJSON(sounds);
        // Keys that are objects cannot be JSON object keys, so the map is written as one flat
        // array of key, value, key, value. Two entries give 4 elements.
        QCOMPARE(json.toArray().size(), 4);
        // A QHash has no fixed order, so only the alternation of types is checked, not which
        // mailbox comes first.
        for (qsizetype i = 0; i < 4; i += 2) {
            QCOMPARE(json.toArray()[i].type(), JSON::Type::Object);
            QCOMPARE(json.toArray()[i + 1].type(), JSON::Type::String);
        }
        QCOMPARE(fromJSON<Sounds>(json), sounds);

        const JSON refA = toJSON(a);
        // When a key occurs twice, the later value wins and one entry is left.
        const Sounds twice = fromJSON<Sounds>(JSON(JSONArray { refA, "first", refA, "second" }));
        QCOMPARE(twice.size(), 1);
        QCOMPARE(twice.value(a), QStringLiteral("second"));
        QVERIFY(fromJSON<Sounds>(JSON(JSONArray {})).isEmpty());
        // Three elements leave the last key without a value, which is an error and not an entry to
        // skip. The next two checks refuse keys that are not references and an object in place of
        // the array.
        QVERIFY_THROWS_EXCEPTION(DecodingError, fromJSON<Sounds>(JSON(JSONArray { refA, "x", refA })));
        QVERIFY_THROWS_EXCEPTION(DecodingError, fromJSON<Sounds>(JSON(JSONArray { "x", "y" })));
        QVERIFY_THROWS_EXCEPTION(DecodingError, fromJSON<Sounds>(JSON(JSONObject {})));
    }

    void favoritesList()
    {
        const QList<MailboxRef> favorites { { account, QStringLiteral("a") }, { account, QStringLiteral("b") } };
        // The favorites are a list, and their order must survive being written and read.
        QCOMPARE(decodeJSONText<QList<MailboxRef>>(encodeJSONText(favorites)), favorites);
    }

    void messageTransfer()
    {
        const MessageTransfer transfer { account, { accountText + ":1", accountText + ":2" } };
        const JSON json = toJSON(transfer);
        QCOMPARE(json,
            JSON(JSONObject { { "accountId", accountText },
                { "messageIds", JSONArray { accountText + ":1", accountText + ":2" } } }));
        // The caller owns the returned object and has to delete it, which the unique_ptr does
        // here.
        std::unique_ptr<QMimeData> data(transfer.mimeData());
        QVERIFY(data->hasFormat(QStringLiteral("com.ostrel.client.messages")));
        const std::optional<MessageTransfer> back = MessageTransfer::fromMimeData(*data);
        QVERIFY(back);
        QCOMPARE(back->accountId, account);
        QCOMPARE(back->messageIds, transfer.messageIds);
        // This is valid JSON, but the account id has the wrong type and the message ids are
        // missing. Data from a drag that cannot be decoded gives an empty result and no exception,
        // and so does data without this format.
        data->setData(MessageTransfer::typeIdentifier(), "{\"accountId\": 1}");
        QVERIFY(!MessageTransfer::fromMimeData(*data));
        QVERIFY(!MessageTransfer::fromMimeData(QMimeData()));
    }
};

OSTREL_TEST_GUILESS_MAIN(ListValuesTest)
#include "tst_listvalues.moc"
