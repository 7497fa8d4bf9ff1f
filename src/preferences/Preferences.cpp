/*
 * Holds the program's settings as typed fields backed by a UserDefaults store. The constructor
 * reads the fields once, through helpers that give a default when a key is absent or holds
 * something unusable; later writes made straight to the store are not noticed here. Setters go
 * through assign() and edits of collections through changeInPlace(). Both emit aboutToChange(),
 * update the field, write the key and emit changed(), which observe() filters by key. The
 * favorites, signature, sound and category operations are built on these two paths.
 */
#include "preferences/Preferences.h"
#include "preferences/SignatureFragment.h"

#include "core/Uuid.h"
#include "platform/Folders.h"
#include "platform/UserDefaults.h"
#include "preferences/DesktopFonts.h"

#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// A Boolean, or a number that is exactly 0 or 1; anything else gives the default.
bool readBool(const UserDefaults &defaults, const QString &key, bool fallback)
{
    const auto value = defaults.value(key);
    if (!value)
        return fallback;
    if (const bool *b = std::get_if<bool>(&*value))
        return *b;
    // An integer 1 gives true; a 2 fails the inner test, matches no later kind and ends at the
    // fallback.
    if (const qint64 *i = std::get_if<qint64>(&*value)) {
        if (*i == 0 || *i == 1)
            return *i == 1;
    }
    if (const double *d = std::get_if<double>(&*value)) {
        if (*d == 0.0 || *d == 1.0)
            return *d == 1.0;
    }
    return fallback;
}

// Any number.
double readDouble(const UserDefaults &defaults, const QString &key, double fallback)
{
    const auto value = defaults.value(key);
    if (!value)
        return fallback;
    // Both numeric kinds are accepted, so a size stored as the integer 13 reads as 13.0. A Boolean
    // or a text gives the fallback.
    if (const qint64 *i = std::get_if<qint64>(&*value))
        return double(*i);
    if (const double *d = std::get_if<double>(&*value))
        return *d;
    return fallback;
}

// A number that is exactly a whole number within the range of int.
int readInteger(const UserDefaults &defaults, const QString &key, int fallback)
{
    const auto value = defaults.value(key);
    if (!value)
        return fallback;
    double number = 0;
    if (const qint64 *i = std::get_if<qint64>(&*value))
        number = double(*i);
    else if (const double *d = std::get_if<double>(&*value))
        number = *d;
    else
        return fallback;
    // The checks must come before the conversion, because converting a double outside the range of
    // int is undefined behaviour. So 2.0 gives 2, while 2.5, 3000000000 and NaN give the fallback.
    // Both limits of a 32-bit int are exact as doubles, so the comparisons lose nothing.
    if (!std::isfinite(number) || std::trunc(number) != number || number < double(std::numeric_limits<int>::min())
        || number > double(std::numeric_limits<int>::max()))
        return fallback;
    return int(number);
}

// The case whose raw value equals the stored text exactly.
template <typename E> E readEnumeration(const UserDefaults &defaults, const QString &key, E fallback)
{
    // string() does not convert, so a number under the key gives the fallback just as an absent
    // key or an unknown raw value does.
    const auto text = defaults.string(key);
    if (!text)
        return fallback;
    return E::fromRawValue(*text).value_or(fallback);
}

std::optional<QUuid> readUuid(const UserDefaults &defaults, const QString &key)
{
    const auto text = defaults.string(key);
    // An absent key, a value that is not text and a text that uuidFromText() refuses look the same
    // to the caller: no id.
    return text ? uuidFromText(*text) : std::nullopt;
}

// The texts that are UUIDs; the others are skipped.
QSet<QUuid> readUuids(const UserDefaults &defaults, const QString &key)
{
    QSet<QUuid> ids;
    // value_or() returns the list by value, and the loop keeps that list alive; the temporary
    // optional it came from is not needed any longer.
    for (const QString &text : defaults.stringList(key).value_or(QStringList())) {
        if (const auto id = uuidFromText(text))
            ids.insert(*id);
    }
    return ids;
}

