// Message HTML for the reader: inline and embedded images, highlighting, the remote content test and
// the blocking rule list.
#include "TestMain.h"
#include "core/Email.h"
#include "search/ContentRuleList.h"
#include "search/MessageHTML.h"

#include <QtTest/QtTest>

using namespace ostrel;

namespace {

// Compares the HTML that MessageHTML returns with the exact expected string, so one stray
// character fails a row. Body parts take a detour: a data function builds a part, row() stores it
// in a shared list and returns its index, and the test function looks the part up again. The
// shared image data holds bytes for blob b1 alone, so a row picks b1, another id or none to reach
// the found and not-found paths. The last tests cover remote addresses and the rule list that
// blocks them.
const QString bytesBase64 = QStringLiteral("UE5H"); // "PNG"

// A null argument leaves its field unset, while an empty string sets an empty value; rows use
// both, as for a missing and an empty content id. partId is 2 for each part built here, which the
// expected key in located_data relies on.
EmailBodyPart part(const char *cid, const char *blobId, const char *type, const char *disposition = "inline",
    const char *name = nullptr)
{
    EmailBodyPart p;
    p.partId = QStringLiteral("2");
    if (cid)
        p.cid = QString::fromUtf8(cid);
    if (blobId)
        p.blobId = QString::fromUtf8(blobId);
    if (type)
        p.type = QString::fromUtf8(type);
    if (disposition)
        p.disposition = QString::fromUtf8(disposition);
    if (name)
        p.name = QString::fromUtf8(name);
    return p;
}

// Body parts cannot be table columns (their type refers to itself), so rows name them by index.
QList<EmailBodyPart> &rowParts()
{
    // Never cleared, so an index handed out by row() stays valid through later appends and across
    // the data functions.
    static QList<EmailBodyPart> parts;
    return parts;
}

int row(const EmailBodyPart &p)
{
    rowParts().append(p);
    return int(rowParts().size() - 1);
}

const MessageHTML::ImageData cached { { QStringLiteral("b1"), QByteArray("PNG") } };

QString mark(const QString &text)
{
    // Uses the constants of MessageHTML, so the rows check where highlights go and not how the
    // element is written.
    return MessageHTML::highlightOpening + text + MessageHTML::highlightClosing;
}

} // namespace

