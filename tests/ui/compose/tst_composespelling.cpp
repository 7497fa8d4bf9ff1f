// Spelling in the compose editors, in the real web engine with the build's dictionaries: misspelled
// words are reported under the pointer with the dictionary's suggestions, a chosen suggestion replaces
// the word in the draft, "Never" turns checking off in every open editor (the warmed one included),
// and which dictionaries the editors use, from which folder, and what happens with none.
#include "TestMain.h"
#include "model/ModelTestSupport.h"

#include "EditorTestSupport.h"
#include "Screenshots.h"
#include "core/MailLog.h"
#include "platform/Folders.h"
#include "preferences/Preferences.h"
#include "ui/compose/ComposePresenter.h"
#include "ui/compose/ComposeSignatureEditor.h"
#include "ui/compose/ComposeView.h"
#include "ui/compose/ComposeWindow.h"
#include "ui/web/SpellingDictionaries.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtWebEngineCore/QWebEngineContextMenuRequest>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QMenu>

using namespace ostrel;
using namespace ostrel::modeltest;

namespace composespelling {

// Two misspelled words with a correct one between them: the tests expect "Thiss" and "speling" to
// be reported and "is" not to be.
const QString typed = QStringLiteral("Thiss is speling");

// A model with one account whose mail lives in memory, so these tests need no server. The fixture
// owns the model, and the pointer is valid for as long as the Setup exists.
struct Setup {
    ModelFixture fixture;
    MailModel *model = nullptr;
    std::shared_ptr<MailAccount> account;

    Setup()
    {
        model = &fixture.make();
        AccountCredentials credentials = jmapCredentials(QStringLiteral("me@example.org"));
        auto backend = fixture.memoryBackend(credentials.id);
        // The account asks this function for its backend and gets the same in-memory one whatever
        // the credentials. The model is not started here, so the account id and the identity are
        // set by hand.
        account = std::make_shared<MailAccount>(credentials, [backend](const AccountCredentials &) { return backend; });
        account->setJmapAccountId(credentials.username);
        account->setIdentities({ testIdentity(QStringLiteral("me"), QStringLiteral("me@example.org")) });
        model->setAccounts({ account });
    }