// Skips raw values that DateGroup does not know. A skipped text stays in the store until this
// setting is written again, since writeKey() then stores only the groups in the set.
QSet<DateGroup> readDateGroups(const UserDefaults &defaults, const QString &key)
{
    QSet<DateGroup> groups;
    for (const QString &text : defaults.stringList(key).value_or(QStringList())) {
        if (const auto group = DateGroup::fromRawValue(text))
            groups.insert(*group);
    }
    return groups;
}

// All or nothing: any failure gives the empty value.
template <typename T> T readJSON(const UserDefaults &defaults, const QString &key)
{
    const auto bytes = defaults.data(key);
    if (!bytes)
        return {};
    // Only DecodingError counts as bad content; another exception passes through to whoever is
    // constructing the Preferences.
    try {
        return decodeJSONText<T>(*bytes);
    } catch (const DecodingError &) {
        return {};
    }
}

// The types that writeKey() stores as JSON bytes. A type read with readJSON() has to be listed
// here too: otherwise writeKey() would treat it as an enumeration and, for a type without
// rawValue(), stop the build.
template <typename T>
constexpr bool isJSONSetting
    = std::is_same_v<T,
          QList<
              MailboxRef>> || std::is_same_v<T, std::map<QString, MailCategory>> || std::is_same_v<T, std::map<QString, Signature>> || std::is_same_v<T, QHash<MailboxRef, NotificationSound>>;

// Tells whether a type has a rawValue() member: the specialization below is chosen only when that
// call compiles, and everything else falls back to this false case.
template <typename T, typename = void> struct HasRawValue : std::false_type {
};
template <typename T> struct HasRawValue<T, std::void_t<decltype(std::declval<T>().rawValue())>> : std::true_type {
};

} // namespace

