#pragma once
// The user's settings: every setting read once, with its default, when the object is made; read from
// memory afterwards; written to its key in the settings store the moment it is assigned, also when the
// value is unchanged. Observers hear of a setting only when it really changes, or when it is changed in
// place (a member added to a list, set or map), which always notifies. Used from the main thread only.

#include "core/DateGrouping.h"
#include "core/MailCategory.h"
#include "core/MailboxRef.h"
#include "preferences/SettingsEnumerations.h"
#include "preferences/Signature.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <functional>
#include <map>
#include <optional>

class QFont;

namespace ostrel {

class UserDefaults;

class Preferences : public QObject {
    Q_OBJECT
public:
    // The settings' keys in the settings store, named after the settings.
    struct Keys {
        static inline const QString checkInterval = QStringLiteral("general.checkInterval");
        static inline const QString notificationSound = QStringLiteral("notifications.soundName");
        static inline const QString customSoundPath = QStringLiteral("notifications.customSoundPath");
        static inline const QString playActionSounds = QStringLiteral("general.playActionSounds");
        static inline const QString unreadCountScope = QStringLiteral("general.unreadCountScope");
        static inline const QString notificationScope = QStringLiteral("general.notificationScope");
        static inline const QString downloadsFolderPath = QStringLiteral("general.downloadsFolder");
        static inline const QString downloadCleanup = QStringLiteral("general.downloadCleanup");
        static inline const QString offlineCacheEnabled = QStringLiteral("general.offlineCache");
        static inline const QString offlineRetention = QStringLiteral("general.offlineRetention");
        static inline const QString messageListFontSize = QStringLiteral("fonts.messageListSize");
        static inline const QString composeFontName = QStringLiteral("compose.fontName");
        static inline const QString composeFontSize = QStringLiteral("compose.fontSize");
        static inline const QString quotedTextColorName = QStringLiteral("fonts.quoteColor");
        static inline const QString listPreviewLines = QStringLiteral("viewing.previewLines");
        static inline const QString discardDestination = QStringLiteral("viewing.discardInto");
        static inline const QString autoAdvanceAfterDiscard = QStringLiteral("viewing.autoAdvance");
        static inline const QString headerDetail = QStringLiteral("viewing.headerDetail");
        static inline const QString boldUnread = QStringLiteral("viewing.boldUnread");
        static inline const QString smartAddresses = QStringLiteral("viewing.smartAddresses");
        static inline const QString groupByThread = QStringLiteral("viewing.groupByThread");
        static inline const QString newestMessageAtTop = QStringLiteral("viewing.newestAtTop");
        static inline const QString markAsReadBehavior = QStringLiteral("viewing.markAsRead");
        static inline const QString showContactPhotos = QStringLiteral("viewing.contactPhotos");
        static inline const QString showSenderLogos = QStringLiteral("viewing.senderLogos");
        static inline const QString showMailCategories = QStringLiteral("viewing.showMailCategories");
        static inline const QString groupMessagesByDate = QStringLiteral("viewing.groupByDate");
        static inline const QString groupByDateEverywhere = QStringLiteral("viewing.groupByDateEverywhere");
        static inline const QString collapsedDateGroups = QStringLiteral("viewing.collapsedDateGroups");
        static inline const QString senderCategories = QStringLiteral("viewing.senderCategories");
        static inline const QString messageFormat = QStringLiteral("compose.messageFormat");
        static inline const QString spellChecking = QStringLiteral("compose.spelling");
        static inline const QString selfCopy = QStringLiteral("compose.selfCopy");
        static inline const QString defaultSendAccountId = QStringLiteral("compose.sendAccount");
        static inline const QString undoSendDelay = QStringLiteral("compose.undoSendDelay");
        static inline const QString quoteOriginal = QStringLiteral("compose.quoteOriginal");
        static inline const QString signatureAboveQuote = QStringLiteral("compose.signatureAboveQuote");
        static inline const QString warnAboutMissingAttachments = QStringLiteral("compose.warnAboutMissingAttachments");
        static inline const QString completesAddresses = QStringLiteral("compose.completeAddresses");
        static inline const QString alwaysLoadRemoteContent = QStringLiteral("privacy.alwaysLoadRemoteContent");
        static inline const QString showRawHeaders = QStringLiteral("viewing.showRawHeaders");
        static inline const QString attachmentPreviewHeight = QStringLiteral("viewing.attachmentPreviewHeight");
        static inline const QString composesInMainWindow = QStringLiteral("composing.inMainWindow");
        static inline const QString composeWindowFrame = QStringLiteral("composing.windowFrame");
        static inline const QString showAliases = QStringLiteral("composing.showAliases");
        static inline const QString favorites = QStringLiteral("sidebar.favorites");
        static inline const QString collapsedAccounts = QStringLiteral("sidebar.collapsedAccounts");
        static inline const QString seededAccounts = QStringLiteral("sidebar.seededAccounts");
        static inline const QString signatures = QStringLiteral("compose.signatures");
        static inline const QString contactsSource = QStringLiteral("personal.contactsSource");
        static inline const QString calendarsSource = QStringLiteral("personal.calendarsSource");
        static inline const QString eventReminders = QStringLiteral("personal.eventReminders");
        static inline const QString mailboxSounds = QStringLiteral("notifications.perMailboxSounds");
        static inline const QString compactContactList = QStringLiteral("personal.compactContactList");
        static inline const QString searchesEverywhere = QStringLiteral("search.everywhere");
        // Read only, as the default of showAliases; never written.
        static inline const QString showAliasSignatures = QStringLiteral("composing.showAliasSignatures");
    };

