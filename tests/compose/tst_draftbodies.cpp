// New, reply, reply-all, forward and edited drafts, and the quoting tools under them.

#include "DraftFixtures.h"
#include "DraftTextChecks.h"
#include "FuzzSeeds.h"
#include "TestMain.h"
#include "compose/ComposeDraft.h"
#include "core/MailDate.h"

#include <QtTest/QtTest>

using namespace ostrel;
using namespace fixtures;

namespace {

// The tests compare bodies character by character, so a change to the style of the quote in the
// draft code has to be repeated here exactly.
const QString quoteOpening = QStringLiteral("<blockquote type=\"cite\" style=\"margin: 0 0 0 8px; padding-left: 12px; "
                                            "border-left: 2px solid #c8c8cc; color: #4a4a4f;\">");

QString dateText(const QDateTime &date)
{
    // Expected dates are made by the formatter and not written out, so the tests fix where a date
    // stands and which date it is, but not how it looks.
    return MailDate::shared().mediumStamp(date);
}

} // namespace

// The first slots build whole drafts through the static functions of ComposeDraft and compare
// their fields, with the message, identity and style taken from the fixtures. The later ones call
// the text tools directly: paragraphs, sanitizing and comment removal. The last two run the shared
// checks over stored seeds and feed in very large input. A reply or forward passes its quote
// through the same sanitizing, so a change there can break slots in both groups.
class DraftBodiesTest : public QObject {
    Q_OBJECT
private slots:
    void newDraft()
    {
        const ComposeDraft draft = ComposeDraft::newDraft(identity("I1", "Me", "me@y.org"), style());
        QCOMPARE(draft.kind, ComposeDraft::Kind::newMessage);
        QCOMPARE(draft.identityId, QStringLiteral("I1"));
        // The body is not empty but holds one blank line that carries the compose font, so typing
        // starts in that font.
        QCOMPARE(draft.bodyHTML, style().blankLines(1));
        QVERIFY(!ComposeDraft::newDraft(std::nullopt, style()).identityId);
        QVERIFY(draft.id != ComposeDraft::newDraft(std::nullopt, style()).id);
    }

