#include "program/Program.h"

#include "app/AppDelegate.h"
#include "app/ApplicationStyle.h"
#include "app/CloseKey.h"
#include "app/FirstFrame.h"
#include "app/OstrelApp.h"
#include "app/SymbolIcons.h"
#include "core/MailtoLink.h"
#include "model/MailModel.h"
#include "ui/compose/ComposePresenter.h"
#include "ui/compose/ComposeSignatureEditor.h"
#include "ui/compose/ComposeView.h"
#include "ui/compose/ComposeWindow.h"
#include "ui/compose/ComposeWindowPool.h"
#include "ui/main/MailboxSheet.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MainWindowCommands.h"
#include "ui/message/MessageDetailView.h"
#include "ui/message/MessageSourceWindow.h"
#include "ui/message/MessageWindow.h"
#include "ui/message/WebComponents.h"
#include "ui/pim/CalendarWindow.h"
#include "ui/pim/ContactsWindow.h"
#include "ui/pim/EventEditor.h"
#include "ui/pim/RemindersPresenter.h"
#include "ui/pim/RemindersWindow.h"
#include "ui/settings/AccountSetupView.h"
#include "ui/settings/PersonalDataSettings.h"
#include "ui/settings/SettingsView.h"

#include <QtWidgets/QApplication>

#include <algorithm>

