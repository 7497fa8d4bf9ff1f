/*
 * Gives window tests a MailModel running over two generated in-memory accounts. The SeededMail
 * constructor saves the accounts, registers a SeededServer for each under its account id, and
 * fills the mailboxes, then the messages, then the counts taken from them. start() makes the model
 * and brings one message list up, after which the servers answer queries and body requests from
 * the same message lists the constructor filled. Both accounts draw from one seeded generator in
 * turn, so an added, dropped or moved draw changes everything generated after it.
 */
#pragma once
// A realistic pair of accounts for window tests and screenshots: "Work" with a nested mailbox tree and
// about three hundred messages, "Personal" with about a hundred and fifty; threads, attachments, colour
// flags and completed marks, unread mail, drafts and sent mail, senders the classifier sorts into each
// category, dates from today back over a year. The servers are in memory; the model over them is the
// real one with a cache in a temporary folder and a manual clock, so every run shows the same window.
// List ModelTestSupport.h among a test program's sources (it holds Q_OBJECT classes).

#include "model/ModelTestSupport.h"

#include <QtCore/QRandomGenerator>

namespace ostrel::test {

// The model tests' waits, under the names the window tests use.
inline bool eventually(const std::function<bool()> &condition)
{
    return modeltest::ModelFixture::waitFor(condition);
}

inline bool settled(MailModel &model)
{
    return modeltest::settleList(model);
}

// A server in memory that also hands out bodies: the preview, a second paragraph and a signature.
class SeededServer : public modeltest::MemoryBackend {
public:
    // Searches as a server would, roughly: mailboxes, the texts (subject, preview, sender), and "and";
    // conditions of other kinds let every message through.
    static bool matches(const Email &email, const MailFilter &filter)
    {
        // Joins subject, preview and senders with spaces into one text, reading absent fields as
        // empty. A search text can therefore also match across a joint, such as the end of the
        // subject and the start of the preview.
        const auto contains = [&](const QString &text) {
            QString haystack = email.subject.value_or(QString()) + QLatin1Char(' ') + email.preview.value_or(QString());
            for (const EmailAddress &address : email.from.value_or(QList<EmailAddress>()))
                haystack += QLatin1Char(' ') + address.name.value_or(QString()) + QLatin1Char(' ') + address.email;
            return haystack.contains(text, Qt::CaseInsensitive);
        };
        switch (filter.kind()) {
        case MailFilter::Kind::inMailbox:
            // Here the filter's text is a mailbox id, compared with the ids the message lies in,
            // not a word to look for.
            return holds(email.mailboxIds, filter.textValue());
        // These four kinds look in the same joined text: a sender search for "cabin" finds the
        // photo mail through its preview. A body search sees the preview but not the paragraph
        // bodies() adds, so "Monday" finds no seeded message.
        case MailFilter::Kind::text:
        case MailFilter::Kind::subject:
        case MailFilter::Kind::from:
        case MailFilter::Kind::body:
            return contains(filter.textValue());
        // Conditions may nest, since each goes through matches() again. With no conditions the
        // result is true, and a condition of a kind not handled here leaves the others to decide.
        case MailFilter::Kind::and_:
            return std::all_of(filter.conditions().cbegin(), filter.conditions().cend(),
                [&](const MailFilter &condition) { return matches(email, condition); });
        default:
            return true;
        }
    }
    QCoro::Task<QueryPage> query(
        std::optional<MailFilter> filter, qint64 position, qint64 limit, bool, std::stop_token) override
    {
        // Matches keep the order of serverEmails. Nothing is sorted here, so newest first holds
        // only because messages() builds its list that way.
        QList<Email> found;
        for (const Email &email : std::as_const(serverEmails))
            if (!filter || matches(email, *filter))
                found << email;
        // The first value counts all matches, not just the rows of this page: 300 matches asked
        // for at position 280 with limit 50 give 20 rows and a count of 300. A position past the
        // end gives no rows and no error.
        co_return QueryPage { found.size(), found.mid(position, limit), {} };
    }

    // Set, the server hands out no bodies (the list's cleaner previews then leave none in the cache).
    bool withholdsBodies = false;

