// Compose windows on screen (offscreen): the window of its own with its tool bar, the pooled window
// (built once its main window's first frame is out) and its remembered frame, the close guard with its prompt, the
// address field's keys and list, the format bar, and the screenshots of each.
#include "TestMain.h"
#include "model/ModelTestSupport.h"

#include "EditorTestSupport.h"
#include "Screenshots.h"
#include "preferences/DesktopFonts.h"
#include "ui/compose/AddressCompletion.h"
#include "ui/compose/AddressField.h"
#include "ui/compose/AttachmentBar.h"
#include "ui/compose/ComposeFormatBar.h"
#include "ui/compose/ComposePresenter.h"
#include "ui/compose/ComposeSignatureEditor.h"
#include "ui/compose/ComposeView.h"
#include "ui/compose/ComposeWindow.h"
#include "ui/compose/ComposeWindowPool.h"
#include "ui/compose/RichTextController.h"
#include "ui/compose/RichTextEditor.h"
#include "ui/compose/WindowCloseGuard.h"
#include "ui/settings/SignatureSettings.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

struct WindowSetup {
    ModelFixture fixture;
    MailModel *model = nullptr;
    std::shared_ptr<MailAccount> account;

    WindowSetup()
    {
        fixture.preferences.setComposeFontName(QStringLiteral("DejaVu Sans"));
        model = &fixture.make();
        AccountCredentials credentials = jmapCredentials(QStringLiteral("me@example.org"));
        credentials.mailProtocol = MailProtocol::imap;
        credentials.imapHost = QStringLiteral("imap.example.org");
        credentials.displayName = QStringLiteral("Work");
        auto backend = fixture.memoryBackend(credentials.id);
        account = std::make_shared<MailAccount>(credentials, [backend](const AccountCredentials &) { return backend; });
        account->setJmapAccountId(credentials.username);
        account->setIdentities({ testIdentity(QStringLiteral("me"), QStringLiteral("me@example.org"),
                                     QStringLiteral("Mia Example")),
            testIdentity(QStringLiteral("team"), QStringLiteral("team@example.org"), QStringLiteral("Example Team")) });
        model->setAccounts({ account });
        QList<EmailAddress> book;
        for (const auto &[name, email] : { std::pair(QStringLiteral("Bob Builder"), QStringLiteral("bob@example.org")),
                 std::pair(QStringLiteral("Bobbie Lane"), QStringLiteral("bobbie@example.net")),
                 std::pair(QString(), QStringLiteral("boards@example.com")),
                 std::pair(QStringLiteral("Robert Bondi"), QStringLiteral("r.bondi@example.org")) }) {
            EmailAddress address;
            address.email = email;
            if (!name.isEmpty())
                address.name = name;
            book << address;
        }
        model->setAddressBook(book);
    }

    ComposeDraft draft() const
    {
        ComposeDraft result;
        result.accountKey = account->id();
        result.identityId = QStringLiteral("me");
        result.bodyHTML = QStringLiteral("<div><br></div>");
        return result;
    }
};

// The window with its floating completion panel drawn where it stands on screen.
QImage withPanel(QWidget *window, QWidget *panel)
{
    QImage image = window->grab().toImage();
    if (!panel->isVisible())
        return image;
    const QPoint at = window->mapFromGlobal(panel->mapToGlobal(QPoint(0, 0)));
    QPainter painter(&image);
    panel->render(&painter, at, QRegion(), QWidget::DrawChildren);
    return image;
}