    // Reads every setting from `defaults`, which must outlive the object. Writes nothing.
    explicit Preferences(UserDefaults &defaults, QObject *parent = nullptr);

    // The one instance over UserDefaults::standard(), made on first use and kept for the life of the
    // process.
    static Preferences &shared();

    // The settings. Assigning follows the rule at the top of this file.
    MailCheckInterval checkInterval() const { return m_checkInterval; }
    void setCheckInterval(MailCheckInterval value);
    NotificationSound notificationSound() const { return m_notificationSound; }
    void setNotificationSound(NotificationSound value);
    const std::optional<QString> &customSoundPath() const { return m_customSoundPath; }
    void setCustomSoundPath(const std::optional<QString> &value);
    bool playActionSounds() const { return m_playActionSounds; }
    void setPlayActionSounds(bool value);
    MailboxScope unreadCountScope() const { return m_unreadCountScope; }
    void setUnreadCountScope(MailboxScope value);
    MailboxScope notificationScope() const { return m_notificationScope; }
    void setNotificationScope(MailboxScope value);
    const std::optional<QString> &downloadsFolderPath() const { return m_downloadsFolderPath; }
    void setDownloadsFolderPath(const std::optional<QString> &value);
    DownloadCleanup downloadCleanup() const { return m_downloadCleanup; }
    void setDownloadCleanup(DownloadCleanup value);
    bool offlineCacheEnabled() const { return m_offlineCacheEnabled; }
    void setOfflineCacheEnabled(bool value);
    OfflineRetention offlineRetention() const { return m_offlineRetention; }
    void setOfflineRetention(OfflineRetention value);
    double messageListFontSize() const { return m_messageListFontSize; }
    void setMessageListFontSize(double value);
    // The family of "compose.fontName" (default "Helvetica"); a Mac family this desktop lacks reads as
    // the desktop's own sans-serif (or monospace) family, in the editor and in the mail it writes.
    QString composeFontName() const;
    void setComposeFontName(const QString &value);
    double composeFontSize() const { return m_composeFontSize; }
    void setComposeFontSize(double value);
    const QString &quotedTextColorName() const { return m_quotedTextColorName; }
    void setQuotedTextColorName(const QString &value);
    int listPreviewLines() const { return m_listPreviewLines; }
    void setListPreviewLines(int value);
    DiscardDestination discardDestination() const { return m_discardDestination; }
    void setDiscardDestination(DiscardDestination value);
    bool autoAdvanceAfterDiscard() const { return m_autoAdvanceAfterDiscard; }
    void setAutoAdvanceAfterDiscard(bool value);
    HeaderDetail headerDetail() const { return m_headerDetail; }
    void setHeaderDetail(HeaderDetail value);
    bool boldUnread() const { return m_boldUnread; }
    void setBoldUnread(bool value);
    bool smartAddresses() const { return m_smartAddresses; }
    void setSmartAddresses(bool value);
    bool groupByThread() const { return m_groupByThread; }
    void setGroupByThread(bool value);
    bool newestMessageAtTop() const { return m_newestMessageAtTop; }
    void setNewestMessageAtTop(bool value);
    MarkAsReadBehavior markAsReadBehavior() const { return m_markAsReadBehavior; }
    void setMarkAsReadBehavior(MarkAsReadBehavior value);
    bool showContactPhotos() const { return m_showContactPhotos; }
    void setShowContactPhotos(bool value);
    bool showSenderLogos() const { return m_showSenderLogos; }
    void setShowSenderLogos(bool value);
    bool showMailCategories() const { return m_showMailCategories; }
    void setShowMailCategories(bool value);
    bool groupMessagesByDate() const { return m_groupMessagesByDate; }
    void setGroupMessagesByDate(bool value);
    bool groupByDateEverywhere() const { return m_groupByDateEverywhere; }
    void setGroupByDateEverywhere(bool value);
    const QSet<DateGroup> &collapsedDateGroups() const { return m_collapsedDateGroups; }
    void setCollapsedDateGroups(const QSet<DateGroup> &value);
    const std::map<QString, MailCategory> &senderCategories() const { return m_senderCategories; }
    void setSenderCategories(const std::map<QString, MailCategory> &value);
    MessageFormat messageFormat() const { return m_messageFormat; }
    void setMessageFormat(MessageFormat value);
    SpellChecking spellChecking() const { return m_spellChecking; }
    void setSpellChecking(SpellChecking value);
    SelfCopy selfCopy() const { return m_selfCopy; }
    void setSelfCopy(SelfCopy value);
    const std::optional<QUuid> &defaultSendAccountId() const { return m_defaultSendAccountId; }
    void setDefaultSendAccountId(const std::optional<QUuid> &value);
    UndoSendDelay undoSendDelay() const { return m_undoSendDelay; }
    void setUndoSendDelay(UndoSendDelay value);
    bool quoteOriginal() const { return m_quoteOriginal; }
    void setQuoteOriginal(bool value);
    bool signatureAboveQuote() const { return m_signatureAboveQuote; }
    void setSignatureAboveQuote(bool value);
    bool warnAboutMissingAttachments() const { return m_warnAboutMissingAttachments; }
    void setWarnAboutMissingAttachments(bool value);
    bool completesAddresses() const { return m_completesAddresses; }
    void setCompletesAddresses(bool value);
    bool alwaysLoadRemoteContent() const { return m_alwaysLoadRemoteContent; }
    void setAlwaysLoadRemoteContent(bool value);
    bool showRawHeaders() const { return m_showRawHeaders; }
    void setShowRawHeaders(bool value);
    double attachmentPreviewHeight() const { return m_attachmentPreviewHeight; }
    void setAttachmentPreviewHeight(double value);
    bool composesInMainWindow() const { return m_composesInMainWindow; }
    void setComposesInMainWindow(bool value);
    const QString &composeWindowFrame() const { return m_composeWindowFrame; }
    void setComposeWindowFrame(const QString &value);
    bool showAliases() const { return m_showAliases; }
    void setShowAliases(bool value);
    const QList<MailboxRef> &favorites() const { return m_favorites; }
    void setFavorites(const QList<MailboxRef> &value);
    const QSet<QUuid> &collapsedAccounts() const { return m_collapsedAccounts; }
    void setCollapsedAccounts(const QSet<QUuid> &value);
    const QSet<QUuid> &seededAccounts() const { return m_seededAccounts; }
    void setSeededAccounts(const QSet<QUuid> &value);
    const std::map<QString, Signature> &signatures() const { return m_signatures; }
    void setSignatures(const std::map<QString, Signature> &value);
    PersonalDataSource contactsSource() const { return m_contactsSource; }
    void setContactsSource(PersonalDataSource value);
    PersonalDataSource calendarsSource() const { return m_calendarsSource; }
    void setCalendarsSource(PersonalDataSource value);
    bool eventReminders() const { return m_eventReminders; }
    void setEventReminders(bool value);
    const QHash<MailboxRef, NotificationSound> &mailboxSounds() const { return m_mailboxSounds; }
    void setMailboxSounds(const QHash<MailboxRef, NotificationSound> &value);
    bool compactContactList() const { return m_compactContactList; }
    void setCompactContactList(bool value);
    bool searchesEverywhere() const { return m_searchesEverywhere; }
    void setSearchesEverywhere(bool value);

