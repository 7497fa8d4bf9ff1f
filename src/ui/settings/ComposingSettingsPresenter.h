#pragma once
// The Composing tab's account picker: "Account of the selected mailbox" and one entry per account.
// The tab's other controls write their settings straight away.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <optional>

namespace ostrel {

class MailModel;
class Preferences;

class ComposingSettingsPresenter {
public:
    struct Choice {
        QString label;
        std::optional<QUuid> accountId;
    };
    ComposingSettingsPresenter(MailModel &model, Preferences &preferences);

    QList<Choice> sendAccountChoices() const;
    // The entry of the stored account; none while it names no account present (the setting stays).
    std::optional<int> sendAccountRow() const;
    // The first entry removes the setting; an account stores its id.
    void chooseSendAccount(int row);

private:
    MailModel &m_model;
    Preferences &m_preferences;
};

} // namespace ostrel