void saveImage(const QImage &image, const QString &name)
{
    const QString folder = test::screenshotFolder();
    if (!folder.isEmpty())
        image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// The bar's controls that are neither shown whole in the bar nor offered by its overflow menu.
QStringList unreachableControls(ComposeFormatBar *bar)
{
    QStringList offered;
    for (QAction *entry : bar->overflowMenu()->actions())
        offered << (entry->menu() ? entry->menu()->title() : entry->text());
    QStringList missing;
    for (const QString &help :
        QStringList { "Font", "Size", "Bold", "Italic", "Underline", "Strikethrough", "Text colour", "Highlight",
            "Clear formatting", "Align left", "Centre", "Align right", "Justify", "Bulleted list", "Numbered list",
            "Decrease indent", "Increase indent", "Emoji & symbols", "Add link", "Attach file" }) {
        QWidget *control = help == QLatin1String("Font") ? bar->familyPicker()
            : help == QLatin1String("Size")              ? static_cast<QWidget *>(bar->sizePicker())
                                                         : bar->button(help);
        const QRect place(control->mapTo(bar, QPoint(0, 0)), control->size());
        if (!(control->isVisible() && bar->rect().contains(place)) && !offered.contains(help))
            missing << help;
    }
    return missing;
}

bool waitForEditor(ComposeView *view)
{
    return view->editor() && test::waitForBridge(*view->editor());
}

// Switches the palette and waits until the editor page has restyled itself to match: dark under a
// dark palette, white under a light one (judged by a corner the text does not reach).
bool switchPalette(ComposeView *view, bool dark)
{
    test::useDarkPalette(dark);
    return QTest::qWaitFor(
        [&] {
            const QImage page = view->editor()->grab().toImage();
            const int lightness = page.pixelColor(page.width() - 12, page.height() - 12).lightness();
            return dark ? lightness < 60 : lightness > 240;
        },
        60000);
}

// A format bar alone in a shown window of compose width; the window owns it.
QWidget *formatBarWindow(RichTextController &controller)
{
    auto *window = new QWidget;
    new ComposeFormatBar(
        controller, [] {}, window);
    window->resize(900, 80);
    window->show();
    return window;
}

} // namespace

class ComposeWindowTest : public QObject {
    Q_OBJECT
private slots:
    // The offscreen platform names no icon theme; the desktop's usual one stands in for the pictures.
    void initTestCase()
    {
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral("/usr/share/icons"));
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
    void cleanupTestCase() { WebComposeEditor::releaseWarmed(); }