    // Changing a list, set or map setting in place: the key is rewritten and observers are notified,
    // whether or not the change altered anything.
    void changeCollapsedDateGroups(const std::function<void(QSet<DateGroup> &)> &change);
    void changeSenderCategories(const std::function<void(std::map<QString, MailCategory> &)> &change);
    void changeFavorites(const std::function<void(QList<MailboxRef> &)> &change);
    void changeCollapsedAccounts(const std::function<void(QSet<QUuid> &)> &change);
    void changeSeededAccounts(const std::function<void(QSet<QUuid> &)> &change);
    void changeSignatures(const std::function<void(std::map<QString, Signature> &)> &change);
    void changeMailboxSounds(const std::function<void(QHash<MailboxRef, NotificationSound> &)> &change);

    // Calls `handler` (in `context`'s thread, for as long as `context` lives) after the setting stored
    // under `key` has changed.
    QMetaObject::Connection observe(const QString &key, const QObject *context, std::function<void()> handler);

    // The sound for new mail in a mailbox: its own when it has one (none included), else
    // notificationSound.
    NotificationSound sound(const std::optional<MailboxRef> &mailbox) const;
    // Sets the mailbox's own sound; none returns it to notificationSound.
    void setSound(std::optional<NotificationSound> sound, const MailboxRef &mailbox);
    // composeFontName at composeFontSize points; the system font at that size when no installed
    // font has the name. Needs the application's font database (a QGuiApplication).
    QFont composeFont() const;
    // downloadsFolderPath when set and not empty, else the user's Downloads folder.
    QUrl downloadsFolder() const;

