/*
 * Turns model changes and menu commands into things to present: one sheet at a time, held in
 * m_sheet and announced by sheetChanged, two alerts read straight from the model, and windows
 * opened through the callbacks in MainWindowActions. A draft is offered to the inline pane first,
 * then to a pooled window, then to a new window, and routed tells which was chosen. Since the
 * alerts are not stored here, dismissing one means changing the model.
 */
#include "ui/main/ContentPresenter.h"

#include "core/MailLog.h"
#include "model/MailModel.h"
#include "model/ModelTask.h"
#include "preferences/Preferences.h"

#include <QtCore/QPointer>

namespace ostrel {

ContentPresenter::ContentPresenter(
    MailModel &model, Preferences &preferences, MainWindowActions actions, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_preferences(preferences)
    , m_actions(std::move(actions))
{
    // Drafts set from now on are routed as they come; one already waiting when the window comes on
    // screen is routed then (routeWaitingDraft).
    connect(&m_model, &MailModel::changed, this, [this](MailModel::Property property) {
        if (property == MailModel::Property::pendingCompose)
            routeCompose();
        else if (property == MailModel::Property::shownContact)
            showContact();
    });
}

QCoro::Task<> ContentPresenter::start()
{
    // The presenter can be destroyed while the model is starting, so the guard is tested after the
    // await before any member is touched.
    QPointer<ContentPresenter> self(this);
    co_await m_model.start();
    if (self && m_model.accounts().isEmpty())
        setSheet(MailboxSheet::addAccount());
}

void ContentPresenter::setSheet(const std::optional<MailboxSheet> &sheet)
{
    // Setting an equal sheet again is silent, so sheetChanged is emitted only for a real change.
    if (m_sheet == sheet)
        return;
    m_sheet = sheet;
    emit sheetChanged();
}

void ContentPresenter::finishSheet(const QString &id)
{
    if (m_sheet && m_sheet->id() == id)
        setSheet(std::nullopt);
}

void ContentPresenter::showSettings()
{
    if (m_actions.openWindow)
        m_actions.openWindow(QStringLiteral("ostrel-settings"), std::nullopt);
}

void ContentPresenter::addAccount()
{
    setSheet(MailboxSheet::addAccount());
}

void ContentPresenter::newMailbox()
{
    // The selected account comes first; with none selected the first in the list is used, and with
    // no accounts at all no sheet is raised.
    MailModel::AccountPointer account = m_model.selectedAccount();
    if (!account && !m_model.accounts().isEmpty())
        account = m_model.accounts().first();
    if (!account)
        return;
    setSheet(MailboxSheet::newMailbox(account->id(), std::nullopt));
}

std::optional<QString> ContentPresenter::errorAlert() const
{
    return m_model.errorMessage();
}

void ContentPresenter::dismissError()
{
    m_model.setErrorMessage(std::nullopt);
}

std::optional<QString> ContentPresenter::archiveAlert() const
{
    if (const std::optional<MissingArchive> &offer = m_model.missingArchive())
        return offer->message();
    return std::nullopt;
}

void ContentPresenter::cancelArchive()
{
    m_model.dismissMissingArchive();
}

void ContentPresenter::createArchive()
{
    // A copy, because the offer is dismissed below while the launched task still needs it; the
    // task's closure holds its own copy as well.
    const std::optional<MissingArchive> offer = m_model.missingArchive();
    if (!offer)
        return;
    MailModel *model = &m_model;
    // Not tied to the window: the creation goes on if the window closes at once.
    launch(m_model, [model, offer = *offer]() { return model->createArchiveAndMove(offer); });
    m_model.dismissMissingArchive();
}

void ContentPresenter::routeCompose()
{
    // routeWaitingDraft() calls this whether or not a draft is waiting, so finding none is normal.
    if (!m_model.pendingCompose())
        return;
    const std::optional<ComposeDraft> draft = m_model.takePendingCompose();
    if (!draft)
        return;
    const auto log = [this](const QString &text) { m_model.log().write(QStringLiteral("compose"), text); };
    // A draft in progress in the pane is never replaced: a second one gets a window of its own.
    if (m_preferences.composesInMainWindow() && !m_model.inlineCompose()) {
        m_model.setInlineCompose(*draft);
        log(QStringLiteral("inline in the main window"));
        emit routed(Route::inlinePane);
        return;
    }
    // A missing callback or a false result means no pooled window took the draft, and it goes on
    // to a new window.
    if (m_actions.presentPooledCompose && m_actions.presentPooledCompose(*draft)) {
        log(QStringLiteral("presented a pooled window"));
        emit routed(Route::pooledWindow);
        return;
    }
    if (m_actions.openComposeWindow)
        m_actions.openComposeWindow(*draft);
    log(QStringLiteral("opened a fresh window"));
    emit routed(Route::newWindow);
}

void ContentPresenter::showContact()
{
    // Clearing the contact below may itself be reported as a change; an empty value ends that
    // second round here.
    if (!m_model.shownContact())
        return;
    if (m_actions.openWindow)
        m_actions.openWindow(QStringLiteral("ostrel-contacts"), std::nullopt);
    // The contact is not passed to openWindow, and it stays set in the model until that call has
    // returned.
    m_model.setShownContact(std::nullopt);
}

} // namespace ostrel
