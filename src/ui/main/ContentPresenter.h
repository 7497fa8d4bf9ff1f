#pragma once
// The main window's behaviour: starting the model, the window's one sheet, the two alerts, the menu
// notifications and the routing of every draft the model wants opened. No widgets: MainWindow shows it.

#include "ui/main/MailboxSheet.h"
#include "ui/main/MainWindowActions.h"

#include <QCoroTask>
#include <QtCore/QObject>
#include <optional>

namespace ostrel {

class MailModel;
class Preferences;

class ContentPresenter : public QObject {
    Q_OBJECT
public:
    ContentPresenter(MailModel &model, Preferences &preferences, MainWindowActions actions, QObject *parent = nullptr);

    MailModel &model() const { return m_model; }
    Preferences &preferences() const { return m_preferences; }
    const MainWindowActions &actions() const { return m_actions; }

    // Starts the model; with no account once it has started, raises the account setup sheet.
    QCoro::Task<> start();
    // Routes a draft the model already held when the window came on screen; later drafts are routed
    // as they come.
    void routeWaitingDraft() { routeCompose(); }

    // The sheet. Setting replaces the one shown; finishing closes it only while it is still the one with
    // that identifier, so a late finish never closes a sheet raised after it.
    const std::optional<MailboxSheet> &sheet() const { return m_sheet; }
    void setSheet(const std::optional<MailboxSheet> &sheet);
    void finishSheet(const QString &id);

    // The menu commands' notifications.
    void showSettings();
    void addAccount();
    void newMailbox();

    // "Mail Error": shown while the model has an error text; any dismissal clears it.
    std::optional<QString> errorAlert() const;
    void dismissError();
    // "No Archive Mailbox": the offer's message while there is one.
    std::optional<QString> archiveAlert() const;
    void cancelArchive();
    void createArchive();

    // Where the last routed draft went, as logged ("inline in the main window", ...).
    enum class Route { inlinePane, pooledWindow, newWindow };

signals:
    void sheetChanged();
    void routed(ostrel::ContentPresenter::Route route);

private:
    void routeCompose();
    void showContact();

    MailModel &m_model;
    Preferences &m_preferences;
    MainWindowActions m_actions;
    std::optional<MailboxSheet> m_sheet;
};

} // namespace ostrel
