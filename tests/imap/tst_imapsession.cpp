// The pure parts of the IMAP back end: UID sets, message ids and their grouping, keyword and flag
// mapping, mailbox names and roles, the search translation, patch plans, and one FETCH response as an
// Email (bytes kept as bytes).

#include "IMAPTestSupport.h"
#include "TestMain.h"
#include "core/JSON.h"
#include "imap/IMAPBackend.h"
#include "imap/IMAPQuote.h"
#include "imap/IMAPSearch.h"
#include "imap/IMAPSession.h"
#include "imap/MIMEMessage.h"

#include <QtTest/QtTest>

using namespace ostrel;

namespace {

// Seconds are left out, so a test that needs them calls addSecs on the result. The zone is fixed
// to UTC so that expected dates don't depend on the machine running the test.
QDateTime utc(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone::utc());
}

// The literals travel beside the text, in the order of their {n} markers. The closing parenthesis
// is added here, so an items text that ends in a marker still leaves its list closed.
IMAPResponse fetch(const QString &items, QList<QByteArray> literals = {})
{
    return IMAPResponse(QStringLiteral("* 4 FETCH (") + items + QLatin1Char(')'), std::move(literals));
}

// A table cell for a filter (MailFilter's own equality is recursive, which QTest's cells cannot take).
struct Filter {
    // Unset means that no filter was given at all, which the search must answer with ALL.
    std::optional<MailFilter> value;
};

// QTest checks a cell's type against its column while the rows are built, so a bare MailFilter
// streamed into a Filter column would be refused. This wraps it first.
Filter cell(const MailFilter &filter)
{
    return Filter { filter };
}

} // namespace

// The macro specialises a Qt template, so it has to stand at global scope, outside the unnamed
// namespace and after the struct is complete.
Q_DECLARE_METATYPE(Filter)

class IMAPSessionTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs a function named after a test plus _data before that test, then calls the test
    // once for each row. QFETCH finds a column by its string, so the column name and type must
    // match the variable there.
    void uidSets_data()
    {
        QTest::addColumn<QList<qint64>>("uids");
        QTest::addColumn<QString>("set");
        // Sorted, the input is 1, 2, 3, 7, 9, 10. Neighbours one apart join into a range, which
        // gives 1:3, then 7 alone, then 9:10.
        QTest::newRow("runs") << QList<qint64> { 3, 1, 2, 7, 9, 10 } << "1:3,7,9:10";
        QTest::newRow("unsorted") << QList<qint64> { 9, 3, 4, 5 } << "3:5,9";
        // A repeat is not one more than the number before it, so it starts a new run: 3 stands
        // alone and 3, 4 become 3:4. Callers that want unique UIDs must remove repeats first.
        QTest::newRow("repeat kept") << QList<qint64> { 3, 3, 4 } << "3,3:4";
        QTest::newRow("one") << QList<qint64> { 42 } << "42";
        // No UIDs give an empty string, which is not a valid IMAP set, so a caller has to check
        // for it before building a command.
        QTest::newRow("none") << QList<qint64> {} << "";
    }
    void uidSets()
    {
        QFETCH(QList<qint64>, uids);
        QFETCH(QString, set);
        QCOMPARE(IMAPSession::set(uids), set);
    }

    // Long sets are cut between runs: every piece within the limit, nothing lost or repeated.
    void uidSetPieces_data()
    {
        QTest::addColumn<QList<qint64>>("uids");
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("short") << QList<qint64> { 1, 2, 3, 9 } << qsizetype(7000) << QStringList { "1:3,9" };
        // An empty list still gives one piece, the empty string, not an empty list of pieces. A
        // loop over the pieces therefore runs once.
        QTest::newRow("none") << QList<qint64> {} << qsizetype(7000) << QStringList { "" };
        // "1:3,5" has 5 characters, and adding ",7:8" would make 9, over the limit of 6, so a new
        // piece starts. "7:8" plus ",11" makes exactly 6 and still fits.
        QTest::newRow("cut between runs") << QList<qint64> { 1, 2, 3, 5, 7, 8, 11 } << qsizetype(6)
                                          << QStringList { "1:3,5", "7:8,11" };
        // The limit is inclusive and counts the comma: "10,20" is 5 characters long.
        QTest::newRow("exactly the limit") << QList<qint64> { 10, 20 } << qsizetype(5) << QStringList { "10,20" };
        // A run is not split, so "1000:1001" with its 9 characters goes out alone although the
        // limit is 4. This is the one case here where a piece is longer than its limit. The pieces
        // follow the sorted order, so 7 comes first.
        QTest::newRow("a run longer than the limit") << QList<qint64> { 1000, 1001, 7 } << qsizetype(4)
                                                     << QStringList { "7", "1000:1001" };
    }
    void uidSetPieces()
    {
        QFETCH(QList<qint64>, uids);
        QFETCH(qsizetype, limit);
        QFETCH(QStringList, pieces);
        QCOMPARE(IMAPSession::sets(uids, limit), pieces);
    }
    void uidSetPiecesOfAThousandsLongSparseSet()
    {
        // The odd numbers from 1 to 39999 are 20,000 UIDs with no two adjacent, so no range can
        // shorten the set and it has to be cut.
        QList<qint64> uids;
        for (qint64 uid = 1; uid < 40000; uid += 2)
            uids << uid;
        const QStringList pieces = IMAPSession::sets(uids);
        QVERIFY(pieces.size() > 1);
        for (const QString &piece : pieces)
            QVERIFY(piece.size() <= IMAPSession::setLimit);
        // Joining with commas must give back the uncut set. This catches a UID lost or doubled at
        // a cut, a changed order, and a comma left at the edge of a piece.
        QCOMPARE(pieces.join(QLatin1Char(',')), IMAPSession::set(uids));
    }

    void messageIds()
    {
        // An id is the mailbox name, the separator, then the UID in decimal. A slash in the name
        // is left as it is, since the separator is what divides the two parts.
        QCOMPARE(IMAPSession::identifier("Lists/Work", 47), QStringLiteral("Lists/Work") + one + "47");
        QCOMPARE(IMAPSession::mailbox(id("INBOX", 12)), QStringLiteral("INBOX"));
        QCOMPARE(IMAPSession::uid(id("INBOX", 12)), 12);
        // Without a separator no mailbox can be read, even if the text looks like a mailbox name.
        QCOMPARE(IMAPSession::mailbox("INBOX"), std::nullopt);
        QCOMPARE(IMAPSession::uid("42"), 42); // a bare number reads whole
        // What follows the separator must be a number. Otherwise the result is unset, not 0, so it
        // can't be mistaken for a UID.
        QCOMPARE(IMAPSession::uid(QStringLiteral("INBOX") + one + "x"), std::nullopt);
        // The mailbox ends at the first separator. A name that contained one would be cut short,
        // which is why isUsableName refuses such names.
        QCOMPARE(IMAPSession::mailbox(QStringLiteral("A") + one + "B" + one + "3"), QStringLiteral("A"));

        // Six ids go in. The one ending in "x" has no UID and "bare" has no mailbox, so both are
        // dropped without an error and four UIDs remain in two groups.
        const auto groups = IMAPBackend::grouped({ id("INBOX", 3), id("Sent", 1), QStringLiteral("INBOX") + one + "x",
            "bare", id("INBOX", 1), id("INBOX", 3) });
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].first, QStringLiteral("INBOX"));
        // Within a group the UIDs keep the order and the repeats of the input. Groups themselves
        // appear in the order in which their mailbox is first met.
        QCOMPARE(groups[0].second, (QList<qint64> { 3, 1, 3 }));
        QCOMPARE(groups[1].first, QStringLiteral("Sent"));
        QCOMPARE(groups[1].second, QList<qint64> { 1 });
    }

    // The keyword must match exactly and in lower case to be translated. Other names that start
    // with a dollar and can stand as an IMAP atom pass through unchanged, and the rest give no
    // flag.
    void keywordsToFlags_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("flag"); // empty: none
        QTest::newRow("seen") << "$seen"
                              << "\\Seen";
        QTest::newRow("flagged") << "$flagged"
                                 << "\\Flagged";
        QTest::newRow("answered") << "$answered"
                                  << "\\Answered";
        QTest::newRow("draft") << "$draft"
                               << "\\Draft";
        // These three are ordinary keywords on the server, not system flags, so they keep the
        // dollar and get the spelling with capitals.
        QTest::newRow("forwarded") << "$forwarded"
                                   << "$Forwarded";
        QTest::newRow("junk") << "$junk"
                              << "$Junk";
        QTest::newRow("notjunk") << "$notjunk"
                                 << "$NotJunk";
        QTest::newRow("colour bit") << "$mailflagbit0"
                                    << "$mailflagbit0";
        // This must not turn into \Deleted. That system flag marks a message for removal by the
        // next EXPUNGE, so a mere keyword could lose mail.
        QTest::newRow("deleted is a keyword") << "$deleted"
                                              << "$deleted";
        // "$Seen" is not "$seen", so it goes out as a keyword of its own and not as \Seen.
        QTest::newRow("case kept") << "$Seen"
                                   << "$Seen";
        QTest::newRow("no dollar") << "work"
                                   << "";
        // Flags are written bare inside a parenthesised list, without quotes. "$a b" would be read
        // there as two flags, so it is refused as a whole.
        QTest::newRow("space would split the list") << "$a b"
                                                    << "";
        QTest::newRow("bracket would close the list") << "$a)"
                                                      << "";
        // A line break ends an IMAP command, and the server would read the X after it as the start
        // of the next one.
        QTest::newRow("line break") << "$a\r\nX"
                                    << "";
    }
    void keywordsToFlags()
    {
        QFETCH(QString, keyword);
        QFETCH(QString, flag);
        // An empty cell stands for an unset result. A flag() that returned an empty string would
        // not equal nullopt and would fail here.
        QCOMPARE(IMAPSession::flag(keyword), flag.isEmpty() ? std::nullopt : std::optional<QString>(flag));
    }

    void flagsToKeywords()
    {
        // The parser yields values of several kinds, and the last one is a number, not an atom.
        // The fourteen flags hold two spellings of Seen and two of Forwarded, so twelve keywords
        // are expected.
        const QList<IMAPValue> flags = IMAPData::parse(
            "\\SEEN \\Seen \\Answered \\Flagged \\Draft \\Deleted $Forwarded \\Forwarded $junk $NotJunk "
            "$MailFlagBit0 \\Recent $label1 42");
        // Reading is wider than writing. System flags match in either case, and \Deleted reads as
        // $deleted although flag() doesn't write it back that way. Names without a mapping keep
        // the server's spelling, as with $MailFlagBit0 and \Recent.
        const JMAPSet expected { { "$seen", true }, { "$answered", true }, { "$flagged", true }, { "$draft", true },
            { "$deleted", true }, { "$forwarded", true }, { "$junk", true }, { "$notjunk", true },
            { "$MailFlagBit0", true }, { "\\Recent", true }, { "$label1", true }, { "42", true } };
        QCOMPARE(IMAPSession::keywords(flags), expected);
    }

    // A role comes from the special-use attributes if one is known, else from the name. The
    // attributes are given in upper case in these rows.
    void namesAndRoles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QStringList>("attributes");
        QTest::addColumn<QString>("leaf");
        QTest::addColumn<QString>("parent"); // empty: none
        QTest::addColumn<QString>("role"); // empty: none
        // IMAP treats INBOX as one name in whatever case it is written. The role is found, but the
        // leaf keeps the spelling given.
        QTest::newRow("inbox any case") << "inbox"
                                        << "/" << QStringList {} << "inbox"
                                        << ""
                                        << "inbox";
        QTest::newRow("dot child") << "INBOX.Sent"
                                   << "." << QStringList {} << "Sent"
                                   << "INBOX"
                                   << "";
        // The same name as the row above, now with an attribute. The attribute gives a role at any
        // depth, while the name alone gives a nested mailbox none.
        QTest::newRow("dot child special use") << "INBOX.Sent"
                                               << "." << QStringList { "\\SENT" } << "Sent"
                                               << "INBOX"
                                               << "sent";
        QTest::newRow("deep") << "Lists/2024/Q1"
                              << "/" << QStringList {} << "Q1"
                              << "Lists/2024"
                              << "";
        // \ALL wins although \ARCHIVE is listed first. The attributes are passed as a set, so
        // their order can't decide it.
        QTest::newRow("all beats archive") << "Everything"
                                           << "/" << QStringList { "\\ARCHIVE", "\\ALL" } << "Everything"
                                           << ""
                                           << "all";
        QTest::newRow("name sent items") << "Sent Items"
                                         << "/" << QStringList {} << "Sent Items"
                                         << ""
                                         << "sent";
        QTest::newRow("name bulk mail") << "Bulk Mail"
                                        << "/" << QStringList {} << "Bulk Mail"
                                        << ""
                                        << "junk";
        // A guess from the name differs from the attribute: "All Mail" becomes the archive, while
        // \ALL gives the role "all".
        QTest::newRow("name all mail") << "All Mail"
                                       << "/" << QStringList {} << "All Mail"
                                       << ""
                                       << "archive";
        QTest::newRow("nested name no role") << "Work/Trash"
                                             << "/" << QStringList {} << "Trash"
                                             << "Work"
                                             << "";
        // Only the whole name INBOX is special. A mailbox called inbox below another one is an
        // ordinary mailbox.
        QTest::newRow("nested inbox no role") << "Archive/inbox"
                                              << "/" << QStringList {} << "inbox"
                                              << "Archive"
                                              << "";
        QTest::newRow("flagged") << "Starred"
                                 << "/" << QStringList { "\\FLAGGED" } << "Starred"
                                 << ""
                                 << "flagged";
        // An empty separator means that the server has no hierarchy here, so the slash is part of
        // the name and nothing is split off.
        QTest::newRow("no separator") << "A/B"
                                      << "" << QStringList {} << "A/B"
                                      << ""
                                      << "";
    }
    void namesAndRoles()
    {
        QFETCH(QString, name);
        QFETCH(QString, separator);
        QFETCH(QStringList, attributes);
        QFETCH(QString, leaf);
        QFETCH(QString, parent);
        QFETCH(QString, role);
        QCOMPARE(IMAPSession::leaf(name, separator), leaf);
        QCOMPARE(IMAPSession::parent(name, separator).value_or(QString()), parent);
        // role() is not told the separator. It compares the full name, so "Work/Trash" doesn't
        // match "Trash". In both of these comparisons an empty cell stands for an unset result.
        QCOMPARE(
            IMAPSession::role(name, QSet<QString>(attributes.cbegin(), attributes.cend())).value_or(QString()), role);
    }

    void mailboxArguments()
    {
        // Mailbox names travel in IMAP's modified UTF-7: ü is U+00FC, the bytes 00 FC, whose
        // Base64 form is APw, set between & and -.
        QCOMPARE(IMAPSession::quotedMailbox(QStringLiteral("Entwürfe")), QStringLiteral("\"Entw&APw-rfe\""));
        QCOMPARE(IMAPSession::quotedMailbox(QStringLiteral("a\"b\\c")), QStringLiteral("\"a\\\"b\\\\c\""));
        // A quoted string can't contain a line break, and no escape exists for it. The call
        // throws, so the command is never built with a broken name.
        QVERIFY_THROWS_EXCEPTION(IMAPError, IMAPSession::quotedMailbox(QStringLiteral("a\r\nb")));
    }

    // A filter splits into two results. The mailbox has to be selected before SEARCH, so it is
    // returned apart and leaves no trace in the criteria.
    void searchCriteria_data()
    {
        QTest::addColumn<Filter>("filter");
        QTest::addColumn<QString>("criteria");
        QTest::addColumn<QString>("mailbox"); // empty: none
        using F = MailFilter;
        // SEARCH needs at least one key, so a filter without conditions becomes ALL and not an
        // empty text.
        QTest::newRow("none") << Filter {} << "ALL"
                              << "";
        // SINCE knows days, not times, so noon on 1 March becomes the whole day. The answer can
        // include messages that came that morning, before the moment the filter names.
        QTest::newRow("archive unseen since")
            << cell(F::and_({ F::inMailbox("Archive"), F::notKeyword("$seen"), F::after(utc(2024, 3, 1, 12)) }))
            << "UNSEEN SINCE 1-Mar-2024"
            << "Archive";
        // OR takes exactly two keys and stands before them. Three choices therefore need two ORs:
        // the inner one joins a and b, the outer one joins that result and c.
        QTest::newRow("or of three") << cell(F::or_({ F::from("a"), F::from("b"), F::from("c") }))
                                     << "OR OR FROM \"a\" FROM \"b\" FROM \"c\""
                                     << "";
        QTest::newRow("or of one") << cell(F::or_({ F::subject("x") })) << "SUBJECT \"x\""
                                   << "";
        // Base IMAP has no search key for attachments, so the condition is left out. The server's
        // answer is then wider than the filter and can hold messages without one.
        QTest::newRow("attachment only") << cell(F::hasAttachment(true)) << "ALL"
                                         << "";
        QTest::newRow("colour bit") << cell(F::hasKeyword("$mailflagbit0")) << "KEYWORD $mailflagbit0"
                                    << "";
        QTest::newRow("junk") << cell(F::hasKeyword("$junk")) << "KEYWORD $Junk"
                              << "";
        QTest::newRow("not notjunk") << cell(F::notKeyword("$notjunk")) << "UNKEYWORD $NotJunk"
                                     << "";
        // flag() gives nothing for a word without a dollar, so the condition vanishes and the
        // search is wider than what was asked for.
        QTest::newRow("keyword without dollar") << cell(F::hasKeyword("work")) << "ALL"
                                                << "";
        QTest::newRow("flag states") << cell(F::and_({ F::hasKeyword("$flagged"), F::notKeyword("$answered"),
            F::hasKeyword("$draft"), F::before(utc(2025, 1, 2)) }))
                                     << "FLAGGED UNANSWERED DRAFT BEFORE 2-Jan-2025"
                                     << "";
        QTest::newRow("escaped") << cell(F::text("say \"hi\" \\o/")) << "TEXT \"say \\\"hi\\\" \\\\o/\""
                                 << "";
        // The number counts UTF-8 bytes, not characters: Grüße has 5 characters, but ü and ß take
        // two bytes each, which makes 7.
        QTest::newRow("utf8 literal") << cell(F::body("Grüße")) << "BODY {7}\r\nGrüße"
                                      << "";
        // A quoted string can't hold a line break but a literal can, since its length is
        // announced. The 4 bytes are a, CR, LF and b.
        QTest::newRow("line break literal") << cell(F::to("a\r\nb")) << "TO {4}\r\na\r\nb"
                                            << "";
        QTest::newRow("tab literal") << cell(F::subject("a\tb")) << "SUBJECT {3}\r\na\tb"
                                     << "";
        // Without the parentheses OR would take FROM and TO as its two keys, and SUBJECT would
        // become a further condition that must hold as well.
        QTest::newRow("and inside or is grouped")
            << cell(F::or_({ F::and_({ F::from("a"), F::to("b") }), F::subject("c") }))
            << "OR (FROM \"a\" TO \"b\") SUBJECT \"c\""
            << "";
        // The condition is that none of the parts holds, so each part is negated by itself and the
        // results are joined by SEARCH's implied AND.
        QTest::newRow("not") << cell(F::not_({ F::from("a"), F::hasKeyword("$seen") })) << "NOT FROM \"a\" NOT SEEN"
                             << "";
        QTest::newRow("mailbox inside not") << cell(F::not_({ F::inMailbox("Junk") })) << "ALL"
                                            << "Junk";
        // One mailbox can be selected at a time. The conditions are walked in depth and in order,
        // so A inside the nested group is found before B.
        QTest::newRow("first mailbox wins")
            << cell(F::and_({ F::or_({ F::inMailbox("A") }), F::inMailbox("B") })) << "ALL"
            << "A";
    }
    void searchCriteria()
    {
        QFETCH(Filter, filter);
        QFETCH(QString, criteria);
        QFETCH(QString, mailbox);
        // The zone is passed in, so the expected dates hold on a machine in another time zone.
        QCOMPARE(IMAPSearch::criteria(filter.value, QTimeZone::utc()), criteria);
        QCOMPARE(IMAPSearch::mailbox(filter.value).value_or(QString()), mailbox);
    }

    void searchDayIsTheUsersDay()
    {
        // Just after midnight in Berlin is still the last day of the year in UTC.
        const QTimeZone berlin("Europe/Berlin");
        QCOMPARE(IMAPSearch::day(utc(2024, 12, 31, 23, 30), berlin), QStringLiteral("1-Jan-2025"));
        // The day of the month has no leading zero, and the month is its three-letter English
        // name, as SEARCH expects.
        QCOMPARE(IMAPSearch::day(utc(2024, 3, 5, 10), QTimeZone::utc()), QStringLiteral("5-Mar-2024"));
    }

    // A patch maps paths to new values. Keyword paths become flags to add or remove by way of
    // flag(), and a mailbox path set to true names where the message goes.
    void patchPlans_data()
    {
        QTest::addColumn<Patch>("patch");
        QTest::addColumn<QStringList>("add");
        QTest::addColumn<QStringList>("remove");
        QTest::addColumn<QString>("target");
        QTest::newRow("seen") << Patch { { "keywords/$seen", true } } << QStringList { "\\Seen" } << QStringList {}
                              << "";
        // Null and false both mean removal, as the next row shows, so neither may be taken for
        // "leave unchanged".
        QTest::newRow("unseen null") << Patch { { "keywords/$seen", JSON() } } << QStringList {}
                                     << QStringList { "\\Seen" } << "";
        QTest::newRow("unseen false") << Patch { { "keywords/$seen", false } } << QStringList {}
                                      << QStringList { "\\Seen" } << "";
        QTest::newRow("colour") << Patch { { "keywords/$flagged", true }, { "keywords/$mailflagbit0", true },
            { "keywords/$mailflagbit1", JSON() } }
                                << QStringList { "\\Flagged", "$mailflagbit0" } << QStringList { "$mailflagbit1" }
                                << "";
        // The word has no flag, so it lands in neither list. The plan is then empty, and the patch
        // has no effect on the server's flags.
        QTest::newRow("word skipped") << Patch { { "keywords/important", true } } << QStringList {} << QStringList {}
                                      << "";
        // A key that is a keyword without the "keywords/" prefix is planned the same way.
        QTest::newRow("bare keyword") << Patch { { "$seen", true } } << QStringList { "\\Seen" } << QStringList {}
                                      << "";
        // Only the mailbox set to true becomes the target. The null for INBOX is not recorded in
        // the plan.
        QTest::newRow("move") << Patch { { "mailboxIds/INBOX", JSON() }, { "mailboxIds/Archive", true } }
                              << QStringList {} << QStringList {} << "Archive";
        QTest::newRow("junk and move") << Patch { { "keywords/$junk", true }, { "mailboxIds/Junk", true } }
                                       << QStringList { "$Junk" } << QStringList {} << "Junk";
        // The keyword is stored as it stands, so this patch doesn't mark the message for EXPUNGE.
        QTest::newRow("deleted keyword") << Patch { { "keywords/$deleted", true } } << QStringList { "$deleted" }
                                         << QStringList {} << "";
    }
    void patchPlans()
    {
        QFETCH(Patch, patch);
        QFETCH(QStringList, add);
        QFETCH(QStringList, remove);
        QFETCH(QString, target);
        const IMAPBackend::PatchPlan plan = IMAPBackend::plan(patch);
        QCOMPARE(plan.add, add);
        QCOMPARE(plan.remove, remove);
        QCOMPARE(plan.target.value_or(QString()), target);
    }

    void headerFetchBecomesAnEmail()
    {
        const QByteArray header = "Subject: Hello\r\nFrom: Bob <bob@example.com>\r\nDate: Mon, 12 Jan 2026 10:00:00 "
                                  "+0000\r\nMessage-ID: <id-c>\r\nReferences: <id-a> <id-b>\r\n";
        // The marker's number is taken from the header's own size so that both stay in step when
        // the text is edited. The last argument is true where headers were asked for and false for
        // a whole message.
        const auto email = IMAPSession::email(
            fetch("UID 9 FLAGS (\\Seen \\Answered $Junk) RFC822.SIZE 900 INTERNALDATE \"12-Jan-2026 10:00:05 +0000\" "
                  "BODY[HEADER] {"
                    + QString::number(header.size()) + "}",
                { header }),
            "Work", true);
        QVERIFY(email);
        QCOMPARE(email->id, id("Work", 9));
        QCOMPARE(email->blobId, id("Work", 9));
        // The thread is named after the first entry in References, without its angle brackets.
        // Replies to one message share that entry, however long their own lists grow.
        QCOMPARE(email->threadId, QStringLiteral("id-a"));
        QCOMPARE(email->mailboxIds, (JMAPSet { { "Work", true } }));
        QCOMPARE(email->keywords, (JMAPSet { { "$seen", true }, { "$answered", true }, { "$junk", true } }));
        QCOMPARE(email->size, 900);
        QCOMPARE(email->subject, QStringLiteral("Hello"));
        // The two dates differ by five seconds, which is how the test can tell which one was used.
        QCOMPARE(email->receivedAt, utc(2026, 1, 12, 10).addSecs(5)); // the arrival, not the Date header
        QVERIFY(!email->preview);
        // Its text is not known yet (read as an empty body, the message would show blank while it loads).
        QVERIFY(!email->bodyValues);
        // This header announces an HTML text. Even then the body values must stay unset, because
        // no body has arrived.
        const QByteArray typed = header + "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n";
        const auto html = IMAPSession::email(
            fetch("UID 10 BODY[HEADER] {" + QString::number(typed.size()) + "}", { typed }), "Work", true);
        QVERIFY(html);
        QVERIFY(!html->bodyValues);
    }

    void internalDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("date");
        // The offset is taken off to reach UTC: 02:44:25 at -0700 is 09:44:25.
        QTest::newRow("IMAP form") << "17-Jul-1996 02:44:25 -0700" << utc(1996, 7, 17, 9, 44).addSecs(25);
        // IMAP pads a one-digit day with a space to keep the width fixed, so the leading blank
        // must not make the date invalid.
        QTest::newRow("day padded with a space") << " 7-Jul-1996 02:44:25 +0000" << utc(1996, 7, 7, 2, 44).addSecs(25);
        QTest::newRow("message date form") << "Wed, 17 Jul 1996 02:44:25 +0000" << utc(1996, 7, 17, 2, 44).addSecs(25);
        // Without a zone the moment can't be known. The result is unset rather than a guess in
        // local or UTC time, and an invalid date stands for that in the table.
        QTest::newRow("no zone") << "17-Jul-1996 02:44:25" << QDateTime();
        QTest::newRow("month unknown") << "17-Jux-1996 02:44:25 +0000" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }
    void internalDates()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, date);
        QCOMPARE(IMAPSession::internalDate(text).value_or(QDateTime()), date);
    }

    // A server sends FETCH responses of its own whenever a message changes (RFC 3501, 7.4.2): before,
    // between and after the answers a command asked for, also for the very UIDs it asked about.
    void fetchAnswersMergedPerUid_data()
    {
        QTest::addColumn<QStringList>("lines"); // "UID n FLAGS (...)" or "UID n ... H:subject" for a header
        QTest::addColumn<QStringList>("expected"); // "uid subject keywords", in answer order
        // The later FLAGS list replaces the earlier one and is not merged with it, so $flagged is
        // gone from the result.
        QTest::newRow("flag news before the answer") << QStringList { "UID 7 FLAGS (\\Flagged)",
            "UID 7 FLAGS (\\Seen) H:Seven" } << QStringList { "7 Seven $seen" };
        QTest::newRow("flag news after the answer wins")
            << QStringList { "UID 7 FLAGS () H:Seven", "UID 7 FLAGS (\\Seen)" } << QStringList { "7 Seven $seen" };
        // UIDs 98 and 99 are not among the wanted 7 and 8. Even 98, which comes with a header, is
        // left out.
        QTest::newRow("news for a UID not asked for")
            << QStringList { "UID 99 FLAGS (\\Seen)", "UID 7 FLAGS () H:Seven", "UID 98 FLAGS () H:Other" }
            << QStringList { "7 Seven " };
        // UID 7 is wanted but sends no header. Flags alone don't make a message, so it doesn't
        // appear as one with a blank subject.
        QTest::newRow("only news: no message")
            << QStringList { "UID 7 FLAGS (\\Seen)", "UID 8 FLAGS () H:Eight" } << QStringList { "8 Eight " };
        // The flags that arrive last change message 8 but don't move it. Its place is set by the
        // response that brought its header.
        QTest::newRow("one answer per UID") << QStringList { "UID 8 FLAGS () H:Eight", "UID 7 FLAGS () H:Seven",
            "UID 8 FLAGS (\\Answered)" } << QStringList { "8 Eight $answered", "7 Seven " };
        // A second header replaces the first and moves the message to the later position, so 8 now
        // comes before 7.
        QTest::newRow("a text sent again counts, and where it came")
            << QStringList { "UID 7 FLAGS () H:Seven", "UID 8 FLAGS () H:Eight", "UID 7 FLAGS (\\Seen) H:Again" }
            << QStringList { "8 Eight ", "7 Again $seen" };
        // The two spaces in the expected text enclose an empty keyword list, followed by the size.
        QTest::newRow("size and date from news")
            << QStringList { "UID 7 FLAGS () H:Seven", "UID 7 RFC822.SIZE 1234" } << QStringList { "7 Seven  1234" };
    }
    void fetchAnswersMergedPerUid()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, expected);
        // The list starts with responses that are not FETCH at all. They must be passed over
        // without disturbing the merge.
        QList<IMAPResponse> responses { IMAPResponse("* 3 EXISTS"), IMAPResponse("* 2 EXPUNGE") };
        for (const QString &line : lines) {
            const qsizetype header = line.indexOf(QStringLiteral(" H:"));
            if (header < 0) {
                responses << fetch(line);
                continue;
            }
            // The subject starts after the three characters " H:". It becomes bytes before it is
            // measured, since the marker counts bytes.
            const QByteArray text = "Subject: " + line.mid(header + 3).toUtf8() + "\r\n";
            responses << fetch(line.left(header) + " BODY[HEADER] {" + QString::number(text.size()) + "}", { text });
            responses << IMAPResponse("* 4 RECENT");
        }
        QStringList got;
        for (const Email &email : IMAPSession::emails(responses, "INBOX", true, { 7, 8 })) {
            const QString subject = email.subject.value_or(QString());
            // The ids were built from a UID, and every row with an expected message gives FLAGS
            // for it, so both dereferences hold. No expected message has more than one keyword, so
            // the order of the keys doesn't matter.
            QString line = QString::number(*IMAPSession::uid(email.id)) + ' ' + subject + ' '
                + QStringList(email.keywords->keys()).join(',');
            // A header says nothing of the message's size: only the server does.
            if (email.size)
                line += ' ' + QString::number(*email.size);
            got << line;
        }
        QCOMPARE(got, expected);

        // Handed on while the answer comes in: every message, each the last time as the whole answer
        // gives it, though a later response of its UID changes it after it was first handed on.
        IMAPSession::FetchedEmails streamed("INBOX", true, { 7, 8 });
        // Keyed by message id, so a message handed on again overwrites its earlier version and the
        // last one is what gets compared.
        QHash<QString, Email> lastHandedOn;
        for (const IMAPResponse &response : std::as_const(responses)) {
            streamed.add(response);
            // ready() is emptied after every response, the hardest case for the merge: a message
            // may already be out when news of it arrives, and must then be handed on again.
            for (const Email &email : streamed.ready())
                lastHandedOn.insert(email.id, email);
        }
        QCOMPARE(streamed.readyCount(), 0);
        // take() still returns the whole list, although ready() has already handed out all its
        // messages.
        const QList<Email> whole = streamed.take();
        // Equal counts show that nothing was handed on which the final list lacks. The loop below
        // checks the other direction, since a missing id would give an empty Email.
        QCOMPARE(lastHandedOn.size(), whole.size());
        for (const Email &email : whole)
            QCOMPARE(lastHandedOn.value(email.id), email);
    }

    void structureMarksAttachments_data()
    {
        QTest::addColumn<QString>("structure");
        // Three outcomes are kept apart: 1 for an attachment, 0 for none, and -1 when the
        // structure could not be read.
        QTest::addColumn<int>("attached"); // -1: no body structure
        const QString text = R"(("TEXT" "PLAIN" ("CHARSET" "utf-8") NIL NIL "7BIT" 12 1 NIL NIL NIL NIL))";
        const QString html = R"(("TEXT" "HTML" ("CHARSET" "utf-8") NIL NIL "7BIT" 30 1 NIL NIL NIL NIL))";
        // A TEXT part has a line count after its size, and this one doesn't. The disposition
        // therefore sits one place earlier here than in the text parts, and must be looked for by
        // type.
        const QString pdf
            = R"(("APPLICATION" "PDF" ("NAME" "a.pdf") NIL NIL "BASE64" 802 NIL ("ATTACHMENT" ("FILENAME" "a.pdf")) NIL NIL))";
        // The disposition is in lower case here and in upper case for the PDF, so it must match in
        // either. It also outweighs the type: a plain text sent as a file counts.
        const QString textFile
            = R"(("TEXT" "PLAIN" NIL NIL NIL "7BIT" 5 1 NIL ("attachment" ("FILENAME" "n.txt")) NIL NIL))";
        // Having a disposition is not enough. INLINE text is shown as part of the message and
        // isn't an attachment.
        const QString inlineText = R"(("TEXT" "PLAIN" NIL NIL NIL "7BIT" 5 1 NIL ("INLINE" NIL) NIL NIL))";
        QTest::newRow("plain text") << text << 0;
        const QString mixed = QStringLiteral(" \"MIXED\")");
        QTest::newRow("alternative") << "(" + text + html + R"( "ALTERNATIVE" ("BOUNDARY" "b") NIL NIL))" << 0;
        QTest::newRow("mixed with a file") << "(" + text + pdf + mixed << 1;
        // The alternative part holds texts only, and the file stands beside it one level up. A
        // multipart inside another must not hide what follows it.
        QTest::newRow("nested file") << "((" + text + html + R"( "ALTERNATIVE"))" + pdf + mixed << 1;
        QTest::newRow("text sent as a file") << "(" + text + textFile + mixed << 1;
        QTest::newRow("text shown inline") << "(" + text + inlineText + mixed << 0;
        QTest::newRow("a lone file") << pdf << 1;
        // The enclosed message has no disposition and counts by its type. The text inside belongs
        // to that message.
        QTest::newRow("a forwarded message") << "(" + text
                + R"(("MESSAGE" "RFC822" NIL NIL NIL "7BIT" 40 ("d" "s" NIL NIL NIL NIL NIL NIL NIL NIL) )" + text
                + " 3)" + mixed << 1;
        // Unknown is not the same as "no attachment", so NIL gives no mark and not 0.
        QTest::newRow("not a structure") << "NIL" << -1;
        QTest::newRow("too short") << R"(("TEXT" "PLAIN"))" << -1;
        // Nested past the reader's limit: nothing is known of it, so it carries no mark.
        QTest::newRow("nested too deep") << QString(maximumListDepth + 40, u'(') + text + mixed
                + QString(maximumListDepth + 39, u')')
                                         << -1;
    }
    void structureMarksAttachments()
    {
        QFETCH(QString, structure);
        QFETCH(int, attached);
        const auto response = fetch("UID 4 BODYSTRUCTURE " + structure);
        const std::optional<bool> mark = IMAPSession::hasAttachment(response.fetched()->items.value(u"BODYSTRUCTURE"));
        QCOMPARE(mark ? int(*mark) : -1, attached);
    }

    void headerFetchTakesTheStructuresAttachment()
    {
        // The header alone of a multipart message says nothing of attachments; its structure does.
        const QByteArray header = "Subject: Invoice\r\nContent-Type: multipart/mixed; boundary=b\r\n";
        // The PDF part has neither a name nor a disposition, so here its type alone makes it an
        // attachment.
        const QString structure
            = R"((("TEXT" "PLAIN" NIL NIL NIL "7BIT" 5 1)("APPLICATION" "PDF" NIL NIL NIL "BASE64" 8) "MIXED"))";
        const auto email = IMAPSession::email(
            fetch("UID 3 BODYSTRUCTURE " + structure + " BODY[HEADER] {" + QString::number(header.size()) + "}",
                { header }),
            "INBOX", true);
        QVERIFY(email);
        QCOMPARE(email->hasAttachment, true);
        // Without a structure the mark stays unset, not false, so the answer remains open until
        // more is known.
        const auto bare = IMAPSession::email(
            fetch("UID 3 BODY[HEADER] {" + QString::number(header.size()) + "}", { header }), "INBOX", true);
        QVERIFY(bare && !bare->hasAttachment);
    }

    // One message whose structure is nested too deep for the reader is listed with what its response
    // still gives (size, flags, header); the messages beside it are read as ever.
    void headerPageWithATooDeepStructure()
    {
        const QByteArray header = "From: a@example.org\r\nSubject: Deep\r\n";
        const QString literal = "BODY[HEADER] {" + QString::number(header.size()) + "}";
        const QString plain = R"(("TEXT" "PLAIN" NIL NIL NIL "7BIT" 5 1))";
        // A quoted parenthesis and a literal marker inside the cut part change nothing outside it.
        const QString deep = QString(300, u'(') + QStringLiteral("\"a)(\" {3} ") + QString(300, u')');
        // The middle response has two literals: "abc" belongs to the marker inside the part that
        // is cut, the header to the one after it. If the cut part didn't use up its own literal,
        // the header would be read as "abc" and the subject lost.
        const QList<IMAPResponse> page {
            fetch("UID 1 FLAGS (\\Seen) RFC822.SIZE 10 BODYSTRUCTURE " + plain + " " + literal, { header }),
            IMAPResponse("* 2 FETCH (UID 2 FLAGS (\\Flagged) RFC822.SIZE 900000 BODYSTRUCTURE " + deep + " " + literal
                    + ")",
                { "abc", header }),
            fetch("UID 3 FLAGS () RFC822.SIZE 30 BODYSTRUCTURE " + plain + " " + literal, { header }),
        };
        const QList<Email> emails = IMAPSession::emails(page, "INBOX", true, { 1, 2, 3 });
        QCOMPARE(emails.size(), 3);
        const Email &hostile = emails.at(1);
        QCOMPARE(hostile.subject.value_or(QString()), QStringLiteral("Deep"));
        QCOMPARE(hostile.size, std::optional<qint64>(900000));
        QVERIFY(hostile.keywords && hostile.keywords->value(QStringLiteral("$flagged")));
        // Unset and false both pass, because what matters is that an unread structure doesn't
        // claim an attachment.
        QVERIFY(!hostile.hasAttachment.value_or(false));
        QCOMPARE(emails.at(0).size, std::optional<qint64>(10));
        QCOMPARE(emails.at(2).size, std::optional<qint64>(30));
    }

    void unusableMailboxNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("usable");
        QTest::newRow("plain") << "Work/Reports" << true;
        QTest::newRow("non-ASCII") << "Entwürfe" << true;
        // &AAE- decodes to U+0001, the separator used in message ids. The name would read as
        // message 17 of the mailbox Inbox.
        QTest::newRow("U+0001 cuts message ids") << IMAPQuote::decodeMailbox("Inbox&AAE-17") << false;
        // U+0002 stands between a message id and a part number in blob ids, so a name holding it
        // would make those ambiguous.
        QTest::newRow("U+0002 cuts part keys") << QString("a") + QChar(0x0002) + "b" << false;
        // quotedMailbox throws on a line break, so such a mailbox could never be named in a
        // command.
        QTest::newRow("line feed") << "a\nb" << false;
        QTest::newRow("carriage return") << "a\rb" << false;
    }
    void unusableMailboxNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, usable);
        QCOMPARE(IMAPSession::isUsableName(name), usable);
    }

    void fetchResponsesThatAreNoMessage()
    {
        QVERIFY(!IMAPSession::email(fetch("FLAGS (\\Seen)"), "INBOX", true)); // a flag update without UID
        QVERIFY(!IMAPSession::email(IMAPResponse("* 3 EXISTS"), "INBOX", true));
        QVERIFY(!IMAPSession::email(IMAPResponse("m0001 OK done"), "INBOX", true));
        // A UID is enough to make a message. What the response doesn't give stays unset.
        const auto bare = IMAPSession::email(fetch("UID 9 FLAGS ()"), "INBOX", true);
        QVERIFY(bare);
        // An empty FLAGS list is an answer: the message has no keywords. The set is therefore
        // present and empty.
        QCOMPARE(bare->keywords, JMAPSet {});
        // With neither References nor Message-ID to go by, the message forms a thread of its own
        // under its own id.
        QCOMPARE(bare->threadId, id("INBOX", 9));
        QVERIFY(!bare->size && !bare->subject && !bare->bodyStructure && !bare->bodyValues);
    }

    void hostileFetchResponses_data()
    {
        QTest::addColumn<QString>("text");
        // The number of literals delivered with the response, which may be fewer than its text
        // announces.
        QTest::addColumn<int>("literals");
        QTest::addColumn<bool>("message");
        // The marker promises 5 bytes and none arrive. The UID is still good, so the message is
        // kept.
        QTest::newRow("literal marker without bytes") << "UID 9 BODY[] {5}" << 0 << true;
        // A UID must be a number above zero that fits in 64 bits. In this row and the next three
        // it isn't, so there is no message to attach the rest to.
        QTest::newRow("negative UID") << "UID -3 FLAGS ()" << 0 << false;
        QTest::newRow("zero UID") << "UID 0" << 0 << false;
        QTest::newRow("UID beyond 64 bits") << "UID 99999999999999999999999" << 0 << false;
        QTest::newRow("UID as a list") << "UID (7) FLAGS ()" << 0 << false;
        // One bad entry in the flag list must not cost the whole message. The literal marker in
        // the list takes the single "abc".
        QTest::newRow("flags of odd kinds") << "UID 4 FLAGS (\\Seen {3} NIL (x) 12)" << 1 << true;
        QTest::newRow("odd item count") << "UID 4 FLAGS" << 0 << true;
        // fetch() adds one closing parenthesis, which here closes the flag list, so the outer list
        // is the one left open.
        QTest::newRow("unclosed list, read leniently") << "UID 4 FLAGS (\\Seen" << 0 << true;
    }
    void hostileFetchResponses()
    {
        QFETCH(QString, text);
        QFETCH(int, literals);
        QFETCH(bool, message);
        const QList<QByteArray> bytes(literals, QByteArray("abc"));
        const auto email = IMAPSession::email(fetch(text, bytes), "INBOX", true);
        QCOMPARE(email.has_value(), message);
    }

    void threadIdFallsBackToMessageId()
    {
        // Exactly 20 bytes, as the marker below says. There is no References line, so the
        // message's own id names the thread. A reply whose first reference is <id-c> then lands in
        // the same thread.
        const QByteArray header = "Message-ID: <id-c>\r\n";
        const auto email = IMAPSession::email(fetch("UID 2 BODY[HEADER] {20}", { header }), "INBOX", true);
        QVERIFY(email);
        QCOMPARE(email->threadId, QStringLiteral("id-c"));
    }

    // The raw text is split after \xdf because a hex escape takes in all hex digits that follow,
    // and the e of "Grüße" would be read as one.
    void wholeMessageKeepsItsBytes()
    {
        // Latin-1 text and a binary part: neither may go through a UTF-8 reading on the way.
        const QByteArray raw
            = "Subject: caf\xe9\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
              "--b\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
              "Gr\xfc\xdf"
              "e aus K\xf6ln\r\n"
              "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
              "\x01\xff\xfe\x80\r\n--b--\r\n";
        const auto email = IMAPSession::email(
            fetch("UID 5 FLAGS () BODY[] {" + QString::number(raw.size()) + "}", { raw }), "INBOX", false);
        QVERIFY(email);
        // The response gives no RFC822.SIZE, so the size comes from the message's own bytes.
        QCOMPARE(email->size, raw.size());
        QVERIFY(email->textBody && email->textBody->size() == 1);
        const QString partId = *email->textBody->first().partId;
        // The text is decoded with the charset its part declares: the bytes fc, df and f6 become
        // ü, ß and ö.
        QCOMPARE(email->bodyValues->value(partId).value, QStringLiteral("Grüße aus Köln"));
        QVERIFY(email->attachments && email->attachments->size() == 1);
        // A part's blob id is the message id, U+0002 and the part number. 1.2 is the second part
        // inside the outer multipart, which is 1.
        QCOMPARE(email->attachments->first().blobId, id("INBOX", 5) + QChar(0x0002) + "1.2");
        // The line break before the closing boundary belongs to the boundary, so the part ends
        // after 0x80.
        QCOMPARE(MIMEMessage::decodedPart("1.2", raw), QByteArray("\x01\xff\xfe\x80"));
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included here, after the
// class, for the signals and slots code to be built.
OSTREL_TEST_GUILESS_MAIN(IMAPSessionTest)
#include "tst_imapsession.moc"
