#include "app/AppDelegate.h"
#include "app/ApplicationStyle.h"
#include "app/OstrelApp.h"
#include "app/SingleInstance.h"
#include "app/SymbolIcons.h"
#include "model/MailModel.h"
#include "pim/ReminderScheduler.h"
#include "ui/compose/ComposePresenter.h"
#include "ui/compose/ComposeView.h"
#include "ui/compose/ComposeWindow.h"
#include "ui/compose/ComposeWindowPool.h"
#include "ui/compose/WebComposeEditor.h"
#include "ui/main/MailboxSheet.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MainWindowCommands.h"
#include "ui/main/ModelTask.h"
#include "ui/message/MessageDetailView.h"
#include "ui/message/MessageScheme.h"
#include "ui/message/MessageSourceWindow.h"
#include "ui/message/MessageWindow.h"
#include "ui/pim/CalendarWindow.h"
#include "ui/pim/EventEditor.h"
#include "ui/pim/ContactsWindow.h"
#include "ui/pim/RemindersPresenter.h"
#include "ui/pim/RemindersWindow.h"
#include "ui/settings/AccountSetupView.h"
#include "ui/settings/SettingsView.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QApplication>

namespace {

// The windows that exist once: created on first request, brought forward after that, gone when closed.
class SingleWindows {
public:
    explicit SingleWindows(ostrel::OstrelApp &app)
        : m_app(app)
    {
    }

    // True when `identifier` names one of these windows (it is then shown).
    bool open(const QString &identifier)
    {
        ostrel::MailModel &model = m_app.model();
        QWidget *window = nullptr;
        if (identifier == ostrel::SettingsWindow::identifier) {
            window = ostrel::SettingsWindow::open(model, m_app.preferences());
        } else if (identifier == ostrel::CalendarWindow::identifier) {
            if (!m_calendar)
                m_calendar = made(new ostrel::CalendarWindow(model, model.clock()));
            window = m_calendar;
        } else if (identifier == ostrel::ContactsWindow::identifier) {
            if (!m_contacts)
                m_contacts = made(new ostrel::ContactsWindow(model, m_app.preferences()));
            window = m_contacts;
        } else if (identifier == ostrel::RemindersWindow::identifier) {
            if (!m_reminders)
                m_reminders = made(new ostrel::RemindersWindow(model.reminders(), model.clock()));
            window = m_reminders;
        }
        if (!window)
            return false;
        window->show();
        window->raise();
        window->activateWindow();
        return true;
    }

    void closeReminders()
    {
        if (m_reminders)
            m_reminders->close();
    }

private:
    static QWidget *made(QWidget *window)
    {
        window->setAttribute(Qt::WA_DeleteOnClose);
        return window;
    }

    ostrel::OstrelApp &m_app;
    QPointer<QWidget> m_calendar;
    QPointer<QWidget> m_contacts;
    QPointer<QWidget> m_reminders;
};

// The main window with what it asks of the program: other windows by identifier, compose windows, the
// account and settings sheets, the computer's own applications, and the menu commands' notices.
QMainWindow *makeMainWindow(ostrel::OstrelApp &app, SingleWindows &windows)
{
    ostrel::MailModel &model = app.model();
    ostrel::Preferences &preferences = app.preferences();
    ostrel::MainWindowActions actions;
    actions.openWindow = [&app](const QString &identifier, const std::optional<ostrel::MessageRef> &value) {
        if (value)
            emit app.messageWindowRequested(identifier, *value);
        else
            emit app.windowRequested(identifier);
    };
    actions.openDesktopApplication
        = [](const QString &, const QString &link) { QDesktopServices::openUrl(QUrl(link)); };
    actions.presentPooledCompose
        = [](const ostrel::ComposeDraft &draft) { return ostrel::ComposeWindowPool::shared().present(draft); };
    actions.openComposeWindow = [&model, &preferences](const ostrel::ComposeDraft &draft) {
        ostrel::ComposeWindow::open(model, preferences, draft);
    };
    auto *window = new ostrel::MainWindow(model, preferences, actions);
    // The reading pane; an inline draft takes its place while the model holds one.
    auto *pane = new ostrel::MessageDetailView(model, window);
    pane->setComposeFactory([&model, &preferences](QWidget *parent) {
        auto *view = new ostrel::ComposeView(
            model, preferences, model.inlineCompose(), [&model] { model.setInlineCompose(std::nullopt); }, true, parent);
        QObject::connect(&view->presenter(), &ostrel::ComposePresenter::draftEdited, view,
            [&model](const std::optional<ostrel::ComposeDraft> &draft) { model.setInlineCompose(draft); });
        return view;
    });
    window->setReadingPane(pane);
    if (auto *commands = window->findChild<ostrel::MainWindowCommands *>()) {
        commands->setOtherSheets([&model, &preferences, window](const ostrel::MailboxSheet &sheet,
                                     std::function<void()> finish) -> QDialog * {
            switch (sheet.kind()) {
            case ostrel::MailboxSheet::Kind::addAccount:
                return new ostrel::AccountSetupView(model, std::nullopt, std::move(finish), window);
            case ostrel::MailboxSheet::Kind::editAccount:
                return new ostrel::AccountSetupView(model, sheet.accountId(), std::move(finish), window);
            case ostrel::MailboxSheet::Kind::settings:
                return new ostrel::SettingsSheet(model, preferences, window);
            default:
                return nullptr;
            }
        });
    }
    QObject::connect(&app, &ostrel::OstrelApp::windowRequested, window,
        [window](const QString &name) { window->handleNotice(name); });
    ostrel::ComposeWindowPool::shared().prepare(model, preferences);
    // Due reminders open the reminders window by themselves; dismissing the last one closes it.
    new ostrel::ReminderWindowPresenter(
        model.reminders(), [&windows] { windows.open(ostrel::RemindersWindow::identifier); },
        [&windows] { windows.closeReminders(); }, window);
    return window;
}

} // namespace