    // Walks the server's list rather than `ids`: results come in server order, an id given twice
    // yields one message, and an unknown id is left out without an error.
    QCoro::Task<QList<Email>> bodies(QStringList ids, qint64, std::stop_token) override
    {
        QList<Email> found;
        // Withholding is a successful, empty answer, not a failed request.
        if (withholdsBodies)
            co_return found;
        for (const Email &email : std::as_const(serverEmails)) {
            if (!ids.contains(email.id))
                continue;
            // The body goes into a copy, so the rows that query() hands out stay without one.
            Email full = email;
            EmailBodyPart part;
            // This id is the key under which the text is stored in bodyValues below; the two must
            // stay equal or the part has no text.
            part.partId = QStringLiteral("1");
            part.type = QStringLiteral("text/plain");
            part.charset = QStringLiteral("utf-8");
            full.textBody = QList<EmailBodyPart> { part };
            // A message with only plain text lists the same part as its HTML body too, as JMAP
            // does.
            full.htmlBody = QList<EmailBodyPart> { part };
            EmailBodyValue value;
            // The line of two hyphens and a space is the usual signature mark, so the trailing
            // space matters. The name comes from the first sender, and is empty when there is
            // none.
            value.value = email.preview.value_or(QString())
                + QStringLiteral("\n\nLet me know what you think; I can send the longer version on Monday.\n\n-- \n")
                + (email.from && !email.from->isEmpty() ? email.from->first().displayName() : QString());
            full.bodyValues = QMap<QString, EmailBodyValue> { { QStringLiteral("1"), value } };
            found.append(full);
        }
        co_return found;
    }
};

class SeededMail {
public:
    // Public, as are the servers, so that a test can adjust preferences, clock or mail around
    // start().
    modeltest::ModelFixture fixture;
    AccountCredentials work = modeltest::jmapCredentials(QStringLiteral("ada@work.example"));
    AccountCredentials personal = modeltest::jmapCredentials(QStringLiteral("ada@home.example"));
    // Held as SeededServer, not the base class, so that a test can reach withholdsBodies. After
    // changing serverEmails, call countMailboxes() again, since the counts don't follow by
    // themselves.
    std::shared_ptr<SeededServer> workServer = std::make_shared<SeededServer>();
    std::shared_ptr<SeededServer> personalServer = std::make_shared<SeededServer>();