class MessageHTMLTest : public QObject {
    Q_OBJECT
private slots:
    void inlining_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("inlined");
        const QString png = QStringLiteral("data:image/png;base64,") + bytesBase64;
        const QString octets = QStringLiteral("data:application/octet-stream;base64,") + bytesBase64;
        // One content id in three spellings: bare, with its angle brackets percent-encoded (%3C
        // and %3E), and with them written out, each in another kind of delimiter.
        QTest::newRow("three forms") << "<img src=\"cid:logo@x\"><img src='cid:%3Clogo@x%3E'>url(cid:<logo@x>)"
                                     << row(part("logo@x", "b1", "image/png"))
                                     << "<img src=\"" + png + "\"><img src='" + png + "'>url(" + png + ")";
        QTest::newRow("any letter case") << "<img src=\"CID:LOGO@X\"><img src=cid:%3clogo@x%3e>"
                                         << row(part("logo@x", "b1", "image/png"))
                                         << "<img src=\"" + png + "\"><img src=" + png + ">";
        QTest::newRow("no type") << "<img src=\"cid:logo@x\">" << row(part("logo@x", "b1", nullptr))
                                 << "<img src=\"" + octets + "\">";
        // Put into an unquoted src as it stands, this type would end the value at the space and
        // add an onerror attribute to the tag. The generic type must take its place.
        QTest::newRow("hostile type") << "<img src=cid:logo@x>" << row(part("logo@x", "b1", "image/png onerror=x"))
                                      << "<img src=" + octets + ">";
        QTest::newRow("bytes not cached")
            << "<img src=\"cid:logo@x\">" << row(part("logo@x", "b2", "image/png")) << "<img src=\"cid:logo@x\">";
        QTest::newRow("no blob id") << "<img src=\"cid:logo@x\">" << row(part("logo@x", nullptr, "image/png"))
                                    << "<img src=\"cid:logo@x\">";
        // image1 is the beginning of image10; a plain text replacement would turn the first
        // address into the data of image1 followed by a 0.
        QTest::newRow("longer id is another part")
            << "<img src=\"cid:image10\"><img src=\"cid:image1\">" << row(part("image1", "b1", "image/png"))
            << "<img src=\"cid:image10\"><img src=\"" + png + "\">";
        // An empty id would otherwise match the start of any cid reference.
        QTest::newRow("empty content id")
            << "<img src=\"cid:x\">" << row(part("", "b1", "image/png")) << "<img src=\"cid:x\">";
    }
    void inlining()
    {
        QFETCH(QString, html);
        QFETCH(int, index);
        const EmailBodyPart part = rowParts()[index];
        QTEST(MessageHTML::inlining(html, { part }, cached), "inlined");
        QCOMPARE(MessageHTML::inlining(html, { part }, {}), html);
    }

    void embeddedImages_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<std::optional<QString>>("html");
        QTest::addColumn<bool>("embedded");
        const std::optional<QString> refers(QStringLiteral("<img src=\"cid:%3Clogo@x%3E\">"));
        QTest::newRow("referred to") << row(part("logo@x", "b1", "image/png")) << refers << false;
        QTest::newRow("referred to in other case")
            << row(part("logo@x", "b1", "image/png")) << std::optional<QString>("<img src=\"CID:logo@x\">") << true;
        QTest::newRow("empty cid") << row(part("", "b1", "image/png")) << refers << true;
        // No HTML body means nothing can refer to the image, so it has to be listed as embedded.
        QTest::newRow("plain text body") << row(part("logo@x", "b1", "image/png")) << std::optional<QString>() << true;
        QTest::newRow("attachment") << row(part(nullptr, "b1", "image/png", "attachment")) << refers << false;
        QTest::newRow("no disposition") << row(part(nullptr, "b1", "image/png", nullptr)) << refers << false;
        QTest::newRow("type letter case") << row(part(nullptr, "b1", "Image/png")) << refers << false;
        QTest::newRow("no type") << row(part(nullptr, "b1", nullptr)) << refers << false;
    }
    void embeddedImages()
    {
        QFETCH(int, index);
        const EmailBodyPart part = rowParts()[index];
        QFETCH(std::optional<QString>, html);
        Email email(QStringLiteral("M1"));
        QVERIFY(email.embeddedImages(html).isEmpty());
        email.attachments = QList<EmailBodyPart> { part };
        QTEST(email.embeddedImages(html).size() == 1, "embedded");
    }

    void appending()
    {
        // Three cases in one list: no type but a name full of characters to escape, a blob whose
        // bytes are not cached, and no name. The middle one must vanish without a trace and the
        // last gets Attachment as its alt text.
        const QList<EmailBodyPart> images { part(nullptr, "b1", nullptr, "inline", "a<b>&\"c.png"),
            part(nullptr, "b9", "image/gif"), part(nullptr, "b1", "image/jpeg") };
        const QString img
            = QStringLiteral("<img src=\"data:%1;base64,") + bytesBase64 + QStringLiteral("\" alt=\"%2\">");
        QCOMPARE(MessageHTML::appending(QStringLiteral("<p>Body</p></html>"), images, cached),
            QStringLiteral("<p>Body</p></html><div class=\"ostrel-embedded\">")
                + img.arg(QStringLiteral("image/png"), QStringLiteral("a&lt;b&gt;&amp;&quot;c.png"))
                + img.arg(QStringLiteral("image/jpeg"), QStringLiteral("Attachment")) + QStringLiteral("</div>"));
        // When no image has bytes, not even an empty div may be added.
        QCOMPARE(MessageHTML::appending(QStringLiteral("<p>x</p>"), { images[1] }, cached), QStringLiteral("<p>x</p>"));
        QCOMPARE(MessageHTML::appending(QStringLiteral("<p>x</p>"), images, {}), QStringLiteral("<p>x</p>"));
    }

    void located_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("emailId");
        QTest::addColumn<std::optional<QString>>("blobId");
        EmailBodyPart noPartId = part("c", nullptr, nullptr);
        noPartId.partId.reset();
        // A part without a blob id gets a key made of the email id, U+0002 and the part id. The
        // escape takes exactly four hex digits, so the expected literal reads INBOX, U+0001, 1,
        // U+0002, 2.
        QTest::newRow("part key") << row(part("c", nullptr, nullptr)) << "INBOX\u00011"
                                  << std::optional<QString>("INBOX\u00011\u00022");
        QTest::newRow("blob id kept") << row(part("c", "b1", nullptr)) << "M1" << std::optional<QString>("b1");
        QTest::newRow("no email id") << row(part("c", nullptr, nullptr)) << "" << std::optional<QString>();
        QTest::newRow("no part id") << row(noPartId) << "M1" << std::optional<QString>();
    }
    void located()
    {
        QFETCH(int, index);
        const EmailBodyPart part = rowParts()[index];
        QFETCH(QString, emailId);
        QTEST(part.located(emailId).blobId, "blobId");
        QCOMPARE(part.filename(), QStringLiteral("Attachment"));
    }

    void highlighting_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("terms");
        QTest::addColumn<QString>("highlighted");
        QTest::newRow("case kept") << "Hello WOrld" << QStringList { "wo" } << "Hello " + mark("WO") + "rld";
        // The letter e does occur in Hello, so the unchanged text shows that terms of one
        // character are skipped.
        QTest::newRow("one character dropped") << "Hello" << QStringList { "e", "", "\u00e9" } << "Hello";
        QTest::newRow("attributes untouched") << "<a title=\"plan\" href=plan>plan</a>" << QStringList { "plan" }
                                              << "<a title=\"plan\" href=plan>" + mark("plan") + "</a>";
        // A > inside quotes does not end the tag; taking it for the end would highlight plan
        // within the attributes.
        QTest::newRow("quoted angle bracket") << "<a title=\"x > plan\" alt='>plan'>plan</a>" << QStringList { "plan" }
                                              << "<a title=\"x > plan\" alt='>plan'>" + mark("plan") + "</a>";
        // What these elements contain is not shown text. The < and > inside them must not end the
        // skipping early, and the closing style tag is written in another case than the opening
        // one.
        QTest::newRow("style, script, comment")
            << "<STYLE>.plan{}</style><script>if(a<b)plan()</script><!-- a > plan -->plan" << QStringList { "plan" }
            << "<STYLE>.plan{}</style><script>if(a<b)plan()</script><!-- a > plan -->" + mark("plan");
        // The -- that closes the comment must not be split by a highlight, or the comment would
        // run on over the text behind it.
        QTest::newRow("comment end stays whole")
            << "<!-- x>a-->shown" << QStringList { "--", "sh" } << "<!-- x>a-->" + mark("sh") + "own";
        // Terms that occur in the highlight element itself must not match in markup added for an
        // earlier term, or the tags would be torn apart.
        QTest::newRow("words of the highlight tag")
            << "mark my style" << QStringList { "mark", "style", "background", "inherit;\">" }
            << mark("mark") + " my " + mark("style");
        QTest::newRow("nested terms") << "planning" << QStringList { "planning", "plan" }
                                      << MessageHTML::highlightOpening + mark("plan") + "ning"
                + MessageHTML::highlightClosing;
        QTest::newRow("angle bracket in text")
            << "a > b plan" << QStringList { "plan", "> b" } << "a " + mark("> b") + " " + mark("plan");
        // A tag cut off before its end takes the rest of the text with it: nothing after its < is
        // highlighted.
        QTest::newRow("unclosed tag") << "x plan <b class='y plan" << QStringList { "plan" }
                                      << "x " + mark("plan") + " <b class='y plan";
        QTest::newRow("unclosed style") << "plan<style>plan" << QStringList { "plan" } << mark("plan") + "<style>plan";
        QTest::newRow("raw entities") << "a&amp;b" << QStringList { "amp" } << "a&" + mark("amp") + ";b";
    }
    void highlighting()
    {
        QFETCH(QString, html);
        QFETCH(QStringList, terms);
        QTEST(MessageHTML::highlighting(html, terms), "highlighted");
    }

    void remoteContent_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("remote");
        QTest::newRow("capitals, no quotes") << "<IMG SRC=HTTP://x.example/a.png>" << true;
        QTest::newRow("single quotes, https") << "<img src='https://x.example/a.png'>" << true;
        QTest::newRow("background") << "<td background=\"http://x.example/b.png\">" << true;
        QTest::newRow("css url") << "<div style=\"background:url(https://x.example/c.png)\">" << true;
        QTest::newRow("data uri") << "<img src=\"data:image/png;base64,AAAA\">" << false;
        QTest::newRow("srcset only") << "<img srcset=\"https://x.example/a.png 2x\">" << false;
        QTest::newRow("link only") << "<a href=\"https://x.example\">x</a>" << false;
        QTest::newRow("background in mixed case") << "<td BackGround=\"Http://x\">" << true;
        QTest::newRow("css url in capitals") << "<p style=\"x:URL(HTTPS://x.example/c.png)\">" << true;
        QTest::newRow("background without quotes") << "<td background=http://x.example/b.png>" << false;
        QTest::newRow("background in single quotes") << "<td background='http://x.example/b.png'>" << false;
        QTest::newRow("space after the sign") << "<img src= \"http://x.example/a.png\">" << false;
        // The text ends in the middle of the scheme, so the comparison must not read past the end.
        QTest::newRow("address cut short at the end") << "<img src=\"htt" << false;
        // The first sign has no attribute name before it and the last no value after it; a look to
        // either side has to stop at the edge of the text.
        QTest::newRow("signs at both ends") << "=http://x src=" << false;
    }
    void remoteContent()
    {
        QFETCH(QString, html);
        QTEST(MessageHTML::referencesRemoteContent(html), "remote");
    }

    void blockingRules()
    {
        // The order matters: ignore-previous-rules cancels the rules before it, so the exception
        // for data: must follow the rule that blocks everything. The comparison is byte for byte,
        // spaces and line break included.
        QCOMPARE(MessageHTML::blockingRuleSource().toUtf8(),
            QByteArray(
                "[{\"trigger\": {\"url-filter\": \".*\"}, \"action\": {\"type\": \"block\"}},\n"
                " {\"trigger\": {\"url-filter\": \"^data:\"}, \"action\": {\"type\": \"ignore-previous-rules\"}}]"));
        const ContentRuleList *first = nullptr;
        MessageHTML::blockingRules([&](const ContentRuleList *list) { first = list; });
        QVERIFY(first);
        QCOMPARE(first->identifier(), QStringLiteral("ostrel-block-remote"));
        QVERIFY(first->blocks(QStringLiteral("https://tracker.example/p.gif")));
        QVERIFY(first->blocks(QStringLiteral("cid:logo@x")));
        QVERIFY(!first->blocks(QStringLiteral("data:image/png;base64,AAAA")));
        QVERIFY(!first->blocks(QStringLiteral("DATA:image/png;base64,AAAA")));
        const ContentRuleList *second = nullptr;
        MessageHTML::blockingRules([&](const ContentRuleList *list) { second = list; });
        // The list must be kept once made: a second call hands out the same object, which
        // therefore has to outlive the callback.
        QCOMPARE(second, first);
    }

    void ruleListCompilation()
    {
        // Each of these sources must be refused outright: broken JSON, an empty list, an invalid
        // regular expression and an action that is not supported.
        QVERIFY(!ContentRuleList::compile(QStringLiteral("x"), QStringLiteral("[")));
        QVERIFY(!ContentRuleList::compile(QStringLiteral("x"), QStringLiteral("[]")));
        QVERIFY(!ContentRuleList::compile(QStringLiteral("x"),
            QStringLiteral("[{\"trigger\": {\"url-filter\": \"(\"}, \"action\": {\"type\": \"block\"}}]")));
        QVERIFY(!ContentRuleList::compile(QStringLiteral("x"),
            QStringLiteral("[{\"trigger\": {\"url-filter\": \".*\"}, \"action\": {\"type\": \"css-display-none\"}}]")));
    }
};

OSTREL_TEST_GUILESS_MAIN(MessageHTMLTest)
#include "tst_messagehtml.moc"