int main(int argc, char **argv)
{
    // Message pages are served under a scheme of our own, which the web engine must know before start.
    ostrel::MessageScheme::registerScheme();
    QApplication app(argc, argv);
    ostrel::ApplicationStyle::install();
    QApplication::setApplicationName(QStringLiteral("Ostrel"));
    QApplication::setOrganizationDomain(QStringLiteral("ostrel.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.ostrel.client"));
    QApplication::setWindowIcon(ostrel::SymbolIcons::applicationIcon());

    // A second launch (a mailto: link from another program) hands its arguments over and ends.
    const QStringList arguments = QApplication::arguments().mid(1);
    if (ostrel::SingleInstance::handOver(arguments, 2000))
        return 0;
    ostrel::SingleInstance instance;
    instance.listen();

    ostrel::OstrelApp ostrel;
    SingleWindows windows(ostrel);
    ostrel.setMainWindowFactory([&windows](ostrel::OstrelApp &app) { return makeMainWindow(app, windows); });
    QObject::connect(&ostrel, &ostrel::OstrelApp::windowRequested, &ostrel,
        [&windows](const QString &identifier) { windows.open(identifier); });
    QObject::connect(&ostrel, &ostrel::OstrelApp::messageWindowRequested, &ostrel,
        [&ostrel](const QString &identifier, const ostrel::MessageRef &ref) {
            QWidget *window = nullptr;
            if (identifier == QLatin1String("ostrel-message"))
                window = new ostrel::MessageWindow(ostrel.model(), ref);
            else if (identifier == QLatin1String("ostrel-source"))
                window = new ostrel::MessageSourceWindow(ostrel.model(), ref);
            if (!window)
                return;
            window->setAttribute(Qt::WA_DeleteOnClose);
            window->show();
        });
    ostrel::MailModel &model = ostrel.model();
    QObject::connect(&ostrel, &ostrel::OstrelApp::composeRequested, &model,
        [&model](const ostrel::MailtoLink &link) { model.compose(link); });
    QObject::connect(&ostrel, &ostrel::OstrelApp::revealRequested, &model, [&model](const ostrel::MessageRef &ref) {
        ostrel::launch(model, [&model, ref]() { return model.reveal(ref); });
    });
    ostrel.delegate().applicationDidFinishLaunching();
    // A compose page loaded ahead, so that the first new message opens with its editor ready.
    ostrel::WebComposeEditor::warmUp();
    ostrel.delegate().open(arguments);
    QPointer<QMainWindow> window = ostrel.openMainWindow();
    QObject::connect(&instance, &ostrel::SingleInstance::argumentsReceived, &ostrel, [&](const QStringList &handed) {
        ostrel.delegate().open(handed);
        if (handed.isEmpty() && window) {
            window->showNormal();
            window->raise();
            window->activateWindow();
        }
    });

    // For smoke tests: quit after the given number of milliseconds.
    const int quitAfter = qEnvironmentVariableIntValue("OSTREL_QUIT_AFTER_MS");
    if (quitAfter > 0)
        QTimer::singleShot(quitAfter, &app, &QApplication::quit);
    return app.exec();
}
