#pragma once
// The Viewing tab's behaviour: the choices of its pickers and the four toggles that also redraw or
// reload the message list. Every other control writes its setting straight away.

#include <QtCore/QList>
#include <QtCore/QString>
#include <optional>

namespace ostrel {

class MailModel;
class Preferences;

class ViewingSettingsPresenter {
public:
    struct Choice {
        QString label;
        int value;
    };
    ViewingSettingsPresenter(MailModel &model, Preferences &preferences);

    // "None", then "1 Lines" ... "5 Lines".
    static QList<Choice> previewChoices();
    // The row of the stored count; none for a count outside the list.
    std::optional<int> previewRow() const;
    static QStringList discardLabels() { return { QStringLiteral("Trash"), QStringLiteral("Archive") }; }
    static QStringList markAsReadLabels()
    {
        return { QStringLiteral("Immediately"), QStringLiteral("After Viewing for a Moment"), QStringLiteral("Never") };
    }

    void setGroupMessagesByDate(bool value);
    void setGroupByDateEverywhere(bool value);
    void setGroupByThread(bool value);
    void setNewestMessageAtTop(bool value);
    // "Group every mailbox" follows "Group messages by date".
    bool groupEverywhereEnabled() const;

private:
    MailModel &m_model;
    Preferences &m_preferences;
};

} // namespace ostrel
