// The compose editor page in the real web engine: what the page reports over its bridge, its keys,
// its font sizes, what a body may and may not do, and the warmed page handed to an editor.
#include "EditorTestSupport.h"
#include "Screenshots.h"
#include "TestMain.h"

#include "core/Clock.h"
#include "core/MailLog.h"
#include "ui/compose/ComposeDocument.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtWebEngineWidgets/QWebEngineView>

using namespace ostrel;
using namespace ostrel::test;

namespace {

QFont composeFont(double size = 14)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(size);
    return font;
}

WebComposeEditor::Options options(bool remote = false, bool focus = false)
{
    return WebComposeEditor::Options { composeFont(), remote, true, focus };
}

// An editor in a window of its own, shown and focused, with its bridge up.
struct ShownEditor {
    RichTextController controller;
    QWidget window;
    WebComposeEditor *editor;
    ShownEditor(const QString &body, WebComposeEditor::Options given = options())
    {
        editor = new WebComposeEditor(controller, body, given, &window);
        window.resize(600, 400);
        editor->resize(600, 400);
        window.show();
        window.activateWindow();
    }
    QWidget *keys() const { return editor->view()->focusProxy(); }
    QVariant js(const QString &script) { return evaluate(editor->page(), script); }
    void selectAll()
    {
        js(QStringLiteral("document.getSelection().selectAllChildren(document.getElementById('editor'))"));
    }
};

} // namespace

