// The program as main() assembles it on a real X display with a window manager (desktop-run.sh), not
// offscreen, against an Inbox of 200 messages on the loopback Dovecot (plain text, HTML newsletters with
// inline pictures and attachments). The first message opened in a new main window, clicked as soon as its row
// is listed while the first sync runs, is on screen within 5 seconds of the click (8 for the first message
// the program shows at all, when the web engine starts drawing), its fetch from the server included: read
// back from the display, its first lines are drawn, and the busy bar is gone, though the window came on
// screen without the web view that shows it; until its text has come, the busy bar shows, never an
// empty page. A main window opened after the first one was closed shows the
// message it restores within 5 seconds of being on screen, and the first message clicked in it (a sheet asked
// for before it was on screen opening over it) within 5 seconds of the click. The same on a dark GTK desktop
// (test_programdesktop_dark: the GTK platform theme with a dark GTK theme), where a plain-text body takes the
// palette's colours. With compose in the main window, a draft in the reading pane keeps its Send button in
// view and in reach at the window's opening size and at its smallest, and sends through it.
#include "DovecotAccount.h"
#include "ProgramTestSupport.h"
#include "Screenshots.h"
#include "TestMain.h"
#include "model/SentMailSupport.h"

#include "app/ApplicationStyle.h"
#include "app/DesktopStart.h"
#include "app/OstrelApp.h"
#include "core/AccountList.h"
#include "core/Keychain.h"
#include "core/MailLog.h"
#include "model/MailAccount.h"
#include "model/MailModel.h"
#include "platform/Folders.h"
#include "platform/MemorySecretStore.h"
#include "platform/UserDefaults.h"
#include "preferences/Preferences.h"
#include "program/Program.h"
#include "ui/compose/ComposeView.h"
#include "ui/compose/ComposeWindow.h"
#include "ui/compose/ComposeWindowPool.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MessageListModel.h"
#include "ui/main/MessageListView.h"
#include "ui/web/HTMLMessageView.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QScopeGuard>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QListView>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

using namespace ostrel;