namespace ostrel {

namespace {

void bringForward(QWidget *window)
{
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

void Program::configureApplication()
{
    ApplicationStyle::install();
    QApplication::setApplicationName(QStringLiteral("Ostrel"));
    QApplication::setOrganizationDomain(QStringLiteral("ostrel.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.ostrel.client"));
}

Program::Program()
    : m_app(std::make_unique<OstrelApp>())
{
    // The Signatures tab edits in the compose window's own editor.
    ComposeSignatureEditor::install();
    // Whatever first needs the computer's contacts or calendars asks the user, not only the settings.
    m_app->model().localDirectory().setPrompt(PersonalDataSettings::dialogPrompt());
    m_app->setMainWindowFactory([this](OstrelApp &) { return makeMainWindow(); });
    connect(
        m_app.get(), &OstrelApp::windowRequested, this, [this](const QString &identifier) { openWindow(identifier); });
    connect(m_app.get(), &OstrelApp::messageWindowRequested, this,
        [this](const QString &identifier, const MessageRef &ref) { openWindow(identifier, ref); });
}

Program::~Program()
{
    // Compose windows show the model they were made with: they go before it does, or a late message
    // from an editor page would reach a model already gone.
    QList<QPointer<ComposeWindow>> composing;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *compose = qobject_cast<ComposeWindow *>(widget))
            composing << compose;
    for (const QPointer<ComposeWindow> &compose : std::as_const(composing))
        delete compose.data();
    for (const ValueWindow &each : std::as_const(m_valueWindows))
        delete each.window.data();
    for (QWidget *window : { m_calendar.data(), m_contacts.data(), m_reminders.data(), m_settings.data() })
        delete window;
}

MailModel &Program::model() const
{
    return m_app->model();
}

Preferences &Program::preferences() const
{
    return m_app->preferences();
}

QMainWindow *Program::launch(const QStringList &arguments)
{
    m_app->delegate().applicationDidFinishLaunching();
    m_app->delegate().open(arguments);
    QMainWindow *window = m_app->openMainWindow();
    // The windows' icon (its picture drawn at every size the window manager may show) once the first
    // window is on screen with its first rows (desktops show the launcher's icon meanwhile), or when
    // that window closes before.
    const auto giveIcon = [] {
        if (QApplication::windowIcon().isNull())
            QApplication::setWindowIcon(SymbolIcons::applicationIcon());
    };
    FirstFrame::afterSettling(window, giveIcon);
    connect(window, &QObject::destroyed, this, giveIcon);
    // A compose page loaded ahead, so that the first new message opens with its editor ready; once the
    // window is on screen with its first rows, which do not wait for the web engine. The engine starts
    // on a turn of its own (the web module is loaded by then: the reading pane loads it first), the
    // page on the next.
    FirstFrame::afterSettling(window, [] { WebComponents::startEngine(); });
    FirstFrame::afterSettling(window, [] { WebComponents::warmUpEditor(); });
    return window;
}

void Program::receive(const QStringList &arguments)
{
    m_app->delegate().open(arguments);
    // A link brings the program forward with its draft; a launch with nothing to hand over just
    // brings it forward.
    const bool hasLink = std::any_of(arguments.cbegin(), arguments.cend(),
        [](const QString &argument) { return MailtoLink::parse(argument).has_value(); });
    if (!hasLink)
        m_app->showMainWindow();
}

QMainWindow *Program::openMainWindow()
{
    return m_app->openMainWindow();
}

QList<QMainWindow *> Program::mainWindows() const
{
    return m_app->mainWindows();
}

QWidget *Program::openWindow(const QString &identifier, const std::optional<MessageRef> &ref)
{
    if (ref)
        return openValueWindow(identifier, *ref);
    if (QWidget *window = openSingleWindow(identifier))
        return window;
    // The menu commands' notices go to the main window in front (the newest when none is active).
    const QList<QMainWindow *> open = m_app->mainWindows();
    auto front = std::find(open.cbegin(), open.cend(), QApplication::activeWindow());
    if (front == open.cend() && !open.isEmpty())
        front = std::prev(open.cend());
    if (front != open.cend())
        if (auto *main = qobject_cast<MainWindow *>(*front))
            main->handleNotice(identifier);
    return nullptr;
}

QWidget *Program::window(const QString &identifier, const std::optional<MessageRef> &ref) const
{
    if (ref) {
        for (const ValueWindow &each : m_valueWindows)
            if (each.window && each.identifier == identifier && each.ref == *ref)
                return each.window;
        return nullptr;
    }
    if (identifier == SettingsWindow::identifier)
        return m_settings;
    if (identifier == CalendarWindow::identifier)
        return m_calendar;
    if (identifier == ContactsWindow::identifier)
        return m_contacts;
    if (identifier == RemindersWindow::identifier)
        return m_reminders;
    return nullptr;
}

QWidget *Program::openSingleWindow(const QString &identifier)
{
    MailModel &model = m_app->model();
    const auto made = [](QWidget *window) {
        window->setAttribute(Qt::WA_DeleteOnClose);
        return window;
    };
    QWidget *window = nullptr;
    if (identifier == SettingsWindow::identifier) {
        m_settings = SettingsWindow::open(model, m_app->preferences());
        window = m_settings;
    } else if (identifier == CalendarWindow::identifier) {
        if (!m_calendar)
            m_calendar = made(new CalendarWindow(model, model.clock()));
        window = m_calendar;
    } else if (identifier == ContactsWindow::identifier) {
        if (!m_contacts)
            m_contacts = made(new ContactsWindow(model, m_app->preferences()));
        window = m_contacts;
    } else if (identifier == RemindersWindow::identifier) {
        if (!m_reminders)
            m_reminders = made(new RemindersWindow(model.reminders(), model.clock()));
        window = m_reminders;
    }
    if (window) {
        CloseKey::install(window);
        bringForward(window);
    }
    return window;
}

QWidget *Program::openValueWindow(const QString &identifier, const MessageRef &ref)
{
    // One window per message and kind: asking again brings the open one forward.
    if (QWidget *open = window(identifier, ref)) {
        bringForward(open);
        return open;
    }
    QWidget *made = nullptr;
    if (identifier == QLatin1String("ostrel-message"))
        made = new MessageWindow(m_app->model(), ref);
    else if (identifier == QLatin1String("ostrel-source"))
        made = new MessageSourceWindow(m_app->model(), ref);
    if (!made)
        return nullptr;
    made->setAttribute(Qt::WA_DeleteOnClose);
    CloseKey::install(made);
    m_valueWindows.removeIf([](const ValueWindow &each) { return !each.window; });
    m_valueWindows.append({ identifier, ref, made });
    bringForward(made);
    return made;
}

QMainWindow *Program::makeMainWindow()
{
    MailModel &model = m_app->model();
    Preferences &preferences = m_app->preferences();
    MainWindowActions actions;
    actions.openWindow
        = [this](const QString &identifier, const std::optional<MessageRef> &value) { openWindow(identifier, value); };
    actions.presentPooledCompose = [](const ComposeDraft &draft) { return ComposeWindowPool::shared().present(draft); };
    actions.openComposeWindow
        = [&model, &preferences](const ComposeDraft &draft) { ComposeWindow::open(model, preferences, draft); };
    auto *window = new MainWindow(model, preferences, actions);
    // The reading pane; an inline draft takes its place while the model holds one.
    auto *pane = new MessageDetailView(model, window);
    pane->setComposeFactory([&model, &preferences](QWidget *parent) {
        auto *view = new ComposeView(
            model, preferences, model.inlineCompose(), [&model] { model.setInlineCompose(std::nullopt); }, true,
            parent);
        QObject::connect(&view->presenter(), &ComposePresenter::draftEdited, view,
            [&model](const std::optional<ComposeDraft> &draft) { model.setInlineCompose(draft); });
        return view;
    });
    window->setReadingPane(pane);
    if (auto *commands = window->findChild<MainWindowCommands *>()) {
        commands->setOtherSheets(
            [&model, &preferences, window](const MailboxSheet &sheet, std::function<void()> finish) -> QDialog * {
                switch (sheet.kind()) {
                case MailboxSheet::Kind::addAccount:
                    return new AccountSetupView(model, std::nullopt, std::move(finish), window);
                case MailboxSheet::Kind::editAccount:
                    return new AccountSetupView(model, sheet.accountId(), std::move(finish), window);
                case MailboxSheet::Kind::settings:
                    return new SettingsSheet(model, preferences, window);
                default:
                    return nullptr;
                }
            });
    }
    ComposeWindowPool::shared().prepareAfter(window, model, preferences);
    // Due reminders open the reminders window by themselves; dismissing the last one closes it.
    new ReminderWindowPresenter(
        model.reminders(), [this] { openWindow(RemindersWindow::identifier); },
        [this] {
            if (m_reminders)
                m_reminders->close();
        },
        window);
    return window;
}

} // namespace ostrel