    void newMessageWindow()
    {
        WindowSetup setup;
        QPointer<ComposeWindow> window = ComposeWindow::open(*setup.model, setup.fixture.preferences, setup.draft());
        QVERIFY(window->view());
        ComposeView *view = window->view();
        QCOMPARE(window->windowTitle(), QStringLiteral("New Message"));
        QToolBar *toolbar = window->findChild<QToolBar *>(QStringLiteral("composeToolbar"));
        QVERIFY(toolbar);
        QCOMPARE(toolbar->actions().size(), 3);
        QCOMPARE(toolbar->actions().at(0)->text(), QStringLiteral("Send"));
        QVERIFY(!toolbar->actions().at(0)->isEnabled()); // nobody to send to yet
        QVERIFY(!view->inlineBar());
        QVERIFY(view->identityMenu()->isVisible());
        QCOMPARE(view->identityMenu()->currentText(), QStringLiteral("Mia Example \u2013 me@example.org"));
        QVERIFY(view->ccButton()->isVisible());
        QTRY_VERIFY(view->toField()->hasFocus());
        QVERIFY(waitForEditor(view));

        QTest::keyClicks(view->toField(), QStringLiteral("carol@example.org"));
        QCOMPARE(view->presenter().draft()->to, QStringLiteral("carol@example.org"));
        QVERIFY(toolbar->actions().at(0)->isEnabled());
        QTest::keyClicks(view->subjectField(), QStringLiteral("Quarterly plans"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Quarterly plans"));
        test::web(view->editor())
            ->page()
            ->runJavaScript(QStringLiteral(
                "window.ostrel.setBody('<div>Hi Carol,</div><div><br></div><div>Here are the <b>plans</b> for the "
                "quarter.</div>')"));
        QTRY_VERIFY(view->presenter().draft()->bodyHTML.contains(QStringLiteral("plans")));
        test::saveScreenshot(window, QStringLiteral("compose-window-new"));
        // The editor page follows the palette while it is open.
        QVERIFY(switchPalette(view, true));
        test::saveScreenshot(window, QStringLiteral("compose-window-new-dark"));
        QVERIFY(switchPalette(view, false));

        // Cc/Bcc shows both rows and moves the caret there, for good.
        emit view->ccButton()->linkActivated(QStringLiteral("cc"));
        QVERIFY(view->ccField()->isVisible() && view->bccField()->isVisible());
        QVERIFY(!view->ccButton()->isVisible());
        QTRY_VERIFY(view->ccField()->hasFocus());
        // Written to: closing asks first.
        window->close();
        QVERIFY(window->isVisible());
        QMessageBox *prompt = window->findChild<QMessageBox *>(QStringLiteral("closeConfirmation"));
        QVERIFY(prompt);
        QCOMPARE(prompt->informativeText(), QStringLiteral("“Quarterly plans” has not been sent."));
        test::saveScreenshot(window, QStringLiteral("compose-window-close-prompt"));
        test::saveScreenshot(prompt, QStringLiteral("compose-close-prompt"));
        for (QAbstractButton *button : prompt->buttons())
            if (button->text() == QLatin1String("Discard"))
                button->click();
        QTRY_VERIFY(window.isNull());
    }

    // With the default font, which names a Mac family, a new message is written and sent in the
    // desktop's sans-serif family: the editor draws no serif face and the font menu names the font.
    void defaultFontIsTheDesktops()
    {
        WindowSetup setup;
        if (QFontDatabase::families().contains(QStringLiteral("Helvetica")))
            QSKIP("Helvetica is installed here");
        setup.fixture.preferences.setComposeFontName(QStringLiteral("Helvetica"));
        setup.model->compose(EmailAddress { std::nullopt, QStringLiteral("bob@example.org") });
        QVERIFY(setup.model->pendingCompose());
        const ComposeDraft draft = *setup.model->pendingCompose();
        const QString family = DesktopFonts::sansSerifFamily();
        QVERIFY(!draft.bodyHTML.contains(QStringLiteral("Helvetica")));
        QVERIFY(draft.bodyHTML.contains(QStringLiteral("font-family: '") + family + u'\''));
        ComposeWindow *window = ComposeWindow::open(*setup.model, setup.fixture.preferences, draft);
        ComposeView *view = window->view();
        QVERIFY(waitForEditor(view));
        QTRY_COMPARE(view->formatBar()->familyPicker()->currentText(), family);
        const QString drawn = test::evaluate(test::web(view->editor())->page(),
            QStringLiteral("getComputedStyle(document.querySelector('#editor div')).fontFamily"))
                                  .toString();
        QVERIFY2(drawn.contains(family), qPrintable(drawn));
        test::saveScreenshot(window, QStringLiteral("compose-window-default-font"));
        window->close();
    }

    void replyWithQuote()
    {
        WindowSetup setup;
        ComposeDraft draft = setup.draft();
        draft.kind = ComposeDraft::Kind::reply;
        draft.to = QStringLiteral("\"Bob Builder\" <bob@example.org>");
        draft.subject = QStringLiteral("Re: Site visit");
        draft.quoteMarker = QStringLiteral("On 12 Dec 2026 at 09:14, Bob Builder wrote:");
        draft.bodyHTML = QStringLiteral(
            "<div><br></div><div><br></div><div>On 12 Dec 2026 at 09:14, Bob Builder wrote:</div>"
            "<blockquote type=\"cite\"><div>Can we move the site visit to Thursday? The crane arrives on "
            "Wednesday afternoon and I would like the ground checked first.</div><div><br></div>"
            "<div>Bob</div></blockquote>");
        setup.fixture.preferences.setSignatures(
            { { QStringLiteral("me"), Signature { QStringLiteral("<div>Mia Example<br>Site office</div>") } } });
        draft.identityId.reset();
        ComposeWindow *window = ComposeWindow::open(*setup.model, setup.fixture.preferences, draft);
        ComposeView *view = window->view();
        // The identity settled on opening, and its signature went above the quote.
        const QString body = view->presenter().draft()->bodyHTML;
        QVERIFY(body.indexOf(QStringLiteral("Site office")) < body.indexOf(QStringLiteral("Bob Builder wrote:")));
        QCOMPARE(window->windowTitle(), QStringLiteral("Re: Site visit"));
        QVERIFY(waitForEditor(view));
        // A reply opens with the caret in the body, not in To.
        QVERIFY(!view->toField()->hasFocus());
        QCOMPARE(test::editorHTML(view->presenter().controller()), body);
        test::saveScreenshot(window, QStringLiteral("compose-window-reply"));
        window->close();
    }

    void completionListInTheWindow()
    {
        WindowSetup setup;
        ComposeWindow *window = ComposeWindow::open(*setup.model, setup.fixture.preferences, setup.draft());
        ComposeView *view = window->view();
        AddressField *to = view->toField();
        QTRY_VERIFY(to->hasFocus());
        QTest::keyClicks(to, QStringLiteral("bo"));
        QTRY_VERIFY(to->panel()->isVisible());
        QCOMPARE(to->list()->model()->rowCount(), 4);
        QCOMPARE(to->panel()->height(), 4 * 24 + 8);
        QCOMPARE(to->panel()->width(), 340);
        QVERIFY(to->panel()->geometry().top() >= to->mapToGlobal(QPoint(0, to->height())).y());
        QTest::keyClick(to, Qt::Key_Down);
        QCOMPARE(to->completion().highlighted(), 1);
        QVERIFY(waitForEditor(view));
        saveImage(withPanel(window, to->panel()), QStringLiteral("compose-window-completion"));

        // Tab with the list open completes and keeps the focus in the field.
        QTest::keyClick(to, Qt::Key_Tab);
        QCOMPARE(to->text(), QStringLiteral("\"Bobbie Lane\" <bobbie@example.net>, "));
        QCOMPARE(view->presenter().draft()->to, to->text());
        QVERIFY(!to->panel()->isVisible());
        QVERIFY(to->hasFocus());
        // Escape with the list open closes it; one character closes it too.
        QTest::keyClicks(to, QStringLiteral("ro"));
        QTRY_VERIFY(to->panel()->isVisible());
        QTest::keyClick(to, Qt::Key_Escape);
        QVERIFY(!to->panel()->isVisible());
        // A click on a row completes with it.
        QTest::keyClicks(to, QStringLiteral("b"));
        QTRY_VERIFY(to->panel()->isVisible());
        const QRect first = to->list()->visualRect(to->list()->model()->index(0, 0));
        QTest::mouseClick(to->list()->viewport(), Qt::LeftButton, {}, first.center());
        QVERIFY(to->text().endsWith(QStringLiteral("\"Robert Bondi\" <r.bondi@example.org>, ")));
        QVERIFY(to->hasFocus());
        // With the list closed, Tab moves on to the next field.
        QTest::keyClick(to, Qt::Key_Tab);
        QTRY_VERIFY(!to->hasFocus());
        window->close();
    }

    void formatBar()
    {
        WindowSetup setup;
        ComposeDraft draft = setup.draft();
        draft.to = QStringLiteral("bob@example.org");
        draft.bodyHTML = QStringLiteral("<div>Some <b>bold</b> words</div>");
        ComposeWindow *window = ComposeWindow::open(*setup.model, setup.fixture.preferences, draft);
        ComposeView *view = window->view();
        ComposeFormatBar *bar = view->formatBar();
        QVERIFY(bar->isVisible());
        QVERIFY(waitForEditor(view));
        RichTextController &controller = view->presenter().controller();
        // The bold toggle follows the page's report, not the click.
        test::evaluate(test::web(view->editor())->page(),
            QStringLiteral("var r = document.createRange(); r.selectNodeContents(document.querySelector('b'));"
                           " var s = document.getSelection(); s.removeAllRanges(); s.addRange(r);"));
        QTRY_VERIFY(controller.isBold());
        QTRY_VERIFY(bar->button(QStringLiteral("Bold"))->isChecked());
        QCOMPARE(bar->sizePicker()->currentText(), QStringLiteral("14"));
        bar->button(QStringLiteral("Centre"))->click();
        QVERIFY(bar->button(QStringLiteral("Centre"))->isChecked()); // at once
        QVERIFY(!bar->button(QStringLiteral("Align left"))->isChecked());
        // Each control shows the icon theme's one-colour symbol under the help text the bar gives it,
        // never the silhouette of a full-colour icon (a black bar, a blob, a disc).
        const QList<std::pair<QString, QString>> symbols { { "Bold", "format-text-bold" },
            { "Italic", "format-text-italic" }, { "Underline", "format-text-underline" },
            { "Strikethrough", "format-text-strikethrough" }, { "Highlight", "color-select" },
            { "Clear formatting", "edit-clear-all" }, { "Align left", "format-justify-left" },
            { "Centre", "format-justify-center" }, { "Align right", "format-justify-right" },
            { "Justify", "format-justify-fill" }, { "Bulleted list", "view-list-bullet" },
            { "Numbered list", "view-list-ordered" }, { "Decrease indent", "format-indent-less" },
            { "Increase indent", "format-indent-more" }, { "Emoji & symbols", "face-smile" },
            { "Add link", "insert-link" }, { "Attach file", "mail-attachment" } };
        for (const auto &[help, name] : symbols) {
            QToolButton *button = bar->button(help);
            QVERIFY2(button, qPrintable(help));
            QCOMPARE(button->toolTip(), help);
            const QIcon theme = QIcon::fromTheme(name + QStringLiteral("-symbolic"));
            QVERIFY2(!theme.isNull(), qPrintable(name));
            const QImage drawn = button->icon().pixmap(QSize(16, 16), 2.0).toImage();
            const QImage shape = theme.pixmap(QSize(16, 16), 2.0).toImage();
            QCOMPARE(drawn.size(), shape.size());
            int differing = 0;
            for (int y = 0; y < shape.height(); ++y)
                for (int x = 0; x < shape.width(); ++x)
                    differing += std::abs(drawn.pixelColor(x, y).alpha() - shape.pixelColor(x, y).alpha()) > 64;
            QVERIFY2(differing * 20 < shape.width() * shape.height(), qPrintable(help));
        }
        test::saveScreenshot(bar, QStringLiteral("compose-formatbar"));
        test::saveScreenshot(window, QStringLiteral("compose-window-formatbar"));
        QVERIFY(switchPalette(view, true));
        test::saveScreenshot(window, QStringLiteral("compose-window-formatbar-dark"));
        QVERIFY(switchPalette(view, false));

        // Every control stays within reach: whole in the row, or in the menu at its end. At the
        // window's default width the whole row fits.
        QCOMPARE(window->width(), ComposeWindow::defaultSize.width());
        QCOMPARE(unreachableControls(bar), QStringList());
        QVERIFY(!bar->overflowButton()->isVisible());
        ComposeFormatBar narrow(controller, [] {});
        narrow.resize(360, narrow.height());
        narrow.show();
        QVERIFY(narrow.overflowButton()->isVisible());
        QCOMPARE(unreachableControls(&narrow), QStringList());
        test::saveScreenshot(&narrow, QStringLiteral("compose-formatbar-narrow"));
        QAction *right = nullptr;
        for (QAction *entry : narrow.overflowMenu()->actions())
            if (entry->text() == QLatin1String("Align right"))
                right = entry;
        QVERIFY(right && right->isCheckable() && !right->isChecked());
        right->trigger();
        QCOMPARE(controller.alignment(), RichTextController::TextAlignmentChoice::right);
        QVERIFY(bar->button(QStringLiteral("Align right"))->isChecked());

        // Plain text: no bar, the editor stays.
        setup.fixture.preferences.setMessageFormat(MessageFormat(MessageFormat::plainText));
        QVERIFY(!bar->isVisible());
        QVERIFY(view->editor()->isVisible());
        window->close();
    }

    // The draft's window can close while its colour chooser is open (sent or discarded from elsewhere):
    // the chooser goes with it, and a colour chosen before reaches the text.
    void colourChooserGoesWithItsWindow()
    {
        RichTextController controller;
        QPointer<QWidget> window = formatBarWindow(controller);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *bar = window->findChild<ComposeFormatBar *>();

        // A chooser that runs a loop of its own is sent away from inside it, so the check below fails.
        QTimer::singleShot(0, qApp, [] {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        QTest::mouseClick(bar->button(QStringLiteral("Text colour")), Qt::LeftButton);
        auto *chooser = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
        QVERIFY(chooser);
        chooser->setCurrentColor(QColor(0x12, 0x34, 0x56));
        chooser->accept();
        QCOMPARE(controller.textColor(), QColor(0x12, 0x34, 0x56));

        // Deleted while the chooser is open (from inside its loop, if it runs one): a chooser on the stack
        // was freed with the bar.
        QTimer::singleShot(0, qApp, [window] { delete window.data(); });
        QTest::mouseClick(bar->button(QStringLiteral("Text colour")), Qt::LeftButton);
        QPointer<QWidget> open = QApplication::activeModalWidget();
        QTRY_VERIFY(!window);
        QVERIFY(!open);
    }

    // The window can close while the link prompt's loop runs: the prompt and the bar go, and nothing is
    // done with the bar afterwards.
    void linkPromptGoesWithItsWindow()
    {
        RichTextController controller;
        QPointer<QWidget> window = formatBarWindow(controller);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *bar = window->findChild<ComposeFormatBar *>();
        QTimer::singleShot(0, qApp, [window] { delete window.data(); });
        QTest::mouseClick(bar->button(QStringLiteral("Add link")), Qt::LeftButton);
        QTRY_VERIFY(!window);
        for (QWidget *top : QApplication::topLevelWidgets())
            QVERIFY(top->windowTitle() != QStringLiteral("Add Link"));
    }

    void attachmentChips()
    {
        WindowSetup setup;
        QTemporaryDir folder;
        QList<QUrl> files;
        for (const QString &name :
            { QStringLiteral("site-plan-with-a-very-long-name-for-the-crane.pdf"), QStringLiteral("photo.png") }) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(2048, 'x'));
            files << QUrl::fromLocalFile(file.fileName());
        }
        ComposeDraft draft = setup.draft();
        draft.to = QStringLiteral("bob@example.org");
        ComposeWindow *window = ComposeWindow::open(*setup.model, setup.fixture.preferences, draft);
        ComposeView *view = window->view();
        QVERIFY(!view->attachmentBar()->isVisible());
        view->setFilePicker([files] { return files; });
        view->attach();
        QTRY_COMPARE(view->presenter().draft()->attachments.size(), 2);
        QTRY_COMPARE(view->attachmentBar()->chipCount(), 2);
        QVERIFY(view->attachmentBar()->isVisible());
        QVERIFY(waitForEditor(view));
        test::saveScreenshot(window, QStringLiteral("compose-window-attachments"));
        view->presenter().removeAttachment(view->presenter().draft()->attachments.first().id);
        QCOMPARE(view->attachmentBar()->chipCount(), 1);
        window->close();
    }

    void pooledWindows()
    {
        WindowSetup setup;
        ComposeWindowPool pool;
        QVERIFY(!pool.present(setup.draft())); // before the main window prepared it
        pool.prepare(*setup.model, setup.fixture.preferences);
        QPointer<ComposeWindow> prepared = pool.preparedWindow();
        QVERIFY(prepared && !prepared->isVisible());
        prepared->move(40, 40); // a hidden window's moves are not recorded
        QVERIFY(setup.fixture.preferences.composeWindowFrame().isEmpty());

        ComposeDraft draft = setup.draft();
        draft.subject = QStringLiteral("Pooled");
        QVERIFY(pool.present(draft));
        QVERIFY(!pool.present(draft)); // two in one turn: the second finds none ready
        QVERIFY(prepared->isVisible());
        QCOMPARE(prepared->windowTitle(), QStringLiteral("Pooled"));
        QVERIFY(prepared->view()->inlineBar());
        QVERIFY(!prepared->findChild<QToolBar *>());
        QCOMPARE(pool.liveWindows(), 1);
        QTRY_VERIFY(pool.preparedWindow() && pool.preparedWindow() != prepared);

        prepared->setGeometry(120, 90, 700, 580);
        QTRY_COMPARE(ComposeWindowPool::frame(setup.fixture.preferences.composeWindowFrame()),
            std::optional(QRect(120, 90, 700, 580)));
        QVERIFY(waitForEditor(prepared->view()));

        // The close guard: with content the window stays and the prompt comes up.
        QTest::keyClicks(prepared->view()->toField(), QStringLiteral("bob@example.org"));
        prepared->close();
        QVERIFY(prepared->isVisible());
        QMessageBox *prompt = prepared->findChild<QMessageBox *>(QStringLiteral("closeConfirmation"));
        QVERIFY(prompt);
        QCOMPARE(prompt->text(), QStringLiteral("Save this message as a draft?"));
        QCOMPARE(prompt->informativeText(), QStringLiteral("“Pooled” has not been sent."));
        for (QAbstractButton *button : prompt->buttons())
            if (button->text() == QLatin1String("Discard"))
                button->click();
        QTRY_VERIFY(prepared.isNull());
        QCOMPARE(pool.liveWindows(), 0);
        QVERIFY(pool.preparedWindow());

        // The next window opens where the last one was left.
        QVERIFY(pool.present(setup.draft()));
        QPointer<ComposeWindow> next = ComposeWindow::open(*setup.model, setup.fixture.preferences, setup.draft());
        next->close();
        QTRY_COMPARE(pool.liveWindows(), 1);
        QCOMPARE(ComposeWindowPool::frame(setup.fixture.preferences.composeWindowFrame())->topLeft(), QPoint(120, 90));
    }

    // A main window's pool builds its hidden window once that main window's first frame is on screen,
    // not before; a draft presented before then opens all the same, in a window made for it at once.
    void pooledWindowWaitsForTheFirstFrame()
    {
        WindowSetup setup;
        ComposeWindowPool pool;
        QWidget main;
        main.resize(320, 200);
        pool.prepareAfter(&main, *setup.model, setup.fixture.preferences);
        QVERIFY(!pool.preparedWindow());
        QCoreApplication::processEvents();
        QVERIFY(!pool.preparedWindow());
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QTRY_VERIFY(pool.preparedWindow() && !pool.preparedWindow()->isVisible());

        ComposeWindowPool early;
        QWidget later;
        early.prepareAfter(&later, *setup.model, setup.fixture.preferences);
        ComposeDraft draft = setup.draft();
        draft.subject = QStringLiteral("Before the first frame");
        QVERIFY(early.present(draft));
        QPointer<ComposeWindow> shown;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *window = qobject_cast<ComposeWindow *>(widget);
                window && window->isVisible() && window->windowTitle() == draft.subject)
                shown = window;
        QVERIFY(shown);
        QVERIFY(waitForEditor(shown->view()));
        delete shown.data();
    }

    void inlinePane()
    {
        WindowSetup setup;
        ComposeDraft draft = setup.draft();
        draft.kind = ComposeDraft::Kind::forward;
        draft.subject = QStringLiteral("Fwd: Crane schedule");
        draft.bodyHTML = QStringLiteral("<div><br></div><div>---------- Forwarded message ----------</div>"
                                        "<div>The crane arrives on Wednesday.</div>");
        setup.model->setInlineCompose(draft);
        // The reading pane's host: the view in the main window's place for the message.
        QWidget main;
        main.resize(760, 560);
        auto *layout = new QVBoxLayout(&main);
        layout->setContentsMargins(0, 0, 0, 0);
        QPointer<ComposeView> view = new ComposeView(
            *setup.model, setup.fixture.preferences, draft, [&] { setup.model->setInlineCompose(std::nullopt); }, true);
        layout->addWidget(view);
        QObject::connect(setup.model, &MailModel::changed, view, [&](MailModel::Property property) {
            if (property == MailModel::Property::inlineCompose && !setup.model->inlineCompose())
                view->deleteLater();
        });
        main.show();
        QVERIFY(view->inlineBar());
        QStringList buttons;
        for (QToolButton *button : view->inlineBar()->findChildren<QToolButton *>())
            buttons << button->text();
        QCOMPARE(buttons,
            (QStringList { QStringLiteral("Close"), QStringLiteral("Open in Window"), QStringLiteral("Attach"),
                QStringLiteral("Save Draft") }));
        QVERIFY(view->inlineBar()->findChild<QPushButton *>(QStringLiteral("sendButton")));
        QVERIFY(waitForEditor(view));
        // Before the text is touched the font box names the family the body is drawn in.
        if (!QFontDatabase::families().contains(QStringLiteral("Helvetica")))
            QCOMPARE(view->formatBar()->familyPicker()->currentText(), DesktopFonts::sansSerifFamily());
        test::saveScreenshot(&main, QStringLiteral("compose-pane"));

        // A failure shows in a banner under the bar that holds Send and pushes the fields down: its
        // close button is nowhere near Send, and Send does not move when the banner comes or goes.
        auto *send = view->inlineBar()->findChild<QPushButton *>(QStringLiteral("sendButton"));
        const auto placeOf = [&](QWidget *widget) { return QRect(widget->mapTo(&main, QPoint(0, 0)), widget->size()); };
        const QRect sendPlace = placeOf(send);
        view->presenter().show(QStringLiteral("Could not save the draft: The server did not answer in time."));
        QVERIFY(view->banner()->isVisible());
        QTRY_VERIFY(placeOf(view->toField()).top() >= placeOf(view->banner()).bottom());
        auto *dismiss = view->banner()->findChild<QToolButton *>();
        QVERIFY(dismiss && dismiss->isVisible());
        QCOMPARE(placeOf(send), sendPlace);
        QVERIFY(!placeOf(dismiss).intersects(sendPlace));
        QVERIFY(placeOf(view->banner()).top() >= placeOf(view->inlineBar()).bottom());
        test::saveScreenshot(&main, QStringLiteral("compose-pane-failure"));
        QVERIFY(switchPalette(view, true));
        test::saveScreenshot(&main, QStringLiteral("compose-pane-failure-dark"));
        QVERIFY(switchPalette(view, false));
        dismiss->click();
        QVERIFY(!view->banner()->isVisible());
        QCOMPARE(placeOf(send), sendPlace);

        // "Open in Window": the pane lets the draft go and a window of its own shows it.
        view->presenter().openInWindow();
        QTRY_VERIFY(view.isNull());
        QVERIFY(!setup.model->inlineCompose());
        ComposeWindow *window = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *compose = qobject_cast<ComposeWindow *>(top);
                compose && compose->isVisible() && compose->windowTitle() == QLatin1String("Fwd: Crane schedule"))
                window = compose;
        QVERIFY(window);
        QVERIFY(window->findChild<QToolBar *>());
        QVERIFY(window->view()->presenter().draft()->preferencesApplied);
        window->close();
    }