    // The clock stands still at `now` (a weekday morning); messages are dated before it.
    explicit SeededMail(const QDateTime &now = QDateTime(QDate(2026, 3, 12), QTime(10, 30), QTimeZone::utc()))
    {
        // The clock and the message dates take the same `now`, which keeps "today" in the window
        // in step with the newest mail.
        fixture.clock.setNow(now);
        // The names have to be set before saveAccounts(), which is handed copies of both
        // credentials.
        work.displayName = QStringLiteral("Work");
        personal.displayName = QStringLiteral("Personal");
        fixture.saveAccounts({ work, personal });
        fixture.backends[work.id] = workServer;
        fixture.backends[personal.id] = personalServer;
        // messages() writes these ids as literals, prefix plus "-inbox" and so on, so a renamed id
        // has to change there too or its mail lies in no mailbox. Junk, Trash, Projects, Tender
        // 2026 and Receipts get no messages. The last argument, where given, is the parent's id
        // and makes the nested tree.
        workServer->serverMailboxes = {
            modeltest::mailbox(QStringLiteral("w-inbox"), QStringLiteral("Inbox"), QStringLiteral("inbox")),
            modeltest::mailbox(QStringLiteral("w-drafts"), QStringLiteral("Drafts"), QStringLiteral("drafts")),
            modeltest::mailbox(QStringLiteral("w-sent"), QStringLiteral("Sent"), QStringLiteral("sent")),
            modeltest::mailbox(QStringLiteral("w-junk"), QStringLiteral("Junk"), QStringLiteral("junk")),
            modeltest::mailbox(QStringLiteral("w-trash"), QStringLiteral("Trash"), QStringLiteral("trash")),
            modeltest::mailbox(QStringLiteral("w-archive"), QStringLiteral("Archive"), QStringLiteral("archive")),
            modeltest::mailbox(QStringLiteral("w-projects"), QStringLiteral("Projects")),
            modeltest::mailbox(QStringLiteral("w-harbour"), QStringLiteral("Harbour Bridge"), std::nullopt,
                std::nullopt, QStringLiteral("w-projects")),
            modeltest::mailbox(QStringLiteral("w-tender"), QStringLiteral("Tender 2026"), std::nullopt, std::nullopt,
                QStringLiteral("w-projects")),
            modeltest::mailbox(QStringLiteral("w-receipts"), QStringLiteral("Receipts")),
        };
        // Mail goes to the inbox, Sent, Drafts and Family here; Trash and Travel stay empty.
        personalServer->serverMailboxes = {
            modeltest::mailbox(QStringLiteral("p-inbox"), QStringLiteral("Inbox"), QStringLiteral("inbox")),
            modeltest::mailbox(QStringLiteral("p-sent"), QStringLiteral("Sent"), QStringLiteral("sent")),
            modeltest::mailbox(QStringLiteral("p-drafts"), QStringLiteral("Drafts"), QStringLiteral("drafts")),
            modeltest::mailbox(QStringLiteral("p-trash"), QStringLiteral("Trash"), QStringLiteral("trash")),
            modeltest::mailbox(QStringLiteral("p-family"), QStringLiteral("Family")),
            modeltest::mailbox(QStringLiteral("p-travel"), QStringLiteral("Travel")),
        };
        // The fixed seed makes the draws repeat from run to run. Work is generated first, so
        // changing its 300 messages also changes what Personal gets.
        QRandomGenerator random(20260312);
        workServer->serverEmails = messages(QStringLiteral("w"), QStringLiteral("ada@work.example"), 300, random, now);
        personalServer->serverEmails
            = messages(QStringLiteral("p"), QStringLiteral("ada@home.example"), 150, random, now);
        // Counting needs both the mailboxes and the messages in place, so it comes after them.
        countMailboxes(*workServer);
        countMailboxes(*personalServer);
        // Date sections in the inboxes, as a user who likes them sets it.
        fixture.preferences.setGroupMessagesByDate(true);
        // Favourites as a user keeps them: both inboxes and a project folder, interleaved.
        fixture.preferences.setFavorites({ { work.id, QStringLiteral("w-inbox") },
            { personal.id, QStringLiteral("p-inbox") }, { work.id, QStringLiteral("w-harbour") } });
    }

    // The model, started: both accounts connected, the given selection shown and its list loaded.
    MailModel &start(std::optional<SidebarSelection> selection = std::nullopt)
    {
        MailModel &model = fixture.make();
        modeltest::run(model.start());
        // Without a selection the Work inbox is shown.
        model.setSelection(selection ? *selection : SidebarSelection::mailbox({ work.id, QStringLiteral("w-inbox") }));
        // The result is dropped: a list that fails to settle is not reported here, and a test that
        // depends on it has to check for itself.
        settled(model);
        return model;
    }

