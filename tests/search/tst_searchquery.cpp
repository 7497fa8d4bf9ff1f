// The search language: reading the field's text, dates, the server filter, the cached test, highlight
// terms and suggestions.
#include "TestMain.h"
#include "core/Email.h"
#include "core/MailFilter.h"
#include "search/SearchQuery.h"

#include <QtTest/QtTest>

using namespace ostrel;

namespace {

// A fixed zone keeps the date tests independent of the machine they run on. It also shows a day
// wrongly read as UTC: midnight in Berlin on 1 January is 23:00 UTC on 31 December.
const QTimeZone berlin("Europe/Berlin");

// Turns a table number into an optional flag: below zero is unset, 1 is true, and 0, like any
// other number, is false.
std::optional<bool> flag(int value)
{
    return value < 0 ? std::nullopt : std::optional<bool>(value == 1);
}

SearchQuery parse(const QString &text)
{
    return SearchQuery::parse(text, berlin);
}

QDateTime midnight(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0), berlin);
}

// The one message the matching rows look into. Its details matter: sender and to have no names,
// "billing" stands in To only, "$seen" is the only keyword, and no attachment flag is set. A
// change here can turn the answers of matches_data().
Email fixture()
{
    Email email(QStringLiteral("M1"));
    email.subject = QStringLiteral("Quarterly Plans");
    email.preview = QStringLiteral("Numbers attached");
    email.from
        = QList<EmailAddress> { EmailAddress { QStringLiteral("Anna Smith"), QStringLiteral("anna@x.example") } };
    email.sender = QList<EmailAddress> { EmailAddress { std::nullopt, QStringLiteral("lists@x.example") } };
    email.to = QList<EmailAddress> { EmailAddress { std::nullopt, QStringLiteral("billing@y.example") } };
    email.cc = QList<EmailAddress> { EmailAddress { QStringLiteral("Carl"), QStringLiteral("carl@y.example") } };
    email.keywords = JMAPSet { { QStringLiteral("$seen"), true } };
    // One minute past midnight in Berlin, so the message lies after the start of 1 January but
    // before that of the 2nd.
    email.receivedAt = midnight(2026, 1, 1).addSecs(60);
    EmailBodyPart text;
    text.partId = QStringLiteral("1");
    email.textBody = QList<EmailBodyPart> { text };
    email.bodyValues
        = QMap<QString, EmailBodyValue> { { QStringLiteral("1"), { QStringLiteral("The budget"), {}, {} } } };
    return email;
}

} // namespace