    ComposeDraft draft() const
    {
        ComposeDraft result;
        result.accountKey = account->id();
        // This must be the id given to testIdentity() in the constructor, or the draft would name
        // an identity the account does not have.
        result.identityId = QStringLiteral("me");
        result.subject = QStringLiteral("Spelling");
        result.bodyHTML = QStringLiteral("<div><br></div>");
        return result;
    }
};

// The shared settings, which the warmed page follows as the compose views do.
Preferences &preferences(SpellChecking spelling)
{
    // This is one object for the whole process, not a copy for the test. What is set here stays
    // set, so cleanup() puts the spelling choice back after each test.
    Preferences &shared = Preferences::shared();
    shared.setComposeFontName(QStringLiteral("DejaVu Sans"));
    shared.setSpellChecking(spelling);
    return shared;
}

// Puts the caret at the end of the body as a click would, and types.
void type(WebComposeEditor &editor, const QString &text)
{
    editor.view()->setFocus();
    // Selecting all the children and collapsing to the end puts the caret behind whatever the body
    // already holds. The keys then go to the view's focus proxy, the widget that takes input for
    // the page.
    test::evaluate(editor.page(),
        QStringLiteral("(function () { var e = document.getElementById('editor'); e.focus();"
                       " document.getSelection().selectAllChildren(e); document.getSelection().collapseToEnd(); })()"));
    QTest::keyClicks(editor.view()->focusProxy(), text);
}

// The middle of the second letter of the word (standing alone), in the view's coordinates.
QPoint wordAt(WebComposeEditor &editor, const QString &word)
{
    // Walks the text nodes and measures one letter of the first match. In "Thiss is speling", "is"
    // is found at 6 and not inside "Thiss", thanks to the word boundaries, and the range runs from
    // 7 to 8, its "s". The four backslashes become two in the script and one in the pattern. The
    // word goes in unescaped and needs at least two letters, so pass plain words. A word that is
    // not there gives -1 for both coordinates.
    const QVariantList point = test::evaluate(editor.page(),
        QStringLiteral("(function (word) { var walker = document.createTreeWalker(document.getElementById('editor'),"
                       " NodeFilter.SHOW_TEXT); for (var node; (node = walker.nextNode());) {"
                       " var found = new RegExp('\\\\b' + word + '\\\\b').exec(node.data); if (!found) continue;"
                       " var at = found.index; var range = document.createRange();"
                       " range.setStart(node, at + 1); range.setEnd(node, at + 2);"
                       " var box = range.getBoundingClientRect(); return [box.left + box.width / 2,"
                       " box.top + box.height / 2]; } return [-1, -1]; })('%1')")
            .arg(word))
                                   .toList();
    return QPoint(point.value(0).toInt(), point.value(1).toInt());
}

// Right-clicks the word as a user would; the editor's context menu that opens, or null.
QMenu *rightClick(WebComposeEditor &editor, const QString &word)
{
    const QPoint at = wordAt(editor, word);
    // A negative coordinate is wordAt()'s sign that the word is not in the text, so there is
    // nothing to click.
    if (at.x() < 0)
        return nullptr;
    QTest::mouseClick(editor.view()->focusProxy(), Qt::RightButton, {}, at);
    QMenu *menu = nullptr;
    // The menu opens only after the engine has answered the click, hence the polling. Menus of
    // earlier clicks may still be children of the editor, so the visible one is looked for, and
    // null is returned after 10 seconds without one.
    const bool shown = QTest::qWaitFor(
        [&] {
            const auto menus = editor.findChildren<QMenu *>();
            for (QMenu *each : menus) {
                if (each->isVisible())
                    menu = each;
            }
            return menu != nullptr;
        },
        10000);
    return shown ? menu : nullptr;
}

// An empty word means that nothing was reported, which is also the result when no menu opened. A
// test that expects an empty word therefore first sees a misspelling reported in the same or a
// later typed text.
struct Report {
    QString word;
    QStringList suggestions;
};

// What the engine reports under the word: one right-click, its menu closed again.
Report probe(WebComposeEditor &editor, const QString &word)
{
    QMenu *menu = rightClick(editor, word);
    const QWebEngineContextMenuRequest *request = editor.view()->lastContextMenuRequest();
    Report report;
    // The request belongs to the view, so its values are copied into the report before the menu is
    // closed and another click can replace them.
    if (menu && request)
        report = { request->misspelledWord(), request->spellCheckerSuggestions() };
    if (menu)
        menu->close();
    return report;
}

// The engine marks words a moment after they are typed: right-clicks until it reports the word.
Report misspelling(WebComposeEditor &editor, const QString &word)
{
    Report report;
    // Every round opens the menu and closes it again, so no menu is left open when this returns.
    // After 30 seconds without a report the result is empty, and the caller's comparison fails.
    const bool reported = QTest::qWaitFor(
        [&] {
            report = probe(editor, word);
            return !report.word.isEmpty();
        },
        30000);
    return reported ? report : Report();
}

// The window with its context menu drawn where it stands on screen.
void saveWithMenu(QWidget *window, QMenu *menu, const QString &name)
{
    // With no screenshot folder set, nothing is drawn or written.
    const QString folder = test::screenshotFolder();
    if (folder.isEmpty())
        return;
    QImage image = window->grab().toImage();
    QPainter painter(&image);
    // A menu is a window of its own and is absent from the grab of the window below it. Its top
    // left corner is taken to screen coordinates and back into the window's, which gives the place
    // to paint it.
    painter.drawPixmap(window->mapFromGlobal(menu->mapToGlobal(QPoint(0, 0))), menu->grab());
    painter.end();
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// Separators become "|", so the texts keep the same indexes as the menu's actions and the order
// can be compared as a plain list.
QStringList actionTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return texts;
}

} // namespace composespelling

namespace cs = composespelling;

// The tests share state of the whole process: the shared preferences, the editors' log and the
// warmed page. cleanup() restores the first two after each test, a failed one included. The tests
// of the editors need a real page and wait for its marks, while those of SpellingDictionaries work
// on lists, folders and a profile without any page.
class ComposeSpellingTest : public QObject {
    Q_OBJECT
private slots:
    // The offscreen platform names no icon theme; the desktop's usual one stands in for the pictures.
    void initTestCase()
    {
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral("/usr/share/icons"));
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
    void cleanup()
    {
        // The log a test installs is a local variable of that test, so the editors must not keep
        // pointing to it once the test is over.
        WebComposeEditor::setLog(nullptr);
        Preferences::shared().setSpellChecking(SpellChecking::asIType);
    }
    void cleanupTestCase() { WebComposeEditor::releaseWarmed(); }