    // Message rows as a server sends them, newest first.
    static QList<Email> messages(
        const QString &prefix, const QString &me, int count, QRandomGenerator &random, const QDateTime &now)
    {
        // The texts are UTF-8 literals, one with an accented name, hence fromUtf8 where they are
        // read. `bulk` marks list mail, which gets unsubscribe data and never a "Re: ".
        struct Sender {
            const char *name;
            const char *email;
            const char *subject;
            const char *preview;
            bool bulk;
        };
        // The number of rows is the bound of the sender draw, so adding or removing one reshuffles
        // the senders of both accounts.
        static const Sender senders[] = {
            { "Mara Lindqvist", "mara@lindqvist.example", "Harbour bridge: revised load figures",
                "I've gone through the figures again and the western span needs another look before Friday.", false },
            { "Tomás Ferreira", "tomas@ferreira.example", "Lunch on Thursday?",
                "There's a new place by the station that does a decent set menu. Half twelve?", false },
            { "Priya Raman", "priya@raman.example", "Minutes from the design review",
                "Attached are the minutes. Action items are at the end, with owners and dates.", false },
            { "Jonas Weber", "jonas.weber@example.org", "Tender documents, second round",
                "The client has sent the second round of questions; most of them concern the foundations.", false },
            { "Northwind Orders", "orders@northwind-shop.example", "Your order has shipped",
                "Order #48213 is on its way. Track your parcel with the link below. Receipt enclosed.", true },
            { "City Parking", "receipts@cityparking.example", "Receipt for your payment",
                "Thank you for your payment of 14.50. Your receipt number is 99812.", true },
            { "The Weekly Span", "newsletter@weeklyspan.example", "This week: cable-stayed bridges in winter",
                "In this issue: ice on stays, a retrofit in Bergen, and the letters page.", true },
            { "Fjord Outfitters", "deals@fjordoutfitters.example", "48 hours only: 30% off rain gear",
                "Our spring sale starts now. Use code SPRING30 at checkout. Unsubscribe at any time.", true },
            { "Lena Okafor", "lena@okafor.example", "Photos from the weekend",
                "Finally sorted the photos from the cabin. The one of the dog on the jetty is my favourite.", false },
            { "Calendar", "calendar-noreply@example.org", "Updated invitation: Site visit",
                "The site visit has moved to 9:00. Please reply if the new time does not suit you.", true },
        };
        static const char *const noSubject[] = { "", "   " };
        QList<Email> list;
        // The newest message is 17 minutes old: 10:13 with the default clock.
        QDateTime date = now.addSecs(-17 * 60);
        for (int i = 0; i < count; ++i) {
            // First draw of each turn; the date step, the read state and the size follow, in that
            // order.
            const Sender &s = senders[random.bounded(int(std::size(senders)))];
            // The prefix keeps ids apart between the accounts, and the number counts from the
            // newest: "w-m0" is Work's latest.
            Email email(prefix + QStringLiteral("-m") + QString::number(i));
            email.blobId = email.id + QStringLiteral("-blob");
            // Threads: runs of replies share a thread id and the subject with "Re: ".
            const int thread = i / 3;
            // Messages 3, 4 and 5 share thread 1, and 4 and 5 are replies unless their sender is
            // bulk. Bulk mail still takes the thread id of its place.
            const bool reply = i % 3 != 0 && !s.bulk;
            email.threadId = prefix + QStringLiteral("-t") + QString::number(thread);
            email.from = QList<EmailAddress> { EmailAddress { QString::fromUtf8(s.name), QString::fromUtf8(s.email) } };
            email.to = QList<EmailAddress> { EmailAddress { QStringLiteral("Ada Brenner"), me } };
            // Messages 0, 11, 22 and so on go to four recipients, one of them without a name so
            // that a bare address turns up too.
            if (i % 11 == 0)
                email.to->append(
                    { EmailAddress { QStringLiteral("Mara Lindqvist"), QStringLiteral("mara@lindqvist.example") },
                        EmailAddress { std::nullopt, QStringLiteral("office@work.example") },
                        EmailAddress { QStringLiteral("Jonas Weber"), QStringLiteral("jonas.weber@example.org") } });
            email.subject = (reply ? QStringLiteral("Re: ") : QString()) + QString::fromUtf8(s.subject);
            // A subject that is present but blank, three spaces, even where a "Re: " was due. As
            // 37 % 17 is 3, this message ends up in Sent.
            if (i == 37)
                email.subject = QString::fromUtf8(noSubject[1]);
            email.preview = QString::fromUtf8(s.preview);
            // Both values take the part after the "@": orders@northwind-shop.example gives the
            // list id northwind-shop.example and an unsubscribe address at that domain.
            if (s.bulk) {
                email.listUnsubscribe
                    = QStringLiteral("<mailto:unsubscribe@") + QString::fromUtf8(s.email).section('@', 1) + '>';
                email.listId = QString::fromUtf8(s.email).section('@', 1);
            }
            // Dates: a few an hour today, thinning out over the weeks and back beyond a year.
            email.receivedAt = date;
            email.sentAt = date.addSecs(-40);
            // Steps back 40 to 90 minutes for the first 20 messages, about 4 to 5 hours up to
            // message 79, then about 17 hours. The step is never zero or negative, which keeps the
            // list newest first.
            date = date.addSecs(-(i < 20 ? 2400 : i < 80 ? 14000 : 60000) - qint64(random.bounded(3000)));
            JMAPSet keywords;
            // The first six skip the draw and start unread; after them, 82 in 100 are read on
            // average. Sent mail and drafts are marked read further down whatever was drawn,
            // message 3 among them.
            if (i >= 6 && random.bounded(100) >= 18)
                keywords.insert(QStringLiteral("$seen"), true);
            if (i % 9 == 4)
                keywords.insert(QStringLiteral("$answered"), true);
            // Messages 5, 18 and 31 take the first, second and third colour, and the remainder
            // starts the colours over when they run out.
            if (i % 13 == 5) {
                keywords.insert(QStringLiteral("$flagged"), true);
                const FlagColor colour = FlagColor::allCases().at((i / 13) % FlagColor::allCases().size());
                for (const QString &bit : colour.setBits())
                    keywords.insert(bit, true);
            }
            // A completed message keeps its flag keyword as well. Message 239 meets both this rule
            // and the one above, so it also has a colour.
            if (i % 29 == 7) {
                keywords.insert(QStringLiteral("$flagged"), true);
                keywords.insert(QStringLiteral("$completed"), true);
            }
            // The first rule that fits decides the mailbox, so their order matters: message 9 fits
            // both the draft rule and the i % 7 rule, and becomes a draft.
            QString mailbox = prefix + QStringLiteral("-inbox");
            if (i % 17 == 3) {
                mailbox = prefix + QStringLiteral("-sent");
                keywords.insert(QStringLiteral("$seen"), true);
                // Sent mail turns the direction round: the account's owner writes to the drawn
                // sender. This also replaces the longer recipient list, as for message 88.
                email.from = QList<EmailAddress> { EmailAddress { QStringLiteral("Ada Brenner"), me } };
                email.to
                    = QList<EmailAddress> { EmailAddress { QString::fromUtf8(s.name), QString::fromUtf8(s.email) } };
            } else if (i % 23 == 9) {
                mailbox = prefix + QStringLiteral("-drafts");
                keywords.insert(QStringLiteral("$draft"), true);
                keywords.insert(QStringLiteral("$seen"), true);
            } else if (prefix == QLatin1String("w") && i % 7 == 2) {
                // Even numbers go to the archive and odd ones to Harbour Bridge: 16 to the first,
                // 23 to the second.
                mailbox = i % 2 ? QStringLiteral("w-harbour") : QStringLiteral("w-archive");
            } else if (prefix == QLatin1String("p") && i % 7 == 2) {
                mailbox = QStringLiteral("p-family");
            }
            email.keywords = keywords;
            // Each message lies in exactly one mailbox, so an account's mailbox totals add up to
            // its message count.
            email.mailboxIds = JMAPSet { { mailbox, true } };
            // Leaving out the first letter matches "Attached" and "attached" alike, so a preview
            // that speaks of an attachment has the mark. Only the mark is set; bodies() adds no
            // attachment part.
            email.hasAttachment = i % 5 == 1 || QByteArray(s.preview).contains("ttached");
            // From 2000 to 401999 bytes.
            email.size = 2000 + random.bounded(400000);
            list.append(email);
        }
        return list;
    }

    // The mailboxes' totals and unread counts as the server would report them.
    static void countMailboxes(modeltest::MemoryBackend &server)
    {
        // Changes the server's mailboxes in place, scanning all messages for each. A mailbox
        // without messages gets zeros, and a message in several mailboxes would count in each.
        for (Mailbox &mailbox : server.serverMailboxes) {
            qint64 total = 0, unread = 0;
            for (const Email &email : std::as_const(server.serverEmails)) {
                if (!holds(email.mailboxIds, mailbox.id))
                    continue;
                ++total;
                unread += email.isUnread() ? 1 : 0;
            }
            mailbox.totalEmails = total;
            mailbox.unreadEmails = unread;
        }
    }
};

} // namespace ostrel::test