    void closeGuardLetsAnEmptyDraftGoAndStepsAsideWhenRemoved()
    {
        WindowSetup setup;
        ComposeWindow *window = ComposeWindow::open(*setup.model, setup.fixture.preferences, setup.draft());
        QPointer<ComposeWindow> guarded(window);
        window->close();
        QTRY_VERIFY(guarded.isNull());

        // A guard whose view leaves the window gives the window its ordinary close back.
        QWidget host;
        auto *content = new QWidget(&host);
        WindowHandle handle;
        auto *guard = new WindowCloseGuard(content, handle, [] { return false; });
        host.show();
        QVERIFY(guard->isInstalled());
        QVERIFY(handle.window == &host);
        host.close();
        QVERIFY(host.isVisible());
        delete content;
        host.close();
        QVERIFY(!host.isVisible());
    }

    void signatureEditorStandsAlone()
    {
        RichTextEditor editor(QStringLiteral("<div>Mia Example</div>"), QFont(QStringLiteral("DejaVu Sans"), 13));
        editor.resize(520, 200);
        editor.show();
        QVERIFY(!editor.formatBar()->button(QStringLiteral("Attach file")));
        QVERIFY(test::waitForBridge(*editor.editor()));
        QSignalSpy changes(&editor, &RichTextEditor::htmlChanged);
        test::web(editor.editor())
            ->page()
            ->runJavaScript(QStringLiteral("window.ostrel.setBody('<div><i>Mia</i></div>')"));
        QTRY_VERIFY(!changes.isEmpty());
        QCOMPARE(editor.html(), QStringLiteral("<div><i>Mia</i></div>"));
        QCOMPARE(testing::run(editor.currentHTML()), std::optional(QStringLiteral("<div><i>Mia</i></div>")));
        test::saveScreenshot(&editor, QStringLiteral("compose-signature-editor"));
    }

