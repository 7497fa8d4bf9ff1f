#pragma once
// The behaviour of the Rules tab and its rule list: which of the four contents shows, loading keyed on
// the shown account, the rule editor and delete confirmation it opens, and the one procedure through
// which every change is written. The tab never shows its own copy of the rules: a change shows once the
// model has written it and read the server back.
//
// The shown rules belong to the account they were loaded for. While they are another account's (the
// shown account moved on and its load has not answered), the list is not editable, so nothing of one
// account can be written to another. Writes of one account follow each other in the model, each built
// on the document the one before stored, so quick changes all reach the server.

#include "rules/MailRule.h"
#include "rules/RuleDocument.h"

#include <QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QUuid>
#include <functional>
#include <optional>
#include <utility>

namespace ostrel {

class MailModel;

class RulesSettingsPresenter : public QObject {
    Q_OBJECT
public:
    enum class State { loading, foreign, list, noRules };

    static const QString noRulesTitle;
    static const QString noRulesDetail;
    static const QString unreachableTitle;
    static const QString noServerTitle;
    // The notice without rules: the server offers none, its rules server did not answer, or the
    // account (IMAP) is set to keep its rules on no server.
    QString noRulesNoticeTitle() const;
    QString noRulesNoticeDetail() const;
    // Whether the account the rules were read for connects over IMAP with no rules server set.
    static bool hasNoRulesServer(const MailModel &model);
    // What the notice says then: why, and where the account's setting is.
    static QString noServerDetail();
    static const QString foreignTitle;
    static const QString foreignExplanation;
    static const QString adoptButton;
    static const QString emptyTitle;
    static const QString emptyDetail;
    static const QString deleteMessage;
    static const QString untitled;
    static const QString lockTip;

    explicit RulesSettingsPresenter(MailModel &model, QObject *parent = nullptr);

    // The tab came on screen: loads the shown account's rules, and loads again whenever the shown
    // account changes (or the choice of account does) until the tab goes.
    void appear();
    // The program became active while the tab is shown: the rules are read again.
    void applicationBecameActive();

    State state() const;
    // Whether changes may be made: false while the shown rules belong to another account than the one
    // the picker shows.
    bool isEditable() const;
    // A change (or a takeover) is being written.
    bool isSaving() const { return m_saving > 0; }
    QString foreignScript() const;

    // --- The list ------------------------------------------------------------------------------
    QList<MailRule> rules() const;
    bool showsEmptyNotice() const;
    QString footerText() const;
    static QString title(const MailRule &rule);
    static QString switchTip(bool enabled);
    // Switches a rule on or off.
    void setEnabled(const QString &ruleId, bool enabled);
    // Moves the rules at `positions` before `destination` (positions counted before the move).
    void move(const QList<int> &positions, int destination);

    // --- The rule editor -------------------------------------------------------------------------
    // What "Add Rule" opens: no name, one From-contains condition with no value, one move to INBOX.
    static MailRule newRule();
    const std::optional<MailRule> &editing() const { return m_editing; }
    bool isNew() const { return m_isNew; }
    void addRule();
    // Opens the editor on the listed rule; a rule the program cannot rewrite is not opened.
    void edit(const QString &ruleId);
    QStringList mailboxNames() const;
    // The editor's result: none for Cancel. Closes the editor, then writes the rule in place of the one
    // with its id, or at the end.
    void finishEditing(const std::optional<MailRule> &result);

    // --- Deleting ------------------------------------------------------------------------------
    const std::optional<MailRule> &deleting() const { return m_deleting; }
    void askToDelete(const QString &ruleId);
    QString deleteTitle() const;
    void confirmDelete();
    void cancelDelete();

    // --- A script written elsewhere --------------------------------------------------------------
    void adopt();

    // The running writes end; for tests and the widget's progress indicator.
    QCoro::Task<> whenSaved();

signals:
    void changed();
    void editingChanged();
    void deletingChanged();
    void savingFinished();

private:
    using Key = std::pair<std::optional<QUuid>, std::optional<QUuid>>;
    Key key() const;
    void load();
    void keyMayHaveMoved();
    std::optional<MailRule> rule(const QString &ruleId) const;
    // The change procedure: on a copy of the model's document, written through the model.
    void change(std::function<void(RuleDocument &)> apply);
    QCoro::Task<> write(RuleDocument copy);
    void saving(int delta);

    MailModel &m_model;
    bool m_shown = false;
    Key m_key;
    int m_saving = 0;
    std::optional<MailRule> m_editing;
    bool m_isNew = false;
    std::optional<MailRule> m_deleting;
};

} // namespace ostrel