namespace {

const QString plainFirst = QStringLiteral("Desktop minutes 会議の議事録");
const QString plainSecond = QStringLiteral("Desktop agenda");
const QString newsletter = QStringLiteral("Desktop weekly news");

QByteArray desktopEncodedWord(const QString &text)
{
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

QByteArray desktopHeaders(const QString &subject, const QString &fromName, int minute)
{
    const QDateTime date = QDateTime(QDate(2026, 1, 12), QTime(8, 0), Qt::UTC).addSecs(60 * minute);
    return "From: " + desktopEncodedWord(fromName) + " <sender@localhost>\r\nTo: erin@localhost\r\nSubject: "
        + desktopEncodedWord(subject) + "\r\nDate: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\nMessage-ID: <"
        + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@localhost>\r\nMIME-Version: 1.0\r\n";
}

QByteArray plainMessage(const QString &subject, int minute)
{
    return desktopHeaders(subject, QStringLiteral("山田 太郎"), minute)
        + "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
        + QStringLiteral(
            "Hello Erin,\r\n\r\nThe minutes of Monday's meeting follow. 議事録を送ります。\r\n"
            "Every point was agreed; the next meeting is on Thursday.\r\n\r\n> Quoted from the invitation.\r\n")
              .toUtf8();
}

// A newsletter: HTML with an inline picture (cid:) and a document attached.
QByteArray newsletterMessage(const QString &subject, int minute)
{
    QImage picture(240, 60, QImage::Format_RGB32);
    picture.fill(QColor(0x2a, 0x6f, 0xdb));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    QByteArray html = "<html><body><h1 style=\"color:#202020\">" + subject.toHtmlEscaped().toUtf8()
        + "</h1><p>This week's stories, with our banner:</p><img src=\"cid:banner@localhost\">";
    for (int paragraph = 0; paragraph < 20; ++paragraph)
        html += "<p>Story " + QByteArray::number(paragraph) + ": a longer paragraph of news text.</p>";
    html += "</body></html>";
    return desktopHeaders(subject, QStringLiteral("Weekly News"), minute)
        + "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n--outer\r\n"
          "Content-Type: multipart/related; boundary=\"inner\"\r\n\r\n--inner\r\n"
          "Content-Type: text/html; charset=utf-8\r\n\r\n"
        + html
        + "\r\n--inner\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
          "Content-ID: <banner@localhost>\r\nContent-Disposition: inline; filename=\"banner.png\"\r\n\r\n"
        + png.toBase64()
        + "\r\n--inner--\r\n--outer\r\nContent-Type: text/plain; name=\"report.txt\"\r\n"
          "Content-Disposition: attachment; filename=\"report.txt\"\r\n\r\nThe report.\r\n--outer--\r\n";
}

using programtest::eventually;

// How long a message may take from the click on its row (or a window from its showing) to its first
// lines on the display.
constexpr qint64 desktopBudgetMs = 5000;
// The same for the first message the program shows at all: the web engine also starts drawing its
// first view then (about two seconds of the main thread in the sanitized build on a busy machine). The
// Release build of this scenario (bench/desktop) holds it to the same 5 seconds as every other step.
#ifdef OSTREL_DESKTOP_ONE_BUDGET
constexpr qint64 firstViewBudgetMs = desktopBudgetMs;
#else
constexpr qint64 firstViewBudgetMs = 8000;
#endif

int lightnessOf(QRgb pixel)
{
    return QColor(pixel).lightness();
}

// What the display shows of a widget: read back from the X server, not drawn again for the test.
QImage readBackFromScreen(QWidget *widget)
{
    QWidget *window = widget->window();
    const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
    return shot.copy(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()));
}

// The colour most of the area has, and how many pixels stand out from it (the strokes of text).
struct DesktopInk {
    QRgb ground = 0;
    int strokes = 0;
};

DesktopInk inkInArea(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000];
    DesktopInk ink;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            ink.ground = it.key();
        }
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ink.strokes += qAbs(lightnessOf(image.pixel(x, y)) - lightnessOf(ink.ground)) > 90;
    return ink;
}

// Whether `widget` shows whole in its window: laid out inside the window's rectangle, and not cut by
// any widget it lies in (its visible region clips it to every ancestor), so a click at any point of it
// reaches it.
bool whollyShown(QWidget *widget)
{
    QWidget *window = widget->window();
    const QRect inWindow(widget->mapTo(window, QPoint(0, 0)), widget->size());
    return widget->isVisible() && window->rect().contains(inWindow)
        && widget->visibleRegion() == QRegion(widget->rect());
}

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Records, at a window's first exposure, whether a web view was in it.
class DesktopFirstExpose final : public QObject {
public:
    explicit DesktopFirstExpose(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        window->winId();
        window->windowHandle()->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && !exposed && static_cast<QWindow *>(watched)->isExposed()) {
            exposed = true;
            webViewAtFirstFrame = !m_window->findChildren<QWebEngineView *>().isEmpty();
        }
        return false;
    }
    bool exposed = false;
    bool webViewAtFirstFrame = false;

private:
    QWidget *m_window;
};

} // namespace

class ProgramDesktopTest : public QObject {
    Q_OBJECT
    std::unique_ptr<Program> m_program;
    AccountCredentials m_erin;
    bool m_dark = false;
    QString m_state; // what the last look at the body found, for a failure's message
    int m_failures = 0;

    MainWindow *mainWindow() const { return programtest::mainWindow(*m_program); }

    static HTMLMessageView *shownBody(QWidget *window)
    {
        for (HTMLMessageView *view : window->findChildren<HTMLMessageView *>())
            if (view->isVisible())
                return view;
        return nullptr;
    }