    void misspelledWordOffersSuggestionsThatReplaceItInTheDraft()
    {
        cs::Setup setup;
        QPointer<ComposeWindow> window
            = ComposeWindow::open(*setup.model, cs::preferences(SpellChecking::asIType), setup.draft());
        // The guard also runs when a check returns early, and it deletes the window before the
        // Setup whose model the window uses. If the window is gone already, the QPointer is null
        // and the delete does nothing.
        const auto closeWindow = qScopeGuard([&] { delete window.data(); });
        window->resize(680, 420);
        ComposeView *view = window->view();
        QVERIFY(view->editor() && test::waitForBridge(*view->editor()));
        WebComposeEditor &editor = *test::web(view->editor());
        cs::type(editor, cs::typed);
        // The draft follows the page with a delay. The copy taken next is the basis of the final
        // comparison, so it must already hold everything typed.
        QTRY_VERIFY_WITH_TIMEOUT(view->presenter().draft()->bodyHTML.contains(cs::typed), 10000);
        const ComposeDraft before = *view->presenter().draft();

        const cs::Report first = cs::misspelling(editor, QStringLiteral("Thiss"));
        QCOMPARE(first.word, QStringLiteral("Thiss"));
        QVERIFY2(first.suggestions.contains(QStringLiteral("This")), qPrintable(first.suggestions.join(u',')));
        // A word the dictionary knows is not reported once the text around it has been checked.
        QCOMPARE(cs::probe(editor, QStringLiteral("is")).word, QString());

        // misspelling() closes its menu, so it serves here to wait until the word is marked. The
        // click that follows opens the menu again and leaves it open for the checks and the
        // choice.
        QVERIFY(!cs::misspelling(editor, QStringLiteral("speling")).word.isEmpty());
        QMenu *menu = cs::rightClick(editor, QStringLiteral("speling"));
        QVERIFY(menu);
        const QStringList suggestions = editor.view()->lastContextMenuRequest()->spellCheckerSuggestions();
        QVERIFY2(suggestions.contains(QStringLiteral("spelling")), qPrintable(suggestions.join(u',')));
        // The suggestions come first, then the editing commands.
        const QStringList texts = cs::actionTexts(menu);
        QCOMPARE(texts.mid(0, suggestions.size()), suggestions);
        QCOMPARE(texts.value(suggestions.size()), QStringLiteral("|"));
        // With three suggestions, entries 0 to 2 are the suggestions, entry 3 is the separator,
        // and a size above 4 proves that at least one command follows it.
        QVERIFY(texts.size() > suggestions.size() + 1);
        cs::saveWithMenu(window, menu, QStringLiteral("compose-spelling"));

        // The comparison above showed that the suggestions and the first actions have the same
        // order, so an index in one list is valid in the other. The entry is then clicked with the
        // mouse, which goes through the menu as a user's choice does.
        QAction *choice = menu->actions().at(suggestions.indexOf(QStringLiteral("spelling")));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(choice).center());
        QTRY_VERIFY_WITH_TIMEOUT(
            view->presenter().draft()->bodyHTML.contains(QStringLiteral("Thiss is spelling")), 10000);
        // The word, and nothing else.
        ComposeDraft after = *view->presenter().draft();
        // QString::replace() changes the string it is called on, so it works on a copy and leaves
        // the earlier draft as it was.
        QCOMPARE(
            after.bodyHTML, QString(before.bodyHTML).replace(QStringLiteral("speling"), QStringLiteral("spelling")));
        // With the bodies made equal, the comparison covers the other fields of the draft, which
        // the replacement must not have touched.
        after.bodyHTML = before.bodyHTML;
        QVERIFY(after == before);
    }

    void neverChecksNothingAndEveryOpenEditorFollowsTheSetting()
    {
        Preferences &shared = cs::preferences(SpellChecking::asIType);
        // The warming happens while checking is still on, so the warmed page has a change to
        // follow when the setting goes to "Never" below.
        WebComposeEditor::warmUp();
        QTemporaryDir logFolder;
        ManualClock clock;
        // Declared before the Setup and the windows, the log is destroyed after them, so the
        // editors can write to it for as long as they live.
        MailLog log(logFolder.path(), clock);
        WebComposeEditor::setLog(&log);
        cs::Setup setup;

        QPointer<ComposeWindow> checked = ComposeWindow::open(*setup.model, shared, setup.draft());
        const auto closeChecked = qScopeGuard([&] { delete checked.data(); });
        QVERIFY(checked->view()->editor() && test::waitForBridge(*checked->view()->editor()));
        WebComposeEditor &open = *test::web(checked->view()->editor());
        cs::type(open, cs::typed);
        // The word has to be reported once while checking is on; without that, the empty report
        // expected after the change would prove nothing.
        QCOMPARE(cs::misspelling(open, QStringLiteral("Thiss")).word, QStringLiteral("Thiss"));

        // Never: the open editor drops its marks at once.
        shared.setSpellChecking(SpellChecking::never);
        QTRY_VERIFY_WITH_TIMEOUT(cs::probe(open, QStringLiteral("Thiss")).word.isEmpty(), 10000);

        // The warmed page followed: the next compose view takes it, with checking off.
        QPointer<ComposeWindow> unchecked = ComposeWindow::open(*setup.model, shared, setup.draft());
        const auto closeUnchecked = qScopeGuard([&] { delete unchecked.data(); });
        WebComposeEditor &fresh = *test::web(unchecked->view()->editor());
        // A page built anew would have checking off as well, simply from reading the current
        // setting. Only a claimed warmed page shows that the change reached one that already
        // existed.
        QVERIFY(fresh.claimedWarmed());
        QVERIFY(test::waitForBridge(fresh));
        QCOMPARE(test::evaluate(fresh.page(), QStringLiteral("document.getElementById('editor').spellcheck")),
            QVariant(false));
        // Written lines may still be buffered, so the log is flushed before its file is read. If
        // nothing was logged there may be no file, which passes too; what must not appear is a
        // line with "does not match".
        log.flush();
        QFile lines(log.fileURL()->toLocalFile());
        QVERIFY(!lines.exists() || (lines.open(QIODevice::ReadOnly) && !lines.readAll().contains("does not match")));
        cs::type(fresh, cs::typed);
        QTRY_VERIFY_WITH_TIMEOUT(unchecked->view()->presenter().draft()->bodyHTML.contains(cs::typed), 10000);

        // The signature editor checks whatever the setting: typed after the draft, once its words are
        // reported the draft's would have been too.
        QWidget signatureWindow;
        signatureWindow.resize(600, 300);
        // The window owns the signature editor as its parent and deletes it at the end of the
        // test.
        auto *signature = new ComposeSignatureEditor(&signatureWindow);
        signature->resize(600, 300);
        signature->setEditorFont(shared.composeFont());
        signatureWindow.show();
        QVERIFY(test::waitForBridge(*signature->editor()));
        cs::type(*test::web(signature->editor()), cs::typed);
        QCOMPARE(
            cs::misspelling(*test::web(signature->editor()), QStringLiteral("Thiss")).word, QStringLiteral("Thiss"));
        for (const QString &word : { QStringLiteral("Thiss"), QStringLiteral("speling") })
            QCOMPARE(cs::probe(fresh, word).word, QString());

        // As I Type again: both drafts are checked as they stand.
        shared.setSpellChecking(SpellChecking::asIType);
        // Nothing is typed again here: the text already in both editors has to be marked once the
        // setting is back.
        QCOMPARE(cs::misspelling(fresh, QStringLiteral("speling")).word, QStringLiteral("speling"));
        QCOMPARE(cs::misspelling(open, QStringLiteral("Thiss")).word, QStringLiteral("Thiss"));
    }

    void dictionariesOfTheUsersLanguages_data()
    {
        // The column names must be the same as the variable names in the QFETCH lines of the test
        // below, which look the values up by them.
        QTest::addColumn<QStringList>("available");
        QTest::addColumn<QStringList>("userLanguages");
        QTest::addColumn<QStringList>("chosen");

        const QStringList installed { "de-DE", "en-GB", "en-US", "fr-FR" };
        QTest::newRow("exact") << installed << QStringList { "de-DE" } << QStringList { "de-DE" };
        QTest::newRow("region without one") << installed << QStringList { "de-AT" } << QStringList { "de-DE" };
        QTest::newRow("language alone") << installed << QStringList { "fr" } << QStringList { "fr-FR" };
        // "en-GB" is taken as it is, "de-CH" falls back to "de-DE", and "de" leads to "de-DE"
        // again, which is not added a second time.
        QTest::newRow("several in order, once each")
            << installed << QStringList { "en-GB", "de-CH", "de" } << QStringList { "en-GB", "de-DE" };
        QTest::newRow("case and underscores") << installed << QStringList { "de_de" } << QStringList { "de-DE" };
        QTest::newRow("English when none has one") << installed << QStringList { "ja-JP" } << QStringList { "en-US" };
        QTest::newRow("C locale") << installed << QStringList { "C" } << QStringList { "en-US" };
        // The language alone picks "en-US" although "en-GB" comes before it in the installed list,
        // so the choice is not simply the first match.
        QTest::newRow("English alone") << installed << QStringList { "en" } << QStringList { "en-US" };
        // When neither the user's language nor English is installed the result is empty; an
        // unrelated dictionary such as "de-DE" is not used in its place.
        QTest::newRow("no English either") << QStringList { "de-DE" } << QStringList { "ja-JP" } << QStringList {};
        QTest::newRow("none installed") << QStringList {} << QStringList { "en-US" } << QStringList {};
    }
    void dictionariesOfTheUsersLanguages()
    {
        QFETCH(QStringList, available);
        QFETCH(QStringList, userLanguages);
        QFETCH(QStringList, chosen);
        QCOMPARE(SpellingDictionaries::choose(available, userLanguages), chosen);
    }

    // The engine's own order: the variable, beside the binary; and the program's installed data
    // folder, which the program names to the engine itself.
    void folderTheEngineReads()
    {
        QTemporaryDir root;
        const QString program = root.filePath(QStringLiteral("bin"));
        const QString installed = Folders::installedData(program) + QStringLiteral("/qtwebengine_dictionaries");
        QVERIFY(QDir().mkpath(program) && QDir().mkpath(installed));
        // The folders are created one step at a time, so each check adds a candidate that has to
        // win over the ones before it. At this point just the installed one exists.
        QCOMPARE(SpellingDictionaries::folder(program, QString()), installed);
        const QString beside = program + QStringLiteral("/qtwebengine_dictionaries");
        QVERIFY(QDir().mkpath(beside));
        QCOMPARE(SpellingDictionaries::folder(program, QString()), beside);
        const QString named = root.filePath(QStringLiteral("nowhere"));
        // The named folder was never created and is still returned as given: a name that is set
        // decides, without a look at the disk and although both other folders exist.
        QCOMPARE(SpellingDictionaries::folder(program, named), named);
        QTemporaryDir bare;
        // Nothing was created below this root, so a result inside it would name a folder that does
        // not exist.
        QVERIFY(!SpellingDictionaries::folder(bare.filePath(QStringLiteral("bin")), QString()).startsWith(bare.path()));
    }

    void withoutDictionariesTheProfileDoesNotCheckAndTheLogSaysSo()
    {
        QTemporaryDir folder;
        ManualClock clock;
        MailLog log(folder.filePath(QStringLiteral("log")), clock);
        const QString dictionaries = folder.filePath(QStringLiteral("dictionaries"));
        // The folder exists but is empty, so what is tested is the absence of dictionaries and not
        // of the folder.
        QVERIFY(QDir().mkpath(dictionaries));
        // A profile of the test's own, so that switching checking off and on here does not reach
        // the one the editors use.
        QWebEngineProfile profile;

        QCOMPARE(
            SpellingDictionaries::configure(profile, dictionaries, { QStringLiteral("de-DE") }, log), QStringList());
        QVERIFY(!profile.isSpellCheckEnabled());
        log.flush();
        QFile lines(log.fileURL()->toLocalFile());
        QVERIFY(lines.open(QIODevice::ReadOnly));
        const QByteArray text = lines.readAll();
        // The count must be exactly one: a single call to configure() reports the problem once,
        // with the category and the folder it looked in.
        QCOMPARE(text.count("spelling cannot be checked"), 1);
        QVERIFY2(text.contains("[compose]") && text.contains(dictionaries.toUtf8()), text.constData());

        // An empty file is enough, because configure() is expected to go by the file's name and no
        // page checks any text with this profile.
        QFile english(dictionaries + QStringLiteral("/en-US.bdic"));
        QVERIFY(english.open(QIODevice::WriteOnly));
        english.close();
        // German is asked for and only English is there, so the fallback of choose() shows here as
        // well. The same profile is used again, which proves that a later call can switch checking
        // back on.
        QCOMPARE(SpellingDictionaries::configure(profile, dictionaries, { QStringLiteral("de-DE") }, log),
            QStringList { QStringLiteral("en-US") });
        QVERIFY(profile.isSpellCheckEnabled());
        QCOMPARE(profile.spellCheckLanguages(), QStringList { QStringLiteral("en-US") });
    }
};

OSTREL_TEST_MAIN(ComposeSpellingTest)
#include "tst_composespelling.moc"
