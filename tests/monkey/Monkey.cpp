// A random-input run of the whole program: the assembly main() runs (Program), in this process,
// offscreen, with a seeded driver that acts on whatever is in front (the open popup, else the modal
// dialog, else the active window) as a fast and careless user would: clicks, double clicks and
// context menus on visible, enabled widgets, keys and shortcuts, typing, commands from the menu bar,
// closing windows and opening them again through the program's own commands, resizes, scrolling and
// palette switches. A watchdog thread measures how long the event loop goes without answering.
// File choosers get no random input: they show the machine's real folders, and the run may be root's
// (a Delete key and "Yes" there removes a whole folder). The driver answers them itself, with a file
// of a folder of the run's own or with Cancel. Nor does the run start programs of the machine: every
// launch (a link's browser, a file's viewer, an application of "Open With") is caught, logged and
// counted, and answered as started.
//
//   ostrel_monkey MINUTES [SEED]
//
// The accounts come from the environment: OSTREL_MONKEY_IMAP=host:port:user:password and
// OSTREL_MONKEY_JMAP=url|user|password (either may be absent); they are saved, passwords in the
// keyring, when the settings hold no accounts yet. OSTREL_MONKEY_LOG names a file that gets one line
// per action, flushed as written, so the actions before a crash can be read back. The run ends with a
// summary on standard output; the exit status is 3 when the loop stalled for more than 5 seconds.
#include "app/OstrelApp.h"
#include "core/AccountList.h"
#include "platform/DesktopLaunch.h"
#include "platform/UserDefaults.h"
#include "program/Program.h"
#include "support/DovecotAccount.h"
#include "support/Screenshots.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QDesktopServices>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QAbstractSlider>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTextEdit>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

using namespace ostrel;

namespace {

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr qint64 stallLimitMs = 5000;
// A loop that has not answered for this long is hung: the run ends there, with the last action named.
constexpr qint64 hangLimitMs = 60000;

// What the driver did last, for the watchdog's messages.
std::mutex lastActionMutex;
std::string lastAction;

// Measures the event loop's answers from a heartbeat; reports stalls as they happen and ends the
// process on a hang.
class Watchdog {
public:
    // Watches from the first beat on: the start-up before the loop runs is not a stall of the loop.
    Watchdog()
    {
        m_thread = std::thread([this] { watch(); });
    }
    ~Watchdog() { finish(); }
    void finish()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    void beat()
    {
        const qint64 now = nowMs();
        const qint64 previous = m_beat.exchange(now);
        const qint64 gap = previous ? now - previous : 0;
        if (gap > m_longest) {
            m_longest = gap;
            std::lock_guard lock(lastActionMutex);
            m_longestDuring = lastAction;
        }
    }
    qint64 longest() const { return m_longest; }
    std::string longestDuring() const
    {
        std::lock_guard lock(lastActionMutex);
        return m_longestDuring;
    }

private:
    void watch()
    {
        qint64 reported = 0;
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const qint64 beat = m_beat;
            if (!beat)
                continue;
            const qint64 gap = nowMs() - beat;
            if (gap > stallLimitMs && reported != beat) {
                reported = beat;
                std::lock_guard lock(lastActionMutex);
                std::fprintf(stderr, "monkey: STALL: the event loop has not answered for %lld ms; last action: %s\n",
                    static_cast<long long>(gap), lastAction.c_str());
            }
            if (gap > hangLimitMs) {
                std::lock_guard lock(lastActionMutex);
                std::fprintf(stderr, "monkey: HANG: no answer for %lld ms; last action: %s\n",
                    static_cast<long long>(gap), lastAction.c_str());
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    std::atomic<qint64> m_beat { 0 };
    std::atomic<bool> m_stop { false };
    qint64 m_longest = 0; // main thread only
    std::string m_longestDuring;
    std::thread m_thread;
};

// Takes the desktop hand-offs (a browser, a file manager, a mail program) and the programs the program
// would start, so nothing leaves the run.
class HandOffs : public QObject {
    Q_OBJECT
public:
    int count = 0;
    int launches = 0;
    // Writes a line to the action log, once the driver runs.
    std::function<void(const QString &)> note;

    bool launch(const QString &program, const QStringList &arguments)
    {
        ++launches;
        if (note)
            note(QStringLiteral("caught launch: ") + (QStringList { program } + arguments).join(u' '));
        return true;
    }
public slots:
    void open(const QUrl &) { ++count; }
};

QString describe(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("(none)");
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += QLatin1Char('#') + widget->objectName();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget); button && !button->text().isEmpty())
        text += QStringLiteral(" \"") + button->text() + QLatin1Char('"');
    const QWidget *window = widget->window();
    if (window != widget)
        text += QStringLiteral(" in ") + QString::fromLatin1(window->metaObject()->className()) + QStringLiteral(" \"")
            + window->windowTitle() + QLatin1Char('"');
    else if (!window->windowTitle().isEmpty())
        text += QStringLiteral(" \"") + window->windowTitle() + QLatin1Char('"');
    return text;
}

class Monkey : public QObject {
    Q_OBJECT
public:
    // `files`: the folder whose files the driver gives the program's file choosers.
    Monkey(Program &program, quint32 seed, const QString &logPath, const QString &files)
        : m_program(program)
        , m_random(seed)
        , m_files(QDir::cleanPath(files))
    {
        if (!logPath.isEmpty()) {
            m_log.setFileName(logPath);
            if (!m_log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
                std::fprintf(stderr, "monkey: cannot write %s\n", qPrintable(logPath));
        }
        qApp->installEventFilter(this);
        m_light = QApplication::palette();
        m_dark = test::darkPalette();
        connect(&m_tick, &QTimer::timeout, this, &Monkey::tick);
    }

    void start(int intervalMs) { m_tick.start(intervalMs); }
    void stop() { m_tick.stop(); }

    int actions = 0;
    int windowsOpened = 0;
    int menusOpened = 0;
    int mostWindows = 0;
    int choosersAnswered = 0;
    static constexpr int maxWindows = 8;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show && object->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(object);
            if (widget->isWindow() && !m_seen.contains(widget)) {
                m_seen.insert(widget);
                connect(widget, &QObject::destroyed, this, [this, widget] { m_seen.remove(widget); });
                if (qobject_cast<QMenu *>(widget))
                    ++menusOpened;
                else if (widget->windowType() != Qt::ToolTip)
                    ++windowsOpened;
            }
        }
        return false;
    }

private:
    // The timer only schedules: an action that starts a nested loop (a dialog's exec, a context menu)
    // must not hold the timer's own activation, or the timer would not fire inside that loop.
    void tick()
    {
        if (m_busy > 8)
            return; // nested loops inside nested loops: let them unwind first
        QMetaObject::invokeMethod(this, &Monkey::act, Qt::QueuedConnection);
    }

