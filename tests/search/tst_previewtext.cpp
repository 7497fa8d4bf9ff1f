// List previews: HTML and plain bodies to one clean line, entities, links, invisible characters, the cut
// at the limit, and the choice of body.
#include "TestMain.h"
#include "core/Email.h"
#include "core/Graphemes.h"
#include "core/PreviewText.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtTest/QtTest>
#include <limits>

using namespace ostrel;

namespace {

using OptionalText = std::optional<QString>;

// Builds a message whose two body lists and value map are present even when a body is absent, so
// std::nullopt gives an empty list, not a missing one. The part id ties each list entry to its
// text in bodyValues: "1" for plain, "2" for HTML. A changed id has to change in both places, or
// the part loses its text.
Email withBodies(const OptionalText &html, const OptionalText &plain)
{
    Email email(QStringLiteral("M1"));
    email.bodyValues.emplace();
    email.htmlBody.emplace();
    email.textBody.emplace();
    if (html) {
        EmailBodyPart part;
        part.partId = QStringLiteral("2");
        part.type = QStringLiteral("text/html");
        email.htmlBody->append(part);
        email.bodyValues->insert(QStringLiteral("2"), EmailBodyValue { *html, {}, {} });
    }
    if (plain) {
        // The plain part carries no type, unlike the HTML one, so the rows that use it also show
        // that a part from textBody is read without one.
        EmailBodyPart part;
        part.partId = QStringLiteral("1");
        email.textBody->append(part);
        email.bodyValues->insert(QStringLiteral("1"), EmailBodyValue { *plain, {}, {} });
    }
    return email;
}

} // namespace

// Lets the test tables hold an optional text as a column, so that an absent body and an empty one
// stay different values. The macro specialises a template of the global namespace and so has to
// stand outside the unnamed one.
Q_DECLARE_METATYPE(OptionalText)

