#pragma once
// The settings frame and its Accounts tab without widgets: the chosen tab, the Done bar, the two
// account sheets and the removal question the Accounts tab opens, and what its rows do. It stores no
// setting itself: every tab writes its own the moment it changes. Main thread only.

#include "ui/settings/SettingsTab.h"

#include <QtCore/QObject>
#include <QtCore/QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

class MailAccount;
class MailModel;
class Preferences;

class SettingsPresenter : public QObject {
    Q_OBJECT
public:
    SettingsPresenter(MailModel &model, Preferences &preferences, bool showsDoneButton, std::function<void()> onFinish,
        QObject *parent = nullptr);

    MailModel &model() const { return m_model; }
    Preferences &preferences() const { return m_preferences; }
    bool showsDoneButton() const { return m_showsDoneButton; }
    // Done: closes the window or sheet; nothing is saved or discarded by it.
    void done();

    SettingsTab tab() const { return m_tab; }
    void setTab(SettingsTab tab);

    // The account sheets and the removal question.
    const std::optional<QUuid> &editing() const { return m_editing; }
    bool isAddingAccount() const { return m_isAddingAccount; }
    const std::shared_ptr<MailAccount> &removalCandidate() const { return m_removalCandidate; }

    // Accounts tab.
    void edit(const QUuid &accountId);
    void addAccount();
    // The account form finished (saved or cancelled).
    void finishAdding();
    void finishEditing();
    // Mailboxes, then changes, then the list; "Connected" only once the server was reached.
    void synchronize(const std::shared_ptr<MailAccount> &account);
    void requestRemoval(const std::shared_ptr<MailAccount> &account);
    // Starts the removal and closes the question at once, without waiting for it.
    void confirmRemoval();
    void cancelRemoval();
    static inline const QString removalTitle = QStringLiteral("Remove this account?");
    QString removalMessage() const;
    static inline const QString accountsNote
        = QStringLiteral("Each mailbox gets its own collapsible section in the sidebar.");

signals:
    void tabChanged();
    void sheetsChanged();

private:
    MailModel &m_model;
    Preferences &m_preferences;
    bool m_showsDoneButton;
    std::function<void()> m_onFinish;
    SettingsTab m_tab = SettingsTab::general;
    std::optional<QUuid> m_editing;
    bool m_isAddingAccount = false;
    std::shared_ptr<MailAccount> m_removalCandidate;
};

} // namespace ostrel