    // Whether the first lines of the shown body are on the display (read back from it): inside the
    // page's margins, left of any picture's right edge. m_state says what was found.
    bool bodyDrawn(QWidget *window, const std::function<bool()> &loaded, DesktopInk *seen)
    {
        if (!loaded()) {
            m_state = QStringLiteral("its body not loaded");
            return false;
        }
        HTMLMessageView *body = shownBody(window);
        m_state = QStringLiteral("body view %1, loading %2, given its page %3")
                      .arg(body != nullptr)
                      .arg(body && body->isLoading())
                      .arg(body && body->lastRendered().has_value());
        if (!body || body->isLoading() || !body->lastRendered())
            return false;
        const QImage shot = readBackFromScreen(body);
        *seen = inkInArea(shot, QRect(0, 0, qMin(shot.width(), 420), qMin(shot.height(), 90)));
        m_state += QStringLiteral(", %1 strokes on %2").arg(seen->strokes).arg(QColor(seen->ground).name());
        return seen->strokes > 40;
    }

    // Waits until the body is drawn, at most the budget from `since`; false (and a screenshot) when
    // it was not. Says how long it took.
    bool drawnWithinBudget(QWidget *window, const QElapsedTimer &since, const QString &what,
        const std::function<bool()> &loaded, DesktopInk *seen, qint64 budget = desktopBudgetMs)
    {
        bool drawn = false;
        eventually([&] { return (drawn = bodyDrawn(window, loaded, seen)) || since.elapsed() > budget; }, 2 * budget);
        const qint64 took = since.elapsed();
        qInfo().noquote() << what << (drawn ? QStringLiteral("on screen after") : QStringLiteral("not on screen after"))
                          << took << "ms";
        m_state = what + QStringLiteral(": ") + m_state + QStringLiteral(", after %1 ms").arg(took);
        if (drawn && took <= budget)
            return true;
        saveShot(window, QStringLiteral("desktop-not-shown-") + QString::number(++m_failures));
        return false;
    }

