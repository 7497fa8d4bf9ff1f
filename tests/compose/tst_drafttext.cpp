// Signatures in the body, the authored text, the missing-attachment reminder and plain text from HTML.

#include "DraftFixtures.h"
#include "TestMain.h"
#include "compose/ComposeDraft.h"
#include "preferences/Signature.h"

#include <QtTest/QtTest>

using namespace ostrel;
using namespace fixtures;

namespace {

// Neither signature's HTML occurs inside the other's, so the body alone shows which of the two was
// taken out and which was put in.
const Signature work { QStringLiteral("<div>-- <br>Ann, Work</div>") };
const Signature home { QStringLiteral("<div>Ann at home</div>") };

// The draft is built through ComposeDraft::reply(), so its body holds a marker line in a div of
// its own, followed by the quoted text in a blockquote. The quote contains the word "attachment",
// which lets authoredText() show whether quoted words are left out.
ComposeDraft replyDraft()
{
    return ComposeDraft::reply(message(QStringLiteral("<p>Quoted attachment words</p>"), std::nullopt), false,
        identity("I1", "Me", "me@y.org"), std::nullopt, std::nullopt, style(), true);
}

} // namespace

class DraftTextTest : public QObject {
    Q_OBJECT
private slots:
    void signatureAboveTheQuote()
    {
        ComposeDraft draft = replyDraft();
        // quoteMarker holds plain text, so it has to be escaped before it can be found in the
        // HTML. Taking in the opening div means that the signature must land before the marker's
        // whole line and not inside it.
        const QString marker = "<div>" + ComposeDraft::escaped(*draft.quoteMarker);
        const QString before = draft.bodyHTML;
        draft.insertSignature(work, true);
        const qsizetype at = before.indexOf(marker);
        // The expected body is the old one cut at the marker with the spacer and the signature put
        // in between, so a change anywhere else in the body fails too.
        QCOMPARE(draft.bodyHTML, before.left(at) + "<div><br></div>" + work.html + before.mid(at));

        // With false as the second argument the marker plays no part, and the block goes after the
        // last character of the body.
        ComposeDraft below = replyDraft();
        below.insertSignature(work, false);
        QCOMPARE(below.bodyHTML, before + "<div><br></div>" + work.html);
        // This states the same result by position: the signature starts after the end of the
        // quoted block.
        QVERIFY(below.bodyHTML.indexOf("</blockquote>") < below.bodyHTML.indexOf(work.html));
    }

    void signatureWhenTheMarkerWasEdited()
    {
        ComposeDraft draft = replyDraft();
        // The marker belongs to the draft and not to the body, so it stays the same when the body
        // is replaced below. insertSignature() searches whatever the body holds when it is called.
        const QString marker = ComposeDraft::escaped(*draft.quoteMarker);
        // The editor rewrote the marker's line: the block goes right before the marker text.
        draft.bodyHTML = "<p>Hi</p><p class=x>" + marker + "</p><blockquote>q</blockquote>";
        draft.insertSignature(work, true);
        QCOMPARE(draft.bodyHTML,
            "<p>Hi</p><p class=x><div><br></div>" + work.html + marker + "</p><blockquote>q</blockquote>");
        // The marker is gone altogether: at the end.
        draft.bodyHTML = QStringLiteral("<p>Hi</p>");
        // The draft still has its quoteMarker here. When the search for it in the body finds
        // nothing, the signature is put at the end and is not dropped.
        draft.insertSignature(work, true);
        QCOMPARE(draft.bodyHTML, "<p>Hi</p><div><br></div>" + work.html);
        // A new message has no marker: at the end.
        ComposeDraft fresh = ComposeDraft::newDraft(std::nullopt, style());
        fresh.insertSignature(home, true);
        // The new draft's body already holds one blank line from the style, and the signature with
        // its own spacer goes below it.
        QCOMPARE(fresh.bodyHTML, style().blankLines(1) + "<div><br></div>" + home.html);
    }

    void emptySignaturesAreNotInserted()
    {
        ComposeDraft draft = replyDraft();
        const QString before = draft.bodyHTML;
        draft.insertSignature(std::nullopt, true);
        // Signature HTML of nothing but white space counts as no signature. Not even the spacer
        // may be added, or the body would grow by an empty line for nothing.
        draft.insertSignature(Signature { QStringLiteral(" \n\t ") }, true);
        QCOMPARE(draft.bodyHTML, before);
    }