    bool isFavorite(const MailboxRef &mailbox) const;
    // Removes the first equal favourite, or appends the mailbox when there is none.
    void toggleFavorite(const MailboxRef &mailbox);
    // Removes every equal favourite.
    void removeFavorite(const MailboxRef &mailbox);
    // Forgets an account that is gone: its favourites, its collapsed and seeded marks, and the
    // default sending account when it is this one.
    void forgetFavorites(const QUuid &accountId);

    // Records the user's category for a sender, under the address in lower case.
    void categorize(const QString &sender, MailCategory category);
    void resetManualCategorization();

    // The identity's signature; none when it has none or its HTML is only white space.
    std::optional<Signature> signature(const QString &forIdentity) const;
    // Stores the signature as given; none, or HTML that is only white space, removes the entry.
    void setSignature(const std::optional<Signature> &signature, const QString &forIdentity);

    bool isCollapsed(const QUuid &accountId) const;
    void setCollapsed(bool collapsed, const QUuid &accountId);

signals:
    // Around every real change and every change in place, naming the setting's key.
    void aboutToChange(const QString &key);
    void changed(const QString &key);

private:
    template <typename T> void assign(const QString &key, T &field, const T &value);
    template <typename T> void changeInPlace(const QString &key, T &field, const std::function<void(T &)> &change);
    template <typename T> void writeKey(const QString &key, const T &value);

    UserDefaults &m_defaults;
    MailCheckInterval m_checkInterval;
    NotificationSound m_notificationSound;
    std::optional<QString> m_customSoundPath;
    bool m_playActionSounds;
    MailboxScope m_unreadCountScope;
    MailboxScope m_notificationScope;
    std::optional<QString> m_downloadsFolderPath;
    DownloadCleanup m_downloadCleanup;
    bool m_offlineCacheEnabled;
    OfflineRetention m_offlineRetention;
    double m_messageListFontSize;
    QString m_composeFontName;
    double m_composeFontSize;
    QString m_quotedTextColorName;
    int m_listPreviewLines;
    DiscardDestination m_discardDestination;
    bool m_autoAdvanceAfterDiscard;
    HeaderDetail m_headerDetail;
    bool m_boldUnread;
    bool m_smartAddresses;
    bool m_groupByThread;
    bool m_newestMessageAtTop;
    MarkAsReadBehavior m_markAsReadBehavior;
    bool m_showContactPhotos;
    bool m_showSenderLogos;
    bool m_showMailCategories;
    bool m_groupMessagesByDate;
    bool m_groupByDateEverywhere;
    QSet<DateGroup> m_collapsedDateGroups;
    std::map<QString, MailCategory> m_senderCategories;
    MessageFormat m_messageFormat;
    SpellChecking m_spellChecking;
    SelfCopy m_selfCopy;
    std::optional<QUuid> m_defaultSendAccountId;
    UndoSendDelay m_undoSendDelay;
    bool m_quoteOriginal;
    bool m_signatureAboveQuote;
    bool m_warnAboutMissingAttachments;
    bool m_completesAddresses;
    bool m_alwaysLoadRemoteContent;
    bool m_showRawHeaders;
    double m_attachmentPreviewHeight;
    bool m_composesInMainWindow;
    QString m_composeWindowFrame;
    bool m_showAliases;
    QList<MailboxRef> m_favorites;
    QSet<QUuid> m_collapsedAccounts;
    QSet<QUuid> m_seededAccounts;
    std::map<QString, Signature> m_signatures;
    PersonalDataSource m_contactsSource;
    PersonalDataSource m_calendarsSource;
    bool m_eventReminders;
    QHash<MailboxRef, NotificationSound> m_mailboxSounds;
    bool m_compactContactList;
    bool m_searchesEverywhere;
};

} // namespace ostrel