    int pick(int bound) { return bound <= 0 ? 0 : int(m_random.bounded(bound)); }
    template <typename T> const T &pickFrom(const QList<T> &list) { return list.at(pick(int(list.size()))); }

    QWidget *front() const
    {
        if (QWidget *popup = QApplication::activePopupWidget())
            return popup;
        if (QWidget *modal = QApplication::activeModalWidget())
            return modal;
        if (QWidget *active = QApplication::activeWindow())
            return active;
        return nullptr;
    }

    QList<QWidget *> topLevels() const
    {
        QList<QWidget *> result;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && !qobject_cast<QMenu *>(widget) && widget->windowType() != Qt::ToolTip
                && widget->windowType() != Qt::Desktop)
                result << widget;
        return result;
    }

public:
    // A line of the log that is not an action of the driver's.
    void note(const QString &line)
    {
        if (m_log.isOpen()) {
            m_log.write("  " + line.toUtf8() + '\n');
            m_log.flush();
        }
    }

private:
    void record(const QString &what)
    {
        ++actions;
        const QByteArray line = QByteArray::number(actions) + ' ' + what.toUtf8();
        {
            std::lock_guard lock(lastActionMutex);
            lastAction = line.toStdString();
        }
        if (m_log.isOpen()) {
            m_log.write(line + '\n');
            m_log.flush();
        }
    }

    void act()
    {
        ++m_busy;
        QWidget *target = front();
        if (!target) {
            // Nothing active: bring a window forward as the window switcher would, or the program
            // itself as a second launch does (a main window opens when none is).
            const QList<QWidget *> windows = topLevels();
            if (!windows.isEmpty() && pick(4)) {
                QWidget *window = pickFrom(windows);
                record(QStringLiteral("activate ") + describe(window));
                window->raise();
                window->activateWindow();
            } else {
                record(QStringLiteral("launch again"));
                m_program.receive({});
            }
            --m_busy;
            return;
        }
        if (QFileDialog *chooser = chooserOf(target)) {
            answerChooser(chooser, target);
        } else if (auto *menu = qobject_cast<QMenu *>(target)) {
            actOnMenu(menu);
        } else if (QWidget *extra = windowTooMany()) {
            closeWindow(extra);
        } else {
            actOnWindow(target);
        }
        --m_busy;
    }

    // A person keeps a handful of windows open. Opening outpaces closing in a long run, and dozens of
    // main windows, each answering every change of the model, would try the machine, not the program:
    // past the limit the run closes one of them before it goes on.
    QWidget *windowTooMany()
    {
        const QList<QWidget *> windows = topLevels();
        mostWindows = qMax(mostWindows, int(windows.size()));
        if (windows.size() <= maxWindows || QApplication::activeModalWidget() || QApplication::activePopupWidget())
            return nullptr;
        return pickFrom(windows);
    }

    static QFileDialog *chooserOf(QWidget *widget)
    {
        for (QWidget *at = widget; at; at = at->parentWidget())
            if (auto *chooser = qobject_cast<QFileDialog *>(at))
                return chooser;
        return nullptr;
    }

    bool inOwnFolder(const QString &path) const
    {
        const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        return clean == m_files || clean.startsWith(m_files + QLatin1Char('/'));
    }

    // A file chooser is answered as a person who knows where the file is: a file of the run's own folder
    // (an existing one to open, or a new or existing name to save under), or Cancel. Whatever the
    // chooser asks on top (replace the file?) is answered by one of its buttons.
    void answerChooser(QFileDialog *chooser, QWidget *target)
    {
        if (target != chooser) {
            if (auto *box = qobject_cast<QMessageBox *>(target); box && !box->buttons().isEmpty()) {
                QAbstractButton *button = pickFrom(box->buttons());
                record(QStringLiteral("click %1").arg(describe(button)));
                button->click();
            } else {
                record(QStringLiteral("key Escape to %1").arg(describe(target)));
                QTest::keyClick(target, Qt::Key_Escape);
            }
            return;
        }
        ++choosersAnswered;
        if (pick(3) == 0) {
            record(QStringLiteral("cancel %1").arg(describe(chooser)));
            chooser->reject();
            return;
        }
        static const QStringList existing { QStringLiteral("notes.txt"), QStringLiteral("photo.png"),
            QStringLiteral("Letter, final (2).eml") };
        static const QStringList fresh { QStringLiteral("Saved message.eml"), QStringLiteral("Zoë Ünïcødé.txt"),
            QStringLiteral("report.pdf") };
        QString name;
        if (chooser->fileMode() == QFileDialog::Directory)
            name = QStringLiteral("Folder");
        else if (chooser->acceptMode() == QFileDialog::AcceptSave && pick(2))
            name = pickFrom(fresh);
        else
            name = pickFrom(existing);
        const QString path = m_files + QLatin1Char('/') + name;
        chooser->setDirectory(m_files);
        chooser->selectFile(path);
        const QStringList selected = chooser->selectedFiles();
        if (selected.isEmpty() || !std::all_of(selected.cbegin(), selected.cend(), [this](const QString &file) {
                return inOwnFolder(file);
            })) {
            record(QStringLiteral("cancel %1 (it chose %2)").arg(describe(chooser), selected.join(u", ")));
            chooser->reject();
            return;
        }
        record(QStringLiteral("choose %1 in %2").arg(name, describe(chooser)));
        static_cast<QDialog *>(chooser)->accept(); // the chooser's own accept, as its button calls it
    }

    void actOnMenu(QMenu *menu)
    {
        QList<QAction *> usable;
        for (QAction *action : menu->actions())
            if (action->isVisible() && action->isEnabled() && !action->isSeparator()
                && !menu->actionGeometry(action).isEmpty())
                usable << action;
        const int roll = pick(100);
        if (usable.isEmpty() || roll < 12) {
            record(QStringLiteral("key Escape on menu"));
            QTest::keyClick(menu, Qt::Key_Escape);
            return;
        }
        if (roll < 30) {
            static const QList<Qt::Key> keys { Qt::Key_Down, Qt::Key_Up, Qt::Key_Right, Qt::Key_Left, Qt::Key_Return };
            const Qt::Key key = pickFrom(keys);
            record(QStringLiteral("key %1 on menu").arg(QKeySequence(key).toString()));
            QTest::keyClick(menu, key);
            return;
        }
        QAction *action = pickFrom(usable);
        record(QStringLiteral("menu item \"%1\"").arg(action->text()));
        clickAt(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    }

    void actOnWindow(QWidget *window)
    {
        const int roll = pick(1000);
        const bool modal = QApplication::activeModalWidget() != nullptr;
        if (roll < 380)
            click(window);
        else if (roll < 560)
            key(window);
        else if (roll < 680)
            type(window);
        else if (roll < 780 && !modal)
            menuBar(window);
        else if (roll < 840)
            contextMenu(window);
        else if (roll < 890)
            wheel(window);
        else if (roll < 920)
            resize(window);
        else if (roll < 945)
            closeWindow(window);
        else if (roll < 975 && !modal)
            openWindow();
        else if (roll < 985)
            switchPalette();
        else if (!modal)
            switchWindow();
        else
            click(window);
    }

    // Visible, enabled widgets of the window one can point at (those that take clicks first).
    QList<QWidget *> pointable(QWidget *window, bool interactiveOnly)
    {
        QList<QWidget *> interactive;
        QList<QWidget *> other;
        const QList<QWidget *> all = window->findChildren<QWidget *>();
        for (QWidget *widget : all) {
            if (widget->window() != window || !widget->isVisible() || !widget->isEnabled() || widget->width() <= 1
                || widget->height() <= 1)
                continue;
            // Hidden behind a scroll area's clipping or outside the window altogether.
            const QRect inWindow(widget->mapTo(window, QPoint(0, 0)), widget->size());
            if (!window->rect().intersects(inWindow) || widget->visibleRegion().isEmpty())
                continue;
            if (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QTabBar *>(widget)
                || qobject_cast<QComboBox *>(widget) || qobject_cast<QLineEdit *>(widget)
                || qobject_cast<QAbstractSlider *>(widget) || qobject_cast<QAbstractSpinBox *>(widget)
                || qobject_cast<QMenuBar *>(widget)
                || (widget->parentWidget() && qobject_cast<QAbstractScrollArea *>(widget->parentWidget())
                    && static_cast<QAbstractScrollArea *>(widget->parentWidget())->viewport() == widget))
                interactive << widget;
            else if (!interactiveOnly)
                other << widget;
        }
        // Items of lists and tabs, buttons and fields three times as often as the rest.
        return interactive + interactive + interactive + other;
    }

    QPoint pointIn(QWidget *widget)
    {
        const QRegion visible = widget->visibleRegion();
        const QRect area = visible.isEmpty() ? widget->rect() : visible.boundingRect();
        for (int attempt = 0; attempt < 4; ++attempt) {
            const QPoint point(area.left() + pick(area.width()), area.top() + pick(area.height()));
            if (visible.contains(point))
                return point;
        }
        return area.center();
    }

    void click(QWidget *window)
    {
        const QList<QWidget *> widgets = pointable(window, false);
        if (widgets.isEmpty())
            return key(window);
        QPointer<QWidget> widget = pickFrom(widgets);
        QPoint point = pointIn(widget);
        if (auto *tabs = qobject_cast<QTabBar *>(widget.data()); tabs && tabs->count() > 0)
            point = tabs->tabRect(pick(tabs->count())).center();
        const bool twice = pick(8) == 0;
        record(QStringLiteral("%1 %2 at %3,%4")
                   .arg(twice ? QStringLiteral("double-click") : QStringLiteral("click"), describe(widget))
                   .arg(point.x())
                   .arg(point.y()));
        const Qt::KeyboardModifiers modifiers
            = !twice && pick(10) == 0 ? (pick(2) ? Qt::ControlModifier : Qt::ShiftModifier) : Qt::NoModifier;
        clickAt(widget, Qt::LeftButton, modifiers, point);
        if (twice && widget)
            QTest::mouseDClick(widget, Qt::LeftButton, {}, point);
    }

    // A press and a release, as two events: the press may already close or delete the widget.
    static void clickAt(
        QPointer<QWidget> widget, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint &point)
    {
        QTest::mousePress(widget, button, modifiers, point);
        if (widget)
            QTest::mouseRelease(widget, button, modifiers, point);
    }

    void contextMenu(QWidget *window)
    {
        const QList<QWidget *> widgets = pointable(window, false);
        if (widgets.isEmpty())
            return;
        QWidget *widget = pickFrom(widgets);
        const QPoint point = pointIn(widget);
        record(QStringLiteral("context menu on %1 at %2,%3").arg(describe(widget)).arg(point.x()).arg(point.y()));
        // The press selects what is under the pointer first, as a right click does.
        QPointer<QWidget> guard(widget);
        clickAt(guard, Qt::RightButton, {}, point);
        if (!guard)
            return;
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, widget->mapToGlobal(point));
        QApplication::sendEvent(widget, &event);
    }

    QWidget *keyTarget(QWidget *window)
    {
        QWidget *focus = QApplication::focusWidget();
        return focus && focus->window() == window ? focus : window;
    }

    void key(QWidget *window)
    {
        static const QList<QKeyCombination> plain { Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Return, Qt::Key_Escape,
            Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home,
            Qt::Key_End, Qt::Key_Space, Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_A, Qt::Key_J, Qt::Key_K,
            Qt::SHIFT | Qt::Key_Down, Qt::SHIFT | Qt::Key_Up, Qt::CTRL | Qt::Key_A, Qt::CTRL | Qt::Key_Z,
            Qt::CTRL | Qt::SHIFT | Qt::Key_Z, Qt::CTRL | Qt::Key_C, Qt::CTRL | Qt::Key_V, Qt::CTRL | Qt::Key_Return,
            Qt::ALT | Qt::Key_Down };
        QKeyCombination combination = pickFrom(plain);
        // Half of the time, the shortcut of one of the window's commands.
        if (pick(2)) {
            QList<QKeyCombination> shortcuts;
            for (QAction *action : window->findChildren<QAction *>())
                for (const QKeySequence &sequence : action->shortcuts())
                    if (!sequence.isEmpty())
                        shortcuts << sequence[0];
            if (!shortcuts.isEmpty())
                combination = pickFrom(shortcuts);
        }
        QWidget *to = keyTarget(window);
        record(QStringLiteral("key %1 to %2").arg(QKeySequence(combination).toString(), describe(to)));
        QTest::keyClick(to, combination.key(), combination.keyboardModifiers());
    }

    void type(QWidget *window)
    {
        static const QStringList texts { QStringLiteral("hello"), QStringLiteral("alice@localhost"),
            QStringLiteral("a < b and c > d"), QStringLiteral("<b>bold</b> &amp; <img src=x>"),
            QStringLiteral("Zoë Ünïcødé 日本語 مرحبا 🙂"), QStringLiteral("x@"),
            QStringLiteral("\"quoted, name\" <q@x.y>"), QStringLiteral("%s %n %%"),
            QStringLiteral("Re: Fwd: re: invoice"), QStringLiteral("12"), QStringLiteral("-1"),
            QStringLiteral("2026-02-30"), QString(300, QLatin1Char('w')),
            QStringLiteral("bob@localhost, carol@localhost;dave@"), QStringLiteral("/tmp/../etc/passwd") };
        QWidget *to = keyTarget(window);
        // Mostly into a field of the window: focus one first.
        const bool isField = qobject_cast<QLineEdit *>(to) || qobject_cast<QTextEdit *>(to)
            || qobject_cast<QPlainTextEdit *>(to) || qobject_cast<QAbstractSpinBox *>(to);
        if (!isField && pick(4)) {
            QList<QWidget *> fields;
            for (QWidget *widget : pointable(window, true))
                if (qobject_cast<QLineEdit *>(widget) || qobject_cast<QAbstractSpinBox *>(widget))
                    fields << widget;
            for (QWidget *widget : window->findChildren<QWidget *>())
                if ((qobject_cast<QTextEdit *>(widget) || qobject_cast<QPlainTextEdit *>(widget)) && widget->isVisible()
                    && widget->isEnabled())
                    fields << widget;
            if (!fields.isEmpty()) {
                QWidget *field = pickFrom(fields);
                clickAt(field, Qt::LeftButton, {}, pointIn(field));
                to = keyTarget(window);
            }
        }
        const QString text = pickFrom(texts);
        record(QStringLiteral("type \"%1\" into %2").arg(text.left(40), describe(to)));
        QPointer<QWidget> guard(to);
        for (const QChar c : text) {
            if (!guard || !guard->isVisible())
                break;
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(guard, &press);
            if (!guard)
                break;
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(guard, &release);
        }
    }

    void menuBar(QWidget *window)
    {
        QMenuBar *bar = nullptr;
        if (auto *main = qobject_cast<QMainWindow *>(window))
            bar = main->menuBar();
        if (!bar) {
            const QList<QMainWindow *> mains = m_program.mainWindows();
            if (mains.isEmpty())
                return click(window);
            QMainWindow *main = pickFrom(mains);
            main->raise();
            main->activateWindow();
            bar = main->menuBar();
        }
        QList<QAction *> menus;
        for (QAction *action : bar->actions())
            if (action->isVisible() && action->isEnabled() && action->menu())
                menus << action;
        if (menus.isEmpty())
            return;
        QAction *menu = pickFrom(menus);
        record(QStringLiteral("menu bar \"%1\" in %2").arg(menu->text(), describe(bar->window())));
        clickAt(bar, Qt::LeftButton, {}, bar->actionGeometry(menu).center());
    }

    void wheel(QWidget *window)
    {
        QList<QWidget *> views;
        for (auto *area : window->findChildren<QAbstractScrollArea *>())
            if (area->isVisible() && area->viewport()->isVisible())
                views << area->viewport();
        if (views.isEmpty())
            return key(window);
        QWidget *view = pickFrom(views);
        const QPoint point = pointIn(view);
        const int delta = (pick(2) ? 1 : -1) * 120 * (1 + pick(5));
        record(QStringLiteral("wheel %1 on %2").arg(delta).arg(describe(view)));
        QWheelEvent event(QPointF(point), QPointF(view->mapToGlobal(point)), QPoint(), QPoint(0, delta), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
    }

    void resize(QWidget *window)
    {
        if (window->windowType() == Qt::Popup)
            return;
        const QSize size(200 + pick(1500), 150 + pick(1000));
        record(QStringLiteral("resize %1 to %2x%3").arg(describe(window)).arg(size.width()).arg(size.height()));
        window->resize(size);
    }

    void closeWindow(QWidget *window)
    {
        record(QStringLiteral("close %1").arg(describe(window)));
        window->close();
    }

    // The program's own commands for its windows, as the Window menu, a second launch or the platform's
    // "new window" command give them.
    void openWindow()
    {
        static const QStringList identifiers { QStringLiteral("ostrel-settings"), QStringLiteral("ostrel-calendar"),
            QStringLiteral("ostrel-contacts"), QStringLiteral("ostrel-reminders") };
        const int roll = pick(10);
        if (roll < 2) {
            record(QStringLiteral("new main window"));
            m_program.openMainWindow();
        } else if (roll < 4) {
            record(QStringLiteral("launch again"));
            m_program.receive({});
        } else {
            const QString identifier = pickFrom(identifiers);
            record(QStringLiteral("open window %1").arg(identifier));
            m_program.openWindow(identifier);
        }
    }

    void switchPalette()
    {
        m_darkNow = !m_darkNow;
        record(m_darkNow ? QStringLiteral("dark palette") : QStringLiteral("light palette"));
        QApplication::setPalette(m_darkNow ? m_dark : m_light);
    }

    void switchWindow()
    {
        const QList<QWidget *> windows = topLevels();
        if (windows.isEmpty())
            return;
        QWidget *window = pickFrom(windows);
        record(QStringLiteral("activate %1").arg(describe(window)));
        window->raise();
        window->activateWindow();
    }

    Program &m_program;
    QRandomGenerator m_random;
    const QString m_files;
    QFile m_log;
    QTimer m_tick;
    int m_busy = 0;
    QSet<QObject *> m_seen;
    QPalette m_light;
    QPalette m_dark;
    bool m_darkNow = false;
};