    void replaceSignature_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<QString>("expected");
        const QString sig = work.html;
        // What a successful replacement adds: a spacer and the new signature. It is added at the
        // end of the body, because the test passes false as the last argument.
        const QString block = "<div><br></div>" + home.html;
        QTest::newRow("spacer and line break go with it")
            << "<p>Hi</p><div><br></div>\n" + sig << true << "<p>Hi</p>" + block;
        // One spacer at most is removed with the old signature. Of the two here one goes and the
        // new block brings its own, so the body has two spacers before and after.
        QTest::newRow("one of two spacers stays")
            << "<p>Hi</p><div><br></div><div><br></div>" + sig << true << "<p>Hi</p><div><br></div>" + block;
        // An empty paragraph counts as a spacer as well, and the blank and tab between it and the
        // signature go with it. The new signature does not take the old one's place: it lands
        // below the paragraph that followed.
        QTest::newRow("paragraph spacer")
            << "<p>Hi</p><p><br /></p> \t" + sig + "<p>after</p>" << true << "<p>Hi</p><p>after</p>" + block;
        // White space is removed only together with a spacer in front of it. Here the line break
        // follows real text, so it stays.
        QTest::newRow("no spacer: white space stays") << "<p>Hi</p>\n" + sig << true << "<p>Hi</p>\n" + block;
        // The body says "Home" where the old signature says "Work", so its HTML is not found. The
        // text the user changed stays, the result is false, and no second signature is added.
        QTest::newRow("edited signature: nothing changes")
            << "<p>Hi</p><div><br></div><div>-- <br>Ann, Home</div>" << false
            << "<p>Hi</p><div><br></div><div>-- <br>Ann, Home</div>";
    }
    void replaceSignature()
    {
        QFETCH(QString, body);
        QFETCH(bool, replaced);
        QFETCH(QString, expected);
        ComposeDraft draft;
        draft.bodyHTML = body;
        QCOMPARE(draft.replaceSignature(work, home, false), replaced);
        QCOMPARE(draft.bodyHTML, expected);
    }

    void replaceFromNothing()
    {
        ComposeDraft draft;
        draft.bodyHTML = QStringLiteral("<p>Hi</p>");
        // With no old signature there is nothing to search for, so the call does a plain insert
        // and reports success.
        QVERIFY(draft.replaceSignature(std::nullopt, home, false));
        QCOMPARE(draft.bodyHTML, "<p>Hi</p><div><br></div>" + home.html);
        draft.bodyHTML = QStringLiteral("<p>Hi</p>");
        // An old signature of white space is treated like none. Searching for it literally would
        // find nothing in this body and give false.
        QVERIFY(draft.replaceSignature(Signature { QStringLiteral("  ") }, home, false));
        QCOMPARE(draft.bodyHTML, "<p>Hi</p><div><br></div>" + home.html);
        // To no signature: the old one only goes.
        QVERIFY(draft.replaceSignature(home, std::nullopt, false));
        QCOMPARE(draft.bodyHTML, QStringLiteral("<p>Hi</p>"));
    }

    void startOfSpacer()
    {
        const QString text = QStringLiteral("ab<p></p>  \n SIG");
        // The search runs backwards from SIG at index 13: over the white space at 12 to 9, then
        // over the empty paragraph, which starts at 2. The result is where a removal has to begin.
        QCOMPARE(ComposeDraft::startOfSpacer(text.indexOf("SIG"), text), 2);
        QCOMPARE(ComposeDraft::startOfSpacer(0, text), 0);
        // Only "ab" stands before index 2, neither a spacer nor white space, so the position comes
        // back unchanged.
        QCOMPARE(ComposeDraft::startOfSpacer(2, text), 2);
    }

    void authoredText()
    {
        ComposeDraft draft = replyDraft();
        // Two lines are quotes by hand. They are dropped because they begin with ">" once the
        // entity is decoded, even with blanks in front, while the empty div stays as an empty
        // line.
        draft.bodyHTML = "<div>Hello</div><div>&gt; quoted attach</div><div>  &gt;also</div><div></div><div>Bye</div>"
            + draft.bodyHTML;
        QCOMPARE(draft.authoredText(), QStringLiteral("Hello\n\nBye\n\n"));
        // A new message keeps everything but ">" lines.
        draft.kind = ComposeDraft::Kind::newMessage;
        QVERIFY(draft.authoredText().contains("Quoted attachment words"));
    }

    void attachmentReminder_data()
    {
        QTest::addColumn<ComposeDraft::Kind>("kind");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        // The expected answer of mentionsAnAttachment(), and also of needsAttachmentCheck() as
        // long as nothing is attached.
        QTest::addColumn<bool>("mentions");
        using K = ComposeDraft::Kind;
        QTest::newRow("attached in the text") << K::newMessage << ""
                                              << "<p>See attached.</p>" << true;
        QTest::newRow("capitals count") << K::reply << ""
                                        << "<p>ATTACHMENTS below</p>" << true;
        QTest::newRow("each form") << K::reply << ""
                                   << "<p>I am attaching it</p>" << true;
        // A match has to be a whole word on both sides. The accented letter must count as a
        // letter, or "attachés" would seem to end after "attach".
        QTest::newRow("longer words do not") << K::newMessage << ""
                                             << "<p>reattach, attachés, attachable</p>" << false;
        QTest::newRow("new message: the subject counts") << K::newMessage << "Report attached"
                                                         << "<p>Hi</p>" << true;
        // The same words as in the row above, but a reply's subject can simply repeat what the
        // other side wrote, so it is not searched.
        QTest::newRow("reply: the subject does not") << K::reply << "Re: Report attached"
                                                     << "<p>Hi</p>" << false;
        QTest::newRow("quoted line does not") << K::reply << ""
                                              << "<p>&gt; the attachment</p>" << false;
        // The test puts the real marker line in place of {marker}. What follows it is the
        // forwarded message and not the user's own words.
        QTest::newRow("below the marker does not") << K::forward << ""
                                                   << "<p>Hi</p>{marker}<p>attachment</p>" << false;
        QTest::newRow("nothing") << K::newMessage << ""
                                 << "" << false;
    }
    void attachmentReminder()
    {
        QFETCH(ComposeDraft::Kind, kind);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(bool, mentions);
        ComposeDraft draft;
        draft.kind = kind;
        draft.subject = subject;
        // The marker is set for each row, but only one body contains it. In the other rows a
        // marker that is not found must cut nothing off.
        draft.quoteMarker = QStringLiteral("---------- Forwarded message ----------");
        draft.bodyHTML = QString(body).replace("{marker}", "<div>" + *draft.quoteMarker + "</div>");
        QCOMPARE(draft.mentionsAnAttachment(), mentions);
        QCOMPARE(draft.needsAttachmentCheck(), mentions);
        ComposeAttachment file;
        file.localURL = QUrl::fromLocalFile(QStringLiteral("/tmp/x"));
        // One attached file is enough to stop the reminder, whatever the text says and although
        // this file has no blob id yet.
        draft.attachments.append(file);
        QVERIFY(!draft.needsAttachmentCheck());
        QVERIFY(ComposeDraft::attachmentWords());
    }

    void plainText_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << ""
                               << "";
        // A closing block tag gives the line break. The one after the last paragraph is trimmed,
        // so "y" ends the text.
        QTest::newRow("paragraphs") << "<p>x</p><p>y</p>"
                                    << "x\ny";
        QTest::newRow("line breaks") << "a<br>b<BR/>c<br />d"
                                     << "a\nb\nc\nd";
        // Each closing cell gives a tab and a closing row gives a line break, so the tab after "c"
        // remains. The tab and line break after "d" are trimmed from the end.
        QTest::newRow("table cells") << "<table><tr><td>a</td><th>b</th><td>c</td></tr><tr><td>d</td></tr></table>"
                                     << "a\tb\tc\t\nd";
        // The closing list tag adds no break of its own, or an empty line would stand between "b"
        // and "q".
        QTest::newRow("blocks") << "<h1>T</h1><ul><li>a</li><li>b</li></ul><blockquote>q</blockquote><div>e</div >"
                                << "T\na\nb\nq\ne";
        QTest::newRow("entities") << "&AMP; &lt;b&gt; &quot;q&quot; &#39;s &apos;t&nbsp;x &mdash; &ndash; &hellip;"
                                  << "& <b> \"q\" 's 't x \u2014 \u2013 \u2026";
        // A decimal entity outside the known list is removed whole, so "it&#8217;s" becomes "its".
        // The hexadecimal form, the one without digits and the lone "&" do not match and stay as
        // typed.
        QTest::newRow("numeric entity dropped") << "it&#8217;s &#x41; &#; &"
                                                << "its &#x41; &#; &";
        // An escaped entity reads back as the text the user typed.
        QTest::newRow("each & read once") << "&amp;lt; &amp;amp; &amp;#39;"
                                          << "&lt; &amp; &#39;";
        // Five breaks in a row leave four blank lines, which shrink to a single one.
        QTest::newRow("four blank lines shrink") << "a<br><br><br><br><br>b"
                                                 << "a\n\nb";
        QTest::newRow("script, style, head and comments")
            << "<head><title>t</title></head>a<script>x</script><style>p{}</style><!-- c -->b"
            << "ab";
        // Without a closing tag everything up to the end is dropped, even the paragraph, so style
        // rules do not turn up as text.
        QTest::newRow("unterminated style") << "a<style>p{}<p>b</p>"
                                            << "a";
        // The whole tag name has to match. Comparing just the first letters would take the header
        // element for head and lose "Top".
        QTest::newRow("header is not head") << "<header>Top</header><p>body</p>"
                                            << "Topbody";
        QTest::newRow("stylesheet is not style") << "<stylesheet>a</stylesheet>b"
                                                 << "ab";
        // A tag needs something between its brackets, so "<>" stays. The "<" before 2 has no ">"
        // after it and stays too.
        QTest::newRow("tags dropped, lone brackets kept") << "<span class=x>a</span> <> 1 < 2"
                                                          << "a <> 1 < 2";
        // The first "<" pairs with the next ">", so "< b <>" goes as one tag. The blank on either
        // side of it remains, which gives two blanks.
        QTest::newRow("a tag reaches the next >") << "a < b <> c"
                                                  << "a  c";
        QTest::newRow("trimmed") << " \n<div>  a  </div>\n "
                                 << "a";
    }
    void plainText()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QCOMPARE(ComposeDraft::plainText(html), text);
        ComposeDraft draft;
        draft.bodyHTML = html;
        // The member function must give the same text for the draft's body as the static one gives
        // for the same HTML.
        QCOMPARE(draft.plainText(), text);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this .cpp file.
// Without it the class's meta-object code would not be linked in.
OSTREL_TEST_GUILESS_MAIN(DraftTextTest)
#include "tst_drafttext.moc"