// Each field is read with the helper that fits the kind writeKey() stores for its type; a pair
// that does not fit would come back as the default after a restart. Nothing is written here, so a
// default stays out of the store until its setter is called. showAliases takes its default from
// another key: when it is absent and showAliasSignatures is false it starts as false, and when
// both are absent it starts as true.
Preferences::Preferences(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_checkInterval(readEnumeration<MailCheckInterval>(defaults, Keys::checkInterval, MailCheckInterval::automatic))
    , m_notificationSound(
          readEnumeration<NotificationSound>(defaults, Keys::notificationSound, NotificationSound::Chime))
    , m_customSoundPath(defaults.string(Keys::customSoundPath))
    , m_playActionSounds(readBool(defaults, Keys::playActionSounds, true))
    , m_unreadCountScope(readEnumeration<MailboxScope>(defaults, Keys::unreadCountScope, MailboxScope::inboxOnly))
    , m_notificationScope(readEnumeration<MailboxScope>(defaults, Keys::notificationScope, MailboxScope::inboxOnly))
    , m_downloadsFolderPath(defaults.string(Keys::downloadsFolderPath))
    , m_downloadCleanup(readEnumeration<DownloadCleanup>(defaults, Keys::downloadCleanup, DownloadCleanup::onQuit))
    , m_offlineCacheEnabled(readBool(defaults, Keys::offlineCacheEnabled, false))
    , m_offlineRetention(
          readEnumeration<OfflineRetention>(defaults, Keys::offlineRetention, OfflineRetention::oneMonth))
    , m_messageListFontSize(readDouble(defaults, Keys::messageListFontSize, 13))
    , m_composeFontName(defaults.string(Keys::composeFontName).value_or(QStringLiteral("Helvetica")))
    , m_composeFontSize(readDouble(defaults, Keys::composeFontSize, 14))
    , m_quotedTextColorName(defaults.string(Keys::quotedTextColorName).value_or(QStringLiteral("blue")))
    , m_listPreviewLines(readInteger(defaults, Keys::listPreviewLines, 2))
    , m_discardDestination(
          readEnumeration<DiscardDestination>(defaults, Keys::discardDestination, DiscardDestination::trash))
    , m_autoAdvanceAfterDiscard(readBool(defaults, Keys::autoAdvanceAfterDiscard, true))
    , m_headerDetail(readEnumeration<HeaderDetail>(defaults, Keys::headerDetail, HeaderDetail::default_))
    , m_boldUnread(readBool(defaults, Keys::boldUnread, true))
    , m_smartAddresses(readBool(defaults, Keys::smartAddresses, true))
    , m_groupByThread(readBool(defaults, Keys::groupByThread, false))
    , m_newestMessageAtTop(readBool(defaults, Keys::newestMessageAtTop, true))
    , m_markAsReadBehavior(
          readEnumeration<MarkAsReadBehavior>(defaults, Keys::markAsReadBehavior, MarkAsReadBehavior::immediately))
    , m_showContactPhotos(readBool(defaults, Keys::showContactPhotos, true))
    , m_showSenderLogos(readBool(defaults, Keys::showSenderLogos, true))
    , m_showMailCategories(readBool(defaults, Keys::showMailCategories, false))
    , m_groupMessagesByDate(readBool(defaults, Keys::groupMessagesByDate, false))
    , m_groupByDateEverywhere(readBool(defaults, Keys::groupByDateEverywhere, false))
    , m_collapsedDateGroups(readDateGroups(defaults, Keys::collapsedDateGroups))
    , m_senderCategories(readJSON<std::map<QString, MailCategory>>(defaults, Keys::senderCategories))
    , m_messageFormat(readEnumeration<MessageFormat>(defaults, Keys::messageFormat, MessageFormat::richText))
    , m_spellChecking(readEnumeration<SpellChecking>(defaults, Keys::spellChecking, SpellChecking::asIType))
    , m_selfCopy(readEnumeration<SelfCopy>(defaults, Keys::selfCopy, SelfCopy::off))
    , m_defaultSendAccountId(readUuid(defaults, Keys::defaultSendAccountId))
    , m_undoSendDelay(readEnumeration<UndoSendDelay>(defaults, Keys::undoSendDelay, UndoSendDelay::off))
    , m_quoteOriginal(readBool(defaults, Keys::quoteOriginal, true))
    , m_signatureAboveQuote(readBool(defaults, Keys::signatureAboveQuote, true))
    , m_warnAboutMissingAttachments(readBool(defaults, Keys::warnAboutMissingAttachments, true))
    , m_completesAddresses(readBool(defaults, Keys::completesAddresses, true))
    , m_alwaysLoadRemoteContent(readBool(defaults, Keys::alwaysLoadRemoteContent, false))
    , m_showRawHeaders(readBool(defaults, Keys::showRawHeaders, false))
    , m_attachmentPreviewHeight(readDouble(defaults, Keys::attachmentPreviewHeight, 320))
    , m_composesInMainWindow(readBool(defaults, Keys::composesInMainWindow, false))
    , m_composeWindowFrame(defaults.string(Keys::composeWindowFrame).value_or(QString()))
    , m_showAliases(readBool(defaults, Keys::showAliases, readBool(defaults, Keys::showAliasSignatures, true)))
    , m_favorites(readJSON<QList<MailboxRef>>(defaults, Keys::favorites))
    , m_collapsedAccounts(readUuids(defaults, Keys::collapsedAccounts))
    , m_seededAccounts(readUuids(defaults, Keys::seededAccounts))
    , m_signatures(readJSON<std::map<QString, Signature>>(defaults, Keys::signatures))
    , m_contactsSource(readEnumeration<PersonalDataSource>(defaults, Keys::contactsSource, PersonalDataSource::server))
    , m_calendarsSource(
          readEnumeration<PersonalDataSource>(defaults, Keys::calendarsSource, PersonalDataSource::server))
    , m_eventReminders(readBool(defaults, Keys::eventReminders, true))
    , m_mailboxSounds(readJSON<QHash<MailboxRef, NotificationSound>>(defaults, Keys::mailboxSounds))
    , m_compactContactList(readBool(defaults, Keys::compactContactList, false))
    , m_searchesEverywhere(readBool(defaults, Keys::searchesEverywhere, false))
{
}

// Created on the first call and never deleted, so the reference stays valid while the program
// ends. The store behind it, UserDefaults::standard(), is never destroyed either.
Preferences &Preferences::shared()
{
    static Preferences *const instance = new Preferences(UserDefaults::standard());
    return *instance;
}

// Picks the store's kind from T at compile time, so the branches that do not apply are not
// compiled for that type. Each branch is the counterpart of a read helper above: changing the form
// written here means changing that helper as well, or saved settings no longer load.
template <typename T> void Preferences::writeKey(const QString &key, const T &value)
{
    if constexpr (std::is_same_v<T, bool>) {
        m_defaults.setBool(key, value);
    } else if constexpr (std::is_same_v<T, int>) {
        m_defaults.setInteger(key, value);
    } else if constexpr (std::is_same_v<T, double>) {
        m_defaults.setDouble(key, value);
    } else if constexpr (std::is_same_v<T, QString>) {
        m_defaults.setString(key, value);
    } else if constexpr (std::is_same_v<T, std::optional<QString>>) {
        // No value is stored as no key, so the next start reads the setting as absent again and
        // not as an empty text.
        if (value)
            m_defaults.setString(key, *value);
        else
            m_defaults.remove(key);
    } else if constexpr (std::is_same_v<T, std::optional<QUuid>>) {
        if (value)
            m_defaults.setString(key, uuidText(*value));
        else
            m_defaults.remove(key);
    } else if constexpr (std::is_same_v<T, QSet<QUuid>>) {
        QStringList texts;
        for (const QUuid &id : value)
            texts.append(uuidText(id));
        // A QSet has no fixed order; sorting makes equal sets produce equal file contents.
        texts.sort();
        m_defaults.setStringList(key, texts);
    } else if constexpr (std::is_same_v<T, QSet<DateGroup>>) {
        QStringList texts;
        for (DateGroup group : value)
            texts.append(group.rawValue());
        // Sorted for the same reason as the ids above.
        std::sort(texts.begin(), texts.end());
        m_defaults.setStringList(key, texts);
    } else if constexpr (isJSONSetting<T>) {
        // A value that cannot be written leaves the key as it was.
        try {
            m_defaults.setData(key, encodeJSONText(value));
        } catch (const EncodingError &) {
        }
    } else {
        // The condition depends on T, so it is checked only for a type that reaches this branch; a
        // plain false could fail for types handled above.
        static_assert(HasRawValue<T>::value, "a setting of an unknown kind");
        m_defaults.setString(key, value.rawValue());
    }
}

// The key is written even when the value is the same, while the signals are kept for real
// differences. Setting boldUnread to true when it is already true by default emits nothing, yet
// puts the key into the store. aboutToChange() comes while the field still has its old value;
// changed() comes after the field and the store have the new one, so a handler may read either.
template <typename T> void Preferences::assign(const QString &key, T &field, const T &value)
{
    // Compared before the assignment, which would hide the difference.
    const bool same = field == value;
    if (!same)
        emit aboutToChange(key);
    field = value;
    writeKey(key, field);
    if (!same)
        emit changed(key);
}

template <typename T>
void Preferences::changeInPlace(const QString &key, T &field, const std::function<void(T &)> &change)
{
    emit aboutToChange(key);
    change(field);
    writeKey(key, field);
    emit changed(key);
}

// This setter and those that follow differ only in the key and the field they pass on. The pair
// must be the one the constructor reads: a key swapped with that of another setting would work
// until the next start and then load into the wrong field.
void Preferences::setCheckInterval(MailCheckInterval value)
{
    assign(Keys::checkInterval, m_checkInterval, value);
}

void Preferences::setNotificationSound(NotificationSound value)
{
    assign(Keys::notificationSound, m_notificationSound, value);
}

// nullopt removes the key from the store.
void Preferences::setCustomSoundPath(const std::optional<QString> &value)
{
    assign(Keys::customSoundPath, m_customSoundPath, value);
}

void Preferences::setPlayActionSounds(bool value)
{
    assign(Keys::playActionSounds, m_playActionSounds, value);
}

void Preferences::setUnreadCountScope(MailboxScope value)
{
    assign(Keys::unreadCountScope, m_unreadCountScope, value);
}

void Preferences::setNotificationScope(MailboxScope value)
{
    assign(Keys::notificationScope, m_notificationScope, value);
}

// With nullopt or an empty path, downloadsFolder() answers with Folders::downloads().
void Preferences::setDownloadsFolderPath(const std::optional<QString> &value)
{
    assign(Keys::downloadsFolderPath, m_downloadsFolderPath, value);
}

void Preferences::setDownloadCleanup(DownloadCleanup value)
{
    assign(Keys::downloadCleanup, m_downloadCleanup, value);
}

void Preferences::setOfflineCacheEnabled(bool value)
{
    assign(Keys::offlineCacheEnabled, m_offlineCacheEnabled, value);
}

void Preferences::setOfflineRetention(OfflineRetention value)
{
    assign(Keys::offlineRetention, m_offlineRetention, value);
}

void Preferences::setMessageListFontSize(double value)
{
    assign(Keys::messageListFontSize, m_messageListFontSize, value);
}

// Resolved on each call while the field keeps the name as it was set. A stored "Helvetica"
// therefore stays in the settings and is used again as soon as that family is installed.
QString Preferences::composeFontName() const
{
    return DesktopFonts::resolved(m_composeFontName);
}

// Stores the name as given. assign() compares it with the stored name, not with what
// composeFontName() returns: when "Helvetica" is stored and shows as "DejaVu Sans", setting
// "DejaVu Sans" counts as a change.
void Preferences::setComposeFontName(const QString &value)
{
    assign(Keys::composeFontName, m_composeFontName, value);
}

void Preferences::setComposeFontSize(double value)
{
    assign(Keys::composeFontSize, m_composeFontSize, value);
}

void Preferences::setQuotedTextColorName(const QString &value)
{
    assign(Keys::quotedTextColorName, m_quotedTextColorName, value);
}

void Preferences::setListPreviewLines(int value)
{
    assign(Keys::listPreviewLines, m_listPreviewLines, value);
}

void Preferences::setDiscardDestination(DiscardDestination value)
{
    assign(Keys::discardDestination, m_discardDestination, value);
}

void Preferences::setAutoAdvanceAfterDiscard(bool value)
{
    assign(Keys::autoAdvanceAfterDiscard, m_autoAdvanceAfterDiscard, value);
}

void Preferences::setHeaderDetail(HeaderDetail value)
{
    assign(Keys::headerDetail, m_headerDetail, value);
}

void Preferences::setBoldUnread(bool value)
{
    assign(Keys::boldUnread, m_boldUnread, value);
}

void Preferences::setSmartAddresses(bool value)
{
    assign(Keys::smartAddresses, m_smartAddresses, value);
}

void Preferences::setGroupByThread(bool value)
{
    assign(Keys::groupByThread, m_groupByThread, value);
}

void Preferences::setNewestMessageAtTop(bool value)
{
    assign(Keys::newestMessageAtTop, m_newestMessageAtTop, value);
}

void Preferences::setMarkAsReadBehavior(MarkAsReadBehavior value)
{
    assign(Keys::markAsReadBehavior, m_markAsReadBehavior, value);
}

void Preferences::setShowContactPhotos(bool value)
{
    assign(Keys::showContactPhotos, m_showContactPhotos, value);
}

void Preferences::setShowSenderLogos(bool value)
{
    assign(Keys::showSenderLogos, m_showSenderLogos, value);
}

void Preferences::setShowMailCategories(bool value)
{
    assign(Keys::showMailCategories, m_showMailCategories, value);
}

void Preferences::setGroupMessagesByDate(bool value)
{
    assign(Keys::groupMessagesByDate, m_groupMessagesByDate, value);
}

void Preferences::setGroupByDateEverywhere(bool value)
{
    assign(Keys::groupByDateEverywhere, m_groupByDateEverywhere, value);
}

// Sets compare without regard to order, so the same groups collected in another order emit no
// signal.
void Preferences::setCollapsedDateGroups(const QSet<DateGroup> &value)
{
    assign(Keys::collapsedDateGroups, m_collapsedDateGroups, value);
}

// Replaces the whole map and takes its keys as they are. categorize() looks for lower-case
// senders, so an entry it should be able to replace later needs a lower-case key.
void Preferences::setSenderCategories(const std::map<QString, MailCategory> &value)
{
    assign(Keys::senderCategories, m_senderCategories, value);
}

void Preferences::setMessageFormat(MessageFormat value)
{
    assign(Keys::messageFormat, m_messageFormat, value);
}

void Preferences::setSpellChecking(SpellChecking value)
{
    assign(Keys::spellChecking, m_spellChecking, value);
}

void Preferences::setSelfCopy(SelfCopy value)
{
    assign(Keys::selfCopy, m_selfCopy, value);
}

// nullopt means no chosen account and removes the key; forgetFavorites() uses this when the chosen
// account goes.
void Preferences::setDefaultSendAccountId(const std::optional<QUuid> &value)
{
    assign(Keys::defaultSendAccountId, m_defaultSendAccountId, value);
}

void Preferences::setUndoSendDelay(UndoSendDelay value)
{
    assign(Keys::undoSendDelay, m_undoSendDelay, value);
}

void Preferences::setQuoteOriginal(bool value)
{
    assign(Keys::quoteOriginal, m_quoteOriginal, value);
}

void Preferences::setSignatureAboveQuote(bool value)
{
    assign(Keys::signatureAboveQuote, m_signatureAboveQuote, value);
}

void Preferences::setWarnAboutMissingAttachments(bool value)
{
    assign(Keys::warnAboutMissingAttachments, m_warnAboutMissingAttachments, value);
}

void Preferences::setCompletesAddresses(bool value)
{
    assign(Keys::completesAddresses, m_completesAddresses, value);
}

void Preferences::setAlwaysLoadRemoteContent(bool value)
{
    assign(Keys::alwaysLoadRemoteContent, m_alwaysLoadRemoteContent, value);
}

void Preferences::setShowRawHeaders(bool value)
{
    assign(Keys::showRawHeaders, m_showRawHeaders, value);
}

void Preferences::setAttachmentPreviewHeight(double value)
{
    assign(Keys::attachmentPreviewHeight, m_attachmentPreviewHeight, value);
}

void Preferences::setComposesInMainWindow(bool value)
{
    assign(Keys::composesInMainWindow, m_composesInMainWindow, value);
}

void Preferences::setComposeWindowFrame(const QString &value)
{
    assign(Keys::composeWindowFrame, m_composeWindowFrame, value);
}

// Writes showAliases alone. Once that key exists as a Boolean, the constructor no longer lets
// showAliasSignatures decide.
void Preferences::setShowAliases(bool value)
{
    assign(Keys::showAliases, m_showAliases, value);
}

// The order of the list is part of the value, so moving an item counts as a change. Duplicates are
// kept as given: toggleFavorite() would take out the first of them only, removeFavorite() all of
// them.
void Preferences::setFavorites(const QList<MailboxRef> &value)
{
    assign(Keys::favorites, m_favorites, value);
}

void Preferences::setCollapsedAccounts(const QSet<QUuid> &value)
{
    assign(Keys::collapsedAccounts, m_collapsedAccounts, value);
}

void Preferences::setSeededAccounts(const QSet<QUuid> &value)
{
    assign(Keys::seededAccounts, m_seededAccounts, value);
}

// Replaces the whole map without the check for blank text that setSignature() makes; signature()
// still reports an entry with nothing in it as absent.
void Preferences::setSignatures(const std::map<QString, Signature> &value)
{
    assign(Keys::signatures, m_signatures, value);
}

void Preferences::setContactsSource(PersonalDataSource value)
{
    assign(Keys::contactsSource, m_contactsSource, value);
}

void Preferences::setCalendarsSource(PersonalDataSource value)
{
    assign(Keys::calendarsSource, m_calendarsSource, value);
}

void Preferences::setEventReminders(bool value)
{
    assign(Keys::eventReminders, m_eventReminders, value);
}

// Holds only the exceptions: sound() gives the general notification sound for a mailbox that is
// not in the map.
void Preferences::setMailboxSounds(const QHash<MailboxRef, NotificationSound> &value)
{
    assign(Keys::mailboxSounds, m_mailboxSounds, value);
}

void Preferences::setCompactContactList(bool value)
{
    assign(Keys::compactContactList, m_compactContactList, value);
}

void Preferences::setSearchesEverywhere(bool value)
{
    assign(Keys::searchesEverywhere, m_searchesEverywhere, value);
}

// The change functions save the caller from copying a collection, editing it and setting it again.
// `change` runs before the call returns, so a lambda may capture local variables by reference, as
// the callers further down do.
void Preferences::changeCollapsedDateGroups(const std::function<void(QSet<DateGroup> &)> &change)
{
    changeInPlace(Keys::collapsedDateGroups, m_collapsedDateGroups, change);
}

void Preferences::changeSenderCategories(const std::function<void(std::map<QString, MailCategory> &)> &change)
{
    changeInPlace(Keys::senderCategories, m_senderCategories, change);
}

void Preferences::changeFavorites(const std::function<void(QList<MailboxRef> &)> &change)
{
    changeInPlace(Keys::favorites, m_favorites, change);
}

void Preferences::changeCollapsedAccounts(const std::function<void(QSet<QUuid> &)> &change)
{
    changeInPlace(Keys::collapsedAccounts, m_collapsedAccounts, change);
}

void Preferences::changeSeededAccounts(const std::function<void(QSet<QUuid> &)> &change)
{
    changeInPlace(Keys::seededAccounts, m_seededAccounts, change);
}

void Preferences::changeSignatures(const std::function<void(std::map<QString, Signature> &)> &change)
{
    changeInPlace(Keys::signatures, m_signatures, change);
}

void Preferences::changeMailboxSounds(const std::function<void(QHash<MailboxRef, NotificationSound> &)> &change)
{
    changeInPlace(Keys::mailboxSounds, m_mailboxSounds, change);
}

// Calls the handler after the given setting has changed; it gets no value and reads the new one
// through the getter. It is not called for the current value, so a caller that needs an initial
// state sets it up itself. The connection ends when `context` is destroyed or when the returned
// handle is disconnected.
QMetaObject::Connection Preferences::observe(const QString &key, const QObject *context, std::function<void()> handler)
{
    // Key and handler are stored in the lambda, because it outlives this call and references to
    // the arguments would dangle.
    return connect(this, &Preferences::changed, context, [key, handler = std::move(handler)](const QString &changed) {
        if (changed == key)
            handler();
    });
}

// A mailbox's own sound wins over the general one, which also serves calls without a mailbox. The
// general sound is looked up at each call and not copied into the map, so changing it reaches all
// mailboxes that have no entry.
NotificationSound Preferences::sound(const std::optional<MailboxRef> &mailbox) const
{
    if (mailbox) {
        const auto it = m_mailboxSounds.constFind(*mailbox);
        if (it != m_mailboxSounds.cend())
            return *it;
    }
    return m_notificationSound;
}

// nullopt removes the mailbox's entry and lets it follow the general sound again. Passing the
// current general sound is not the same: that fixes the mailbox to it, even when the general one
// changes later.
void Preferences::setSound(std::optional<NotificationSound> sound, const MailboxRef &mailbox)
{
    changeMailboxSounds([&](QHash<MailboxRef, NotificationSound> &sounds) {
        if (sound)
            sounds.insert(mailbox, *sound);
        else
            sounds.remove(mailbox);
    });
}

QFont Preferences::composeFont() const
{
    QFont font;
    // The name can still be one that is not installed, because resolved() passes on families it
    // does not list. The system's general font is then taken, instead of leaving Qt to pick a
    // substitute for the missing name.
    if (const QString family = composeFontName(); QFontDatabase::families().contains(family))
        font = QFont(family);
    else
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Has to follow the choice above, since either branch replaces the whole font including its
    // size.
    font.setPointSizeF(m_composeFontSize);
    return font;
}

QUrl Preferences::downloadsFolder() const
{
    // An empty path counts as no choice; turned into a URL it would be an empty one, pointing to
    // no folder.
    if (m_downloadsFolderPath && !m_downloadsFolderPath->isEmpty())
        return QUrl::fromLocalFile(*m_downloadsFolderPath);
    return QUrl::fromLocalFile(Folders::downloads());
}

bool Preferences::isFavorite(const MailboxRef &mailbox) const
{
    return m_favorites.contains(mailbox);
}

// A new favorite goes to the end, so the list keeps the order in which items were added, and
// switching one off and on again moves it last.
void Preferences::toggleFavorite(const MailboxRef &mailbox)
{
    changeFavorites([&](QList<MailboxRef> &favorites) {
        const qsizetype at = favorites.indexOf(mailbox);
        if (at >= 0)
            favorites.removeAt(at);
        else
            favorites.append(mailbox);
    });
}

// Takes out duplicates too. changeFavorites() emits its signals even when the mailbox was not in
// the list.
void Preferences::removeFavorite(const MailboxRef &mailbox)
{
    changeFavorites([&](QList<MailboxRef> &favorites) { favorites.removeAll(mailbox); });
}

// Drops more than the favorites: the account's collapsed and seeded marks go as well, and so does
// the default sending account if it is this one. Each part is changed and announced on its own, so
// a handler called for the favorites still sees the id in the sets that are cleaned later.
void Preferences::forgetFavorites(const QUuid &accountId)
{
    changeFavorites([&](QList<MailboxRef> &favorites) {
        favorites.removeIf([&](const MailboxRef &ref) { return ref.accountId == accountId; });
    });
    changeCollapsedAccounts([&](QSet<QUuid> &ids) { ids.remove(accountId); });
    changeSeededAccounts([&](QSet<QUuid> &ids) { ids.remove(accountId); });
    // An empty optional never equals an id, so nothing happens when no default is set.
    if (m_defaultSendAccountId == accountId)
        setDefaultSendAccountId(std::nullopt);
}

void Preferences::categorize(const QString &sender, MailCategory category)
{
    changeSenderCategories(
        [&](std::map<QString, MailCategory> &categories) { categories.insert_or_assign(sender.toLower(), category); });
}

void Preferences::resetManualCategorization()
{
    // Goes through the setter and not through changeSenderCategories(), so clearing a map that is
    // already empty emits no signal.
    setSenderCategories({});
}

// Reduces the stored text to its fragment on each read and leaves the store as it is, so callers
// need not care which form was saved.
std::optional<Signature> Preferences::signature(const QString &forIdentity) const
{
    const auto it = m_signatures.find(forIdentity);
    if (it == m_signatures.cend())
        return std::nullopt;
    // An earlier signature editor stored whole documents; their body is the signature.
    const Signature found { signatureFragment(it->second.html) };
    // Tested after the extraction, because a whole document with nothing in its body is not an
    // empty text itself.
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

void Preferences::setSignature(const std::optional<Signature> &signature, const QString &forIdentity)
{
    changeSignatures([&](std::map<QString, Signature> &signatures) {
        // Text of white space only, such as "  \n", counts as no signature and erases the entry.
        // Only white space is recognized here: markup around nothing is stored. Erasing an
        // identity that has no entry does no harm.
        if (signature && !signature->html.trimmed().isEmpty())
            signatures.insert_or_assign(forIdentity, *signature);
        else
            signatures.erase(forIdentity);
    });
}

// The set holds the collapsed accounts alone, so an account it does not know counts as expanded.
bool Preferences::isCollapsed(const QUuid &accountId) const
{
    return m_collapsedAccounts.contains(accountId);
}

// Repeating the current state leaves the set as it is but still writes the key and emits both
// signals, because changeInPlace() does not compare.
void Preferences::setCollapsed(bool collapsed, const QUuid &accountId)
{
    changeCollapsedAccounts([&](QSet<QUuid> &ids) {
        if (collapsed)
            ids.insert(accountId);
        else
            ids.remove(accountId);
    });
}

} // namespace ostrel
