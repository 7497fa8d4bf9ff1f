#pragma once
// The program's composition root: carries the earlier product's data over, makes the one Preferences
// and the one MailModel over the real services, opens the main window with its menu bar and wires the
// links, banner clicks and reminders to the model when a main window comes on screen.
//
// The wiring stays when every main window is closed, as the program does: a link, a banner click or a
// second launch that arrives then opens a new main window and hands it what came.

#include "core/MailtoLink.h"
#include "core/MessageRef.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <functional>
#include <memory>

class QMainWindow;

namespace ostrel {

class AppDelegate;
class LauncherBadge;
class MailMenuBar;
class MailModel;
class Preferences;

class OstrelApp : public QObject {
    Q_OBJECT
public:
    // The windows the program opens, by identifier, with their default sizes.
    struct Scene {
        QString identifier;
        QString title;
        QSize defaultSize;
    };
    static const QList<Scene> &scenes();
    static inline const QSize mainWindowMinimum { 900, 560 };

    // The start-up steps, in order: migration, preferences, model, the tool-tip default.
    OstrelApp();
    ~OstrelApp() override;

    Preferences &preferences() const { return *m_preferences; }
    MailModel &model() const { return *m_model; }
    AppDelegate &delegate() const { return *m_delegate; }

    // Makes the content of a main window. The executable sets the real window here (the windows sit
    // above this layer); without one a main window is an empty frame.
    using MainWindowFactory = std::function<QMainWindow *(OstrelApp &)>;
    void setMainWindowFactory(MainWindowFactory factory) { m_windowFactory = std::move(factory); }

    // Opens a main window and runs its appearance wiring.
    QMainWindow *openMainWindow();
    // The main windows open now, oldest first.
    QList<QMainWindow *> mainWindows() const;
    // Brings the program forward: the open main windows, restored and raised; a new one when every
    // main window was closed. Returns the front one.
    QMainWindow *showMainWindow();

    // Quits once the message waiting out its undo-send delay has gone (the delay is there only for
    // Undo). When it cannot be delivered the program stays: its draft is open again and the error says
    // so. `exit` ends the program (QCoreApplication::quit unless a test replaces it).
    void quit();
    void setExit(std::function<void()> exit) { m_exit = std::move(exit); }

signals:
    // A mailto: link to turn into a draft (MailModel::compose), a banner click to reveal
    // (MailModel::reveal); both reach the model.
    void composeRequested(const ostrel::MailtoLink &link);
    void revealRequested(const ostrel::MessageRef &ref);
    // A window by identifier (settings, contacts, calendar, reminders) or one of the menu commands'
    // notices; the executable, which holds the windows, opens them.
    void windowRequested(const QString &identifier);
    // A window of one message ("ostrel-message", "ostrel-source").
    void messageWindowRequested(const QString &identifier, const ostrel::MessageRef &ref);

private:
    void appearanceWiring();

    Preferences *m_preferences = nullptr;
    std::unique_ptr<LauncherBadge> m_badge;
    std::unique_ptr<MailModel> m_model;
    AppDelegate *m_delegate = nullptr;
    MainWindowFactory m_windowFactory;
    QList<QPointer<QMainWindow>> m_windows;
    std::function<void()> m_exit;
    bool m_wired = false;
    bool m_quitting = false;
};

} // namespace ostrel