class PreviewTextTest : public QObject {
    Q_OBJECT
private slots:
    // These rows pass no limit. Each runs through the single pass and through the stepwise
    // version, so an expected text here binds both.
    void fromHTML_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("preview");
        QTest::newRow("tags become spaces") << "<p>Hello <b>there</b></p><div>friend</div>"
                                            << "Hello there friend";
        // Elements that stay in the line of their text join it as it shows; the others leave a gap.
        QTest::newRow("inline tag inside a word") << "bo<b>ld</b>"
                                                  << "bold";
        // No space may appear before the colon or the full stop, though a tag stands there: both
        // span and a are inline. The space before "GreenGrocer" comes from the text itself.
        QTest::newRow("inline elements join their neighbours")
            << "<p>See the list below<span style=\"x\">:</span> from <a "
               "href=\"https://g.example/\">GreenGrocer</a>.</p>"
            << "See the list below: from GreenGrocer.";
        QTest::newRow("inline names in any case, with attributes")
            << "<SPAN class=a>a</SPAN><Font color=red>b</font><EM>c</EM><wbr/>d<sup>2</sup>"
            << "abcd2";
        // Several block tags in a row still give one space, because white space is folded after
        // the tags are gone.
        QTest::newRow("block openings and cells keep a gap") << "<div>one<div>two</div></div><td>a</td><td>b</td>"
                                                             << "one two a b";
        // The whole tag name decides: section and bold leave a gap although they begin with s and
        // b, while big is inline and joins "v" and "u".
        QTest::newRow("names that only begin like inline ones") << "x<section>y</section>z<bold>w</bold>v<big>u"
                                                                << "x y z w vu";
        // A tag runs from its "<" to the first ">", so "<b y<span>" goes as one inline tag and
        // takes the "y" with it. Taking the span out by itself first would leave "<b yzw" in the
        // preview.
        QTest::newRow("inline tag among unclosed ones") << "x <b y<span>z</span>w"
                                                        << "x zw";
        QTest::newRow("hidden elements") << "<HEAD><Title>t</Title></head><style>p{}</style><script>x()</script>"
                                            "<noscript>n</noscript>Shown text"
                                         << "Shown text";
        // A comment leaves no gap, unlike a block tag, and one that is never closed hides the rest
        // of the text.
        QTest::newRow("comments") << "one<!-- a -->two<!-- open"
                                  << "onetwo";
        // Input that stops in the middle of a tag loses the piece of tag, not the text before it.
        QTest::newRow("opened tag at the end") << "Hello world, fine <a href=\"x"
                                               << "Hello world, fine";
        QTest::newRow("unclosed head") << "<html><head><title>x</title>Nothing of this shows"
                                       << "";
        // The opening is matched by how it begins, so "<header>" opens a head. "</header>" does
        // not close it, and without a "</head>" the rest of the text is hidden.
        QTest::newRow("header counts as head") << "Visible text <header>Menu</header> more, no close"
                                               << "Visible text";
        QTest::newRow("head closed after header") << "Top <header>Menu</header></head> rest"
                                                  << "Top rest";
        QTest::newRow("images and breaks") << "a<IMG src=x>b<br/>c</P>d</h2>e"
                                           << "a b c d e";
        // White space from entities is folded with the rest: the no-break space before the dash
        // shows as one plain space.
        QTest::newRow("entities after tags") << "<p>Fish &amp; chips&nbsp;&mdash; &#8220;hot&#8221;</p>"
                                             << QStringLiteral("Fish & chips \u2014 \u201chot\u201d");
        // Entities are decoded after the tags are removed. In the other order "&lt;b&gt;" would
        // turn into a tag and vanish.
        QTest::newRow("escaped markup stays text") << "&lt;b&gt; is bold"
                                                   << "<b> is bold";
        // An unclosed "<" before an image tag: the image pass takes the image, the last pass finds no
        // ">" for the first "<" and leaves it.
        QTest::newRow("image inside an open tag") << "x <a <img src=y> z"
                                                  << "x <a z";
        // Taking out the inner element leaves "<script>gone", which is read as an opening again
        // and, never closed, hides the rest.
        QTest::newRow("element removal joins an opening") << "<scr<script></script>ipt>gone"
                                                          << "";
        QTest::newRow("element removal joins a closed one") << "a<ti<title>x</title>tle>b</title>c"
                                                            << "ac";
        // Without the inner comment the text reads "x<!-- b -->y", so what a removal joins has to
        // be looked at once more.
        QTest::newRow("comment removal joins a comment") << "x<!<!-- a -->-- b -->y"
                                                         << "xy";
        // Each removal is no copy of the whole text: this would take minutes if it were.
        QTest::newRow("many elements") << QStringLiteral("<style></style><!----><p>").repeated(60000) + "end"
                                       << "end";
        // Both characters pass through as ordinary text, so neither is free to serve as a marker
        // inside the code under test. The strings need QStringLiteral, since a plain char literal
        // would be read only up to its NUL.
        QTest::newRow("NUL and replacement characters")
            << QStringLiteral("a\u0000b\ufffd<p\u0000>c") << QStringLiteral("a\u0000b\ufffd c");
    }
    void fromHTML()
    {
        QFETCH(QString, html);
        QTEST(PreviewText::fromHTML(html), "preview");
        QTEST(PreviewText::stepwise::fromHTML(html), "preview");
    }

    // Where reading every "<" once, in the order of the text, could part from taking out each kind of
    // span over the whole text in turn: spans holding the openings of others, openings never closed,
    // and the cut falling inside a character, an entity or white space.
    void fromHTMLInOnePass_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("preview");
        // A limit no text here reaches, for the rows that are about the order of the removals and
        // not about the cut.
        const int whole = std::numeric_limits<int>::max();
        const QString ellipsis = QStringLiteral("\u2026");
        QTest::newRow("styles inside a conditional comment")
            << "<!--[if mso]><style>td{}</style><![endif]-->Shown <b>text</b>" << whole << "Shown text";
        // Styles go before comments. Without the style the dash meets "->" and forms "-->", which
        // ends the comment early, so " b --> c" is text.
        QTest::newRow("style after a dash in a comment")
            << "a<!-- [if mso]-<style>x</style>-> b --> c" << whole << "a b --> c";
        // Taking out the inner style joins "<sty" and "le>" into a new opening inside the comment.
        // That style goes too, and only then does the comment end at its "-->".
        QTest::newRow("style joining an opening in a comment")
            << "a<!-- [if mso]<sty<style>x</style>le>b</style> c --> d" << whole << "a d";
        // The style span takes the "-->" with it, so the comment is left without an end and hides
        // " c" as well.
        QTest::newRow("comment end inside a style opened in a comment")
            << "a<!-- <style> --> b </style> c" << whole << "a";
        // Head goes before style. Its span swallows "</style>", which leaves the style open up to
        // the end of the text.
        QTest::newRow("head opened inside a style") << "x<style> s <head> </style> y </head> z" << whole << "x";
        // The reverse nesting: the head takes the style's opening with it, and the stray
        // "</style>" is then an ordinary tag that leaves a gap.
        QTest::newRow("style opened inside a head") << "x<head> <style> </head> y </style> z" << whole << "x y z";
        // Only an unbroken "</script" can close the element; the split one in the string does not,
        // so the script runs to the end.
        QTest::newRow("script never closed")
            << "Hi there <script>var a = '</scr' + 'ipt>'; more" << whole << "Hi there";
        QTest::newRow("comment never closed") << "Hi there <!-- <p>gone</p>" << whole << "Hi there";
        // The end is looked for after the whole "<!--", whose own dashes do not count. The comment
        // therefore runs on to the "-->" behind the "b".
        QTest::newRow("comment closed at once") << "a<!-->b-->c" << whole << "ac";
        // Quotes do not protect a ">": the tag ends inside its attribute, and the rest of the
        // attribute shows as text.
        QTest::newRow("opening inside an attribute") << "<a title=\"<b>\">x</a> y" << whole << "\">x y";
        // The title span is removed from inside the attribute up to "</title>", taking the ">" of
        // the p tag along. A tag left open by a removal stays as text, while one that the input
        // itself ends in is dropped.
        QTest::newRow("element name inside an attribute")
            << "<p title=\"<title>\">x</p></title> y" << whole << "<p title=\" y";
        // With 259 letters in front, the next character is the 260th and last that fits, so each
        // row below puts its special case right at the cut.
        const QString a259 = QString(259, u'a');
        // The emoji is two UTF-16 units but one character: it fits as the 260th and may not be
        // split.
        QTest::newRow("surrogate pair at the cut")
            << a259 + QStringLiteral("\U0001F600\U0001F600") << 260 << a259 + QStringLiteral("\U0001F600") + ellipsis;
        // The "b" is the last that fits. The accented "e" after it goes whole, and its mark must
        // not end up on the "b".
        QTest::newRow("combining mark after the cut")
            << a259 + QStringLiteral("be\u0301z") << 260 << a259 + u'b' + ellipsis;
        // The joiner is dropped before the characters are counted, so the two emoji stand apart
        // and only the first still fits.
        QTest::newRow("joined emoji at the cut") << a259 + QStringLiteral("\U0001F469\u200D\U0001F4BBz") << 260
                                                 << a259 + QStringLiteral("\U0001F469") + ellipsis;
        // An entity counts as the one character it stands for: "&amp;" is the 260th, and the
        // "&lt;" after it is what calls for the ellipsis.
        QTest::newRow("entity across the cut") << a259 + QStringLiteral("&amp;&lt;b") << 260 << a259 + u'&' + ellipsis;
        // Removing the inline tags joins "&a", "m" and "p;" into one entity, so it cannot be
        // decoded before the text behind the tags is known.
        QTest::newRow("entity split by a tag at the cut")
            << a259 + QStringLiteral("&a<span>m</span>p;&ndash;") << 260 << a259 + u'&' + ellipsis;
        // The 260th character is the one space that all this white space folds into. It is not
        // kept in front of the ellipsis.
        QTest::newRow("white space at the cut")
            << a259 + QStringLiteral(" &nbsp;<br>\u00a0\n b c") << 260 << a259 + ellipsis;
        // Exactly 260 characters are left once the end is trimmed, so there is no ellipsis.
        // Reaching the limit is not enough to add one: something other than white space has to
        // follow.
        QTest::newRow("white space only past the text")
            << a259 + QStringLiteral("b <p> </p>&nbsp;") << 260 << a259 + u'b';
        // The raw text passes the limit, but without the link 254 characters remain. The length
        // that counts is the one after links are removed.
        QTest::newRow("link across the cut") << QString(250, u'a') + QStringLiteral(" (https://x.example/a) b c") << 260
                                             << QString(250, u'a') + QStringLiteral(" b c");
        QTest::newRow("whole text") << "<p>one</p>" + QString(300, u'x') << whole << "one " + QString(300, u'x');
    }
    void fromHTMLInOnePass()
    {
        QFETCH(QString, html);
        QFETCH(int, limit);
        QTEST(PreviewText::fromHTML(html, limit), "preview");
        QTEST(PreviewText::stepwise::fromHTML(html, limit), "preview");
    }

    // Documents made of the pieces where the steps can interact, in every order: the single pass reads
    // each as the steps one after the other do.
    void fromHTMLAgreesWithTheSteps()
    {
        // Many pieces are halves, such as "<hea" and "d>", "sty" and "le" or "&#" and "65;", so
        // that tags and entities also arise from joining, not only from whole pieces.
        const QStringList pieces { "<", ">", "<head>", "</head>", "<style>", "</style>", "<script", "</script>",
            "<title>", "</title>", "<noscript>", "</noscript>", "<!--", "-->", "<p>", "</p>", "<b>", "</b>", "<br>",
            "<img src=x>", "&", "amp;", "&amp;", "&lt;", "&#", "65;", "&shy;", "&nbsp;", " ", "\n", "word", "https://",
            "(", ")", "x.example", QStringLiteral("\u00ad"), QStringLiteral("e\u0301"), QStringLiteral("\U0001F600"),
            "<hea", "d>", "<!-", "-", "</", "style>", "sty", "le", "<!--[if mso]>", "<![endif]-->", "p{}" };
        // The fixed start value gives the same documents on each run, so a failure can be
        // repeated. It must not be zero, as these shifts would then yield zero for ever.
        quint64 state = 0x9e3779b97f4a7c15ULL;
        const auto next = [&state](int n) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            // The remainder is taken on the unsigned value, before the cast; a cast first could
            // make the index negative.
            return int(state % quint64(n));
        };
        for (int round = 0; round < 4000; ++round) {
            QString html;
            const int count = 1 + next(40);
            for (int i = 0; i < count; ++i)
                html += pieces[next(int(pieces.size()))];
            // The two small limits make cuts fall inside these short documents, and the last
            // compares the texts uncut.
            for (const int limit : { 12, 40, std::numeric_limits<int>::max() })
                QCOMPARE(PreviewText::fromHTML(html, limit), PreviewText::stepwise::fromHTML(html, limit));
        }
    }

    void decodeEntities_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("any letter case") << "&NBSP;&Amp;&lT;&GT;&Quot;&APOS;"
                                         << " &<>\"'";
        // "&amp;" is decoded before "&lt;", so the "&lt;" that it leaves is decoded as well.
        QTest::newRow("escaped ampersand then lt") << "&amp;lt;"
                                                   << "<";
        // The text is not decoded until nothing changes: the "&amp;" that comes out of the "&amp;"
        // step stays.
        QTest::newRow("ampersand row once") << "&amp;amp;"
                                            << "&amp;";
        // "&nbsp;" has had its turn when "&amp;" is decoded, so the one that forms now stays as it
        // is.
        QTest::newRow("rows before amp stay") << "&amp;nbsp;"
                                              << "&nbsp;";
        // Numeric references come after the names, so one that "&amp;" uncovers is still read.
        QTest::newRow("escaped reference") << "&amp;#65;"
                                           << "A";
        QTest::newRow("decimal and hex") << "&#65;&#x41;&#0065;"
                                         << "AAA";
        QTest::newRow("upper-case X is no reference") << "&#X41;"
                                                      << "&#X41;";
        // The reference is recognised as one, but "6a" is no decimal number, and such a reference
        // gives a space. So do the surrogate, the zero and the numbers out of range in the next
        // rows.
        QTest::newRow("decimal with a hex letter") << "[&#6a;]"
                                                   << "[ ]";
        QTest::newRow("surrogate") << "[&#xD800;]"
                                   << "[ ]";
        QTest::newRow("NUL") << "[&#0;]"
                             << "[ ]";
        QTest::newRow("past Unicode") << "[&#x110000;]"
                                      << "[ ]";
        QTest::newRow("past 32 bits") << "[&#99999999999;]"
                                      << "[ ]";
        // 128512 is 0x1F600, past the 16-bit range, so the result has to be a surrogate pair.
        QTest::newRow("outside the plane") << "&#128512;" << QStringLiteral("\U0001F600");
        // Numbers 173 and 8203 are U+00AD and U+200B. As entities they vanish without a gap, while
        // finish() turns the same characters into spaces when it meets them as such.
        QTest::newRow("removed entities") << "a&shy;b&ZWNJ;c&zwj;d&#173;e&#8203;f"
                                          << "abcdef";
        QTest::newRow("spaces") << "a&ensp;b&emsp;c&thinsp;d"
                                << "a b c d";
        // "&shy;" is removed after "&amp;" had its turn, so the "&amp;" this joins is left alone.
        QTest::newRow("removal joins an ampersand") << "&&shy;amp;"
                                                    << "&amp;";
        // The same removal still comes before the numeric references, so the joined "&#65;" is
        // read.
        QTest::newRow("removal joins a reference") << "&#6&shy;5;"
                                                   << "A";
        QTest::newRow("unknown and bare") << "&unknown; & x;"
                                          << "&unknown; & x;";
    }
    void decodeEntities()
    {
        QFETCH(QString, text);
        QFETCH(QString, decoded);
        QCOMPARE(PreviewText::decodeEntities(text), decoded);
        QCOMPARE(PreviewText::stepwise::decodeEntities(text), decoded);
    }

    void finish_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("finished");
        // The parentheses, the angle brackets and the space inside the link all go with it,
        // leaving no empty "()" behind.
        QTest::newRow("parenthesised link") << "see (  <https://x.example/a b>) now"
                                            << "see now";
        QTest::newRow("link in brackets") << "go <HTTP://x.example> now"
                                          << "go now";
        QTest::newRow("bare link") << "visit Https://example.com/p?q=1 today"
                                   << "visit today";
        // A scheme with nothing after it is no link and stays as text.
        QTest::newRow("scheme alone") << "http:// stays"
                                      << "http:// stays";
        QTest::newRow("soft hyphen splits") << QStringLiteral("soft\u00adhyphen") << "soft hyphen";
        QTest::newRow("invisible marks dropped") << QStringLiteral("a\u200eb\u034fc\u200fd") << "abcd";
        QTest::newRow("separators become spaces")
            << QStringLiteral("\ufeffa\u00a0b\u200bc\u2028d\u2029e\u200cf") << "a b c d e f";
        QTest::newRow("white space folded and trimmed") << " \t a \r\n\n b \f"
                                                        << "a b";
    }
    void finish()
    {
        QFETCH(QString, text);
        QTEST(PreviewText::finish(text, PreviewText::defaultLimit), "finished");
    }

    // These rows hold for a default limit of 260 characters; another default means new texts and
    // lengths here.
    void cut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("finished");
        const QString ellipsis = QStringLiteral("\u2026");
        const QString a200 = QString(200, u'a');
        // The cut at 260 would fall inside the row of "b", so it moves back to the space and drops
        // the broken word.
        QTest::newRow("261, space after the 200th") << a200 + u' ' + QString(60, u'b') << a200 + ellipsis;
        // With no space to go back to, the text is cut right at the limit.
        QTest::newRow("261, no space") << QString(261, u'c') << QString(260, u'c') + ellipsis;
        QTest::newRow("260 whole") << QString(130, u'd') + u' ' + QString(129, u'd')
                                   << QString(130, u'd') + u' ' + QString(129, u'd');
        const QString accent = QStringLiteral("e\u0301");
        // 260 characters in 520 UTF-16 units: a count of units would cut this text in half.
        QTest::newRow("260 accented characters whole") << accent.repeated(260) << accent.repeated(260);
        QTest::newRow("261 accented characters cut") << accent.repeated(261) << accent.repeated(260) + ellipsis;
        QTest::newRow("emoji count whole")
            << QStringLiteral("\U0001F600").repeated(261) << QStringLiteral("\U0001F600").repeated(260) + ellipsis;
        // Four characters a group: 87 groups make 348, and 65 groups fill the 260 exactly.
        QTest::newRow("quotes and dashes count one each")
            << QStringLiteral("\u201cq\u201d\u2014").repeated(87)
            << QStringLiteral("\u201cq\u201d\u2014").repeated(65) + ellipsis;
        // The space and its mark form one character, so 250 + 1 + 9 fills the limit. Were that
        // space taken for a word break, the text would end after the "f" row.
        QTest::newRow("space joined to a mark is no space") << QString(250, u'f') + QStringLiteral(" \u0301")
                + QString(20, u'g') << QString(250, u'f') + QStringLiteral(" \u0301") + QString(9, u'g') + ellipsis;
    }
    void cut()
    {
        QFETCH(QString, text);
        QTEST(PreviewText::finish(text, PreviewText::defaultLimit), "finished");
    }

    // Without room for any character the ellipsis stands alone, for a negative limit too. With 8,
    // "hello th" goes back to its space.
    void limits()
    {
        QCOMPARE(PreviewText::finish(u"hello there", 0), QStringLiteral("\u2026"));
        QCOMPARE(PreviewText::finish(u"hello there", -5), QStringLiteral("\u2026"));
        QCOMPARE(PreviewText::finish(u"hello there", 8), QStringLiteral("hello\u2026"));
    }

    // An empty OptionalText means an absent body in the first two columns and no preview at all in
    // the third.
    void make_data()
    {
        QTest::addColumn<OptionalText>("html");
        QTest::addColumn<OptionalText>("plain");
        QTest::addColumn<OptionalText>("preview");
        QTest::newRow("html first") << OptionalText("<p>From the HTML body</p>") << OptionalText("From the text body")
                                    << OptionalText("From the HTML body");
        // A preview needs at least 12 characters. "Hi" has two, so the plain body is tried next.
        QTest::newRow("short html falls back")
            << OptionalText("<p>Hi</p>") << OptionalText("From the text body") << OptionalText("From the text body");
        QTest::newRow("both short") << OptionalText("<p>Hi</p>") << OptionalText("Hello there") << OptionalText();
        QTest::newRow("empty html falls back")
            << OptionalText("") << OptionalText("From the text body") << OptionalText("From the text body");
        QTest::newRow("twelve characters")
            << OptionalText() << OptionalText("Twelve chars") << OptionalText("Twelve chars");
        QTest::newRow("eleven characters") << OptionalText() << OptionalText("Eleven char") << OptionalText();
        // 22 UTF-16 units but 11 characters, so this is too short.
        QTest::newRow("twelve counted as characters")
            << OptionalText() << OptionalText(QStringLiteral("e\u0301").repeated(11)) << OptionalText();
        // The decoded text has exactly 12 characters and just passes; the length is measured after
        // decoding.
        QTest::newRow("plain text reads entities")
            << OptionalText() << OptionalText("Tom &amp; Jerry&#33;") << OptionalText("Tom & Jerry!");
        QTest::newRow("no bodies") << OptionalText() << OptionalText() << OptionalText();
    }
    void make()
    {
        QFETCH(OptionalText, html);
        QFETCH(OptionalText, plain);
        QTEST(PreviewText::make(withBodies(html, plain)), "preview");
    }

    // A plain part a server lists among the HTML parts reads as text: its tags stay in the preview.
    void plainPartListedAsHTMLReadsAsText()
    {
        Email email = withBodies(std::nullopt, QStringLiteral("<b>Tags</b> in a plain message"));
        email.htmlBody = email.textBody;
        // first() on the changeable list makes it a copy of its own, so the type is set in
        // htmlBody only and textBody keeps its untyped part.
        email.htmlBody->first().type = QStringLiteral("text/plain");
        QCOMPARE(PreviewText::make(email), OptionalText(QStringLiteral("<b>Tags</b> in a plain message")));
    }

    // A part without an id, or with an id that has no entry in bodyValues, gives no text. There is
    // no plain body to turn to, so the result is no preview.
    void makeNeedsThePartsValue()
    {
        Email email = withBodies(QStringLiteral("<p>A long enough HTML body</p>"), std::nullopt);
        email.htmlBody->first().partId.reset();
        QCOMPARE(PreviewText::make(email), std::nullopt);
        email.htmlBody->first().partId = QStringLiteral("9");
        QCOMPARE(PreviewText::make(email), std::nullopt);
    }

    // The characters counted without the boundary finder are those it finds standing alone, next to
    // each other, to letters and to line breaks; a joiner or a mark after them joins.
    void graphemesCountedAsTheFinderCounts()
    {
        // The reference count: toNextBoundary() moves past one character at a time and returns -1
        // at the end, so the steps equal the characters.
        const auto finderCount = [](QStringView text) {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
            qsizetype n = 0;
            while (finder.toNextBoundary() > 0)
                ++n;
            return n;
        };
        // The counter is wider than 16 bits on purpose. A char16_t would wrap to 0 after 0xFFFF
        // and the loop would never end.
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (!Graphemes::standsAlone(char16_t(c)))
                continue;
            const QChar unit { char16_t(c) };
            for (const QString &text :
                { QString(unit) + unit + u'a' + unit, QStringLiteral("\r\n") + unit + u'\r' + unit }) {
                QCOMPARE(Graphemes::count(text), finderCount(text));
                // Both texts have four characters. In the first, two of them are two of its four
                // units; in the second, "\r\n" is one character, so two take three of its five.
                // Either way two units remain.
                QCOMPARE(Graphemes::prefixLength(text, 2), text.size() - 2);
            }
        }
        // The joining character belongs to the ellipsis before it, which makes three characters of
        // four units.
        for (const char16_t joining : { u'\u0301', u'\u200c', u'\u200d' }) {
            const QString text = QStringLiteral("a\u2026") + QChar(joining) + u'b';
            QCOMPARE(Graphemes::count(text), finderCount(text));
            QCOMPARE(Graphemes::count(text), 3);
        }
    }

    void displayPreviewAndTruncation()
    {
        Email email(QStringLiteral("M1"));
        QCOMPARE(email.displayPreview(), std::nullopt);
        email.preview = QStringLiteral("server");
        // An empty refined preview does not hide the server's.
        email.refinedPreview = QString();
        QCOMPARE(email.displayPreview(), QStringLiteral("server"));
        email.refinedPreview = QStringLiteral("refined");
        QCOMPARE(email.displayPreview(), QStringLiteral("refined"));

        QVERIFY(!email.isBodyTruncated());
        // Neither a false flag nor an unset one counts as truncated, but one part marked true is
        // enough for the whole message.
        email.bodyValues = QMap<QString, EmailBodyValue> { { "1", { "a", {}, false } }, { "2", { "b", {}, {} } } };
        QVERIFY(!email.isBodyTruncated());
        (*email.bodyValues)["2"].isTruncated = true;
        QVERIFY(email.isBodyTruncated());
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output is included here;
// without it the class would lack its meta-object code.
OSTREL_TEST_GUILESS_MAIN(PreviewTextTest)
#include "tst_previewtext.moc"