    void prefixed_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Plans"
                               << "Re:"
                               << "Re: Plans";
        // The prefix is looked for without regard to case, and a subject that has it is left as
        // written. Adding another would pile up one prefix per answer.
        QTest::newRow("lower case kept") << "re: Plans"
                                         << "Re:"
                                         << "re: Plans";
        QTest::newRow("capitals kept") << "RE: Plans"
                                       << "Re:"
                                       << "RE: Plans";
        // White space goes before the prefix is looked for, tabs included, so a subject such as "
        // Re: Plans" is also recognised.
        QTest::newRow("trimmed") << " \t Plans \t"
                                 << "Re:"
                                 << "Re: Plans";
        // The comparison is with the wanted prefix alone. Other prefixes, even one of like
        // meaning, count as part of the subject and stay behind the new one.
        QTest::newRow("Fw: is not Fwd:") << "Fw: Plans"
                                         << "Fwd:"
                                         << "Fwd: Fw: Plans";
        QTest::newRow("Re: is not Fwd:") << "Re: Plans"
                                         << "Fwd:"
                                         << "Fwd: Re: Plans";
        QTest::newRow("no space after the prefix") << "Re:Plans"
                                                   << "Re:"
                                                   << "Re:Plans";
    }
    void prefixed()
    {
        QFETCH(QString, subject);
        QFETCH(QString, prefix);
        QFETCH(QString, expected);
        QCOMPARE(ComposeDraft::prefixed(subject, prefix), expected);
    }

    void reply()
    {
        // The click handler is there to be lost: the expected body below has a plain <p>, which
        // shows that a reply sanitizes the message's HTML before quoting it.
        Email answered = message(QStringLiteral("<p onclick=\"x()\">Hello <b>there</b></p>"), QStringLiteral("Hello"));
        answered.subject = QStringLiteral("  Plans  ");
        const ComposeDraft draft = ComposeDraft::reply(
            answered, false, identity("I1", "Me", "me@y.org"), std::nullopt, std::nullopt, style(), true);
        QCOMPARE(draft.kind, ComposeDraft::Kind::reply);
        QCOMPARE(draft.identityId, QStringLiteral("I1"));
        QCOMPARE(draft.to, QStringLiteral("\"Ann Lee\" <ann@x.org>"));
        QVERIFY(draft.cc.isEmpty() && !draft.showsCc && draft.bcc.isEmpty());
        QCOMPARE(draft.subject, QStringLiteral("Re: Plans"));
        const QString attribution = "On " + dateText(*answered.receivedAt) + ", Ann Lee wrote:";
        // The marker is the very text of the attribution line in the body below, so the start of
        // the quote can be found by searching the body for it.
        QCOMPARE(draft.quoteMarker, attribution);
        QCOMPARE(draft.bodyHTML,
            style().blankLines(2) + "<div>" + attribution + "</div>" + quoteOpening + "<p>Hello <b>there</b></p>"
                + "</blockquote>");
        QCOMPARE(draft.inReplyTo, answered);
        QVERIFY(!draft.accountKey && !draft.sendAt && draft.attachments.isEmpty() && !draft.originalDraft);
    }

    void replyAddresses_data()
    {
        QTest::addColumn<std::optional<QList<EmailAddress>>>("replyTo");
        QTest::addColumn<bool>("all");
        QTest::addColumn<bool>("withIdentity");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("cc");
        using List = std::optional<QList<EmailAddress>>;
        QTest::newRow("From answered") << List() << false << true << "\"Ann Lee\" <ann@x.org>"
                                       << "";
        // Reply-To takes the place of From altogether, so Ann is not addressed. The spelling of
        // each address is kept, and several are joined with a comma and a space.
        QTest::newRow("Reply-To answered") << List({ bare("list@x.org"), named("Bob", "BOB@x.org") }) << false << true
                                           << "list@x.org, \"Bob\" <BOB@x.org>"
                                           << "";
        // An empty list is not the same as an absent one. Absent falls back to From, as in the
        // first row; empty leaves the To field blank.
        QTest::newRow("empty Reply-To answers nobody") << List(QList<EmailAddress> {}) << false << true << ""
                                                       << "";
        // Own address (in capitals in the message) and the To address (another case) are dropped; the
        // address in both To and Cc of the message stands twice.
        QTest::newRow("all: own and answered dropped") << List({ bare("Carl@X.org") }) << true << true << "Carl@X.org"
                                                       << "bob@x.org, bob@x.org";
        QTest::newRow("all without identity keeps own") << List({ bare("carl@x.org") }) << true << false << "carl@x.org"
                                                        << "\"Me\" <ME@y.org>, bob@x.org, bob@x.org";
    }
    void replyAddresses()
    {
        QFETCH(std::optional<QList<EmailAddress>>, replyTo);
        QFETCH(bool, all);
        QFETCH(bool, withIdentity);
        QFETCH(QString, to);
        QFETCH(QString, cc);
        Email answered = message(std::nullopt, QStringLiteral("Hi"));
        answered.replyTo = replyTo;
        answered.to = QList<EmailAddress> { named("Me", "ME@y.org"), bare("bob@x.org") };
        answered.cc = QList<EmailAddress> { bare("carl@x.org"), bare("bob@x.org") };
        // No row expects this address. Even a reply to all must not carry it over, or it would
        // reveal a hidden recipient to the others.
        answered.bcc = QList<EmailAddress> { bare("hidden@x.org") };
        const std::optional<Identity> own
            = withIdentity ? std::optional<Identity>(identity("I1", "Me", "me@Y.org")) : std::nullopt;
        const ComposeDraft draft = ComposeDraft::reply(answered, all, own, std::nullopt, std::nullopt, style(), true);
        QCOMPARE(draft.kind, all ? ComposeDraft::Kind::replyAll : ComposeDraft::Kind::reply);
        QCOMPARE(draft.to, to);
        QCOMPARE(draft.cc, cc);
        QCOMPARE(draft.showsCc, !cc.isEmpty());
    }

    void replyAllWithNobodyLeft()
    {
        Email answered = message(std::nullopt, QStringLiteral("Hi"));
        answered.to = QList<EmailAddress> { bare("me@y.org") };
        // Ann is the sender and so already in To, here in another case. Once she and the own
        // address are dropped, Cc is empty and its field must stay hidden although the reply goes
        // to all.
        answered.cc = QList<EmailAddress> { bare("ANN@x.org") };
        const ComposeDraft draft = ComposeDraft::reply(
            answered, true, identity("I1", {}, "me@y.org"), std::nullopt, std::nullopt, style(), false);
        QCOMPARE(draft.to, QStringLiteral("\"Ann Lee\" <ann@x.org>"));
        QVERIFY(draft.cc.isEmpty());
        QVERIFY(!draft.showsCc);
    }

    // What the reply quotes: the caller's HTML, the message's HTML, the caller's text, the message's
    // text, its preview, nothing.
    void quoteSource_data()
    {
        QTest::addColumn<std::optional<QString>>("quotingHTML");
        QTest::addColumn<std::optional<QString>>("quoting");
        QTest::addColumn<std::optional<QString>>("html");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<QString>("quote");
        using T = std::optional<QString>;
        // HTML handed in by the caller is sanitized like the message's own, so its script is gone
        // from the quote.
        QTest::newRow("caller's HTML") << T("<p>a<script>x</script></p>") << T("t") << T("<p>h</p>") << T("p") << true
                                       << "<p>a</p>";
        // Empty HTML counts as no HTML, whether it comes from the caller or, as in the next row,
        // from the message. The search then goes on to the next source.
        QTest::newRow("empty caller HTML: message HTML")
            << T("") << T("t") << T("<p>h</p>") << T("p") << true << "<p>h</p>";
        // Each CRLF is a single line break, so the text splits into "one", an empty line and "a &
        // b". That makes three divs, the middle one holding a <br> so that it keeps its height.
        QTest::newRow("empty message HTML: caller's text") << T() << T("one\r\n\r\na & b") << T("") << T("p") << true
                                                           << "<div>one</div><div><br></div><div>a &amp; b</div>";
        QTest::newRow("message text") << T() << T() << T() << T("x < y") << true << "<div>x &lt; y</div>";
        // Plain text follows another rule than HTML: an empty text is present, so it ends the
        // search and gives one blank line in place of the preview.
        QTest::newRow("empty message text wins over the preview")
            << T() << T() << T() << T("") << true << "<div><br></div>";
        QTest::newRow("preview") << T() << T() << T() << T() << true << "<div>the preview</div>";
        QTest::newRow("nothing") << T() << T() << T() << T() << false << "<div><br></div>";
    }
    void quoteSource()
    {
        QFETCH(std::optional<QString>, quotingHTML);
        QFETCH(std::optional<QString>, quoting);
        QFETCH(std::optional<QString>, html);
        QFETCH(std::optional<QString>, text);
        QFETCH(bool, preview);
        QFETCH(QString, quote);
        Email answered = message(html, text);
        if (!preview)
            answered.preview.reset();
        const ComposeDraft reply
            = ComposeDraft::reply(answered, false, std::nullopt, quoting, quotingHTML, style(), true);
        // The end of the body is compared, since the lines above the quote have their own tests.
        // The whole body is printed on failure.
        QVERIFY2(reply.bodyHTML.endsWith(quoteOpening + quote + "</blockquote>"), qPrintable(reply.bodyHTML));
        const ComposeDraft forward = ComposeDraft::forward(answered, std::nullopt, quoting, quotingHTML, style(), true);
        // A forward chooses its source in the same way but sets no blockquote around it: the text
        // follows directly on the blank line under the header lines.
        QVERIFY2(forward.bodyHTML.endsWith("<div><br></div>" + quote), qPrintable(forward.bodyHTML));
    }

    void attribution()
    {
        Email nobody(QStringLiteral("M2"));
        // With neither date set, the distant past stands in for it, and with no sender the text
        // says "someone", so the line is complete for any message.
        QCOMPARE(ComposeDraft::attribution(nobody), "On " + dateText(Email::distantPast()) + ", someone wrote:");
        nobody.sentAt = QDateTime(QDate(2023, 1, 2), QTime(3, 4), QTimeZone::utc());
        // From is still missing, so the sender is used. A name of spaces alone counts as no name,
        // and the address is shown in its place.
        nobody.sender = QList<EmailAddress> { named("  ", "list@x.org") };
        QCOMPARE(ComposeDraft::attribution(nobody), "On " + dateText(*nobody.sentAt) + ", list@x.org wrote:");
        // The first comparison builds its expected text with the same formatter. If that returned
        // nothing for so early a date, both sides would agree and hide it.
        QVERIFY(!dateText(Email::distantPast()).isEmpty());
    }

    void forward()
    {
        Email forwarded = message(std::nullopt, QStringLiteral("Body line"));
        // The brackets in the name must go through two steps in order: the header form puts the
        // name in quotes, then the line is escaped for HTML. This gives &quot;Ann &lt;the
        // boss&gt;&quot; below, and without escaping the name would open a tag.
        forwarded.from = QList<EmailAddress> { named("Ann <the boss>", "ann@x.org") };
        // The ampersand tells the two uses of the subject apart: the subject field keeps it as it
        // is, while the line in the body has &amp;.
        forwarded.subject = QStringLiteral("Q&A");
        const ComposeDraft draft = ComposeDraft::forward(
            forwarded, identity("I1", {}, "me@y.org"), std::nullopt, std::nullopt, style(), true);
        QCOMPARE(draft.kind, ComposeDraft::Kind::forward);
        QCOMPARE(draft.identityId, QStringLiteral("I1"));
        QCOMPARE(draft.subject, QStringLiteral("Fwd: Q&A"));
        QCOMPARE(draft.quoteMarker, QStringLiteral("---------- Forwarded message ----------"));
        QVERIFY(draft.to.isEmpty() && draft.cc.isEmpty() && draft.bcc.isEmpty());
        QCOMPARE(draft.inReplyTo, forwarded);
        QCOMPARE(draft.bodyHTML,
            style().blankLines(2) + "<div>---------- Forwarded message ----------</div>"
                + "<div>From: &quot;Ann &lt;the boss&gt;&quot; &lt;ann@x.org&gt;</div>"
                + "<div>Date: " + dateText(*forwarded.receivedAt) + "</div>" + "<div>Subject: Q&amp;A</div>"
                + "<div>To: &quot;Me&quot; &lt;me@y.org&gt;, bob@x.org</div>" + "<div><br></div>"
                + "<div>Body line</div>");

        Email anonymous(QStringLiteral("M3"));
        anonymous.to = QList<EmailAddress> {};
        const ComposeDraft bare
            = ComposeDraft::forward(anonymous, std::nullopt, std::nullopt, std::nullopt, style(), true);
        QCOMPARE(bare.subject, QStringLiteral("Fwd: (No Subject)"));
        QVERIFY(bare.bodyHTML.contains("<div>From: unknown</div>"));
        QVERIFY(!bare.bodyHTML.contains("<div>To: "));
        QCOMPARE(ComposeDraft::reply(anonymous, false, std::nullopt, std::nullopt, std::nullopt, style(), true).subject,
            QStringLiteral("Re: (No Subject)"));
    }

    void editing()
    {
        // The style element is left open on purpose. Text placed after it would be read as CSS, so
        // the edited body is expected to end with a closing </style>.
        Email stored = message(QStringLiteral("<p>Draft <img src=\"cid:logo@x\"><style>p{}"), QStringLiteral("Draft"));
        stored.id = QStringLiteral("D7");
        stored.from = QList<EmailAddress> { named("Me at work", "ME@work.org") };
        stored.to = QList<EmailAddress> { named("Ann", "ann@x.org") };
        stored.cc.reset();
        stored.bcc = QList<EmailAddress> { bare("boss@x.org") };
        EmailBodyPart file;
        file.partId = QStringLiteral("3");
        file.blobId = QStringLiteral("B3");
        file.name = QStringLiteral("plan.pdf");
        file.type = QStringLiteral("application/pdf");
        file.size = 2048;
        // The body shows this part through cid:logo@x, so it must not turn up as an attached file
        // as well.
        EmailBodyPart logo;
        logo.blobId = QStringLiteral("B4");
        logo.type = QStringLiteral("image/png");
        logo.cid = QStringLiteral("logo@x");
        // Neither a name nor a type is needed to be kept, just a blob id. The type then falls back
        // to application/octet-stream. The part below has a name but no blob, so nothing could be
        // fetched for it and it is dropped.
        EmailBodyPart unnamed;
        unnamed.blobId = QStringLiteral("B5");
        EmailBodyPart noBlob;
        noBlob.name = QStringLiteral("lost.txt");
        stored.attachments = QList<EmailBodyPart> { file, logo, unnamed, noBlob };

        const QUuid account = QUuid::createUuid();
        const QList<Identity> identities { identity("I1", "Me", "me@y.org"), identity("I2", "Me", "me@work.org"),
            identity("I3", "Me at work", "me@work.org") };
        const ComposeDraft draft = ComposeDraft::editing(stored, account, identities);
        QCOMPARE(draft.kind, ComposeDraft::Kind::editDraft);
        QCOMPARE(draft.accountKey, account);
        QCOMPARE(draft.originalDraft, (MessageRef { account, QStringLiteral("D7") }));
        QCOMPARE(draft.identityId, QStringLiteral("I3"));
        QCOMPARE(draft.to, QStringLiteral("\"Ann\" <ann@x.org>"));
        QVERIFY(draft.cc.isEmpty());
        QCOMPARE(draft.bcc, QStringLiteral("boss@x.org"));
        QVERIFY(draft.showsCc);
        QCOMPARE(draft.subject, QStringLiteral("Plans for May"));
        QCOMPARE(draft.bodyHTML, QStringLiteral("<p>Draft <img src=\"cid:logo@x\"><style>p{}</style>"));
        QVERIFY(!draft.quoteMarker && !draft.sendAt && !draft.preferencesApplied);
        // The files stay, by their blob ids; the image the body shows is no file.
        QCOMPARE(draft.attachments.size(), 2);
        QCOMPARE(draft.attachments[0].name, QStringLiteral("plan.pdf"));
        QCOMPARE(draft.attachments[0].type, QStringLiteral("application/pdf"));
        QCOMPARE(draft.attachments[0].size, 2048);
        QCOMPARE(draft.attachments[0].blobId, QStringLiteral("B3"));
        QVERIFY(!draft.attachments[0].localURL);
        QCOMPARE(draft.attachments[1].type, QStringLiteral("application/octet-stream"));
        QCOMPARE(draft.attachments[1].blobId, QStringLiteral("B5"));
        QVERIFY(!draft.attachments[0].id.isNull() && draft.attachments[0].id != draft.attachments[1].id);

        // The address alone picks the identity when no name matches; none of the account's: none.
        stored.from = QList<EmailAddress> { bare("me@work.org") };
        // I2 and I3 both match on the address and no name decides between them, so the first in
        // the list is taken.
        QCOMPARE(ComposeDraft::editing(stored, account, identities).identityId, QStringLiteral("I2"));
        stored.from = QList<EmailAddress> { bare("other@x.org") };
        QVERIFY(!ComposeDraft::editing(stored, account, identities).identityId);

        // Only To: the Cc and Bcc fields stay hidden; no body and no subject: empty texts.
        Email bare(QStringLiteral("D8"));
        // The variable hides the fixture function of the same name, so the function has to be
        // called by its qualified name.
        bare.to = QList<EmailAddress> { fixtures::bare("a@x.org") };
        const ComposeDraft plain = ComposeDraft::editing(bare, account);
        QVERIFY(!plain.showsCc);
        QVERIFY(plain.subject.isEmpty() && plain.bodyHTML.isEmpty() && plain.attachments.isEmpty());
        QVERIFY(!plain.identityId);
    }

    void htmlParagraphs()
    {
        // A CRLF pair makes one break, so the two pairs give one blank line between the texts, not
        // three. The double quote is escaped and the apostrophe is left alone.
        QCOMPARE(ComposeDraft::htmlParagraphs(QStringLiteral("a & \"b\"\r\n\r\n<c>'")),
            QStringLiteral("<div>a &amp; &quot;b&quot;</div><div><br></div><div>&lt;c&gt;'</div>"));
        QCOMPARE(ComposeDraft::htmlParagraphs(QString()), QStringLiteral("<div><br></div>"));
        // A break at the end opens another line, so "x" and a line feed give two divs. In the same
        // way the empty text above is one blank line and not nothing.
        QCOMPARE(ComposeDraft::htmlParagraphs(QStringLiteral("x\n")), QStringLiteral("<div>x</div><div><br></div>"));
    }

    void sanitizedForQuoting_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("strip");
        QTest::addColumn<QString>("expected");
        // Each attribute goes together with the white space before it, so no gap is left in the
        // tag. Element names match without case: <SCRIPT> is closed by </script>.
        QTest::newRow("handler, srcset and script")
            << "<p onclick=\"go()\">a<img src=\"cid:x\" srcset='a.png 2x'><SCRIPT>evil()</script>b</p>" << false
            << "<p>a<img src=\"cid:x\">b</p>";
        QTest::newRow("unquoted handler values")
            << "<a ONMOUSEOVER=x() href=y>l</a><b\tonload = z>" << false << "<a href=y>l</a><b>";
        // Images with an http or https source go as whole tags, whatever the case, quoting or
        // spacing of the attribute. Those with data: or cid: sources load nothing from a remote
        // server and stay.
        QTest::newRow("remote images stripped")
            << "<img src=\"https://t.example/p.gif\">a<IMG alt=x SRC = 'http://t/x'>b"
               "<img src=\"data:image/png;base64,AA\"><img src=cid:c>"
            << true << "ab<img src=\"data:image/png;base64,AA\"><img src=cid:c>";
        QTest::newRow("remote images kept when asked")
            << "<img src=\"https://t.example/p.gif\">" << false << "<img src=\"https://t.example/p.gif\">";
        QTest::newRow("head, title, iframe, object")
            << "<html><head><title>t</title></head><body>a<iframe src=x></iframe>b<object>o</object>c</body></html>"
            << false << "<html><body>abc</body></html>";
        QTest::newRow("comments") << "a<!-- x -->b<!--y-->c" << false << "abc";
        // With no end to the comment, everything from its opening on is dropped, the paragraph
        // included. An unterminated script in the next row is treated alike.
        QTest::newRow("unterminated comment") << "a<!-- b <p>c</p>" << false << "a";
        QTest::newRow("unterminated script") << "a<script>b<p>c</p>" << false << "a";
        // Elements without content lose their own tag only; longer names are other elements.
        QTest::newRow("meta, link and base lose the tag only")
            << "<meta charset=utf-8><p>a</p><LINK rel=x href=y><p>b</p><base href=z><p>c</p>" << false
            << "<p>a</p><p>b</p><p>c</p>";
        QTest::newRow("header is not head") << "<header>h</header><p>a</p>" << false << "<header>h</header><p>a</p>";
        QTest::newRow("basefont, metadata, objective, scripts")
            << "<basefont size=3><metadata>m</metadata><objective>o</objective><scripts>s</scripts>" << false
            << "<basefont size=3><metadata>m</metadata><objective>o</objective><scripts>s</scripts>";
        QTest::newRow("title-like name with a hyphen") << "<title-x>t</title-x>" << false << "<title-x>t</title-x>";
        // The tag never closes and has no attributes, so the end of the text has to count as the
        // end of its name. Otherwise this remainder would join with whatever follows the quote.
        QTest::newRow("meta at the very end") << "<p>a</p><meta" << false << "<p>a</p>";
        // A removal that joins its neighbours into new markup is caught as well.
        QTest::newRow("script joined around a script")
            << "<scr<script>x</script>ipt>evil()</script>ok" << false << "ok";
        QTest::newRow("script joined around a meta") << "<scr<meta>ipt>evil()</script>ok" << false << "ok";
        // Removing the srcset with its leading space pulls the letter o and "nerror=alert(1)"
        // together into an onerror handler, so attributes have to be looked at again after a
        // removal.
        QTest::newRow("handler joined around a srcset")
            << "<img src=x o srcset=\"\"nerror=alert(1)>" << false << "<img src=x>";
        // Attributes begin after a slash or a closing quote as well, and an empty value still makes one.
        QTest::newRow("handler after a slash") << "<img/onerror=alert(1) src=x>" << false << "<img/ src=x>";
        // No white space parts the handler from the value before it. The closing quote marks where
        // the attribute begins but belongs to src, so it must survive the removal.
        QTest::newRow("handler after a quote")
            << "<img src=\"x\"onerror=\"y\"><a href='z'onclick=w>" << false << "<img src=\"x\"><a href='z'>";
        // White space after the equals sign does not end the attribute: src=x is read as the value
        // of onerror, as HTML reads it, and goes with it. In the second tag the > follows at once
        // and the value is empty.
        QTest::newRow("handler without a value") << "<img onerror= src=x><b onload=>" << false << "<img><b>";
        QTest::newRow("srcset after a slash") << "<img/srcset=\"a 2x\">" << false << "<img/>";
        QTest::newRow("style untouched") << "<style>p{color:red}</style><p style=\"x\">a</p>" << false
                                         << "<style>p{color:red}</style><p style=\"x\">a</p>";
    }
    void sanitizedForQuoting()
    {
        QFETCH(QString, html);
        QFETCH(bool, strip);
        QFETCH(QString, expected);
        QCOMPARE(ComposeDraft::sanitizedForQuoting(html, strip), expected);
    }

    // Markup built to change with every round is quoted as escaped text.
    void sanitizingThatNeverSettles()
    {
        QString html = QStringLiteral("x()");
        // Each turn puts one more piece in front, so twelve stand side by side before x().
        // Removing the <meta> in a piece joins its halves into <script>.
        for (int i = 0; i < 12; ++i)
            html = "<scr<meta>ipt>" + html;
        const QString quoted = ComposeDraft::sanitizedForQuoting(html, true);
        // Both checks look for a literal < before the name, so markup escaped as &lt;script passes
        // them as harmless text.
        QVERIFY(!quoted.contains("<script", Qt::CaseInsensitive));
        QVERIFY(!quoted.contains("<meta", Qt::CaseInsensitive));
    }

    void removeComments()
    {
        QCOMPARE(ComposeDraft::removeComments(QStringLiteral("a<!--b-->c<!---->d")), QStringLiteral("acd"));
        QCOMPARE(ComposeDraft::removeComments(QStringLiteral("a<!--b--c")), QStringLiteral("a"));
        // The end is looked for after the four characters of the opening, so the dashes in <!-->
        // do not serve twice. The comment runs on to the second --> and takes the b with it.
        QCOMPARE(ComposeDraft::removeComments(QStringLiteral("a<!-->b-->c")), QStringLiteral("ac"));
        QCOMPARE(ComposeDraft::removeComments(QStringLiteral("a <! -- b")), QStringLiteral("a <! -- b"));
    }

    // The fuzz target's seeds and minimized findings, replayed with its checks.
    void fuzzFindings()
    {
        const auto seeds = testing::fuzzSeeds(QStringLiteral("tests/compose/data/fuzz"));
        // Without this an empty or missing seed folder would let the loop below pass with nothing
        // checked.
        QVERIFY(!seeds.isEmpty());
        // Seeds are raw bytes. QString::fromUtf8 puts a replacement character for invalid
        // sequences, so a seed need not be valid UTF-8, and the seed's name is printed when a
        // check fails.
        for (const auto &[name, bytes] : seeds)
            QVERIFY2(checks::holdsFor(QString::fromUtf8(bytes)), qPrintable(name));
    }

    // Large hostile input: every scan is linear, so these finish at once and remove what they must.
    void hostileInput()
    {
        // No tag here has a >. Searching for one afresh from each of the 100000 openings would
        // read to the end of about 1.1 million characters every time, so a failed search must not
        // be repeated per tag.
        const QString images = QStringLiteral("<img src=x ").repeated(100000);
        QCOMPARE(ComposeDraft::sanitizedForQuoting(images, true), images);
        // Many removals in one text: moving the remainder up after each would copy it 100000
        // times, where a linear pass copies each kept part once.
        const QString scripts = QStringLiteral("<script></script>").repeated(100000) + QStringLiteral("end");
        QCOMPARE(ComposeDraft::sanitizedForQuoting(scripts, true), QStringLiteral("end"));
        const QString metas = QStringLiteral("<meta>").repeated(100000) + QStringLiteral("end");
        QCOMPARE(ComposeDraft::sanitizedForQuoting(metas, true), QStringLiteral("end"));
        // None of these signs begins a complete tag, so the plain text keeps them unchanged, and
        // the missing > must not cost a full scan for each.
        const QString openers = QStringLiteral("<").repeated(200000);
        QCOMPARE(ComposeDraft::plainText(openers), openers);
    }
};

OSTREL_TEST_GUILESS_MAIN(DraftBodiesTest)
#include "tst_draftbodies.moc"
