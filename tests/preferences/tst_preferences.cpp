// The settings: the enumerations' texts and values, reading every kind of stored value with its
// default, writing and observing assignments and changes in place, and the operations on favourites,
// sounds, categories, signatures and collapsed accounts.
#include "TestMain.h"
#include "core/Uuid.h"
#include "platform/Folders.h"
#include "platform/UserDefaults.h"
#include "preferences/DesktopFonts.h"
#include "preferences/Preferences.h"
#include "preferences/SignatureFragment.h"

#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

using namespace ostrel;

// The readers table passes this type through a data column, so Qt's metatype system has to know
// it. The macro must stand at global scope, ahead of the unnamed namespace and of the test class
// that uses the type.
Q_DECLARE_METATYPE(UserDefaults::Value)

namespace {

const QUuid accountA = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
// Of the two ids only this one holds letters, so only its text can differ between upper and lower
// case.
const QUuid accountB = QUuid::fromString(QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"));

MailboxRef ref(const QUuid &account, const QString &mailbox)
{
    return MailboxRef { account, mailbox };
}

// For containers whose order says nothing: both sides of a comparison are put in text order. The
// list is taken by value, so the caller's own copy stays as it was.
QStringList sortedTexts(QStringList texts)
{
    texts.sort();
    return texts;
}

// The value a setting holds, in a form the tables can compare.
QVariant current(const Preferences &p, const QString &key)
{
    using K = Preferences::Keys;
    // The getter is picked by the key's text, and enumerations are turned into their raw values,
    // so that a table row can state what it expects as a plain number, Boolean, text or list of
    // texts.
    if (key == K::boldUnread)
        return p.boldUnread();
    if (key == K::offlineCacheEnabled)
        return p.offlineCacheEnabled();
    if (key == K::listPreviewLines)
        return p.listPreviewLines();
    if (key == K::messageListFontSize)
        return p.messageListFontSize();
    if (key == K::checkInterval)
        return p.checkInterval().rawValue();
    if (key == K::notificationSound)
        return p.notificationSound().rawValue();
    if (key == K::downloadCleanup)
        return p.downloadCleanup().rawValue();
    if (key == K::headerDetail)
        return p.headerDetail().rawValue();
    // An absent optional becomes the text (none), which keeps it apart from a path that is present
    // but empty.
    if (key == K::customSoundPath)
        return p.customSoundPath().value_or(QStringLiteral("(none)"));
    if (key == K::composeFontName)
        return p.composeFontName();
    if (key == K::defaultSendAccountId)
        return p.defaultSendAccountId() ? uuidText(*p.defaultSendAccountId()) : QStringLiteral("(none)");
    if (key == K::collapsedDateGroups) {
        QStringList texts;
        for (DateGroup group : p.collapsedDateGroups())
            texts.append(group.rawValue());
        return sortedTexts(texts);
    }
    if (key == K::collapsedAccounts) {
        QStringList texts;
        for (const QUuid &id : p.collapsedAccounts())
            texts.append(uuidText(id));
        return sortedTexts(texts);
    }
    // Left unsorted: the rows expect the senders in the order in which the container yields them.
    if (key == K::senderCategories) {
        QStringList texts;
        for (const auto &[sender, category] : p.senderCategories())
            texts.append(sender + QLatin1Char('=') + category.rawValue());
        return texts;
    }
    // The order of favourites is part of the value, so it is compared as it stands. Only the
    // mailbox id is shown; rows that need to tell accounts apart use different mailbox ids.
    if (key == K::favorites) {
        QStringList texts;
        for (const MailboxRef &r : p.favorites())
            texts.append(r.mailboxId);
        return texts;
    }
    if (key == K::mailboxSounds) {
        QStringList texts;
        for (auto it = p.mailboxSounds().cbegin(); it != p.mailboxSounds().cend(); ++it)
            texts.append(it.key().mailboxId + QLatin1Char('=') + it.value().rawValue());
        return sortedTexts(texts);
    }
    // Taken from the whole map and not through signature(), so a blank signature would show up
    // here as well.
    if (key == K::signatures) {
        QStringList texts;
        for (const auto &[identity, signature] : p.signatures())
            texts.append(identity + QLatin1Char('=') + signature.html);
        return texts;
    }
    // qFatal ends the program, so a table row for a key without a branch above stops the run at
    // once instead of comparing an empty value.
    qFatal("no reader in the test for %s", qPrintable(key));
}

} // namespace

// Qt Test calls each private slot as a test; a slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once per row. Tests share the two members below, and
// init() replaces them before each run, so no test may count on what another one stored.
class PreferencesTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    // Declared before m_preferences, which is built on a reference to this store. Members are
    // destroyed in reverse order, so the settings go before the store they use.
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<Preferences> m_preferences;

    // Builds new settings on the current store, which is how a test imitates a new start of the
    // program. Values put straight into the store must be there before this call to be seen. The
    // former object is destroyed, so a reference from an earlier call must not be used afterwards.
    Preferences &make()
    {
        m_preferences = std::make_unique<Preferences>(*m_defaults);
        return *m_preferences;
    }

private slots:
    void offlineRetentionCutoff_data()
    {
        QTest::addColumn<QDateTime>("now");
        // The enumeration travels as a plain int, which needs no metatype of its own; the test
        // turns it back into a Value.
        QTest::addColumn<int>("retention");
        QTest::addColumn<QDateTime>("expected");
        const QTimeZone berlin("Europe/Berlin");
        const auto at = [&](int y, int m, int d, int h) { return QDateTime(QDate(y, m, d), QTime(h, 0), berlin); };
        // Two weeks are fourteen calendar days: from 10 March back over the 28 days of February
        // 2026 to the 24th, at the same hour.
        QTest::newRow("two weeks") << at(2026, 3, 10, 9) << int(OfflineRetention::twoWeeks) << at(2026, 2, 24, 9);
        // A month back from the 31st clamps to the shorter month's last day rather than wrapping.
        QTest::newRow("month clamps") << at(2026, 3, 31, 9) << int(OfflineRetention::oneMonth) << at(2026, 2, 28, 9);
        // The clamping holds over several months too: August has a 31st, February 2026 ends on the
        // 28th.
        QTest::newRow("six months") << at(2026, 8, 31, 9) << int(OfflineRetention::sixMonths) << at(2026, 2, 28, 9);
        // 2027 has no 29 February, so a year back from the leap day also ends on the 28th and does
        // not slip into March.
        QTest::newRow("leap day year") << at(2028, 2, 29, 9) << int(OfflineRetention::oneYear) << at(2027, 2, 28, 9);
        // The wall-clock time is kept across the change to summer time.
        QTest::newRow("across DST") << at(2026, 4, 5, 9) << int(OfflineRetention::twoWeeks) << at(2026, 3, 22, 9);
        // 02:30 on 29 March does not exist in Berlin: the first minute after the change stands in.
        QTest::newRow("into the DST gap") << QDateTime(QDate(2026, 4, 12), QTime(2, 30), berlin)
                                          << int(OfflineRetention::twoWeeks) << at(2026, 3, 29, 3);
        // An invalid date stands for "no cutoff": keeping all messages must give an empty
        // optional, not some very early date.
        QTest::newRow("all") << at(2026, 3, 10, 9) << int(OfflineRetention::all) << QDateTime();
    }