    // Clicks the row of `subject` as soon as it is listed; its row, or -1 when it never was.
    static int clickRow(MainWindow *window, const QString &subject)
    {
        QListView &view = *window->messageList()->list();
        const MessageListModel &list = *window->messageList()->listModel();
        int row = -1;
        const auto listed = [&] {
            for (int at = 0; at < list.rowCount(); ++at)
                if (const MessageItem *item = list.item(at); item && item->email.subject == subject) {
                    row = at;
                    return true;
                }
            return false;
        };
        if (!eventually(listed, 60000))
            return -1;
        view.scrollTo(list.index(row));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(list.index(row)).center());
        return row;
    }

    // Clicks the row of `subject` as soon as it is listed, while the first sync may still run, and
    // waits for its body's first lines on the display: at most the budget from the click, the fetch
    // of the body from the server included. Returns the body's view.
    HTMLMessageView *openOnScreen(
        MainWindow *window, const QString &subject, DesktopInk *seen, qint64 budget = desktopBudgetMs)
    {
        const MessageListModel &list = *window->messageList()->listModel();
        const int row = clickRow(window, subject);
        if (row < 0) {
            m_state = subject + QStringLiteral(" never listed");
            return nullptr;
        }
        QElapsedTimer sinceClick;
        sinceClick.start();
        const QString key = list.item(row)->id();
        // Until its text has come, the pane shows the busy bar, never an empty page.
        bool blankWhileLoading = false;
        const auto loaded = [&] {
            const auto &opened = m_program->model().openedMessage();
            if (!opened || opened->id() != key)
                return false;
            bool text = false;
            for (const EmailBodyValue &value : opened->email.bodyValues.value_or(QMap<QString, EmailBodyValue>()))
                text = text || !value.value.trimmed().isEmpty();
            if (!text) {
                const QList<QProgressBar *> bars = window->findChildren<QProgressBar *>();
                blankWhileLoading = blankWhileLoading
                    || std::none_of(bars.cbegin(), bars.cend(), [](QProgressBar *bar) { return bar->isVisible(); });
            }
            return text;
        };
        const bool drawn
            = drawnWithinBudget(window, sinceClick, subject + QStringLiteral(" from the click"), loaded, seen, budget);
        if (blankWhileLoading) {
            m_state = subject + QStringLiteral(": shown as an empty page while its text was on its way");
            return nullptr;
        }
        if (!drawn)
            return nullptr;
        return shownBody(window);
    }

    void saveShot(QWidget *window, const QString &name)
    {
        if (test::screenshotFolder().isEmpty())
            return;
        QDir().mkpath(test::screenshotFolder());
        const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
        QVERIFY(shot.save(QDir(test::screenshotFolder()).filePath(name + QStringLiteral(".png"))));
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_dark = qEnvironmentVariable("GTK_THEME").endsWith(QLatin1String(":dark"));
        if (m_dark)
            QVERIFY2(ApplicationStyle::isDark(QApplication::palette()), "the GTK theme gave no dark palette");
        QVERIFY2(testservers::trustTestCA(), "the test authority is missing");
        Keychain::setStore(std::make_shared<MemorySecretStore>());
        m_erin = testservers::dovecotAccount(QStringLiteral("erin"));
        m_erin.smtpHost = QStringLiteral("localhost"); // the name the test certificate carries

        // 200 messages, the three opened here the newest (a run before this one may have left them).
        IMAPBackend other(m_erin);
        testing::run(other.openSession());
        const qsizetype there = testing::run(other.allIds(QStringLiteral("INBOX"), 500)).size();
        testing::run(other.close());
        if (there < 200) {
            QList<QByteArray> messages;
            for (int at = 0; at < 197; ++at)
                messages << (at % 4 == 0 ? newsletterMessage(QStringLiteral("Issue %1").arg(at), at)
                                         : plainMessage(QStringLiteral("Note %1").arg(at), at));
            messages << newsletterMessage(newsletter, 197) << plainMessage(plainSecond, 198)
                     << plainMessage(plainFirst, 199);
            testservers::appendToDovecot(m_erin, messages);
        }
        AccountList::save({ m_erin }, UserDefaults::standard());
        Preferences::shared().setCheckInterval(MailCheckInterval::manually);

        m_program = std::make_unique<Program>();
        QMainWindow *window = m_program->launch({});
        window->resize(1400, 900);
        // Whether the window's first frame waited for a web view.
        auto *watch = new DesktopFirstExpose(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(eventually([&] { return watch->exposed; }));
        QVERIFY2(!watch->webViewAtFirstFrame, "the window's first frame waited for a web view");
    }

    // The first message of the first window: a plain-text one, in the palette's colours. The window
    // came on screen without a web view (nothing it did not show was made before its first frame, see
    // initTestCase): the one the body needs is made once it is on screen, and shows it all the same.
    void firstMessageOfTheFirstWindowShows()
    {
        MainWindow *window = mainWindow();
        QVERIFY(window);
        DesktopInk ink;
        HTMLMessageView *body = openOnScreen(window, plainFirst, &ink, firstViewBudgetMs);
        QVERIFY2(body, qPrintable(m_state));
        // Nothing animates while nothing loads.
        for (QProgressBar *bar : window->findChildren<QProgressBar *>())
            QVERIFY2(!bar->isVisible(), "a busy bar still runs");
        // A plain-text body on the window's palette: its page and its text in the palette's colours.
        const QPalette palette = body->palette();
        QVERIFY(qAbs(lightnessOf(ink.ground) - palette.color(QPalette::Base).lightness()) < 16);
        QCOMPARE(ApplicationStyle::isDark(palette), m_dark);
        saveShot(window,
            m_dark ? QStringLiteral("desktop-plain-message-gtk-dark") : QStringLiteral("desktop-plain-message"));
    }

    // Closed, and another main window opened: the message it restores, the one open when the first
    // window closed, is drawn as soon as the window is on screen (its page is not left to load out of
    // sight).
    void restoredMessageShowsWithAReopenedWindow()
    {
        QPointer<MainWindow> first = mainWindow();
        QVERIFY(first);
        const auto &opened = m_program->model().openedMessage();
        QVERIFY(opened && opened->email.subject == plainFirst);
        const QString key = opened->id();
        first->close();
        QVERIFY(eventually([&] { return !first; }));
        auto *window = qobject_cast<MainWindow *>(m_program->openMainWindow());
        QVERIFY(window);
        window->resize(1400, 900);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QElapsedTimer sinceShown;
        sinceShown.start();
        const auto loaded = [&] {
            const auto &now = m_program->model().openedMessage();
            return now && now->id() == key && now->email.bodyValues;
        };
        DesktopInk ink;
        QVERIFY2(drawnWithinBudget(window, sinceShown, QStringLiteral("the restored message from the window's showing"),
                     loaded, &ink),
            qPrintable(m_state));
    }

    // Closed again, and another main window opened: its first message, a newsletter, shows as well.
    void firstMessageOfAReopenedWindowShows()
    {
        QPointer<MainWindow> first = mainWindow();
        QVERIFY(first);
        first->close();
        QVERIFY(eventually([&] { return !first; }));
        auto *window = qobject_cast<MainWindow *>(m_program->openMainWindow());
        QVERIFY(window);
        window->resize(1400, 900);
        // A sheet asked for before the window is on screen opens over it once it is, not on its own
        // at a corner of the screen.
        QVERIFY(window->handleNotice(QStringLiteral("OstrelNewMailbox")));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(eventually([&] { return window->currentSheet() && window->currentSheet()->isVisible(); }));
        QDialog *sheet = window->currentSheet();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QVERIFY2(eventually([&] { return window->frameGeometry().contains(sheet->frameGeometry().center()); }, 5000),
            qPrintable(QStringLiteral("the sheet at %1,%2, its window at %3,%4 %5x%6")
                           .arg(sheet->frameGeometry().x())
                           .arg(sheet->frameGeometry().y())
                           .arg(window->frameGeometry().x())
                           .arg(window->frameGeometry().y())
                           .arg(window->frameGeometry().width())
                           .arg(window->frameGeometry().height())));
        saveShot(window, m_dark ? QStringLiteral("desktop-sheet-gtk-dark") : QStringLiteral("desktop-sheet"));
        sheet->reject();
        QVERIFY(eventually([&] { return !window->currentSheet(); }));
        DesktopInk ink;
        QVERIFY2(openOnScreen(window, newsletter, &ink), qPrintable(m_state));
        saveShot(window, m_dark ? QStringLiteral("desktop-newsletter-gtk-dark") : QStringLiteral("desktop-newsletter"));
        DesktopInk again;
        QVERIFY2(openOnScreen(window, plainSecond, &again), qPrintable(m_state));
    }

    // Twelve new messages opened in turn with the menu's key, each window closed before the next: each
    // opens where the one before was left, the same place to the pixel (no climb by the title bar from
    // one to the next), its whole frame, title bar included, on the screen. A place saved off the
    // screen's top opens on the screen, still in reach.
    void composeWindowsStayOnTheScreen()
    {
        MainWindow *window = mainWindow();
        QVERIFY(window);
        Preferences &preferences = Preferences::shared();
        preferences.setComposesInMainWindow(false);
        preferences.setComposeWindowFrame(QString());
        const QRect area = window->screen()->availableGeometry();
        // The window this key opened, once the window manager has framed and placed it.
        const auto openOne = [&](QRect *frame) -> QPointer<ComposeWindow> {
            QPointer<ComposeWindow> compose;
            if (!programtest::activate(window))
                return compose;
            window->messageList()->list()->setFocus();
            QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
            eventually([&] {
                for (QWidget *top : QApplication::topLevelWidgets())
                    if (auto *found = qobject_cast<ComposeWindow *>(top); found && found->isVisible())
                        compose = found;
                return compose && compose->windowHandle()->isExposed()
                    && compose->frameGeometry() != compose->geometry();
            });
            if (compose)
                *frame = compose->frameGeometry();
            return compose;
        };
        const auto frameText = [](const QRect &r) {
            return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        QRect first;
        for (int turn = 1; turn <= 12; ++turn) {
            QRect frame;
            QPointer<ComposeWindow> compose = openOne(&frame);
            QVERIFY2(compose, qPrintable(QStringLiteral("window %1 did not open").arg(turn)));
            if (turn == 1)
                first = frame;
            if (turn == 12)
                saveShot(compose, QStringLiteral("desktop-twelfth-compose-window"));
            QVERIFY2(area.contains(frame) && frame == first,
                qPrintable(QStringLiteral("window %1 at %2, the first at %3, the screen's area %4")
                               .arg(turn)
                               .arg(frameText(frame), frameText(first), frameText(area))));
            compose->close();
            QVERIFY(eventually([&] { return !compose || !compose->isVisible(); }));
        }

        // Left with its title bar above the screen (as the climb used to leave it): back on the screen.
        const QRect high(area.left() + 60, area.top() - 40, 680, 560);
        preferences.setComposeWindowFrame(ComposeWindowPool::frameText(high));
        QRect frame;
        QPointer<ComposeWindow> compose = openOne(&frame);
        QVERIFY(compose);
        QVERIFY2(area.contains(frame), qPrintable(frameText(frame)));
        QCOMPARE(frame.top(), area.top());
        compose->close();
        QVERIFY(eventually([&] { return !compose || !compose->isVisible(); }));
    }

    void paneDraftKeepsSendInReach_data()
    {
        QTest::addColumn<bool>("reply");
        QTest::addColumn<bool>("smallest");
        QTest::newRow("new message, opening size") << false << false;
        QTest::newRow("reply, opening size") << true << false;
        QTest::newRow("new message, smallest size") << false << true;
        QTest::newRow("reply, smallest size") << true << true;
    }

    // With compose in the main window on, a new message (the menu's key) and a reply drafted in the
    // reading pane, in the window at the size it opens with and at the smallest it can be made: the
    // pane's bar (Close, Open in Window, Attach, Save Draft, Send) lies whole in view, and Send, clicked
    // at the middle of where it shows, sends the message. The window stays on the screen.
    void paneDraftKeepsSendInReach()
    {
        QFETCH(bool, reply);
        QFETCH(bool, smallest);
        MainWindow *window = mainWindow();
        QVERIFY(window);
        Preferences &preferences = Preferences::shared();
        preferences.setComposesInMainWindow(true);
        preferences.setUndoSendDelay(UndoSendDelay(UndoSendDelay::off));
        const auto restore = qScopeGuard([&] {
            m_program->model().setInlineCompose(std::nullopt);
            preferences.setComposesInMainWindow(false);
        });
        // The server names Erin by her login alone; mail goes out from her full address.
        const std::shared_ptr<MailAccount> erin = m_program->model().accounts().value(0);
        QVERIFY(erin && !erin->identities().isEmpty());
        Identity me = erin->identities().value(0);
        me.email = QStringLiteral("erin@localhost");
        erin->setIdentities({ me });
        const QSize size = smallest ? window->minimumSize() : OstrelApp::scenes().first().defaultSize;
        window->resize(size);
        QVERIFY2(eventually([&] { return window->size() == size; }, 5000),
            qPrintable(QStringLiteral("the window is %1x%2").arg(window->width()).arg(window->height())));
        if (reply)
            QVERIFY(clickRow(window, plainSecond) >= 0);
        QVERIFY(programtest::activate(window));
        window->messageList()->list()->setFocus();
        QTest::keyClick(window, reply ? Qt::Key_R : Qt::Key_N, Qt::ControlModifier);
        ComposeView *view = nullptr;
        QVERIFY(eventually([&] { return (view = window->findChild<ComposeView *>()) && view->isVisible(); }));
        const QString subject = QStringLiteral("Within reach ") + QString::fromLatin1(QTest::currentDataTag()) + u' '
            + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        if (!reply)
            QTest::keyClicks(view->toField(), QStringLiteral("ann@localhost"));
        view->subjectField()->setFocus(Qt::TabFocusReason);
        view->subjectField()->selectAll();
        QTest::keyClicks(view->subjectField(), subject);
        QTRY_VERIFY(view->presenter().canSend());
        if (smallest) {
            // Made as small as it goes while the draft is open.
            window->resize(window->minimumSize());
            QVERIFY(eventually([&] { return window->size() == window->minimumSize(); }, 5000));
        }

        auto *send = view->inlineBar()->findChild<QPushButton *>(QStringLiteral("sendButton"));
        QVERIFY(send);
        const QList<QAbstractButton *> buttons = view->inlineBar()->findChildren<QAbstractButton *>();
        QCOMPARE(buttons.size(), 5);
        const QRect area = window->screen()->availableGeometry();
        const auto inReach = [&] {
            return area.contains(window->frameGeometry())
                && std::all_of(buttons.cbegin(), buttons.cend(), [](QAbstractButton *b) { return whollyShown(b); });
        };
        const bool shown = eventually(inReach, 5000);
        // Drawn as laid out before the display is read back.
        window->repaint();
        saveShot(window,
            QStringLiteral("desktop-pane-draft-")
                + QString::fromLatin1(QTest::currentDataTag())
                      .replace(QRegularExpression(QStringLiteral("[^a-z]+")), QStringLiteral("-")));
        QString where;
        for (QAbstractButton *button : buttons)
            where += QStringLiteral("%1 at %2 (shown %3); ")
                         .arg(button->text(), rectText(QRect(button->mapTo(window, QPoint(0, 0)), button->size())),
                             rectText(button->visibleRegion().boundingRect()));
        QVERIFY2(shown,
            qPrintable(where
                + QStringLiteral("the window %1 (%2 at least) on %3, the pane %4")
                      .arg(rectText(window->frameGeometry()),
                          QStringLiteral("%1x%2").arg(window->minimumWidth()).arg(window->minimumHeight()),
                          rectText(area), rectText(QRect(view->mapTo(window, QPoint(0, 0)), view->size())))));

        // A click at the middle of where Send shows in the window, as the pointer would put it there.
        const QPoint middle = send->mapTo(window, send->rect().center());
        QCOMPARE(window->childAt(middle), send);
        QSignalSpy clicked(send, &QAbstractButton::clicked);
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, middle);
        QCOMPARE(clicked.count(), 1);
        // Sent: in the sink, the pane back to its message. A send that failed brings the draft back
        // with its reason.
        const MailModel &model = m_program->model();
        const auto reason = [&] {
            const ComposeView *back = window->findChild<ComposeView *>();
            return back ? back->presenter().returnFailure() : std::nullopt;
        };
        QVERIFY2(eventually([&] { return modeltest::sinkMessage(subject).has_value() || reason(); }, 30000),
            qPrintable(subject + QStringLiteral(" did not reach the sink: ") + reason().value_or(QString())
                + model.errorMessage().value_or(QString())));
        QVERIFY(eventually([&] { return !model.inlineCompose(); }));
    }

    void cleanupTestCase() { m_program.reset(); }
};

OSTREL_TEST_ENTRY(ProgramDesktopTest, programtest::runOnDesktopAsMain<ProgramDesktopTest>)

#include "tst_programdesktop.moc"