    // The Signatures tab as the program has it: "Formatted" is the compose format bar over the compose
    // editor page; what is typed and formatted there is stored as the body's HTML, never as a whole
    // document with a style sheet of its own.
    void signaturesAreWrittenInTheComposeEditor()
    {
        WindowSetup setup;
        ComposeSignatureEditor::install();
        SignatureSettings tab(*setup.model, setup.fixture.preferences);
        tab.resize(900, 560);
        tab.show();
        auto *editor = tab.findChild<ComposeSignatureEditor *>();
        SignatureEditor::setFactory({});
        QVERIFY(editor && editor->formatBar() && editor->editor());
        QVERIFY(editor->formatBar()->button(QStringLiteral("Bold")));
        QVERIFY(test::waitForBridge(*editor->editor()));
        test::evaluate(test::web(editor->editor())->page(),
            QStringLiteral("var e = document.getElementById('editor'); e.focus();"
                           " document.execCommand('insertText', false, 'Mia Example');"
                           " var r = document.createRange(); r.selectNodeContents(e);"
                           " var s = document.getSelection(); s.removeAllRanges(); s.addRange(r);"));
        editor->formatBar()->button(QStringLiteral("Bold"))->click();
        QPushButton *save = nullptr;
        for (QPushButton *button : tab.findChildren<QPushButton *>())
            if (button->text() == QLatin1String("Save"))
                save = button;
        QTRY_VERIFY(save->isEnabled() && editor->html().contains(QStringLiteral("Mia Example")));
        // The page writes its formatting as inline styles.
        const QRegularExpression bold(QStringLiteral("font-weight:\\s*(bold|700)|<b>"));
        QTRY_VERIFY(editor->html().contains(bold));
        test::saveScreenshot(&tab, QStringLiteral("settings-signatures-formatted"));
        save->click();
        const std::optional<Signature> stored = setup.fixture.preferences.signature(QStringLiteral("me"));
        QVERIFY(stored);
        const QString html = setup.fixture.preferences.signatures().at(QStringLiteral("me")).html;
        QVERIFY2(html.contains(QStringLiteral("Mia Example")) && html.contains(bold), qPrintable(html));
        for (const QString &wrapper : { QStringLiteral("<!DOCTYPE"), QStringLiteral("<html"), QStringLiteral("<style"),
                 QStringLiteral("<body"), QStringLiteral("id=\"editor\"") })
            QVERIFY2(!html.contains(wrapper, Qt::CaseInsensitive), qPrintable(html));
    }
};

OSTREL_TEST_MAIN(ComposeWindowTest)
#include "tst_composewindow.moc"