    void offlineRetentionCutoff()
    {
        QFETCH(QDateTime, now);
        QFETCH(int, retention);
        QFETCH(QDateTime, expected);
        // Without zone data the Berlin times in the table are meaningless, so the row is skipped
        // before a clock is built from them.
        if (!QTimeZone("Europe/Berlin").isValid())
            QSKIP("time zone data missing");
        ManualClock clock(now, QTimeZone("Europe/Berlin"));
        // The clock is given the zone as well as the time, because the calendar arithmetic happens
        // in local time. In the summer time row, 09:00 on 5 April is 07:00 UTC and 09:00 on 22
        // March is 08:00 UTC, so the cutoff lies 335 hours back and not 336.
        const std::optional<QDateTime> cutoff = OfflineRetention(OfflineRetention::Value(retention)).cutoff(clock);
        // Checked first, so that the dereference below happens only when a cutoff exists and was
        // expected.
        QCOMPARE(cutoff.has_value(), expected.isValid());
        if (cutoff)
            QCOMPARE(*cutoff, expected.toUTC());
    }

    // Qt Test runs this once before the tests, and runs none of them if it fails. A temporary
    // directory that could not be made therefore stops everything before a path under it is used.
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        Folders::setTestRoot(m_root.path());
    }

    void init()
    {
        // The settings refer to the store, so they must be gone before the store is replaced. The
        // new store is empty and lives in memory; this happens before each row of a table as well,
        // so rows cannot affect one another.
        m_preferences.reset();
        m_defaults = UserDefaults::inMemory();
    }

    // Runs while m_root still exists. Its directory is deleted only with the test object, so the
    // root is cleared before it would point at a folder that is gone.
    void cleanupTestCase() { Folders::setTestRoot({}); }

    // --- the enumerations

    void rawValuesAreExactCaseNames_data()
    {
        // The accepted rows are raw values; the others are near misses. Raw values must match to
        // the letter: different capitals, a display label, a leading blank or an empty text give
        // no sound at all rather than the closest one.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isSound");
        QTest::newRow("Chime") << "Chime" << true;
        QTest::newRow("none") << "none" << true;
        QTest::newRow("custom") << "custom" << true;
        QTest::newRow("lower-case chime") << "chime" << false;
        QTest::newRow("label None") << "None" << false;
        QTest::newRow("label with ellipsis") << "Custom Sound\u2026" << false;
        QTest::newRow("padded") << " Chime" << false;
        QTest::newRow("empty") << "" << false;
    }

    void rawValuesAreExactCaseNames()
    {
        QFETCH(QString, text);
        QFETCH(bool, isSound);
        QCOMPARE(NotificationSound::fromRawValue(text).has_value(), isSound);
        // Dereferenced only for the rows that name a sound; for the rest the optional is empty.
        if (isSound)
            QCOMPARE(NotificationSound::fromRawValue(text)->rawValue(), text);
    }

    void enumerationTables()
    {
        // This is the label shown to the user, not a raw value, so it must not be accepted.
        QCOMPARE(MailCheckInterval::fromRawValue(QStringLiteral("Every 5 Minutes")), std::nullopt);
        // The counts, and the first and last cases below, are fixed here on purpose of comparison:
        // adding, removing or moving a case means changing these lines too.
        QCOMPARE(MailCheckInterval::allCases().size(), 7);
        QCOMPARE(MailCheckInterval(MailCheckInterval::every60).label(), QStringLiteral("Every Hour"));
        QCOMPARE(NotificationSound::allCases().size(), 17);
        QCOMPARE(NotificationSound::allCases().first(), NotificationSound::none);
        QCOMPARE(NotificationSound::allCases().last(), NotificationSound::custom);
        // The case carries a trailing underscore because default is a C++ keyword. The stored text
        // has none, and it is the stored text that must stay as it is.
        QCOMPARE(HeaderDetail(HeaderDetail::default_).rawValue(), QStringLiteral("default"));
        QCOMPARE(HeaderDetail::fromRawValue(QStringLiteral("default")), HeaderDetail::default_);
        QCOMPARE(SelfCopy(SelfCopy::bcc).label(), QStringLiteral("Bcc:"));
        QCOMPARE(OfflineRetention(OfflineRetention::all).label(), QStringLiteral("All Messages"));
        QCOMPARE(
            DownloadCleanup::allCases(), (QList<DownloadCleanup> { DownloadCleanup::never, DownloadCleanup::onQuit }));
        // Every enumeration reads back each of its raw values.
        const auto roundTrips = [](const auto &cases) {
            for (const auto value : cases) {
                // fromRawValue gives an optional, and an empty one compares unequal to any value,
                // so a raw value that cannot be read back counts as a failure without a separate
                // check. The id must equal the raw value as well.
                if (decltype(value)::fromRawValue(value.rawValue()) != value || value.id() != value.rawValue())
                    return false;
            }
            return true;
        };
        // The chain stops at the first enumeration that fails. A new enumeration is covered only
        // once it is added here.
        QVERIFY(roundTrips(MailCheckInterval::allCases()) && roundTrips(MailboxScope::allCases())
            && roundTrips(DiscardDestination::allCases()) && roundTrips(HeaderDetail::allCases())
            && roundTrips(MarkAsReadBehavior::allCases()) && roundTrips(MessageFormat::allCases())
            && roundTrips(SpellChecking::allCases()) && roundTrips(SelfCopy::allCases())
            && roundTrips(UndoSendDelay::allCases()) && roundTrips(OfflineRetention::allCases())
            && roundTrips(PersonalDataSource::allCases()) && roundTrips(DownloadCleanup::allCases())
            && roundTrips(NotificationSound::allCases()));
    }

    void derivedValues()
    {
        // Automatic checking uses the same 300 seconds as every five minutes.
        QCOMPARE(MailCheckInterval(MailCheckInterval::automatic).seconds(), 300.0);
        QCOMPARE(MailCheckInterval(MailCheckInterval::every5).seconds(), 300.0);
        QCOMPARE(MailCheckInterval(MailCheckInterval::every1).seconds(), 60.0);
        // No interval is an empty optional and not 0, which a timer could take for "at once".
        QCOMPARE(MailCheckInterval(MailCheckInterval::manually).seconds(), std::nullopt);
        // Zero and empty differ here: immediately is a delay of 0 seconds, never has no delay at
        // all.
        QCOMPARE(MarkAsReadBehavior(MarkAsReadBehavior::immediately).delay(), 0.0);
        QCOMPARE(MarkAsReadBehavior(MarkAsReadBehavior::afterDelay).delay(), 2.0);
        QCOMPARE(MarkAsReadBehavior(MarkAsReadBehavior::never).delay(), std::nullopt);
        // Unlike never above, switching the delay off gives a real 0, so callers always get a
        // number for this case.
        QCOMPARE(UndoSendDelay(UndoSendDelay::off).seconds(), 0.0);
        QCOMPARE(UndoSendDelay(UndoSendDelay::thirty).seconds(), 30.0);
        QCOMPARE(DiscardDestination(DiscardDestination::archive).role(), MailboxRole::archive);
        QCOMPARE(DiscardDestination(DiscardDestination::trash).role(), MailboxRole::trash);
        const NotificationSound custom = NotificationSound::custom;
        // "Custom Sound" has 12 characters and the ellipsis is the single character U+2026, which
        // makes 13; three separate dots would make 15.
        QCOMPARE(custom.label().size(), 13);
        QCOMPARE(custom.label().back(), QChar(0x2026));
        // Neither custom nor none names a built-in sound, so both have no resource name. Harbour,
        // below, shows that a built-in one does.
        QCOMPARE(custom.resourceName(), std::nullopt);
        QCOMPARE(NotificationSound(NotificationSound::none).resourceName(), std::nullopt);
        QCOMPARE(NotificationSound(NotificationSound::Harbour).resourceName(), QStringLiteral("Harbour"));
        QCOMPARE(NotificationSound(NotificationSound::Quill).description(),
            QStringLiteral("A single dry tap, the shortest of the set"));
    }

    void soundJSON()
    {
        QCOMPARE(fromJSON<NotificationSound>(JSON("Amber")), NotificationSound::Amber);
        QCOMPARE(toJSON(NotificationSound(NotificationSound::none)), JSON("none"));
        // Decoding is stricter than reading a setting: a wrong capital or a number throws, whereas
        // a stored sound that cannot be read falls back to Chime, as the readers table shows.
        QVERIFY_THROWS_EXCEPTION(DecodingError, fromJSON<NotificationSound>(JSON("amber")));
        QVERIFY_THROWS_EXCEPTION(DecodingError, fromJSON<NotificationSound>(JSON(3)));
    }

    // --- reading

    void emptyStoreGivesDefaultsAndWritesNothing()
    {
        const Preferences &p = make();
        // Checked once after construction and again after all the getters below, since either
        // could write. A default that got stored would count from then on as if the user had
        // chosen it.
        QVERIFY(m_defaults->keys().isEmpty());
        QCOMPARE(p.checkInterval(), MailCheckInterval::automatic);
        QCOMPARE(p.notificationSound(), NotificationSound::Chime);
        QCOMPARE(p.customSoundPath(), std::nullopt);
        QCOMPARE(p.downloadCleanup(), DownloadCleanup::onQuit);
        QCOMPARE(p.offlineRetention(), OfflineRetention::oneMonth);
        QCOMPARE(p.messageListFontSize(), 13.0);
        // The expected name goes through the same lookup as the setting, because the family that
        // stands in for Helvetica depends on the fonts of the machine running the test.
        QCOMPARE(p.composeFontName(), DesktopFonts::resolved(QStringLiteral("Helvetica")));
        QCOMPARE(p.composeFontSize(), 14.0);
        QCOMPARE(p.quotedTextColorName(), QStringLiteral("blue"));
        QCOMPARE(p.listPreviewLines(), 2);
        QCOMPARE(p.headerDetail(), HeaderDetail::default_);
        QCOMPARE(p.markAsReadBehavior(), MarkAsReadBehavior::immediately);
        QCOMPARE(p.attachmentPreviewHeight(), 320.0);
        QCOMPARE(p.composeWindowFrame(), QString());
        QVERIFY(p.playActionSounds() && p.boldUnread() && p.showAliases() && p.eventReminders());
        QVERIFY(!p.offlineCacheEnabled() && !p.groupByThread() && !p.composesInMainWindow());
        QVERIFY(p.favorites().isEmpty() && p.collapsedAccounts().isEmpty() && p.signatures().empty());
        QCOMPARE(p.contactsSource(), PersonalDataSource::server);
        QVERIFY(m_defaults->keys().isEmpty());
    }

    // Each row puts one stored value under a key and names what the getter must then give. Where
    // the value has the wrong kind or content, that is the setting's default, so rows are most
    // telling when the default differs from what a lenient conversion would give.
    void readers_data()
    {
        using K = Preferences::Keys;
        using V = UserDefaults::Value;
        QTest::addColumn<QString>("key");
        QTest::addColumn<UserDefaults::Value>("stored");
        QTest::addColumn<QVariant>("expected");
        // Wraps the text as bytes, the kind in which the JSON settings are stored. The same
        // characters stored as text are a different kind and are not read as JSON.
        const auto bytes = [](const char *text) { return V(QByteArray(text)); };
        const QString a = uuidText(accountA);
        const QString b = uuidText(accountB);
        // The accountId is written in lower case here and as uuidText gives it in refB. The rows
        // below use these two fragments to put together larger JSON values.
        const QByteArray refA = "{\"accountId\":\"" + a.toLower().toUtf8() + "\",\"mailboxId\":\"inbox\"}";
        const QByteArray refB = "{\"accountId\":\"" + b.toUtf8() + "\",\"mailboxId\":\"sent\"}";

        QTest::newRow("bool: false") << K::boldUnread << V(false) << QVariant(false);
        // A number is accepted as a Boolean. The rows for 0 and 1 prove it because each result is
        // the opposite of its key's default: boldUnread is true by default, offlineCacheEnabled
        // false.
        QTest::newRow("bool: number 0") << K::boldUnread << V(qint64(0)) << QVariant(false);
        QTest::newRow("bool: number 1") << K::offlineCacheEnabled << V(qint64(1)) << QVariant(true);
        QTest::newRow("bool: double 0.0") << K::boldUnread << V(0.0) << QVariant(false);
        QTest::newRow("bool: number 2") << K::boldUnread << V(qint64(2)) << QVariant(true);
        QTest::newRow("bool: fraction") << K::boldUnread << V(0.5) << QVariant(true);
        // Text is not converted. The text false leaves boldUnread at its default true, and the
        // text true in the next row leaves offlineCacheEnabled at its default false, so neither
        // word is interpreted.
        QTest::newRow("bool: text") << K::boldUnread << V(QStringLiteral("false")) << QVariant(true);
        QTest::newRow("bool: text true") << K::offlineCacheEnabled << V(QStringLiteral("true")) << QVariant(false);
        QTest::newRow("bool: bytes") << K::boldUnread << bytes("0") << QVariant(true);

        QTest::newRow("integer: 3") << K::listPreviewLines << V(qint64(3)) << QVariant(3);
        // A double without a fraction counts as an integer. The default is 2, so the result 3 can
        // only come from the stored value.
        QTest::newRow("integer: 3.0") << K::listPreviewLines << V(3.0) << QVariant(3);
        QTest::newRow("integer: fraction") << K::listPreviewLines << V(2.5) << QVariant(2);
        QTest::newRow("integer: text") << K::listPreviewLines << V(QStringLiteral("3")) << QVariant(2);
        // A Boolean is not taken for the number 1; the default 2 stays.
        QTest::newRow("integer: Boolean") << K::listPreviewLines << V(true) << QVariant(2);
        // 1 shifted left by 40 is 1099511627776, too large for a 32-bit int. Cutting it down to
        // its low 32 bits would give 0, so the expected 2 shows that the range is checked and the
        // default used.
        QTest::newRow("integer: too large") << K::listPreviewLines << V(qint64(1) << 40) << QVariant(2);
        QTest::newRow("integer: infinity") << K::listPreviewLines << V(HUGE_VAL) << QVariant(2);

        QTest::newRow("double: fraction") << K::messageListFontSize << V(11.5) << QVariant(11.5);
        // The opposite direction works as well: a stored integer serves as a double. The text 12
        // in the next row does not, and gives the default 13.0.
        QTest::newRow("double: integer") << K::messageListFontSize << V(qint64(12)) << QVariant(12.0);
        QTest::newRow("double: text") << K::messageListFontSize << V(QStringLiteral("12")) << QVariant(13.0);

        QTest::newRow("enum: manually") << K::checkInterval << V(QStringLiteral("manually")) << QVariant("manually");
        QTest::newRow("enum: other capitals")
            << K::checkInterval << V(QStringLiteral("Manually")) << QVariant("automatic");
        QTest::newRow("enum: label") << K::checkInterval << V(QStringLiteral("Every 5 Minutes"))
                                     << QVariant("automatic");
        QTest::newRow("enum: not text") << K::checkInterval << V(qint64(5)) << QVariant("automatic");
        QTest::newRow("sound: Chime") << K::notificationSound << V(QStringLiteral("Chime")) << QVariant("Chime");
        QTest::newRow("sound: chime") << K::notificationSound << V(QStringLiteral("chime")) << QVariant("Chime");
        QTest::newRow("sound: custom") << K::notificationSound << V(QStringLiteral("custom")) << QVariant("custom");
        QTest::newRow("sound: none") << K::notificationSound << V(QStringLiteral("none")) << QVariant("none");
        // The label None is no raw value, so it reads as the default Chime and does not silence
        // anything; the row above shows the text that does.
        QTest::newRow("sound: None") << K::notificationSound << V(QStringLiteral("None")) << QVariant("Chime");
        QTest::newRow("cleanup: never") << K::downloadCleanup << V(QStringLiteral("never")) << QVariant("never");
        QTest::newRow("cleanup: Never") << K::downloadCleanup << V(QStringLiteral("Never")) << QVariant("onQuit");
        QTest::newRow("detail: all") << K::headerDetail << V(QStringLiteral("all")) << QVariant("all");

        QTest::newRow("text") << K::composeFontName << V(QStringLiteral("Serif")) << QVariant("Serif");
        QTest::newRow("text: number") << K::composeFontName << V(qint64(1))
                                      << QVariant(DesktopFonts::resolved(QStringLiteral("Helvetica")));
        QTest::newRow("optional text") << K::customSoundPath << V(QStringLiteral("/s.wav")) << QVariant("/s.wav");
        // A list is not unpacked, even with a single element: an optional text of the wrong kind
        // reads as absent.
        QTest::newRow("optional text: list") << K::customSoundPath << V(QStringList { "/s.wav" }) << QVariant("(none)");
        QTest::newRow("UUID: lower case") << K::defaultSendAccountId << V(a.toLower()) << QVariant(a);
        QTest::newRow("UUID: invalid") << K::defaultSendAccountId << V(QStringLiteral("account-1"))
                                       << QVariant("(none)");

        // Lists of texts are read entry by entry: the unknown Tomorrow is dropped, the repeated
        // today is kept once, and the valid entry survives its bad neighbour.
        QTest::newRow("date groups: duplicates and junk")
            << K::collapsedDateGroups << V(QStringList { "today", "Tomorrow", "today" })
            << QVariant(QStringList { "today" });
        QTest::newRow("date groups: text")
            << K::collapsedDateGroups << V(QStringLiteral("today")) << QVariant(QStringList());
        // The same leniency for ids: junk is dropped, the ids on both sides of it stay, and lower
        // case is accepted.
        QTest::newRow("UUIDs: one invalid")
            << K::collapsedAccounts << V(QStringList { a, QStringLiteral("junk"), b.toLower() })
            << QVariant(QStringList { a, b });

        QTest::newRow("JSON: categories")
            << K::senderCategories << bytes("{\"a@x.org\":\"primary\",\"b@x.org\":\"all\"}")
            << QVariant(QStringList { "a@x.org=primary", "b@x.org=all" });
        QTest::newRow("JSON: one unknown category")
            << K::senderCategories << bytes("{\"a@x.org\":\"primary\",\"b@x.org\":\"spam\"}")
            << QVariant(QStringList());
        QTest::newRow("JSON: malformed") << K::senderCategories << bytes("{\"a@x.org\":\"primary\"")
                                         << QVariant(QStringList());
        QTest::newRow("JSON: not an object")
            << K::senderCategories << bytes("[\"primary\"]") << QVariant(QStringList());
        QTest::newRow("JSON: stored as text")
            << K::senderCategories << V(QStringLiteral("{\"a@x.org\":\"primary\"}")) << QVariant(QStringList());
        // The entries come back in stored order, sent before inbox, although the text form of
        // current() could have been sorted.
        QTest::newRow("favorites") << K::favorites << V("[" + refB + "," + refA + "]")
                                   << QVariant(QStringList { "sent", "inbox" });
        QTest::newRow("favorites: entry without mailboxId")
            << K::favorites << V("[" + refA + ",{\"accountId\":\"" + a.toUtf8() + "\"}]") << QVariant(QStringList());
        QTest::newRow("favorites: invalid account id")
            << K::favorites << bytes("[{\"accountId\":\"x\",\"mailboxId\":\"inbox\"}]") << QVariant(QStringList());
        // Sounds per mailbox are stored as one flat array in which a mailbox object and its sound
        // take turns, so two mailboxes make four elements.
        QTest::newRow("sounds: two pairs") << K::mailboxSounds << V("[" + refA + ",\"none\"," + refB + ",\"Amber\"]")
                                           << QVariant(QStringList { "inbox=none", "sent=Amber" });
        QTest::newRow("sounds: same mailbox twice keeps the later")
            << K::mailboxSounds << V("[" + refA + ",\"none\"," + refA + ",\"Amber\"]")
            << QVariant(QStringList { "inbox=Amber" });
        // Elements are read in pairs, so an odd count cannot be valid. The first pair is complete,
        // yet the whole value is refused, as in the other JSON rows.
        QTest::newRow("sounds: three elements")
            << K::mailboxSounds << V("[" + refA + ",\"none\"," + refB + "]") << QVariant(QStringList());
        QTest::newRow("sounds: one element") << K::mailboxSounds << V("[" + refA + "]") << QVariant(QStringList());
        QTest::newRow("sounds: unknown sound")
            << K::mailboxSounds << V("[" + refA + ",\"Bell\"]") << QVariant(QStringList());
        QTest::newRow("sounds: object") << K::mailboxSounds << bytes("{}") << QVariant(QStringList());
        QTest::newRow("signatures") << K::signatures << bytes("{\"id1\":{\"html\":\"<b>A</b>\"}}")
                                    << QVariant(QStringList { "id1=<b>A</b>" });
        QTest::newRow("signatures: html not text")
            << K::signatures << bytes("{\"id1\":{\"html\":5}}") << QVariant(QStringList());
        QTest::newRow("signatures: no html") << K::signatures << bytes("{\"id1\":{}}") << QVariant(QStringList());
        // 100000 opening brackets and nothing else. The parser has to give up with an error that
        // the reader turns into the empty default, not recurse until the stack is exhausted.
        QTest::newRow("JSON: deep nesting") << K::favorites << V(QByteArray(100000, '[')) << QVariant(QStringList());
    }

    void readers()
    {
        QFETCH(QString, key);
        QFETCH(UserDefaults::Value, stored);
        QFETCH(QVariant, expected);
        // The value has to be stored before make() builds the settings that read it.
        m_defaults->setValue(key, stored);
        QCOMPARE(current(make(), key), expected);
    }

    void showAliasesFallsBackToTheEarlierKey_data()
    {
        // The columns are QVariants because a key has three states here: a Boolean, a text that
        // cannot be read as one, and absent, for which an invalid QVariant stands.
        QTest::addColumn<QVariant>("earlier");
        QTest::addColumn<QVariant>("current");
        QTest::addColumn<bool>("expected");
        QTest::newRow("both absent") << QVariant() << QVariant() << true;
        QTest::newRow("earlier false") << QVariant(false) << QVariant() << false;
        // The current key wins when it can be read. In the last row it cannot, so the earlier key
        // is asked, and only when that fails as well does the default true apply.
        QTest::newRow("current true wins") << QVariant(false) << QVariant(true) << true;
        QTest::newRow("current unreadable, earlier false")
            << QVariant(false) << QVariant(QStringLiteral("yes")) << false;
    }

    void showAliasesFallsBackToTheEarlierKey()
    {
        QFETCH(QVariant, earlier);
        // This local variable hides the helper function of the same name for the rest of the test.
        QFETCH(QVariant, current);
        QFETCH(bool, expected);
        // Stores a Boolean as such and any other valid value as text; for an invalid one it does
        // nothing, which leaves the key absent.
        const auto store = [this](const QString &key, const QVariant &value) {
            if (value.typeId() == QMetaType::Bool)
                m_defaults->setBool(key, value.toBool());
            else if (value.isValid())
                m_defaults->setString(key, value.toString());
        };
        store(Preferences::Keys::showAliasSignatures, earlier);
        store(Preferences::Keys::showAliases, current);
        QCOMPARE(make().showAliases(), expected);
        // The earlier key is only read.
        m_preferences->setShowAliases(!expected);
        // The setter has just stored the opposite value under the current key. The earlier key
        // must exist exactly when the row put it there, so it is neither created nor removed.
        QCOMPARE(m_defaults->value(Preferences::Keys::showAliasSignatures).has_value(), earlier.isValid());
    }

    // --- writing and observing

    void equalAssignmentWritesButNotifiesNoOne()
    {
        Preferences &p = make();
        QSignalSpy about(&p, &Preferences::aboutToChange);
        QSignalSpy changed(&p, &Preferences::changed);
        // All three assignments below repeat the default. They send no signal, but they do write,
        // so a default the user picks explicitly is stored as a choice.
        p.setBoldUnread(true);
        p.setCheckInterval(MailCheckInterval::automatic);
        p.setFavorites({});
        QCOMPARE(changed.size(), 0);
        QCOMPARE(about.size(), 0);
        QCOMPARE(m_defaults->value(Preferences::Keys::boldUnread), UserDefaults::Value(true));
        QCOMPARE(m_defaults->string(Preferences::Keys::checkInterval), QStringLiteral("automatic"));
        QCOMPARE(m_defaults->data(Preferences::Keys::favorites), QByteArray("[]"));

        // The default now stored, the stored value decides from the next start on.
        m_defaults->setBool(Preferences::Keys::boldUnread, false);
        // The object behind p kept true in memory while the store was changed underneath it; only
        // the newly built settings read false. That call also destroys the object p refers to.
        QVERIFY(!make().boldUnread());
    }

    void realChangeNotifiesAroundTheWrite()
    {
        Preferences &p = make();
        QStringList events;
        // Notes whether the key is in the store at the time of the signal. The 0 in the expected
        // events means that aboutToChange comes before the write.
        connect(&p, &Preferences::aboutToChange, this, [&](const QString &key) {
            events.append(QStringLiteral("about ") + key + QLatin1Char(' ')
                + QString::number(m_defaults->value(key).has_value()));
        });
        connect(&p, &Preferences::changed, this, [&](const QString &key) {
            // Prints listPreviewLines for every key. For its own change the 4 proves that the
            // getter already gives the new value; in the event for boldUnread it is just the value
            // set earlier.
            events.append(QStringLiteral("changed ") + key + QLatin1Char(' ') + QString::number(p.listPreviewLines()));
        });
        int observed = 0;
        // An observer is bound to one key, so of the two changes that follow only the first
        // reaches it.
        p.observe(Preferences::Keys::listPreviewLines, this, [&] { ++observed; });
        p.setListPreviewLines(4);
        p.setBoldUnread(false);
        QCOMPARE(events,
            (QStringList { "about viewing.previewLines 0", "changed viewing.previewLines 4",
                "about viewing.boldUnread 0", "changed viewing.boldUnread 4" }));
        QCOMPARE(observed, 1);
        // The getter yields an int, but the stored form is a 64-bit integer, and a Value of
        // another kind would not compare equal.
        QCOMPARE(m_defaults->value(Preferences::Keys::listPreviewLines), UserDefaults::Value(qint64(4)));
    }

    void inPlaceChangeAlwaysNotifies()
    {
        Preferences &p = make();
        QSignalSpy changed(&p, &Preferences::changed);
        // The second of these identical calls leaves the set as it was and still notifies. A
        // change made in place is not compared with the former value, unlike an assignment; the
        // four calls therefore give four signals.
        p.changeSeededAccounts([](QSet<QUuid> &ids) { ids.insert(accountA); });
        p.changeSeededAccounts([](QSet<QUuid> &ids) { ids.insert(accountA); });
        p.setCollapsed(true, accountB);
        p.setCollapsed(true, accountB);
        QCOMPARE(changed.size(), 4);
        QCOMPARE(changed.at(3).first().toString(), Preferences::Keys::collapsedAccounts);
        QCOMPARE(m_defaults->stringList(Preferences::Keys::seededAccounts), QStringList { uuidText(accountA) });
        // Takes the key away behind the settings' back. Collapsing an account that is already
        // collapsed must still write the whole set, so the entry has to reappear in the store.
        m_defaults->remove(Preferences::Keys::collapsedAccounts);
        p.setCollapsed(true, accountB);
        QCOMPARE(m_defaults->stringList(Preferences::Keys::collapsedAccounts), QStringList { uuidText(accountB) });
        QVERIFY(p.isCollapsed(accountB));
        p.setCollapsed(false, accountB);
        QVERIFY(!p.isCollapsed(accountB));
        QCOMPARE(m_defaults->stringList(Preferences::Keys::collapsedAccounts), QStringList());
    }

    // Assigning no value deletes the key instead of storing an empty text, and settings read
    // afresh from that store give none again.
    void noneRemovesTheKey()
    {
        Preferences &p = make();
        p.setCustomSoundPath(QStringLiteral("/sounds/bell.wav"));
        p.setDownloadsFolderPath(QStringLiteral("/srv/downloads"));
        p.setDefaultSendAccountId(accountA);
        QCOMPARE(m_defaults->string(Preferences::Keys::defaultSendAccountId), uuidText(accountA));
        p.setCustomSoundPath(std::nullopt);
        p.setDownloadsFolderPath(std::nullopt);
        p.setDefaultSendAccountId(std::nullopt);
        QVERIFY(m_defaults->keys().isEmpty());
        const Preferences reread(*m_defaults);
        QCOMPARE(reread.customSoundPath(), std::nullopt);
        QCOMPARE(reread.defaultSendAccountId(), std::nullopt);
    }

    void storedForms()
    {
        Preferences &p = make();
        // Handed over with yesterday first, stored with lastMonth first: the groups are written in
        // text order, whatever order they come in.
        p.setCollapsedDateGroups({ DateGroup::yesterday, DateGroup::lastMonth });
        QCOMPARE(
            m_defaults->stringList(Preferences::Keys::collapsedDateGroups), (QStringList { "lastMonth", "yesterday" }));
        p.setCollapsedDateGroups({ DateGroup::older, DateGroup::today, DateGroup::lastWeek });
        QCOMPARE(m_defaults->stringList(Preferences::Keys::collapsedDateGroups),
            (QStringList { "lastWeek", "older", "today" }));

        p.setMailboxSounds(
            { { ref(accountA, "inbox"), NotificationSound::none }, { ref(accountB, "x"), NotificationSound::Amber } });
        // Only the alternation of object and text is checked, not which mailbox comes first, so
        // the test holds for either order of the two pairs.
        const JSON sounds = JSON::parse(*m_defaults->data(Preferences::Keys::mailboxSounds));
        QCOMPARE(sounds.toArray().size(), 4);
        QCOMPARE(sounds[0]->type(), JSON::Type::Object);
        QCOMPARE(sounds[1]->type(), JSON::Type::String);
        QCOMPARE(sounds[2]->type(), JSON::Type::Object);
        QCOMPARE(sounds[3]->type(), JSON::Type::String);

        p.setFavorites({ ref(accountA, "inbox") });
        // Compared byte for byte: no blanks, accountId before mailboxId. The signatures below are
        // parsed first, so for them only the content counts.
        QCOMPARE(*m_defaults->data(Preferences::Keys::favorites),
            QByteArray("[{\"accountId\":\"11111111-2222-3333-4444-555555555555\",\"mailboxId\":\"inbox\"}]"));
        p.setSignatures({ { QStringLiteral("id1"), Signature { QStringLiteral("<p>Ann</p>") } } });
        QCOMPARE(JSON::parse(*m_defaults->data(Preferences::Keys::signatures)),
            JSON(JSONObject { { QStringLiteral("id1"), JSONObject { { QStringLiteral("html"), "<p>Ann</p>" } } } }));
        // Given as an integer but stored as the double 12.0, the kind this setting is written in.
        p.setMessageListFontSize(12);
        QCOMPARE(m_defaults->value(Preferences::Keys::messageListFontSize), UserDefaults::Value(12.0));
        p.setNotificationSound(NotificationSound::Glimmer);
        QCOMPARE(m_defaults->string(Preferences::Keys::notificationSound), QStringLiteral("Glimmer"));

        // What was written reads back the same.
        const Preferences reread(*m_defaults);
        QCOMPARE(reread.mailboxSounds(), p.mailboxSounds());
        QCOMPARE(reread.favorites(), p.favorites());
        QCOMPARE(reread.signatures(), p.signatures());
        QCOMPARE(reread.collapsedDateGroups(), p.collapsedDateGroups());
        QCOMPARE(reread.notificationSound(), NotificationSound::Glimmer);
    }

    void settingsSurviveARestart()
    {
        // This test uses a store in a folder of its own under the temporary root, not the one in
        // memory, because the values have to outlive the object that wrote them.
        const QString folder = m_root.path() + QStringLiteral("/restart");
        {
            // The inner block ends the first run: the settings are destroyed first, then their
            // store, and the second store is opened on the same suite and folder only after both
            // are gone.
            UserDefaults defaults(UserDefaults::programSuite, folder);
            Preferences p(defaults);
            p.setUndoSendDelay(UndoSendDelay::twenty);
            p.toggleFavorite(ref(accountA, "inbox"));
            p.setComposeWindowFrame(QStringLiteral("10 20 640 480"));
        }
        UserDefaults defaults(UserDefaults::programSuite, folder);
        const Preferences p(defaults);
        QCOMPARE(p.undoSendDelay(), UndoSendDelay::twenty);
        QCOMPARE(p.favorites(), QList<MailboxRef> { ref(accountA, "inbox") });
        QCOMPARE(p.composeWindowFrame(), QStringLiteral("10 20 640 480"));
    }

    // --- operations

    void soundPerMailbox()
    {
        Preferences &p = make();
        p.setNotificationSound(NotificationSound::Pebble);
        // For a single mailbox, none is an entry of its own that silences it, while mailboxes
        // without an entry, and a question without a mailbox, get the general sound.
        p.setSound(NotificationSound::none, ref(accountA, "inbox"));
        QCOMPARE(p.sound(std::nullopt), NotificationSound::Pebble);
        QCOMPARE(p.sound(ref(accountA, "inbox")), NotificationSound::none);
        QCOMPARE(p.sound(ref(accountB, "inbox")), NotificationSound::Pebble);
        // An empty optional removes the entry, which is different from setting none: the mailbox
        // follows the general sound again.
        p.setSound(std::nullopt, ref(accountA, "inbox"));
        QCOMPARE(p.sound(ref(accountA, "inbox")), NotificationSound::Pebble);

        QSignalSpy changed(&p, &Preferences::changed);
        // With the key removed first, the [] found below can only come from the next call:
        // clearing a sound that was never set still writes and notifies.
        m_defaults->remove(Preferences::Keys::mailboxSounds);
        p.setSound(std::nullopt, ref(accountB, "never-set"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(m_defaults->data(Preferences::Keys::mailboxSounds), QByteArray("[]"));
    }

    void favorites()
    {
        Preferences &p = make();
        const MailboxRef a = ref(accountA, "a"), b = ref(accountA, "b"), c = ref(accountB, "c");
        p.setFavorites({ a, b, c });
        // Toggling takes a favourite out and, the second time, appends it at the end: a, b, c
        // becomes b, c and then b, c, a. Its old place is not remembered.
        p.toggleFavorite(a);
        QVERIFY(!p.isFavorite(a));
        p.toggleFavorite(a);
        QCOMPARE(p.favorites(), (QList<MailboxRef> { b, c, a }));

        p.setFavorites({ a, b, a });
        // With a duplicate in the list, toggling takes out only the first occurrence, so a, b, a
        // becomes b, a. removeFavorite below takes out both and leaves b.
        p.toggleFavorite(a);
        QCOMPARE(p.favorites(), (QList<MailboxRef> { b, a }));
        p.setFavorites({ a, b, a });
        p.removeFavorite(a);
        QCOMPARE(p.favorites(), QList<MailboxRef> { b });

        QSignalSpy changed(&p, &Preferences::changed);
        // Removing a favourite that is not in the list counts as a change in place and notifies
        // all the same.
        p.removeFavorite(c);
        QCOMPARE(changed.size(), 1);
    }

    void forgetFavorites()
    {
        Preferences &p = make();
        // Both accounts use the same mailbox ids, so the right entries can be told apart only by
        // their account.
        const MailboxRef a1 = ref(accountA, "1"), b1 = ref(accountB, "1"), a2 = ref(accountA, "2"),
                         b2 = ref(accountB, "2");
        p.setFavorites({ b2, a1, b1, a2 });
        p.setCollapsedAccounts({ accountA, accountB });
        p.setSeededAccounts({ accountA });
        p.setDefaultSendAccountId(accountB);
        // Forgetting an account reaches further than its name says: its favourites, its collapsed
        // and its seeded state all go. The default sending account belongs to the other account
        // and stays, and so does the order of the remaining favourites.
        p.forgetFavorites(accountA);
        QCOMPARE(p.favorites(), (QList<MailboxRef> { b2, b1 }));
        QCOMPARE(p.collapsedAccounts(), QSet<QUuid> { accountB });
        QVERIFY(p.seededAccounts().isEmpty());
        QCOMPARE(p.defaultSendAccountId(), accountB);
        QCOMPARE(m_defaults->stringList(Preferences::Keys::seededAccounts), QStringList());
        // Now the forgotten account is the default sender, so that setting is cleared and its key
        // leaves the store.
        p.forgetFavorites(accountB);
        QCOMPARE(p.defaultSendAccountId(), std::nullopt);
        QVERIFY(!m_defaults->contains(Preferences::Keys::defaultSendAccountId));
    }

    void senderCategories()
    {
        Preferences &p = make();
        p.categorize(QStringLiteral("News@Example.ORG"), MailCategory::updates);
        // Addresses are lower-cased before they are used as keys, so this is the same sender as in
        // the line above. The later category replaces the earlier one and a single entry remains.
        p.categorize(QStringLiteral("news@example.org"), MailCategory::promotions);
        p.categorize(QStringLiteral("x@y.org"), MailCategory::all);
        QCOMPARE(current(p, Preferences::Keys::senderCategories),
            QVariant(QStringList { "news@example.org=promotions", "x@y.org=all" }));
        QCOMPARE(*m_defaults->data(Preferences::Keys::senderCategories),
            QByteArray("{\"news@example.org\":\"promotions\",\"x@y.org\":\"all\"}"));
        QSignalSpy changed(&p, &Preferences::changed);
        p.resetManualCategorization();
        // The map is already empty, so the second reset changes nothing and sends no signal; one
        // signal is expected for the two calls.
        p.resetManualCategorization();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(m_defaults->data(Preferences::Keys::senderCategories), QByteArray("{}"));
    }

    void signatures()
    {
        Preferences &p = make();
        p.setSignature(Signature { QStringLiteral("  <p>Ann</p>\n") }, QStringLiteral("id1"));
        QCOMPARE(p.signature(QStringLiteral("id1"))->html, QStringLiteral("  <p>Ann</p>\n"));
        // A signature of nothing but white space removes the entry for the identity, just as the
        // empty optional does further down. White space around real content, as in the first call,
        // is kept.
        p.setSignature(Signature { QStringLiteral(" \n\t\r\n ") }, QStringLiteral("id1"));
        QCOMPARE(p.signature(QStringLiteral("id1")), std::nullopt);
        QVERIFY(p.signatures().empty());
        p.setSignature(Signature { QStringLiteral("<p>B</p>") }, QStringLiteral("id2"));
        p.setSignature(std::nullopt, QStringLiteral("id2"));
        QVERIFY(p.signatures().empty());
        QCOMPARE(m_defaults->data(Preferences::Keys::signatures), QByteArray("{}"));

        // A blank signature stored by other means is there but reads as none.
        m_defaults->setData(Preferences::Keys::signatures, "{\"id3\":{\"html\":\"\\n  \"}}");
        QCOMPARE(make().signature(QStringLiteral("id3")), std::nullopt);
        // The map still holds the entry that signature() reports as none, so code that goes
        // through signatures() directly has to expect blank ones.
        QCOMPARE(m_preferences->signatures().size(), std::size_t(1));

        // A whole document, as an earlier editor stored it, reads as its body: its style sheet never
        // reaches a message. One with an empty body reads as none.
        const QString document = QStringLiteral(
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\">\n<html><head><meta name=\"qrichtext\" />"
            "<style type=\"text/css\">p, li { white-space: pre-wrap; }</style></head>"
            "<body style=\" font-family:'Sans';\">\n<p><b>Ann</b></p></body></html>");
        // make() above has destroyed the object behind p, so the rest of the test works on its
        // successor.
        Preferences &q = *m_preferences;
        q.setSignature(Signature { document }, QStringLiteral("id4"));
        // Only the inside of the body is left, without the line break that came before the
        // paragraph.
        QCOMPARE(q.signature(QStringLiteral("id4"))->html, QStringLiteral("<p><b>Ann</b></p>"));
        q.setSignature(Signature { QStringLiteral("<html><body>\n</body></html>") }, QStringLiteral("id5"));
        QCOMPARE(q.signature(QStringLiteral("id5")), std::nullopt);
        // The words html and body in running text must not make a fragment pass for a whole
        // document; it comes back unchanged.
        QCOMPARE(signatureFragment(QStringLiteral("<p>html <b>and</b> body</p>")),
            QStringLiteral("<p>html <b>and</b> body</p>"));
    }

    void composeFont()
    {
        Preferences &p = make();
        p.setComposeFontName(QStringLiteral("No Such Font Family 7f3a"));
        p.setComposeFontSize(17.5);
        QFont font = p.composeFont();
        // A family that is not installed is replaced by the desktop's general font, while the size
        // of 17.5 points still applies.
        QCOMPARE(font.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        QCOMPARE(font.pointSizeF(), 17.5);
        const QStringList families = QFontDatabase::families();
        if (families.isEmpty())
            QSKIP("no font installed");
        // Any installed family serves the purpose; taking one from the list avoids depending on a
        // particular font.
        p.setComposeFontName(families.last());
        QCOMPARE(p.composeFont().family(), families.last());
    }

    // The defaults name the Mac's families. Where one is missing, the desktop's own family of its kind
    // stands in, so that the editor and the mail it writes never fall back to a serif face; a missing
    // family the user chose is left to composeFont's fallback.
    void macFamiliesReadAsTheDesktops()
    {
        Preferences &p = make();
        const QStringList installed = QFontDatabase::families();
        // The replacement happens only where these families are missing, so with either of them
        // installed there would be nothing to check.
        if (installed.contains(QStringLiteral("Helvetica")) || installed.contains(QStringLiteral("Menlo")))
            QSKIP("the Mac's families are installed here");
        QVERIFY(installed.contains(p.composeFontName()));
        QCOMPARE(p.composeFontName(), DesktopFonts::sansSerifFamily());
        QCOMPARE(QFontInfo(p.composeFont()).family(), DesktopFonts::sansSerifFamily());
        p.setComposeFontName(QStringLiteral("Menlo"));
        QVERIFY(installed.contains(p.composeFontName()));
        QVERIFY(QFontInfo(QFont(p.composeFontName())).fixedPitch());
        p.setComposeFontName(QStringLiteral("No Such Font Family 7f3a"));
        // A name outside the Mac's families is neither replaced when read nor altered in the
        // store; composeFont alone deals with its absence.
        QCOMPARE(p.composeFontName(), QStringLiteral("No Such Font Family 7f3a"));
        QCOMPARE(m_defaults->string(Preferences::Keys::composeFontName), QStringLiteral("No Such Font Family 7f3a"));
    }

    void downloadsFolder()
    {
        Preferences &p = make();
        QCOMPARE(p.downloadsFolder(), QUrl::fromLocalFile(Folders::downloads()));
        // An empty path counts as no choice and leads to the standard folder, not to an empty URL.
        p.setDownloadsFolderPath(QString());
        QCOMPARE(p.downloadsFolder(), QUrl::fromLocalFile(Folders::downloads()));
        // The blank in the path checks that it is treated as a local file name and not parsed as
        // the text of a URL.
        p.setDownloadsFolderPath(QStringLiteral("/srv/my downloads"));
        QCOMPARE(p.downloadsFolder(), QUrl::fromLocalFile(QStringLiteral("/srv/my downloads")));
    }
};

// The class is declared in a source file and uses Q_OBJECT, so the generated code included below
// has to come after it.
OSTREL_TEST_MAIN(PreferencesTest)
#include "tst_preferences.moc"