class ComposeEditorPageTest : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase() { WebComposeEditor::releaseWarmed(); }

    void pageTextCarriesPolicyFontAndFlags()
    {
        const QString first = ComposeDocument::page(QStringLiteral("<b>x</b>"), composeFont(13.5), false, true, false);
        const QString second = ComposeDocument::page(QString(), composeFont(12.5), true, false, true);
        const QRegularExpression nonce(QStringLiteral("'nonce-([0-9A-F-]{36})'"));
        const QString firstNonce = nonce.match(first).captured(1);
        QVERIFY(!firstNonce.isEmpty());
        QVERIFY(first.contains(QStringLiteral("<script nonce=\"") + firstNonce + QLatin1Char('"')));
        QVERIFY(firstNonce != nonce.match(second).captured(1));
        QVERIFY(first.contains(QStringLiteral("img-src data: cid:; style-src 'unsafe-inline'; font-src data:;")));
        QVERIFY(second.contains(QStringLiteral("img-src data: cid: https:;")));
        QVERIFY(first.contains(QStringLiteral("font-size: 14px"))); // 13.5 rounds away from zero
        QVERIFY(second.contains(QStringLiteral("font-size: 13px")));
        QVERIFY(first.contains(QStringLiteral("font-family: \"DejaVu Sans\"")));
        // The body is an attribute's text, never markup of the page.
        QVERIFY(first.contains(QStringLiteral("spellcheck=\"true\" data-body=\"&lt;b&gt;x&lt;/b&gt;\"></div>")));
        QVERIFY(second.contains(QStringLiteral("spellcheck=\"false\" data-body=\"\"></div>")));
        QVERIFY(!first.contains(QStringLiteral("focusStart(); }, 0)")));
        QVERIFY(second.contains(QStringLiteral("setTimeout(function () { window.ostrel.focusStart(); }, 0);")));
        QCOMPARE(first.count(QStringLiteral("<script")), 1);
    }

    void threeQuickKeysGiveOneChange()
    {
        ShownEditor shown(QStringLiteral("<div><br></div>"), options(false, true));
        QVERIFY(waitForBridge(*shown.editor));
        QSignalSpy changes(shown.editor, &WebComposeEditor::htmlChanged);
        QTest::keyClicks(shown.keys(), QStringLiteral("abc"));
        QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 10000);
        QCOMPARE(changes.size(), 1);
        QVERIFY2(changes.first().first().toString().contains(QStringLiteral("abc")),
            qPrintable(changes.first().first().toString()));
        QCOMPARE(shown.editor->html(), changes.first().first().toString());
    }

    void formattingShortcuts_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("expected"); // the state key that turns on, empty: none

        QTest::newRow("ctrl+b") << int(Qt::Key_B) << int(Qt::ControlModifier) << QStringLiteral("bold");
        QTest::newRow("ctrl+i") << int(Qt::Key_I) << int(Qt::ControlModifier) << QStringLiteral("italic");
        QTest::newRow("ctrl+u") << int(Qt::Key_U) << int(Qt::ControlModifier) << QStringLiteral("underline");
        QTest::newRow("shift+ctrl+x") << int(Qt::Key_X) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                      << QStringLiteral("strike");
        QTest::newRow("shift+ctrl+b") << int(Qt::Key_B) << int(Qt::ControlModifier | Qt::ShiftModifier) << QString();
        QTest::newRow("alt+ctrl+b") << int(Qt::Key_B) << int(Qt::ControlModifier | Qt::AltModifier) << QString();
        QTest::newRow("meta+ctrl+b") << int(Qt::Key_B) << int(Qt::ControlModifier | Qt::MetaModifier) << QString();
    }
    void formattingShortcuts()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, expected);
        ShownEditor shown(QStringLiteral("<div>words to format</div>"), options(false, true));
        QVERIFY(waitForBridge(*shown.editor));
        shown.selectAll();
        QTest::keyClick(shown.keys(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Keys reach the page in order: once the next one has collapsed the selection, the one under
        // test has been handled.
        QTest::keyClick(shown.keys(), Qt::Key_End);
        QTRY_VERIFY_WITH_TIMEOUT(shown.js(QStringLiteral("document.getSelection().isCollapsed")).toBool(), 10000);
        const QString probe
            = QStringLiteral("[document.queryCommandState('bold'), document.queryCommandState('italic'),"
                             " document.queryCommandState('underline'),"
                             " document.queryCommandState('strikeThrough'),"
                             " document.getElementById('editor').textContent]");
        const QVariantList state = shown.js(probe).toList();
        QCOMPARE(state.size(), 5);
        const QStringList names { QStringLiteral("bold"), QStringLiteral("italic"), QStringLiteral("underline"),
            QStringLiteral("strike") };
        for (int i = 0; i < 4; ++i)
            QCOMPARE(state.at(i).toBool(), names.at(i) == expected);
        // The text stays: no claimed key types a letter, and no unclaimed one with Ctrl does either.
        QCOMPARE(state.at(4).toString(), QStringLiteral("words to format"));
        if (!expected.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(shown.controller.isBold() || shown.controller.isItalic()
                    || shown.controller.isUnderlined() || shown.controller.isStruckThrough(),
                10000);
        }
    }

    void usualKeysKeepTheirEffect()
    {
        ShownEditor shown(QStringLiteral("<div>first</div>"), options(false, true));
        QVERIFY(waitForBridge(*shown.editor));
        QTest::keyClick(shown.keys(), Qt::Key_A, Qt::ControlModifier); // select all
        QTest::keyClicks(shown.keys(), QStringLiteral("z"));
        QTRY_COMPARE_WITH_TIMEOUT(shown.js(QStringLiteral("document.getElementById('editor').textContent")).toString(),
            QStringLiteral("z"), 10000);
        QTest::keyClick(shown.keys(), Qt::Key_Z, Qt::ControlModifier); // undo
        QTRY_COMPARE_WITH_TIMEOUT(shown.js(QStringLiteral("document.getElementById('editor').textContent")).toString(),
            QStringLiteral("first"), 10000);
    }

    void fontSizeRewritesEveryLargestTag()
    {
        ShownEditor shown(QStringLiteral("<div id=\"pasted\">chosen <span style=\"font-size: 20px\">pasted</span></div>"
                                         "<div><font size=\"7\">elsewhere</font></div>"));
        QVERIFY(waitForBridge(*shown.editor));
        shown.js(QStringLiteral("document.getSelection().selectAllChildren(document.getElementById('pasted'))"));
        shown.controller.setFontSize(17.5); // sent as 18
        QTRY_VERIFY_WITH_TIMEOUT(editorHTML(shown.controller).count(QStringLiteral("font-size: 18px")) == 2, 10000);
        const QString html = editorHTML(shown.controller);
        QVERIFY2(!html.contains(QStringLiteral("20px")), qPrintable(html));
        QVERIFY2(!html.contains(QStringLiteral("size=\"7\"")), qPrintable(html));
    }

    void stateReportsFamilySizeAndAlignment()
    {
        ShownEditor shown(
            QStringLiteral("<div id=\"t\" style=\"font-family: 'DejaVu Serif', serif; font-size: 13.5px\">"
                           "text</div><div id=\"c\" style=\"text-align: center\">middle</div>"));
        QVERIFY(waitForBridge(*shown.editor));
        shown.js(QStringLiteral("window.ostrel.focusStart(); var r = document.createRange();"
                                " r.setStart(document.getElementById('t').firstChild, 2); r.collapse(true);"
                                " var s = document.getSelection(); s.removeAllRanges(); s.addRange(r);"));
        QTRY_COMPARE_WITH_TIMEOUT(shown.controller.fontSize(), 13.5, 10000);
        QCOMPARE(shown.controller.fontFamily(), QStringLiteral("DejaVu Serif"));
        QCOMPARE(shown.controller.alignment(), RichTextController::TextAlignmentChoice::left);
        shown.js(QStringLiteral("var r = document.createRange();"
                                " r.setStart(document.getElementById('c').firstChild, 1); r.collapse(true);"
                                " var s = document.getSelection(); s.removeAllRanges(); s.addRange(r);"));
        QTRY_COMPARE_WITH_TIMEOUT(shown.controller.alignment(), RichTextController::TextAlignmentChoice::center, 10000);
    }

    void escapedValuesArriveAsTyped()
    {
        ShownEditor shown(QStringLiteral("<div><br></div>"), options(false, true));
        QVERIFY(waitForBridge(*shown.editor));
        shown.js(QStringLiteral("window.ostrel.focusStart()"));
        shown.controller.insert(QStringLiteral("It's a \\ test"));
        QTRY_COMPARE_WITH_TIMEOUT(shown.js(QStringLiteral("document.getElementById('editor').textContent")).toString(),
            QStringLiteral("It's a \\ test"), 10000);
    }

    void bodyScriptsNeverRun()
    {
        const QString body = QStringLiteral("<img id=\"bad\" src=\"data:,\" onerror=\"document.title='handler'\">"
                                            "<script>document.title='script'</script>"
                                            "<div onclick=\"document.title='click'\">text</div>");
        ShownEditor shown(body);
        QVERIFY(waitForBridge(*shown.editor));
        QTRY_VERIFY_WITH_TIMEOUT(shown.js(QStringLiteral("document.getElementById('bad').complete")).toBool(), 10000);
        QTest::mouseClick(shown.keys(), Qt::LeftButton, {}, QPoint(30, 30));
        QVERIFY(shown.js(QStringLiteral("!!window.ostrel")).toBool());
        QCOMPARE(shown.js(QStringLiteral("document.title")).toString(), QString());
    }

    // Bodies that would end the editor element, swallow or comment out the page's script, or take the
    // page elsewhere, were the body pasted into the page as markup. The page must stay live: its
    // bridge comes up, nothing but the editor holds the body, and edits are still reported.
    void hostileBodiesStayInTheEditor_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected"); // the body as the editor reads it back

        QTest::newRow("unclosed textarea") << QStringLiteral("<div>before</div><textarea>")
                                           << QStringLiteral("<div>before</div><textarea></textarea>");
        QTest::newRow("end of script") << QStringLiteral("<div>a</div></script><script>document.title='ran'</script>")
                                       << QStringLiteral("<div>a</div><script>document.title='ran'</script>");
        QTest::newRow("unclosed comment")
            << QStringLiteral("<div>a</div><!-- never closed") << QStringLiteral("<div>a</div><!-- never closed-->");
        QTest::newRow("end of the editor and page")
            << QStringLiteral("</div></body></html><div>after</div>") << QStringLiteral("<div>after</div>");
        QTest::newRow("attribute break") << QStringLiteral("\" data-x=\"y\"><b>bold</b>")
                                         << QStringLiteral("\" data-x=\"y\"&gt;<b>bold</b>");
        QTest::newRow("unclosed style") << QStringLiteral("<div>a</div><style>")
                                        << QStringLiteral("<div>a</div><style></style>");
        QTest::newRow("plaintext") << QStringLiteral("<plaintext><div>a</div>")
                                   << QStringLiteral("<plaintext><div>a</div></plaintext>");
        QTest::newRow("cdata and entities")
            << QStringLiteral("<![CDATA[ x ]]>&amp;&lt;&#13;") << QStringLiteral("<!--[CDATA[ x ]]-->&amp;&lt;\r");
        QTest::newRow("line breaks") << QStringLiteral("<div>one\r\ntwo\rthree</div>")
                                     << QStringLiteral("<div>one\ntwo\nthree</div>");
        QTest::newRow("refresh to elsewhere")
            << QStringLiteral("<meta http-equiv=\"refresh\" content=\"0; url=https://127.0.0.1:9/\"><div>stay</div>")
            << QStringLiteral("<div>stay</div>");
        QTest::newRow("refresh to a blank page")
            << QStringLiteral("<div>stay</div><meta http-equiv=\"refresh\" content=\"0; url=about:blank\">")
            << QStringLiteral("<div>stay</div>");
    }
    void hostileBodiesStayInTheEditor()
    {
        QFETCH(QString, body);
        QFETCH(QString, expected);
        ShownEditor shown(body);
        QVERIFY(waitForBridge(*shown.editor));
        QCOMPARE(editorHTML(shown.controller), expected);
        // Only the editor and the page's own script are in the page's body; no script of the body ran.
        QCOMPARE(shown
                     .js(QStringLiteral("Array.from(document.body.children).map(function (e) {"
                                        " return e.id || e.tagName; }).join(',')"))
                     .toString(),
            QStringLiteral("editor,SCRIPT"));
        QCOMPARE(shown.js(QStringLiteral("document.title")).toString(), QString());
        // Still live: an edit is reported, and the page is the one the editor loaded.
        QSignalSpy changes(shown.editor, &WebComposeEditor::htmlChanged);
        shown.js(QStringLiteral("window.ostrel.focusStart()"));
        shown.controller.insert(QStringLiteral("x"));
        QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 10000);
        QCOMPARE(changes.last().first().toString(), editorHTML(shown.controller));
        QVERIFY(changes.last().first().toString().contains(QLatin1Char('x')));
        QVERIFY(shown.js(QStringLiteral("!!window.ostrel && location.protocol === 'data:'")).toBool());
    }

    // The page takes its colours from the palette, light or dark, also when it changes while the page
    // is open; the body it reports never carries them, whatever the edits.
    void pageFollowsThePaletteButTheBodyKeepsNoColours()
    {
        useDarkPalette(true);
        const auto restore = qScopeGuard([] { useDarkPalette(false); });
        ShownEditor shown(QStringLiteral("<div>first line</div><div>second line</div>"
                                         "<blockquote type=\"cite\"><div>quoted</div></blockquote>"
                                         "<div><a href=\"https://example.org/\">a link</a></div>"));
        QVERIFY(waitForBridge(*shown.editor));
        const QString colours = QStringLiteral("[getComputedStyle(document.body).backgroundColor,"
                                               " getComputedStyle(document.getElementById('editor')).color].join('|')");
        QTRY_COMPARE_WITH_TIMEOUT(
            shown.js(colours).toString(), QStringLiteral("rgb(30, 30, 32)|rgb(232, 232, 234)"), 10000);

        // Edits that make the engine write styles: bold over everything, two lines merged, typing,
        // a size, a list.
        shown.selectAll();
        shown.controller.toggleBold();
        shown.js(QStringLiteral("var second = document.getElementById('editor').children[1].firstChild;"
                                " var r = document.createRange(); r.setStart(second, 0); r.collapse(true);"
                                " var s = document.getSelection(); s.removeAllRanges(); s.addRange(r);"
                                " document.execCommand('delete');"));
        shown.controller.insert(QStringLiteral(" joined "));
        shown.selectAll();
        shown.controller.setFontSize(18);
        shown.controller.toggleList(false);
        const QString html = editorHTML(shown.controller);
        QVERIFY2(shown.js(QStringLiteral("document.getElementById('editor').textContent.replace(/\\u00a0/g, ' ')"))
                     .toString()
                     .startsWith(QStringLiteral("first line joined second line")),
            qPrintable(html));
        for (const QString &colour : { QStringLiteral("232, 232, 234"), QStringLiteral("30, 30, 32"),
                 QStringLiteral("e8e8ea"), QStringLiteral("1e1e20"), QStringLiteral("var("),
                 QStringLiteral("color-scheme"), QStringLiteral("color:"), QStringLiteral("background") })
            QVERIFY2(!html.contains(colour, Qt::CaseInsensitive), qPrintable(colour + QStringLiteral(": ") + html));

        useDarkPalette(false);
        QTRY_COMPARE_WITH_TIMEOUT(
            shown.js(colours).toString(), QStringLiteral("rgb(255, 255, 255)|rgb(29, 29, 31)"), 10000);
        QCOMPARE(editorHTML(shown.controller), html);
    }

    void remoteImagesOnlyWhenAllowed_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::newRow("blocked") << false;
        QTest::newRow("allowed") << true;
    }
    void remoteImagesOnlyWhenAllowed()
    {
        QFETCH(bool, allowed);
        ShownEditor shown(QStringLiteral("<div>x</div>"), options(allowed));
        QVERIFY(waitForBridge(*shown.editor));
        // The policy refuses a blocked image before any request, and says so.
        shown.js(QStringLiteral(
            "window.refused = []; document.addEventListener('securitypolicyviolation',"
            " function (e) { window.refused.push(e.effectiveDirective + ' ' + e.blockedURI); });"
            " window.ostrel.setBody('<img id=\"remote\" src=\"https://127.0.0.1:9/r.png\">"
            "<img id=\"plain\" src=\"http://127.0.0.1:9/p.png\">"
            "<img id=\"inline\" src=\"data:image/png;base64,"
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==\">')"));
        QTRY_VERIFY_WITH_TIMEOUT(shown
                                     .js(QStringLiteral("document.getElementById('inline').complete"
                                                        " && document.getElementById('remote').complete"
                                                        " && document.getElementById('plain').complete"))
                                     .toBool(),
            10000);
        QCOMPARE(shown.js(QStringLiteral("document.getElementById('inline').naturalWidth")).toInt(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(shown.js(QStringLiteral("window.refused.join('|')"))
                                     .toString()
                                     .contains(QStringLiteral("img-src http://127.0.0.1:9/p.png")),
            10000);
        const QString refused = shown.js(QStringLiteral("window.refused.join('|')")).toString();
        QCOMPARE(refused.contains(QStringLiteral("https://127.0.0.1:9/r.png")), !allowed);
    }

    void warmedPageShowsTheBodyByteForByte()
    {
        const QString body = QStringLiteral("<div>\"double\" 'single' back\\slash \\n and \\\" \\' </div>\n"
                                            "<div>漢字かな混じり 한국어 emoji 🙂</div>");
        WebComposeEditor::warmUp(composeFont(), false, true);
        QVERIFY(WebComposeEditor::hasWarmed());
        // Claimed at once, before the warmed page has even loaded.
        ShownEditor shown(body);
        QSignalSpy changes(shown.editor, &WebComposeEditor::htmlChanged);
        QVERIFY(shown.editor->claimedWarmed());
        QVERIFY(waitForBridge(*shown.editor));
        QCOMPARE(editorHTML(shown.controller), body);
        // The warmed page's empty body never reached the draft; the page reports the body itself.
        QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 10000);
        QCOMPARE(changes.last().first().toString(), body);
        QTRY_VERIFY_WITH_TIMEOUT(WebComposeEditor::hasWarmed(), 10000); // refilled
    }

    void mismatchedWarmedPageStaysAndIsLogged()
    {
        QTemporaryDir logs;
        MailLog log(logs.path(), Clock::system());
        WebComposeEditor::setLog(&log);
        WebComposeEditor::releaseWarmed();
        WebComposeEditor::warmUp(composeFont(14), false, true);
        WebComposeEditor::Options bigger = options();
        bigger.font = composeFont(15);
        ShownEditor shown(QStringLiteral("<div>own page</div>"), bigger);
        QVERIFY(!shown.editor->claimedWarmed());
        QVERIFY(WebComposeEditor::hasWarmed());
        QVERIFY(waitForBridge(*shown.editor));
        QCOMPARE(editorHTML(shown.controller), QStringLiteral("<div>own page</div>"));
        log.flush();
        QFile file(logs.filePath(QStringLiteral("ostrel.log")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.contains(QStringLiteral("[compose] warmed editor does not match: font DejaVu Sans/14.0 vs "
                                              "DejaVu Sans/15.0, remote false vs false, spell true vs true")),
            qPrintable(text));
        WebComposeEditor::setLog(nullptr);
    }

    // In a page of its own and in the warmed page alike.
    void largeBodyGoesInOverTheBridge_data()
    {
        QTest::addColumn<bool>("warmed");
        QTest::newRow("own page") << false;
        QTest::newRow("warmed page") << true;
    }

    void largeBodyGoesInOverTheBridge()
    {
        QFETCH(bool, warmed);
        WebComposeEditor::releaseWarmed();
        if (warmed)
            WebComposeEditor::warmUp(composeFont(), false, true);
        QCOMPARE(WebComposeEditor::hasWarmed(), warmed);
        QString body;
        for (int i = 0; body.size() < 800 * 1024; ++i)
            body += QStringLiteral("<div>line %1 with ünïcödé</div>").arg(i);
        ShownEditor shown(body);
        QCOMPARE(shown.editor->claimedWarmed(), warmed);
        QVERIFY(waitForBridge(*shown.editor));
        QCOMPARE(editorHTML(shown.controller).size(), body.size());
    }

    void setHtmlReloadsOnlyForANewBody()
    {
        ShownEditor shown(QStringLiteral("<div>one</div>"));
        QVERIFY(waitForBridge(*shown.editor));
        QSignalSpy loads(shown.editor->page(), &QWebEnginePage::loadStarted);
        shown.editor->setHtml(QStringLiteral("<div>one</div>"));
        shown.editor->setHtml(QStringLiteral("<div>two</div>"));
        QVERIFY(waitForBridge(*shown.editor));
        QTRY_COMPARE_WITH_TIMEOUT(editorHTML(shown.controller), QStringLiteral("<div>two</div>"), 10000);
        QCOMPARE(loads.size(), 1);
    }

    void currentHTMLOfAClosedEditorIsNone()
    {
        RichTextController controller;
        {
            ShownEditor shown(QStringLiteral("<div>x</div>"));
            controller.setEditor(shown.editor);
            QVERIFY(waitForBridge(*shown.editor));
            QCOMPARE(editorHTML(controller), QStringLiteral("<div>x</div>"));
        }
        QCOMPARE(testing::run(controller.currentHTML()), std::nullopt);
    }
};

OSTREL_TEST_MAIN(ComposeEditorPageTest)
#include "tst_composeeditorpage.moc"