// Most tests parse a text into a query and then check one use of it: its fields, the filter for
// the server, the test on a cached message or the terms to highlight. The suggestions work on the
// raw text of the field and need no parsed query.
class SearchQueryTest : public QObject {
    Q_OBJECT
private slots:
    // The last three columns hold flags as numbers for flag(), with -1 for not set. That keeps
    // "is:read", which sets unread to false, apart from a query that says nothing about it.
    void parsing_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("from");
        QTest::addColumn<QStringList>("subject");
        QTest::addColumn<int>("hasAttachment");
        QTest::addColumn<int>("isUnread");
        QTest::addColumn<int>("isFlagged");
        const QStringList none;
        QTest::newRow("quoted value") << "from:\"Anna Smith\" hello"
                                      << "hello" << QStringList { "Anna Smith" } << none << -1 << -1 << -1;
        // Quotes keep the words together but remain part of the free text, while an operator's
        // value loses them.
        QTest::newRow("quoted free words") << "\"quoted phrase\" word"
                                           << "\"quoted phrase\" word" << none << none << -1 << -1 << -1;
        // Without a closing quote the space no longer splits, and the value keeps its opening
        // quote.
        QTest::newRow("unclosed quote runs on") << "from:\"Anna Smith"
                                                << "" << QStringList { "\"Anna Smith" } << none << -1 << -1 << -1;
        QTest::newRow("empty quotes dropped") << "from:\"\" x"
                                              << "x" << none << none << -1 << -1 << -1;
        // One quote cannot be both the opening and the closing one, so it is kept as the value.
        QTest::newRow("lone quote kept") << "from:\""
                                         << "" << QStringList { "\"" } << none << -1 << -1 << -1;
        QTest::newRow("first colon splits") << "subject:re:plans"
                                            << "" << none << QStringList { "re:plans" } << -1 << -1 << -1;
        QTest::newRow("key in any case") << "From:sales SUBJECT:Hi"
                                         << "" << QStringList { "sales" } << QStringList { "Hi" } << -1 << -1 << -1;
        // Nothing stands before the colon, so there is no key and the whole is a free word.
        QTest::newRow("leading colon is a word") << ":sales"
                                                 << ":sales" << none << none << -1 << -1 << -1;
        QTest::newRow("empty value dropped") << "from: a"
                                             << "a" << none << none << -1 << -1 << -1;
        // With a known key an unknown value is dropped. An unknown key, as in "tag:x" further
        // down, leaves the whole word in the free text.
        QTest::newRow("unknown is dropped") << "is:starred has:pdf"
                                            << "" << none << none << -1 << -1 << -1;
        // The value is judged by how it begins and in any letter case, so the plural works as
        // well.
        QTest::newRow("has attach prefix") << "has:Attachments"
                                           << "" << none << none << 1 << -1 << -1;
        QTest::newRow("last is wins") << "is:read is:unread"
                                      << "" << none << none << -1 << 1 << -1;
        QTest::newRow("read") << "is:unread IS:Read is:FLAGGED"
                              << "" << none << none << -1 << 0 << 1;
        QTest::newRow("unknown key is a word") << "tag:x hello"
                                               << "tag:x hello" << none << none << -1 << -1 << -1;
        // Words are joined again with one space each. A tab does not split, so "b\tc" is a single
        // word that still holds its tab.
        QTest::newRow("spaces only split") << "  a   b\tc  "
                                           << "a b\tc" << none << none << -1 << -1 << -1;
        QTest::newRow("repeated operators") << "from:a from:b"
                                            << "" << QStringList { "a", "b" } << none << -1 << -1 << -1;
    }
    void parsing()
    {
        QFETCH(QString, input);
        QFETCH(int, hasAttachment);
        QFETCH(int, isUnread);
        QFETCH(int, isFlagged);
        const SearchQuery query = parse(input);
        QTEST(query.text, "text");
        QTEST(query.from, "from");
        QTEST(query.subject, "subject");
        QCOMPARE(query.hasAttachment, flag(hasAttachment));
        QCOMPARE(query.isUnread, flag(isUnread));
        QCOMPARE(query.isFlagged, flag(isFlagged));
    }

    void otherLists()
    {
        const SearchQuery query = parse(QStringLiteral("to:a cc:b body:c to:d"));
        QCOMPARE(query.to, (QStringList { "a", "d" }));
        QCOMPARE(query.cc, QStringList { "b" });
        QCOMPARE(query.body, QStringList { "c" });
        QVERIFY(!query.isEmpty());
        // An operator that is dropped leaves no trace, so a text of nothing else counts as an
        // empty query.
        QVERIFY(parse(QStringLiteral("  is:nothing from: ")).isEmpty());
    }

    // An invalid QDate in the second column stands for a value that must give no bound.
    void dates_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QDate>("day");
        QTest::newRow("iso") << "2026-01-31" << QDate(2026, 1, 31);
        // When both readings are possible the month comes first: this is 4 March, not 3 April.
        QTest::newRow("month first") << "03/04/2026" << QDate(2026, 3, 4);
        // 13 cannot be a month, so the first two numbers change places.
        QTest::newRow("day first when no month fits") << "13/04/2026" << QDate(2026, 4, 13);
        QTest::newRow("year first with slashes") << "2026/04/13" << QDate(2026, 4, 13);
        // A day the calendar lacks is refused, not moved on into March.
        QTest::newRow("impossible day") << "2026-02-30" << QDate();
        QTest::newRow("leap day") << "2028-02-29" << QDate(2028, 2, 29);
        QTest::newRow("word") << "yesterday" << QDate();
        // The whole value has to be a date; a good beginning is not enough.
        QTest::newRow("trailing text") << "2026-01-31x" << QDate();
        QTest::newRow("no month fits either way") << "13/13/2026" << QDate();
    }
    void dates()
    {
        QFETCH(QString, value);
        QFETCH(QDate, day);
        const SearchQuery query = parse(QStringLiteral("before:") + value + QStringLiteral(" after:") + value);
        // A date stands for the start of its day in the zone given to parse(), for both before:
        // and after:.
        const std::optional<QDateTime> expected
            = day.isValid() ? std::optional<QDateTime>(QDateTime(day, QTime(0, 0), berlin)) : std::nullopt;
        QCOMPARE(query.before, expected);
        QCOMPARE(query.after, expected);
        // An unreadable date replaces an earlier bound.
        QCOMPARE(parse(QStringLiteral("before:2026-01-01 before:") + value).before, expected);
    }

    void jmapFilter()
    {
        // With no condition and no mailbox there is no filter at all, not an empty one.
        QCOMPARE(SearchQuery().jmapFilter(), std::nullopt);
        // A single condition comes back as it is; and_ is used only where there are several.
        QCOMPARE(SearchQuery().jmapFilter(QStringLiteral("inbox")), MailFilter::inMailbox(QStringLiteral("inbox")));
        QCOMPARE(parse(QStringLiteral("is:read")).jmapFilter(), MailFilter::hasKeyword(QStringLiteral("$seen")));

        // The free words stand at both ends of the text, yet they must reach the filter as one
        // condition, "hello world".
        const SearchQuery query
            = parse(QStringLiteral("hello from:a to:b cc:billing subject:s body:d has:attachment "
                                   "is:unread is:flagged before:2026-02-01 after:2026-01-01 world"));
        // The mailbox comes first. Unread has no keyword of its own: it is the absence of "$seen",
        // just as is:read above is its presence.
        const QList<MailFilter> expected { MailFilter::inMailbox(QStringLiteral("inbox")),
            MailFilter::text(QStringLiteral("hello world")), MailFilter::from(QStringLiteral("a")),
            MailFilter::to(QStringLiteral("b")), MailFilter::to(QStringLiteral("billing")),
            MailFilter::subject(QStringLiteral("s")), MailFilter::body(QStringLiteral("d")),
            MailFilter::hasAttachment(true), MailFilter::notKeyword(QStringLiteral("$seen")),
            MailFilter::hasKeyword(QStringLiteral("$flagged")), MailFilter::before(midnight(2026, 2, 1)),
            MailFilter::after(midnight(2026, 1, 1)) };
        QCOMPARE(query.jmapFilter(QStringLiteral("inbox")), MailFilter::and_(expected));
    }

    void matches_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("matches");
        // A query without conditions matches any message.
        QTest::newRow("empty") << "" << true;
        QTest::newRow("from name") << "from:smith" << true;
        // from: also looks into the Sender list, where this address stands, and letter case does
        // not matter.
        QTest::newRow("from sender list") << "from:LISTS@" << true;
        QTest::newRow("to") << "to:billing" << true;
        // The fixture has "billing" in To only, and cc: does not look there.
        QTest::newRow("cc looks at cc") << "cc:billing" << false;
        QTest::newRow("cc name") << "cc:carl" << true;
        // Values of a repeated operator must all be found; "anna" alone is not enough.
        QTest::newRow("every value") << "from:anna from:bob" << false;
        QTest::newRow("subject") << "subject:quarterly" << true;
        QTest::newRow("body in preview") << "body:numbers" << true;
        QTest::newRow("body in text") << "body:budget" << true;
        QTest::newRow("body not in subject") << "body:plans" << false;
        // The fixture leaves its attachment flag unset, and that counts as having none.
        QTest::newRow("attachment absent") << "has:attachment" << false;
        QTest::newRow("read") << "is:read" << true;
        QTest::newRow("unread") << "is:unread" << false;
        QTest::newRow("flagged") << "is:flagged" << false;
        QTest::newRow("after midnight") << "after:2026-01-01" << true;
        QTest::newRow("not after the next day") << "after:2026-01-02" << false;
        QTest::newRow("before is strict") << "before:2026-01-01" << false;
        QTest::newRow("before the next day") << "before:2026-01-02" << true;
        // Each free word may be found in a different field: the first in the subject, the second
        // in a Cc address.
        QTest::newRow("words anywhere") << "plans carl@y" << true;
        QTest::newRow("every word") << "plans zebra" << false;
        // Free words do not look into the body text, though "budget" stands there; body: does find
        // it.
        QTest::newRow("words skip the body") << "budget" << false;
        // The free word keeps its quotes, and no field of the fixture holds them.
        QTest::newRow("quote kept in a word") << "\"plans\"" << false;
        // A value with a space is looked for in the field's text as joined: a name and its address, the
        // From and Sender lists, and an absent name (an empty name and a space before the address).
        QTest::newRow("name and address") << "from:\"smith anna@\"" << true;
        // Two spaces are right here: one joins the From and Sender texts, and the other follows
        // the empty name of the sender. The next row has only one and finds nothing.
        QTest::newRow("from into sender") << "from:\"example  lists\"" << true;
        QTest::newRow("from into sender, one space") << "from:\"example lists\"" << false;
        QTest::newRow("space of an absent name") << "to:\" billing\"" << true;
        // The preview ends with "attached" and the body text begins with "The", joined by one
        // space.
        QTest::newRow("body across preview and text") << "body:\"attached the\"" << true;
        QTest::newRow("subject with its space") << "subject:\"y p\"" << true;
    }
    void matches()
    {
        QFETCH(QString, query);
        QTEST(parse(query).matches(fixture()), "matches");
    }

    // Texts are lowered as QString::toLower lowers them, letters outside ASCII included: no other
    // folding (ß is not ss, the long s is not s), and letters whose lower case is ASCII or longer.
    void matchesLowerCasedText_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("matches");
        QTest::newRow("accented") << "Café Übersicht"
                                  << "übersicht" << true;
        QTest::newRow("accented capital typed") << "Café Übersicht"
                                                << "ÜBERSICHT" << true;
        QTest::newRow("accent missing") << "Café Übersicht"
                                        << "cafe" << false;
        QTest::newRow("ascii beside accents") << "Café Übersicht"
                                              << "CAF" << true;
        // U+212A lowers to the plain letter "k", so an all-ASCII value can match text that is not
        // ASCII.
        QTest::newRow("Kelvin sign") << "Freezer at 5 \u212A"
                                     << "subject:\"5 k\"" << true;
        QTest::newRow("Kelvin sign in a word") << "\u212Aelvin scale"
                                               << "kelvin" << true;
        // U+0130 lowers to two characters, "i" and the combining dot U+0307, so the lowered text
        // is longer than the subject.
        QTest::newRow("dotted capital I") << "\u0130stanbul"
                                          << "i\u0307stanbul" << true;
        // The combining dot stands between the "i" and the "s", so the plain spelling is not
        // found.
        QTest::newRow("dotted capital I is no plain i") << "\u0130stanbul"
                                                        << "istanbul" << false;
        // The part after the lengthened letter must still be found, which would fail if positions
        // were taken from the text before lowering.
        QTest::newRow("after a dotted capital I") << "\u0130stanbul"
                                                  << "STANBUL" << true;
        QTest::newRow("sharp s") << "Straße"
                                 << "strasse" << false;
        QTest::newRow("sharp s typed") << "STRASSE"
                                       << "straße" << false;
        // The long s is already a lower-case letter, so it stays and does not equal "s".
        QTest::newRow("long s") << "\u017Fun"
                                << "sun" << false;
        QTest::newRow("accented value, plain text") << "Cafe"
                                                    << "café" << false;
    }
    void matchesLowerCasedText()
    {
        QFETCH(QString, subject);
        QFETCH(QString, query);
        Email email = fixture();
        email.subject = subject;
        QTEST(parse(query).matches(email), "matches");
        // The callable from matcher() has to give the same answer as matches(), so each row checks
        // both.
        QTEST(parse(query).matcher()(email), "matches");
    }

    void afterIsStrictAtMidnight()
    {
        Email email = fixture();
        // Received exactly at the bound, which is not after it.
        email.receivedAt = midnight(2026, 1, 1);
        QVERIFY(!parse(QStringLiteral("after:2026-01-01")).matches(email));
        // Without a received date the sent date is used, and one second past midnight is enough.
        email.receivedAt.reset();
        email.sentAt = midnight(2026, 1, 1).addSecs(1);
        QVERIFY(parse(QStringLiteral("after:2026-01-01")).matches(email));
    }

    // Terms of one character are left out: "x", "b", "e" and "é". The quoted phrase falls apart at
    // its space, and each half keeps its quote and so has two characters. The free words come
    // first, then the values of the address and subject operators; dates and flags give no terms.
    void highlightTerms()
    {
        const SearchQuery query
            = parse(QStringLiteral("ab x \"q r\" from:anna to:b cc:cd subject:re body:e é before:2026-01-01"));
        QCOMPARE(query.highlightTerms(), (QStringList { "ab", "\"q", "r\"", "anna", "cd", "re" }));
        // Two UTF-16 units but one character, so this term is too short as well.
        QCOMPARE(parse(QStringLiteral("e\u0301 is:read")).highlightTerms(), QStringList());
    }

    // A completion is the whole new text of the field: what stands before the last word is kept,
    // and only that word is replaced. It ends in a space when the operator is complete, and right
    // after the colon when a value has yet to be typed.
    void suggestions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("completions");
        QTest::newRow("after a word") << "hello s" << QStringList { "hello subject:" };
        QTest::newRow("is operators") << "I" << QStringList { "is:unread ", "is:read ", "is:flagged " };
        QTest::newRow("leading colon") << ":x" << QStringList();
        // has: knows a single value and offers it whatever has been typed after the colon, while
        // is: offers only values that fit.
        QTest::newRow("has anything") << "has:zzz" << QStringList { "has:attachment " };
        QTest::newRow("is values") << "a is:" << QStringList { "a is:unread ", "a is:read ", "a is:flagged " };
        QTest::newRow("is prefix") << "is:Un" << QStringList { "is:unread " };
        QTest::newRow("is unknown") << "is:x" << QStringList();
        QTest::newRow("no values for subject") << "subject:" << QStringList();
        // Anna fits by her name and the nameless sender by the address; Bob fits by neither. The
        // key comes back in lower case.
        QTest::newRow("senders by name or address")
            << "x From:ANN" << QStringList { "x from:anna@x.example ", "x from:jo@ann.example " };
        QTest::newRow("no such sender") << "cc:zzz" << QStringList();
    }
    void suggestions()
    {
        QFETCH(QString, text);
        const QList<EmailAddress> senders { { QStringLiteral("Anna"), QStringLiteral("anna@x.example") },
            { QStringLiteral("Bob"), QStringLiteral("bob@y.example") },
            { std::nullopt, QStringLiteral("jo@ann.example") } };
        QStringList completions;
        for (const SearchSuggestion &suggestion : SearchQuery::suggestions(text, senders))
            completions.append(suggestion.completion);
        QTEST(completions, "completions");
    }

    void allOperators()
    {
        const QList<SearchSuggestion> all = SearchQuery::suggestions(QString(), {});
        QCOMPARE(all.size(), 11);
        QStringList labels;
        for (const SearchSuggestion &suggestion : all)
            labels.append(suggestion.label);
        // The labels must equal operators() in order too, so a new operator has to be added to
        // both, and the count and positions checked here change with it.
        QCOMPARE(labels, SearchQuery::operators());
        QCOMPARE(all[0], (SearchSuggestion { "from:", "from:", "Sender name or address", "person.crop.circle" }));
        // The completion ends in a space, ready for the next word, but the label shown does not.
        QCOMPARE(all[5],
            (SearchSuggestion { "has:attachment ", "has:attachment", "Messages with a file attached", "paperclip" }));
        QCOMPARE(all[9],
            (SearchSuggestion { "before:", "before:", "Older than a date, e.g. before:2026-01-31", "calendar" }));
        QCOMPARE(SearchQuery::suggestions(QStringLiteral("is:r"), {}).first(),
            (SearchSuggestion { "is:read ", "is:read", "Messages you have read", "envelope.open" }));
    }

    // All 13 senders fit "bil", and the list stops at eight. With Bilbo put in second place the
    // order is bill0, Bilbo, bill1 and so on, so the eighth is bill6.
    void senderSuggestions()
    {
        QList<EmailAddress> senders;
        // The first sender has a name of blanks, the others have none. In both cases there is no
        // name to show.
        for (int i = 0; i < 12; ++i)
            senders.append({ i == 0 ? std::optional<QString>(QStringLiteral("  ")) : std::nullopt,
                QStringLiteral("bill%1@x.example").arg(i) });
        senders.insert(1, { QStringLiteral("Bilbo"), QStringLiteral("b@shire.example") });
        const QList<SearchSuggestion> list = SearchQuery::suggestions(QStringLiteral("to:bil"), senders);
        QCOMPARE(list.size(), 8);
        // A blank name does not become an empty label: the address takes its place and stands as
        // the detail too.
        QCOMPARE(list[0],
            (SearchSuggestion { "to:bill0@x.example ", "bill0@x.example", "bill0@x.example", "person.crop.circle" }));
        QCOMPARE(list[1].label, QStringLiteral("Bilbo"));
        QCOMPARE(list[7].detail, QStringLiteral("bill6@x.example"));
    }
};

OSTREL_TEST_GUILESS_MAIN(SearchQueryTest)
#include "tst_searchquery.moc"
