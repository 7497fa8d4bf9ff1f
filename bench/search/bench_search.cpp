// The text engines on their hot paths, each against a baseline measured in the same run:
//   1. classifying 100,000 cached list rows (newsletters, promotions, receipts, notifications and
//      personal mail) against reading those rows from the cache (MailStore::rows); target at most 0.5;
//   2. the text of 10,000 HTML bodies of real size (newsletters of 20 to 60 KB with head, styles,
//      conditional comments, tables and tracking links; personal replies of a few KB with quotes)
//      against Qt's own HTML to text (QTextDocument::setHtml then toPlainText) on equal output: the
//      preview without a limit, which reads the same words as Qt's text; target at least 10x, and the
//      program exits with 1 below it or when the words differ. The list's 260-character preview is
//      printed beside it.
// Medians of interleaved runs of CPU time (of the whole process where the cache's worker thread reads). An argument
// "classify" or "previews" runs one part.
#include "common/BenchTiming.h"
#include "common/MachineNote.h"
#include "common/Random.h"
#include "core/PreviewText.h"
#include "search/MailClassifier.h"
#include "store/MailStore.h"

#include <QCoroTask>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextDocument>
#include <cstdio>
#include <limits>

using namespace ostrel;
using bench::Random;

namespace {

// Main saves the messages under this id and reads them back with the same one. If the two
// differed, the read would not find what the fill stored.
const QString account = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");

// CPU time of the whole process: reading rows runs SQLite on the store's worker thread and builds the
// rows on this one, and both are the cost of reading.
qint64 processNanoseconds()
{
    // This clock adds up the processor time of the process's threads and leaves out time spent
    // waiting. The cast to qint64 comes before the multiplication, so the product is worked out in
    // 64 bits.
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The work must return a value, because its result is bound to a variable; a void callable would
// not compile. That result is destroyed after the end time is taken, so freeing it is not counted.
// What the work creates and frees inside itself is counted, such as the list of rows whose size()
// main returns.
template <typename Work> double processMicroseconds(Work &&work)
{
    const qint64 start = processNanoseconds();
    [[maybe_unused]] auto result = work();
    return double(processNanoseconds() - start) / 1000.0;
}

// Blocks the caller while an event loop runs until the task finishes, so it needs the application
// object that main creates first.
template <class T> T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// The list holds "and" and "the" on purpose: paragraph() turns them into entities. Some words are
// not ASCII, so the literals must be decoded as UTF-8, as pick() does.
const char *const words[] = { "meeting", "report", "quarterly", "budget", "review", "project", "garden", "spring",
    "ideas", "the", "and", "for", "with", "please", "attached", "draft", "proposal", "team", "tomorrow", "next", "week",
    "results", "feedback", "question", "notes", "plan", "café", "Übersicht", "résumé", "thanks", "regards", "weekend",
    "lunch", "travel", "recipes", "photos", "kitchen", "bicycle", "concert", "tickets", "hiking" };
const char *const names[] = { "Anna", "Björn", "Chloé", "David", "Emma", "François", "Grace", "Hiroshi", "Ines",
    "Jonas", "Katrin", "Lukas", "María", "Noah", "Olga", "Pieter" };
const char *const brands[] = { "acme", "northwind", "globex", "initech", "umbrella", "hooli", "vandelay", "wonka" };

// Taking the array by reference lets N be its real length, so a list can grow without a change
// here. Growing one does change the text made from the same seed, and so the measured fixture.
template <size_t N> QString pick(Random &random, const char *const (&list)[N])
{
    return QString::fromUtf8(list[random.below(int(N))]);
}

QString sentence(Random &random, int minWords, int maxWords)
{
    QString out;
    // Both ends are included: for 4 and 9, below(6) gives 0 to 5, hence 4 to 9 words.
    const int count = minWords + random.below(maxWords - minWords + 1);
    for (int i = 0; i < count; ++i) {
        // Spaces go between words only, so a sentence has none at its start or end. The
        // replacements in paragraph() therefore miss an "and" or "the" that comes first or last.
        if (i)
            out += u' ';
        out += pick(random, words);
    }
    return out;
}

EmailAddress address(const QString &name, const QString &local, const QString &domain)
{
    return EmailAddress { name, local + u'@' + domain };
}

// One cached message of the mix.
Email listRow(Random &random, int index)
{
    // The index runs from 0 to 99,999 across the batches in main, so no id repeats and no message
    // replaces an earlier one.
    Email email(QStringLiteral("m%1").arg(index));
    email.mailboxIds = JMAPSet { { QStringLiteral("INBOX"), true } };
    email.keywords = JMAPSet { { QStringLiteral("$seen"), random.chance(70) } };
    // Messages lie one minute apart and a higher index is newer: index 2 is received at
    // 1700000120.
    email.receivedAt = QDateTime::fromSecsSinceEpoch(1700000000 + index * 60, Qt::UTC);
    email.size = 2000 + random.below(80000);
    const QString brand = pick(random, brands);
    const QString domain = brand + QStringLiteral(".example");
    // One draw picks the kind, and the tests below must stay in rising order. Of 100 values, 35
    // make a newsletter, 15 a promotion, 20 a receipt, 5 a notification and 25 personal mail. A
    // draw of 52, for example, fails the first two tests and becomes a receipt.
    const int kind = random.below(100);
    if (kind < 35) { // newsletters
        email.from = QList<EmailAddress> { address(brand,
            random.chance(50) ? QStringLiteral("newsletter") : QStringLiteral("hello"),
            QStringLiteral("mail.") + domain) };
        email.subject = QStringLiteral("This week at %1: %2").arg(brand, sentence(random, 4, 9));
        email.preview = sentence(random, 20, 35) + QStringLiteral(" View in browser");
        // Newsletters carry both list headers, promotions only the unsubscribe one, and the
        // remaining kinds neither, so the kinds differ in more than their wording.
        email.listUnsubscribe = QStringLiteral("<https://mail.%1/u?id=%2>").arg(domain).arg(index);
        email.listId = QStringLiteral("<news.%1>").arg(domain);
    } else if (kind < 50) { // promotions
        email.from = QList<EmailAddress> { address(brand, QStringLiteral("deals"), domain) };
        email.subject = random.chance(50) ? QStringLiteral("Last chance: 30% off %1").arg(sentence(random, 2, 4))
                                          : QStringLiteral("New arrivals for %1").arg(sentence(random, 2, 4));
        email.preview = sentence(random, 20, 35);
        email.listUnsubscribe = QStringLiteral("<mailto:unsub@%1>").arg(domain);
    } else if (kind < 70) { // receipts and shipping
        email.from = QList<EmailAddress> { address(
            brand, random.chance(50) ? QStringLiteral("orders") : QStringLiteral("no-reply"), domain) };
        email.subject = random.chance(50) ? QStringLiteral("Your %1 order #%2 has shipped").arg(brand).arg(index)
                                          : QStringLiteral("Receipt for your purchase at %1").arg(brand);
        email.preview = QStringLiteral("Thanks for shopping with us. ") + sentence(random, 15, 30);
        if (random.chance(50))
            email.autoSubmitted = QStringLiteral("auto-generated");
    } else if (kind < 75) { // notifications and codes
        email.from = QList<EmailAddress> { address(brand, QStringLiteral("noreply-security"), domain) };
        // The remainder keeps the code at six digits: index 42 gives 100042, and the largest
        // possible value is 999999.
        email.subject = random.chance(50) ? QStringLiteral("Your verification code is %1").arg(100000 + index % 900000)
                                          : QStringLiteral("Security alert: new sign-in to your account");
        email.preview = sentence(random, 15, 25);
    } else { // personal mail
        const QString name = pick(random, names);
        email.from = QList<EmailAddress> { address(name, name.toLower(), QStringLiteral("mail.example")) };
        email.subject = (random.chance(40) ? QStringLiteral("Re: ") : QString()) + sentence(random, 2, 7);
        email.preview = QStringLiteral("Hi, ") + sentence(random, 20, 40);
    }
    email.to
        = QList<EmailAddress> { address(QStringLiteral("Me"), QStringLiteral("me"), QStringLiteral("home.example")) };
    return email;
}

// Puts entities into plain words so that both HTML readers have some to decode. "plan and the
// team" first becomes "plan &amp; the team", then "plan &amp; the&nbsp;team". The fixed piece near
// the end guarantees some entities even when the sentence has neither word.
QString paragraph(Random &random)
{
    QString text = sentence(random, 25, 60);
    text.replace(QStringLiteral(" and "), QStringLiteral(" &amp; "));
    text.replace(QStringLiteral(" the "), QStringLiteral(" the&nbsp;"));
    return text + QStringLiteral(" &rsquo;quoted&rsquo; &mdash; ") + sentence(random, 5, 15);
}

// A marketing newsletter as such mail is written: a long head with styles and conditional comments,
// a hidden preheader padded with joiners, nested layout tables with inline styles, images and
// tracking links.
QString newsletter(Random &random, int index)
{
    const QString brand = pick(random, brands);
    QString html
        = QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">"
                         "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><meta http-equiv=\"Content-Type\" "
                         "content=\"text/html; charset=utf-8\"><meta name=\"viewport\" "
                         "content=\"width=device-width\"><title>%1 news</title><style type=\"text/css\">")
              .arg(brand);
    // The rules add bulk that is not visible text, which a reader has to step over. In the
    // template %1 stands twice and one arg() fills both, while the percent sign of "100%" is left
    // alone because no digit follows it.
    for (int i = 0; i < 60 + random.below(60); ++i)
        html += QStringLiteral(".c%1 td.col-%2 { padding: 0 %3px; font-family: Helvetica, Arial, sans-serif; "
                               "color: #3a3a3a; }\n@media only screen and (max-width: 600px) { .c%1 { width: 100% "
                               "!important; } }\n")
                    .arg(i)
                    .arg(random.below(12))
                    .arg(random.below(40));
    html += QStringLiteral("</style><!--[if mso]><xml><o:OfficeDocumentSettings><o:PixelsPerInch>96</o:PixelsPerInch>"
                           "</o:OfficeDocumentSettings></xml><![endif]--></head><body style=\"margin:0;padding:0;"
                           "background-color:#f4f4f4;\"><div style=\"display:none;max-height:0;overflow:hidden;\">");
    html += sentence(random, 8, 14);
    // The joiners and no-break spaces are characters that visibleWords() in main drops, so this
    // padding adds reading work but no words to the comparison.
    for (int i = 0; i < 80; ++i)
        html += QStringLiteral("&zwnj;&nbsp;");
    // The table, row and cell opened here stay open around the sections and are closed by the
    // footer markup after the loop.
    html += QStringLiteral("</div><table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" "
                           "border=\"0\" bgcolor=\"#f4f4f4\"><tr><td align=\"center\" valign=\"top\">");
    // Drawn once, before the loop, giving 12 to 31 sections.
    const int sections = 12 + random.below(20);
    for (int s = 0; s < sections; ++s) {
        // The outer table of a section is opened inside one comment and closed inside another at
        // the section's end. A reader that skips comments sees only the inner table, so that one
        // must be balanced by itself.
        html += QStringLiteral(
            "<!--[if (gte mso 9)|(IE)]><table width=\"600\" align=\"center\"><tr><td><![endif]-->"
            "<table class=\"c%1\" role=\"presentation\" width=\"600\" cellpadding=\"0\" cellspacing=\"0\" "
            "style=\"max-width:600px;background:#ffffff;border-collapse:collapse;\"><tr><td class=\"col-3\" "
            "style=\"padding:24px 32px;font-family:Helvetica,Arial,sans-serif;font-size:16px;line-height:24px;"
            "color:#333333;\"><h2 style=\"margin:0 0 12px;font-size:22px;line-height:28px;color:#111111;\">")
                    .arg(s);
        html += sentence(random, 3, 8);
        html += QStringLiteral("</h2><p style=\"margin:0 0 16px;\">") + paragraph(random) + QStringLiteral("</p>");
        html += QStringLiteral("<img src=\"https://img.%1.example/c/%2/%3.jpg\" width=\"536\" height=\"300\" "
                               "alt=\"%4\" style=\"display:block;border:0;width:100%;height:auto;\">")
                    .arg(brand)
                    .arg(index)
                    .arg(s)
                    .arg(sentence(random, 2, 4));
        // The first arg() call fills %1 to %3 together and the next one fills %4. The marker %2
        // ends at the hyphen, so the "2B" after it stays in the link as written.
        html += QStringLiteral("<p><a href=\"https://click.%1.example/ls/click?upn=%2-2B%3&amp;s=%4\" "
                               "style=\"color:#0066cc;text-decoration:underline;\" target=\"_blank\">Read more</a>"
                               "</p></td></tr></table><!--[if (gte mso 9)|(IE)]></td></tr></table><![endif]-->")
                    .arg(brand, QString::fromLatin1(random.hex(48)), QString::fromLatin1(random.hex(24)))
                    .arg(s);
    }
    // The brand fills four places. One random token fills both %2 places, so the unsubscribe link
    // and the tracking image share it.
    html += QStringLiteral("</td></tr></table><p style=\"font-size:11px;color:#999999;text-align:center;\">You "
                           "received this email because you signed up at %1. <a href=\"https://%1.example/"
                           "unsubscribe?u=%2\">Unsubscribe</a> &copy; 2026 %1 Inc.</p>"
                           "<img src=\"https://t.%1.example/open/%2.gif\" width=\"1\" height=\"1\"></body></html>")
                .arg(brand, QString::fromLatin1(random.hex(32)));
    return html;
}

// A personal reply from a webmail client: a few lines, a signature and the quoted thread.
QString personal(Random &random)
{
    const QString name = pick(random, names);
    QString html = QStringLiteral("<div dir=\"ltr\">Hi %1,<div><br></div>").arg(pick(random, names));
    for (int i = 0; i < 1 + random.below(4); ++i)
        html += QStringLiteral("<div>") + paragraph(random) + QStringLiteral("</div><div><br></div>");
    // The two closing div tags after the name end the signature and the outer block opened at the
    // greeting. The quote's div and blockquote stay open until the last line of this function
    // closes them.
    html += QStringLiteral("<div>Best,<br>%1</div></div><br><div class=\"gmail_quote\"><div dir=\"ltr\" "
                           "class=\"gmail_attr\">On Mon, 3 Mar 2026 at 10:12, %2 &lt;%3@mail.example&gt; wrote:<br>"
                           "</div><blockquote class=\"gmail_quote\" style=\"margin:0px 0px 0px 0.8ex;border-left:1px "
                           "solid rgb(204,204,204);padding-left:1ex\">")
                .arg(name, pick(random, names), name.toLower());
    for (int i = 0; i < 2 + random.below(10); ++i)
        html += QStringLiteral("<div>") + paragraph(random) + QStringLiteral("</div>");
    html += QStringLiteral("</blockquote></div>");
    return html;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the application object, which reads the variable when it picks its platform
    // plugin. It replaces a value set outside, so the program runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();

    // 1. Classifying cached rows against reading them.
    if (only.isEmpty() || only == u"classify") {
        // Declared before the store, so it is destroyed after it: the store is gone before the
        // folder with its database is removed.
        QTemporaryDir dir;
        std::unique_ptr<MailStore> store = wait(MailStore::open(dir.filePath(QStringLiteral("Ostrel/mail.sqlite"))));
        std::printf("filling the cache with 100,000 messages...\n");
        std::fflush(stdout);
        Random rowRandom(0x51a55e5ULL);
        // Twenty batches of 5,000, each saved before the next is made, so the whole mix is not
        // held in memory while the cache fills.
        for (int start = 0; start < 100000; start += 5000) {
            QList<Email> batch;
            for (int i = start; i < start + 5000; ++i)
                batch.append(listRow(rowRandom, i));
            QCoro::waitFor(store->save(batch, account));
        }
        // These rows are read before the timing starts and serve the classifying runs, so those
        // runs do not pay for the cache. The limit equals the number of messages saved.
        const QList<Email> rows = wait(store->rows(account, QStringLiteral("INBOX"), 100000));
        // A category without rows prints as 0, because looking up a missing key yields a zero
        // count. This pass runs without the overrides, so its counts can differ from what the
        // timed runs decide.
        QHash<int, int> counts;
        for (const Email &row : rows)
            ++counts[int(MailClassifier::classify(row).category)];
        std::printf("rows: %lld; primary %d, transactions %d, updates %d, promotions %d\n", qint64(rows.size()),
            counts[MailCategory::primary], counts[MailCategory::transactions], counts[MailCategory::updates],
            counts[MailCategory::promotions]);
        const MailClassifier::Overrides overrides { { QStringLiteral("anna@mail.example"), MailCategory::updates } };
        std::vector<double> readTimes, classifyTimes;
        for (int run = 0; run < 7; ++run) {
            // Reads the same rows again on each run. Both sides use the process clock, since a
            // clock for this thread alone would miss the worker's share.
            readTimes.push_back(processMicroseconds(
                [&] { return wait(store->rows(account, QStringLiteral("INBOX"), 100000)).size(); }));
            classifyTimes.push_back(processMicroseconds([&] {
                int timeSensitive = 0;
                for (const Email &row : rows)
                    timeSensitive += MailClassifier::classify(row, overrides).isTimeSensitive;
                return timeSensitive;
            }));
        }
        const double readTime = bench::median(readTimes);
        const double classifyTime = bench::median(classifyTimes);
        // Classifying is divided by reading: 100 ms against 400 ms prints 0.250. The target is
        // only printed here and does not change the exit code.
        std::printf("classify 100,000 rows: %.1f ms; read them from the cache: %.1f ms; ratio %.3f (target <= 0.5)\n",
            classifyTime / 1000, readTime / 1000, classifyTime / readTime);
        std::fflush(stdout);
    }
    // An argument other than "previews" ends the program here with 0. A word that names neither
    // part therefore runs nothing and prints only the machine.
    if (!only.isEmpty() && only != u"previews") {
        bench::printMachine();
        return 0;
    }

    // 2. Previews against Qt's HTML to text. The figure that counts is on equal output: the preview
    // made without a limit, the whole visible text, against QTextDocument's whole plain text. The
    // list's preview of 260 characters is printed beside it for information: it stops reading early,
    // which QTextDocument cannot.
    std::printf("making 10,000 HTML bodies...\n");
    std::fflush(stdout);
    // A generator of its own, apart from the rows' one, so the bodies are the same whether or not
    // the first part ran.
    Random htmlRandom(0xb0d1e5ULL);
    QList<QString> bodies;
    qint64 characters = 0;
    for (int i = 0; i < 10000; ++i) {
        bodies.append(htmlRandom.chance(55) ? newsletter(htmlRandom, i) : personal(htmlRandom));
        characters += bodies.last().size();
    }
    std::printf("bodies: average %lld characters\n", characters / bodies.size());
    // The largest int serves as "no limit" for fromHTML(), which takes its limit as a number.
    constexpr int whole = std::numeric_limits<int>::max();
    // One document serves the check and the timed runs, since setHtml() replaces the old content;
    // creating it is not part of the measured time.
    QTextDocument document;

    // Equal output: both sides read the same words out of every body. QTextDocument keeps what a
    // preview drops by design (an image's object character, invisible joiners, the line breaks), so
    // both are compared as their runs of visible characters.
    const auto visibleWords = [](const QString &text) {
        QStringList out;
        // Only the plain space splits words here. Other white space inside a piece is dropped and
        // joins its two sides: "a", a tab and "b" become "ab".
        for (const QStringView word : QStringView(text).tokenize(u' ', Qt::SkipEmptyParts)) {
            QString kept;
            for (const QChar c : word)
                if (!c.isSpace() && c != QChar::ObjectReplacementCharacter && c.category() != QChar::Other_Format)
                    kept += c;
            // A piece made only of dropped characters, such as an image's placeholder, leaves
            // nothing and must not count as a word.
            if (!kept.isEmpty())
                out.append(kept);
        }
        return out;
    };
    qint64 sameWords = 0, ourWords = 0, qtWords = 0, equalBodies = 0;
    for (const QString &html : std::as_const(bodies).first(500)) {
        document.setHtml(html);
        QString qtText = document.toPlainText();
        // Line breaks must become plain spaces before the split. Without this, the last word of
        // one line and the first of the next would merge into one, and the comparison would fail.
        qtText.replace(QRegularExpression(QStringLiteral("\\s")), QStringLiteral(" "));
        const QStringList qt = visibleWords(qtText);
        const QStringList ours = visibleWords(PreviewText::fromHTML(html, whole));
        qtWords += qt.size();
        ourWords += ours.size();
        equalBodies += qt == ours;
        // Counts the words that agree before the first difference: "a b c" against "a x c" adds 1,
        // although the last words match again. It shows how early two texts part; only equalBodies
        // decides the result.
        qsizetype i = 0;
        while (i < qt.size() && i < ours.size() && qt[i] == ours[i])
            ++i;
        sameWords += i;
    }
    std::printf("equal output: %lld of 500 bodies read word for word alike; %lld words against QTextDocument's "
                "%lld, %lld the same from the start\n",
        equalBodies, ourWords, qtWords, sameWords);
    // This 500 is the sample size of the loop above and also stands in the printed text, so the
    // three must change together. One differing body is enough to fail.
    const bool equalOutput = equalBodies == 500;

    auto qtSide = [&] {
        qsizetype total = 0;
        for (const QString &html : bodies) {
            document.setHtml(html);
            total += document.toPlainText().size();
        }
        return total;
    };
    auto wholeSide = [&] {
        qsizetype total = 0;
        for (const QString &html : bodies)
            total += PreviewText::fromHTML(html, whole).size();
        return total;
    };
    // The printed line below names 260 characters in its text, so it has to be edited along with a
    // change of this limit.
    auto previewSide = [&] {
        qsizetype total = 0;
        for (const QString &html : bodies)
            total += PreviewText::fromHTML(html, PreviewText::defaultLimit).size();
        return total;
    };
    std::vector<double> qtTimes, wholeTimes, previewTimes;
    // With three runs the median is the middle one, so a single slow run does not move the figure.
    // Taking turns spreads a slow spell of the machine over the three sides.
    for (int run = 0; run < 3; ++run) {
        qtTimes.push_back(bench::microseconds(qtSide));
        wholeTimes.push_back(bench::microseconds(wholeSide));
        previewTimes.push_back(bench::microseconds(previewSide));
    }
    const double qtTime = bench::median(qtTimes), wholeTime = bench::median(wholeTimes),
                 previewTime = bench::median(previewTimes);
    // Uses the unlimited text, not the short preview: 5,000 ms against 400 ms gives 12.5 and
    // passes.
    const double speedUp = qtTime / wholeTime;
    std::printf("whole text of 10,000 bodies: %.1f ms; QTextDocument setHtml+toPlainText: %.1f ms; speed-up %.2fx "
                "(target >= 10)\n",
        wholeTime / 1000, qtTime / 1000, speedUp);
    std::printf("previews of 260 characters: %.1f ms; speed-up against the whole QTextDocument text %.1fx "
                "(for information)\n",
        previewTime / 1000, qtTime / previewTime);
    bench::printMachine();
    // Checked before the speed, because a speed-up over different text means nothing. The figures
    // are already printed by now, so a failed run still shows them.
    if (!equalOutput) {
        std::printf("FAILED: the two sides read different text\n");
        return 1;
    }
    // Compares the unrounded value, so 9.996 prints as 10.00 and still fails.
    if (speedUp < 10) {
        std::printf("FAILED: below the target\n");
        return 1;
    }
    return 0;
}