// The loopback accounts named in the environment, saved once (passwords in the keyring).
void seedAccounts()
{
    UserDefaults &defaults = UserDefaults::standard();
    if (!AccountList::load(defaults).isEmpty())
        return;
    QList<AccountCredentials> accounts;
    if (const QStringList imap = qEnvironmentVariable("OSTREL_MONKEY_IMAP").split(QLatin1Char(':')); imap.size() == 4) {
        // The loopback Dovecot's settings, at the host, port and password named.
        AccountCredentials account = testservers::dovecotAccount(imap.at(2), testservers::DovecotRules::onServer);
        account.displayName = QStringLiteral("Dovecot");
        account.password = imap.at(3);
        account.imapHost = account.smtpHost = imap.at(0);
        account.imapPort = imap.at(1).toUShort();
        accounts << account;
    }
    if (const QStringList jmap = qEnvironmentVariable("OSTREL_MONKEY_JMAP").split(QLatin1Char('|')); jmap.size() == 3)
        accounts << AccountCredentials(
            QUuid::createUuid(), jmap.at(0), jmap.at(1), jmap.at(2), QStringLiteral("Cyrus"), QString());
    try {
        AccountList::save(accounts, defaults);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "monkey: saving the accounts: %s\n", error.what());
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    Program::configureApplication();
    const QStringList arguments = QApplication::arguments();
    const double minutes = arguments.value(1).toDouble();
    if (minutes <= 0) {
        std::fprintf(stderr, "usage: %s MINUTES [SEED]\n", argv[0]);
        return 2;
    }
    bool seeded = false;
    quint32 seed = arguments.value(2).toUInt(&seeded);
    if (!seeded)
        seed = QRandomGenerator::system()->generate() % 1000000;
    std::printf("monkey: seed %u, %.1f minutes\n", seed, minutes);
    std::fflush(stdout);

    testservers::trustTestCA();
    seedAccounts();

    HandOffs handOffs;
    const auto schemes = { "http", "https", "file", "mailto", "ftp", "tel", "x-apple.systempreferences" };
    for (const char *scheme : schemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &handOffs, "open");
    DesktopLaunch::setLauncher([&handOffs](const QString &program, const QStringList &arguments) {
        return handOffs.launch(program, arguments);
    });

    int quitRequests = 0;
    auto program = std::make_unique<Program>();
    program->app().setExit([&quitRequests] { ++quitRequests; });
    program->launch({});

    Watchdog watchdog;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&watchdog] { watchdog.beat(); });
    heartbeat.start(50);

    // The files the choosers are given, in a folder of the run's own.
    QTemporaryDir files;
    if (!files.isValid()) {
        std::fprintf(stderr, "monkey: cannot make a folder for the file choosers\n");
        return 2;
    }
    QDir(files.path()).mkdir(QStringLiteral("Folder"));
    for (const auto &[name, bytes] : std::initializer_list<std::pair<const char *, QByteArray>> {
             { "notes.txt", QByteArray("Notes for the meeting\n") },
             { "Letter, final (2).eml", QByteArray("Subject: Letter\r\nFrom: a@localhost\r\n\r\nHello\r\n") } }) {
        QFile file(files.filePath(QString::fromUtf8(name)));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    QImage photo(16, 16, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    photo.save(files.filePath(QStringLiteral("photo.png")));

    Monkey monkey(*program, seed, qEnvironmentVariable("OSTREL_MONKEY_LOG"), files.path());
    handOffs.note = [&monkey](const QString &line) { monkey.note(line); };
    // Give the first window a moment to come up and the accounts to start connecting.
    QTimer::singleShot(1000, &monkey, [&monkey] { monkey.start(40); });

    const qint64 started = nowMs();
    QTimer::singleShot(qint64(minutes * 60000), &application, [&monkey] {
        monkey.stop();
        // Ends every loop, the nested ones of open dialogs too (quit() would first ask every window to
        // close, and a draft that asks to be saved holds it).
        QCoreApplication::exit(0);
    });
    application.exec();
    const double ran = (nowMs() - started) / 60000.0;
    // Dialogs whose nested loops the quit ended have gone on: let what they left settle.
    QCoreApplication::processEvents();
    heartbeat.stop();
    watchdog.finish();
    const qint64 longest = watchdog.longest();
    const std::string during = watchdog.longestDuring();
    program.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    std::printf(
        "monkey: summary: seed %u, %.1f minutes, %d actions, %d windows opened (at most %d at once), "
        "%d menus opened, %d file choosers answered, %d desktop hand-offs, %d launches caught, %d quit commands, "
        "longest stall %lld ms (at: %s)\n",
        seed, ran, monkey.actions, monkey.windowsOpened, monkey.mostWindows, monkey.menusOpened,
        monkey.choosersAnswered, handOffs.count, handOffs.launches, quitRequests, static_cast<long long>(longest),
        during.c_str());
    std::fflush(stdout);
    for (const char *scheme : schemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    DesktopLaunch::setLauncher({});
    return longest > stallLimitMs ? 3 : 0;
}

#include "Monkey.moc"
