#pragma once
// The behaviour of the Junk Mail tab: the blocked and allowed senders of the shown account, read out
// of the model's rule document and written back whole after every change, with their filters, the
// entry rules, Remove All with its confirmation and the trust-your-contacts run.

#include "pim/LocalDirectory.h"
#include "rules/JunkList.h"

#include <QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QUuid>
#include <optional>
#include <utility>

namespace ostrel {

class MailModel;

class JunkSettingsPresenter : public QObject {
    Q_OBJECT
public:
    enum class Content { unsupported, foreign, form };

    static const QString foreignTitle;
    static const QString foreignDetail;
    static const QString unsupportedTitle;
    static const QString sampleDomain;
    static const QString blockedPlaceholder;
    static const QString allowedPlaceholder;
    static const QString trustButton;
    static const QString marksAsReadTitle;
    static const QString noAccessText;
    static const QString privacyButton;
    static const QString spamFilteringText;

    explicit JunkSettingsPresenter(MailModel &model, QObject *parent = nullptr);

    // The tab came on screen: reads the rules, the contacts permission and the lists, and does so again
    // whenever the shown account changes while the tab lives.
    void appear();
    // The program became active: only the contacts permission is read again.
    void applicationBecameActive();
    // The tab's running loads and writes end.
    QCoro::Task<> whenIdle();

    Content content() const;
    // Whether changes may be made: false while the lists shown belong to another account than the one
    // the picker shows.
    bool isEditable() const;
    // The shown account's junk mailbox, by name; "Junk" without one.
    QString junkMailboxName() const;
    QString unsupportedDetail() const;
    // "Junk rules need the Sieve extension", that the rules server could not be reached, or that the
    // account has none set (the Rules tab's words).
    QString unsupportedNoticeTitle() const;
    QString blockedFootnote() const;
    QString trustFootnote() const;
    // Rich text: the menu path is bold, the Junk mailbox's name escaped.
    QString trainingText() const;

    // --- The two lists -------------------------------------------------------------------------
    const QStringList &list(JunkRuleRole role) const { return role == JunkRuleRole::blocked ? m_blocked : m_allowed; }
    QString entryText(JunkRuleRole role) const { return role == JunkRuleRole::blocked ? m_newBlocked : m_newAllowed; }
    void setEntryText(JunkRuleRole role, const QString &text);
    QString filter(JunkRuleRole role) const
    {
        return role == JunkRuleRole::blocked ? m_blockedFilter : m_allowedFilter;
    }
    void setFilter(JunkRuleRole role, const QString &text);
    bool showsFilter(JunkRuleRole role) const { return list(role).size() >= 9; }
    bool showsRemoveAll(JunkRuleRole role) const { return !list(role).isEmpty(); }
    QStringList shownEntries(JunkRuleRole role) const;
    QString countText(JunkRuleRole role) const;
    // "Nothing matches “…”." when the list has entries and the filter leaves none; else none.
    std::optional<QString> nothingMatches(JunkRuleRole role) const;
    // The height of the scrolling list for that many shown entries.
    static int listHeight(int shown) { return std::min(22 * shown + 8, 176); }
    // Trimmed of spaces and tabs, it holds an at sign and more than one character.
    static bool isAddress(const QString &text);
    bool canAdd(JunkRuleRole role) const;
    // The entry field's text, tidied, appended and written; an entry already listed is left in the field.
    void add(JunkRuleRole role);
    // Removes every copy of the entry and writes.
    void remove(JunkRuleRole role, const QString &entry);

    const std::optional<JunkRuleRole> &clearing() const { return m_clearing; }
    void askToRemoveAll(JunkRuleRole role);
    QString clearingTitle() const;
    void confirmRemoveAll();
    void cancelRemoveAll();

    bool marksAsRead() const { return m_marksAsRead; }
    void setMarksAsRead(bool marks);

    // --- Trusting the contacts ------------------------------------------------------------------
    bool isSaving() const { return m_saving > 0; }
    const std::optional<QString> &note() const { return m_note; }
    void trustContacts();
    bool contactsFromComputer() const;
    LocalDirectory::Access contactsAccess() const { return m_contactsAccess; }
    bool showsNoAccess() const;
    // "Open Privacy Settings": where the computer's contacts are allowed (the settings window's
    // Contacts & Calendar tab).
    void openPrivacySettings();
    static QString trustNote(qint64 added);

    bool isLoaded() const { return m_loaded; }
    // Reads the lists and the mark-as-read switch from the model's document.
    void reload();
    // Writes both lists and the switch (nothing before the lists were first read).
    void save();

signals:
    void changed();
    void clearingChanged();
    void privacySettingsRequested();
    void idle();

private:
    using Key = std::pair<std::optional<QUuid>, std::optional<QUuid>>;
    Key key() const;
    void start();
    void saving(int delta);
    QStringList &listRef(JunkRuleRole role) { return role == JunkRuleRole::blocked ? m_blocked : m_allowed; }
    std::pair<QStringList, QStringList> modelLists() const;

    MailModel &m_model;
    QStringList m_blocked;
    QStringList m_allowed;
    bool m_marksAsRead = false;
    QString m_newBlocked;
    QString m_newAllowed;
    int m_saving = 0;
    int m_loading = 0;
    bool m_loaded = false;
    std::optional<QString> m_note;
    LocalDirectory::Access m_contactsAccess = LocalDirectory::Access::notDetermined;
    QString m_blockedFilter;
    QString m_allowedFilter;
    std::optional<JunkRuleRole> m_clearing;
    bool m_shown = false;
    Key m_key;
    quint64 m_startTicket = 0;
    std::pair<QStringList, QStringList> m_lastModelLists;
};

} // namespace ostrel
