#pragma once
// The program as the executable runs it: the application object (OstrelApp) with the real windows
// around it. main() builds one of these; tests and the random-input run drive the same assembly, so
// what they reach is what a user reaches.
//
// It holds the windows that exist once (settings, contacts, calendar, reminders: opening one that is
// open brings it forward) and the windows of one message (a message, its raw source: one per message,
// brought forward when asked for again), and it makes each main window with its reading pane, inline
// compose pane, sheets and the reminders window that opens as reminders come due.

#include "core/MessageRef.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <memory>
#include <optional>

class QMainWindow;
class QWidget;

namespace ostrel {

class MailModel;
class OstrelApp;
class Preferences;

class Program : public QObject {
    Q_OBJECT
public:
    // The application's names, style and icon; once the QApplication exists, before a Program.
    static void configureApplication();

    // The start-up of the application object: migration, settings, model. No window yet.
    Program();
    ~Program() override;

    OstrelApp &app() const { return *m_app; }
    MailModel &model() const;
    Preferences &preferences() const;

    // The launch: the set-up once launching has finished, a compose editor warmed up, this launch's
    // links taken, and the first main window, which starts the model.
    QMainWindow *launch(const QStringList &arguments);
    // What a later launch of the program handed over: its mailto: links become drafts, and the
    // program comes forward (a main window opens when none is).
    void receive(const QStringList &arguments);

    // A new main window (as the window menu of the platform would open one).
    QMainWindow *openMainWindow();
    QList<QMainWindow *> mainWindows() const;

    // Opens a window by identifier, or brings the open one forward; "ostrel-message" and
    // "ostrel-source" with their message. Null for an identifier the program does not know.
    QWidget *openWindow(const QString &identifier, const std::optional<MessageRef> &ref = std::nullopt);
    // The window now open under the identifier (and message), else null.
    QWidget *window(const QString &identifier, const std::optional<MessageRef> &ref = std::nullopt) const;

private:
    QMainWindow *makeMainWindow();
    QWidget *openSingleWindow(const QString &identifier);
    QWidget *openValueWindow(const QString &identifier, const MessageRef &ref);

    struct ValueWindow {
        QString identifier;
        MessageRef ref;
        QPointer<QWidget> window;
    };

    std::unique_ptr<OstrelApp> m_app;
    QPointer<QWidget> m_calendar;
    QPointer<QWidget> m_contacts;
    QPointer<QWidget> m_reminders;
    QPointer<QWidget> m_settings;
    QList<ValueWindow> m_valueWindows;
};

} // namespace ostrel
