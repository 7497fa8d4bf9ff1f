// The settings tabs' behaviour without windows: the tab bar's order, the frame's sheets and the
// removal question, Synchronize, the toggles that redraw or reload the list, the composing account
// entry, the General tab's sounds, permission, scopes and offline lines, the signatures' choices
// and save semantics, and the personal data sources.
#include "TestMain.h"
#include "model/ModelTestSupport.h"

#include "ui/settings/ComposingSettingsPresenter.h"
#include "ui/settings/FontSettingsPresenter.h"
#include "ui/settings/GeneralSettingsPresenter.h"
#include "ui/settings/PersonalDataSettingsPresenter.h"
#include "ui/settings/SettingsPresenter.h"
#include "ui/settings/SignatureSettingsPresenter.h"
#include "ui/settings/ViewingSettingsPresenter.h"

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

// A single mailbox with id "in", shared by the tests that need an account with a known Inbox.
// Tests that assign nothing like it to a backend see an account whose Inbox is unknown.
const QList<Mailbox> inboxOnly { mailbox(QStringLiteral("in"), QStringLiteral("Inbox"), QStringLiteral("inbox")) };

// What the General tab asked of the desktop.
struct DesktopRecorder {
    // One entry for each call to play, in order. The path is empty for a custom sound with no file
    // stored, so a test can tell "played without a file" from "not played".
    QList<std::pair<NotificationSound, std::optional<QString>>> played;
    // While this holds a text, installCustomSound throws it as a MailError. Resetting it makes the
    // next install succeed, so one test can cover both outcomes with the same presenter.
    std::optional<QString> installFailure;
    QStringList installed;
    // The answer the desktop gives when asked. Changing it does not reach the presenter by itself:
    // the presenter shows the new value only after readPermission() and the delay on the fixture's
    // clock.
    GeneralSettingsPresenter::Permission permission = GeneralSettingsPresenter::Permission::allowed;
    int permissionRequests = 0;
    int tests = 0;
    QList<QUrl> revealed;
    // Empty stands for a desktop with no log file to show, in which case revealLog() must reveal
    // nothing.
    std::optional<QUrl> logFile = QUrl::fromLocalFile(QStringLiteral("/tmp/logs/ostrel.log"));

    // The callbacks capture this recorder by pointer, so it must outlive the presenter that holds
    // them. The tests declare the recorder before the presenter, which makes it the later of the
    // two to be destroyed. Fields are read when a callback runs, so a test may change them after
    // the presenter is built.
    GeneralSettingsPresenter::Services services()
    {
        GeneralSettingsPresenter::Services s;
        s.play = [this](NotificationSound sound, std::optional<QString> path) { played.append({ sound, path }); };
        // Nothing is copied on disk; the returned path only imitates the installed copy, as
        // /home/me/bell.wav gives /data/Ostrel/Sounds/bell.wav. The throw comes before the append,
        // so a failed install leaves no trace in the installed list.
        s.installCustomSound = [this](QString path) -> QString {
            if (installFailure)
                throw MailError(*installFailure);
            installed << path;
            return QStringLiteral("/data/Ostrel/Sounds/") + QFileInfo(path).fileName();
        };
        // Asking for a refresh and reading the answer are separate callbacks. This one only
        // counts, which lets a test look at the presenter between the request and the reading.
        s.refreshPermission = [this] { ++permissionRequests; };
        s.permission = [this] { return permission; };
        s.sendTest = [this] { ++tests; };
        s.logFile = [this] { return logFile; };
        s.reveal = [this](QUrl url) { revealed << url; };
        return s;
    }
};

// A missing name and an empty name are different inputs. Leaving out the last argument gives no
// name at all, while passing an empty string gives a name that is present but blank.
Identity identity(const QString &id, const QString &email, std::optional<QString> name = std::nullopt)
{
    Identity i;
    i.id = id;
    i.email = email;
    i.name = std::move(name);
    return i;
}

// Identifies the current list load. Two stop tokens are equal only when they share a stop state or
// both have none, so a changed token means a new task was started, and an equal one means the list
// was left alone. With no task the result is a token without a state, and two of those compare
// equal.
std::stop_token listToken(MailModel &model)
{
    return model.listTask() ? model.listTask()->token() : std::stop_token();
}

} // namespace

// Each test builds its own fixture, so no preferences or accounts carry over. The usual order is
// to save accounts, make the model, run start() and then build the presenter; a few tests build
// the presenter before start() or never start the model. Functions ending in _data supply the rows
// for the test of the same name.
class SettingsPresentersTest : public QObject {
    Q_OBJECT
private slots:
    // QTest runs this once before the first test, so the log directory is already redirected to
    // the temporary folder when the first model is made.
    void initTestCase() { MailLog::setDirectoryOverride(QDir::tempPath() + QStringLiteral("/ostrel-settings-log")); }

    void tabBarOrder()
    {
        const QStringList titles { "General", "Accounts", "Fonts & Colors", "Viewing", "Composing", "Signatures",
            "Rules", "Junk Mail", "Contacts & Calendar", "Privacy" };
        const QStringList symbols { "gearshape", "at", "textformat", "eyeglasses", "square.and.pencil", "signature",
            "line.3.horizontal.decrease.circle", "xmark.bin", "person.crop.circle", "hand.raised" };
        // The sizes are compared first because a failed QCOMPARE leaves the function. The loop can
        // then index both lists up to the number of titles without running past the end.
        QCOMPARE(SettingsTab::allCases().size(), titles.size());
        for (int i = 0; i < titles.size(); ++i) {
            const SettingsTab tab = SettingsTab::allCases().at(i);
            QCOMPARE(tab.title(), titles.at(i));
            QCOMPARE(tab.id(), titles.at(i));
            QCOMPARE(tab.symbol(), symbols.at(i));
            // The title also serves as the id, so looking a tab up by its title must give back the
            // same tab. Renaming a title therefore changes the id as well.
            QCOMPARE(SettingsTab::fromTitle(titles.at(i)), std::optional(tab));
        }
        // The lookup is case-sensitive: "General" finds a tab, "general" finds none.
        QCOMPARE(SettingsTab::fromTitle(QStringLiteral("general")), std::nullopt);
    }

    void frameSheetsAndRemoval()
    {
        ModelFixture fixture;
        const AccountCredentials alice = jmapCredentials(QStringLiteral("alice@example.org"));
        fixture.saveAccount(alice, inboxOnly);
        MailModel &model = fixture.make();
        run(model.start());
        int finished = 0;
        // The callback belongs to the owner of the frame. Counting its calls shows that done()
        // reports exactly once and that nothing earlier, such as changing the tab, has reported
        // already.
        SettingsPresenter frame(model, fixture.preferences, true, [&] { ++finished; });
        QCOMPARE(frame.tab(), SettingsTab::general);
        frame.setTab(SettingsTab::privacy);
        QCOMPARE(frame.tab(), SettingsTab::privacy);
        frame.done();
        QCOMPARE(finished, 1);

        frame.addAccount();
        QVERIFY(frame.isAddingAccount());
        frame.finishAdding();
        QVERIFY(!frame.isAddingAccount());
        frame.edit(alice.id);
        QCOMPARE(frame.editing(), std::optional(alice.id));
        frame.finishEditing();
        QVERIFY(!frame.editing());

        // The question names the account by its user name when it has no description; Cancel keeps it.
        const auto account = model.accounts().first();
        frame.requestRemoval(account);
        QCOMPARE(SettingsPresenter::removalTitle, QStringLiteral("Remove this account?"));
        QCOMPARE(frame.removalMessage(),
            QStringLiteral("“alice@example.org” is removed from the sidebar and its cached mail is deleted from this "
                           "computer. Nothing on the server changes."));
        frame.cancelRemoval();
        QVERIFY(!frame.removalCandidate());
        QCOMPARE(model.accounts().size(), 1);

        // Remove closes the question at once and the account goes.
        frame.requestRemoval(account);
        frame.confirmRemoval();
        QVERIFY(!frame.removalCandidate());
        // The question closes synchronously but the removal itself finishes later, so this check
        // has to keep the event loop running until the account is gone.
        QTRY_VERIFY(model.accounts().isEmpty());
        // The saved account list must be empty too, not just the model's list in memory.
        QVERIFY(AccountList::load(*fixture.defaults).isEmpty());
    }

    // Synchronize shows "Updating…" at once (an account that never reached its server opens its
    // session first: "Connecting…") and "Connected" only when the server was reached.
    void synchronize_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("reachable") << true;
        QTest::newRow("offline") << false;
    }
    void synchronize()
    {
        QFETCH(bool, reachable);
        ModelFixture fixture;
        const AccountCredentials alice = jmapCredentials(QStringLiteral("alice"));
        const auto backend = fixture.saveAccount(alice, inboxOnly);
        // The failure is set before the model starts, so start() already meets it and the account
        // has never had a session when Synchronize is pressed.
        if (!reachable)
            backend->sessionFailure = std::make_exception_ptr(IMAPError::transport(QStringLiteral("down")));
        MailModel &model = fixture.make();
        run(model.start());
        SettingsPresenter frame(model, fixture.preferences, false, {});
        const auto account = model.accounts().first();
        // Taken after start(), so in the offline row this is the label left by the failed start. A
        // failed Synchronize has to end on that same label and not on "Connected".
        const QString before = account->status().label();
        QStringList shown;
        // The status passes through short-lived values that a single look at the end would miss.
        // Every label is collected in order, so the first one shown after the click can be checked
        // as well as the final one.
        connect(account.get(), &MailAccount::changed, this, [&](MailAccount::Property property) {
            if (property == MailAccount::Property::status)
                shown << account->status().label();
        });
        frame.synchronize(account);
        // An empty list means no status change has been seen yet, and "Updating…" at the end means
        // the run is still going. Both keep the wait alive.
        QTRY_VERIFY(!shown.isEmpty() && shown.last() != QStringLiteral("Updating…"));
        QCOMPARE(shown.first(), reachable ? QStringLiteral("Updating…") : QStringLiteral("Connecting…"));
        QCOMPARE(account->status().label(), reachable ? QStringLiteral("Connected") : before);
    }

    // The grouping toggles redraw the rows already loaded; the conversation and order toggles load
    // the list again.
    void viewingToggles()
    {
        ModelFixture fixture;
        fixture.saveAccount(jmapCredentials(QStringLiteral("alice")), inboxOnly);
        MailModel &model = fixture.make();
        run(model.start());
        ViewingSettingsPresenter viewing(model, fixture.preferences);
        // The second toggle depends on the first: it is enabled only while grouping by date is on,
        // and here that is still off.
        QVERIFY(!viewing.groupEverywhereEnabled());

        // The token is taken before both grouping toggles, so the single comparison after them
        // covers the two together.
        std::stop_token token = listToken(model);
        viewing.setGroupMessagesByDate(true);
        viewing.setGroupByDateEverywhere(true);
        QVERIFY(fixture.preferences.groupMessagesByDate() && fixture.preferences.groupByDateEverywhere());
        QVERIFY(viewing.groupEverywhereEnabled());
        QVERIFY(listToken(model) == token); // no new load

        viewing.setGroupByThread(true);
        QVERIFY(fixture.preferences.groupByThread());
        QVERIFY(listToken(model) != token);
        // The baseline is taken again after the reload. Without this the next comparison would
        // pass because of the conversation toggle, even if the order toggle loaded nothing.
        token = listToken(model);
        viewing.setNewestMessageAtTop(false);
        QVERIFY(!fixture.preferences.newestMessageAtTop());
        QVERIFY(listToken(model) != token);
        // Switching off must store an explicit false. If the key were merely absent, the result
        // would be an empty optional and the comparison would fail.
        QCOMPARE(
            fixture.defaults->value(Preferences::Keys::newestMessageAtTop), std::optional<UserDefaults::Value>(false));

        // Turning grouping off greys the second toggle and keeps its value.
        viewing.setGroupMessagesByDate(false);
        QVERIFY(!viewing.groupEverywhereEnabled());
        QVERIFY(fixture.preferences.groupByDateEverywhere());

        const QList<ViewingSettingsPresenter::Choice> previews = ViewingSettingsPresenter::previewChoices();
        // Six rows: "None" first, then the line counts up to 5. The label keeps the plural even
        // for one line.
        QCOMPARE(previews.size(), 6);
        QCOMPARE(previews.first().label, QStringLiteral("None"));
        QCOMPARE(previews.at(1).label, QStringLiteral("1 Lines"));
        QCOMPARE(previews.last().value, 5);
        QCOMPARE(viewing.previewRow(), std::optional(2));
        // 7 lies beyond the last choice, 5, so no row is selected. The picker reports this as an
        // empty optional instead of moving to the nearest row.
        fixture.preferences.setListPreviewLines(7);
        QCOMPARE(viewing.previewRow(), std::nullopt);
    }

    // A stored value outside a picker's list selects nothing, but for the font, whose box shows the
    // family used in its place.
    void fontChoices()
    {
        QCOMPARE(FontSettingsPresenter::sizes(), (QList<double> { 10, 11, 12, 13, 14, 16, 18, 20, 24 }));
        // The result is a position in the list and not a size: 13 follows 10, 11 and 12, so it is
        // row 3. 15 falls in the gap between 14 and 16 and has no row.
        QCOMPARE(FontSettingsPresenter::sizeRow(13), std::optional(3));
        QCOMPARE(FontSettingsPresenter::sizeRow(15), std::nullopt);
        // Rows are found by the stored value "gray", not by the label "Gray" that the user sees.
        // The two differ only in case, and the match is exact.
        QCOMPARE(FontSettingsPresenter::colourRow(QStringLiteral("gray")), std::optional(3));
        QCOMPARE(FontSettingsPresenter::colours().at(3).label, QStringLiteral("Gray"));
        QCOMPARE(FontSettingsPresenter::colourRow(QStringLiteral("Gray")), std::nullopt);
        const QStringList families { QStringLiteral("DejaVu Sans"), QStringLiteral("Helvetica") };
        QCOMPARE(FontSettingsPresenter::familyRow(QStringLiteral("Helvetica"), families), std::optional(1));
        QCOMPARE(FontSettingsPresenter::familyRow(QStringLiteral("No Such Face"), families), std::nullopt);
        const QString dejaVu = QStringLiteral("DejaVu Sans");
        // With three arguments the second is the family used in place of the stored one. It counts
        // only when the stored family is not in the list: Helvetica is found at row 1 and DejaVu
        // Sans is ignored, while "No Such Face" falls back to DejaVu Sans at row 0. If neither is
        // listed there is no row.
        QCOMPARE(FontSettingsPresenter::familyRow(QStringLiteral("Helvetica"), dejaVu, families), std::optional(1));
        QCOMPARE(FontSettingsPresenter::familyRow(QStringLiteral("No Such Face"), dejaVu, families), std::optional(0));
        QCOMPARE(FontSettingsPresenter::familyRow(QStringLiteral("No Such Face"), QStringLiteral("Nor This"), families),
            std::nullopt);
    }

    void composingAccountEntry()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        run(model.start());
        ComposingSettingsPresenter composing(model, fixture.preferences);
        // Row 0 is present even without accounts and stands for having no fixed account, so it is
        // also the row selected while nothing is stored.
        QCOMPARE(composing.sendAccountChoices().size(), 1);
        QCOMPARE(composing.sendAccountChoices().first().label, QStringLiteral("Account of the selected mailbox"));
        QCOMPARE(composing.sendAccountRow(), std::optional(0));

        AccountCredentials work = jmapCredentials(QStringLiteral("work@example.org"));
        work.displayName = QStringLiteral("Work");
        const AccountCredentials home = jmapCredentials(QStringLiteral("home@example.org"));
        run(model.addAccount(work));
        run(model.addAccount(home));
        // The choices are read again from the same presenter and now include accounts added after
        // it was built. Accounts follow the fixed entry, so the account at index 0 is row 1. The
        // label is the display name when there is one and the user name otherwise.
        const auto choices = composing.sendAccountChoices();
        QCOMPARE(choices.size(), 3);
        QCOMPARE(choices.at(1).label, QStringLiteral("Work"));
        QCOMPARE(choices.at(2).label, QStringLiteral("home@example.org"));
        composing.chooseSendAccount(2);
        // The id is stored in upper case without braces. QUuid writes lower case, so the expected
        // text has to be converted before comparing.
        QCOMPARE(fixture.defaults->string(Preferences::Keys::defaultSendAccountId),
            std::optional(home.id.toString(QUuid::WithoutBraces).toUpper()));
        QCOMPARE(composing.sendAccountRow(), std::optional(2));
        composing.chooseSendAccount(0);
        // Choosing row 0 removes the key instead of storing a special value, so "no fixed account"
        // and "never set" are the same state.
        QVERIFY(!fixture.defaults->contains(Preferences::Keys::defaultSendAccountId));

        // An id naming no account present selects nothing and stays stored.
        const QUuid gone = QUuid::createUuid();
        fixture.preferences.setDefaultSendAccountId(gone);
        QCOMPARE(composing.sendAccountRow(), std::nullopt);
        QCOMPARE(fixture.preferences.defaultSendAccountId(), std::optional(gone));
        // Removing the chosen account returns the setting to the first entry.
        composing.chooseSendAccount(1);
        // Row 1 is the first account, so the account removed here is the one just chosen. Unlike
        // the unknown id above, which stays stored and selects no row, removal through the model
        // brings the selection back to row 0.
        run(model.removeAccount(model.accounts().first()));
        QCOMPARE(composing.sendAccountRow(), std::optional(0));
    }

    void offlineLines_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<qint64>("enumerated");
        QTest::addColumn<qint64>("downloaded");
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<QString>("line");
        // QTest checks each value against the type of its column, so the plain zeros need the cast
        // to qint64.
        QTest::newRow("stage only") << "Listing Inbox…" << qint64(0) << qint64(0) << qint64(0) << "Listing Inbox…";
        // A count of zero is left out of the line along with its separator. The numbers add up
        // here, 1200 − 35 = 1165, but the line does not work out the remainder itself: the "found
        // only" row has 60 found and none downloaded, and still shows nothing to go.
        QTest::newRow("all") << "Downloading alice…" << qint64(1200) << qint64(35) << qint64(1165)
                             << "Downloading alice… · 1200 found · 35 downloaded · 1165 to go";
        QTest::newRow("found only") << "Listing Inbox…" << qint64(60) << qint64(0) << qint64(0)
                                    << "Listing Inbox… · 60 found";
        QTest::newRow("no found") << "Downloading alice…" << qint64(0) << qint64(5) << qint64(0)
                                  << "Downloading alice… · 5 downloaded";
    }
    void offlineLines()
    {
        QFETCH(QString, stage);
        QFETCH(qint64, enumerated);
        QFETCH(qint64, downloaded);
        QFETCH(qint64, remaining);
        QFETCH(QString, line);
        QCOMPARE(
            GeneralSettingsPresenter::progressLine(OfflineProgress { stage, enumerated, downloaded, remaining }), line);
    }

    void offlineSection()
    {
        ModelFixture fixture;
        fixture.saveAccount(jmapCredentials(QStringLiteral("alice")), inboxOnly);
        MailModel &model = fixture.make();
        run(model.start());
        DesktopRecorder desktop;
        GeneralSettingsPresenter general(model, fixture.preferences, desktop.services());
        // Until refreshSummary() has run there are no figures, so a waiting text stands in for the
        // summary.
        QCOMPARE(general.summaryLine(), QStringLiteral("Checking the cache…"));
        run(general.refreshSummary());
        // Only the start is compared, because the part after the dot is not fixed by this test.
        // The whole line is printed if the check fails.
        QVERIFY2(general.summaryLine().startsWith(QStringLiteral("0 of 0 messages downloaded · ")),
            qPrintable(general.summaryLine()));

        // With the cache off the retention only stores; nothing starts.
        general.setOfflineRetention(OfflineRetention::oneYear);
        QCOMPARE(fixture.preferences.offlineRetention(), OfflineRetention::oneYear);
        QVERIFY(!model.offlineTask());
        // An explicit request is also ignored while the cache is off.
        general.downloadNow();
        QVERIFY(!model.offlineTask());
        general.setOfflineCacheEnabled(true);
        QVERIFY(model.offlineTask());
        // The token is a copy that shares its stop state with the task. It can still tell whether
        // this run was asked to stop after the model has replaced the task with another.
        const std::stop_token first = model.offlineTask()->token();
        general.setOfflineRetention(OfflineRetention::all);
        QVERIFY(first.stop_requested()); // the run before is replaced
        QVERIFY(model.offlineTask());
        const std::stop_token second = model.offlineTask()->token();
        QVERIFY(!second.stop_requested());
        general.setOfflineCacheEnabled(false);
        // Switching the cache off has to do three things: stop the running download, drop the task
        // and clear the progress. The token taken earlier is the only way left to see the first of
        // these.
        QVERIFY(second.stop_requested());
        QVERIFY(!model.offlineTask());
        QVERIFY(!model.offlineProgress());
    }

    void arrivalSound()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        DesktopRecorder desktop;
        GeneralSettingsPresenter general(model, fixture.preferences, desktop.services());
        QSignalSpy wanted(&general, &GeneralSettingsPresenter::customSoundWanted);

        // Choosing a sound normally plays it as a preview. None has nothing to preview and also
        // disables the Play button.
        general.setNotificationSound(NotificationSound::none);
        QVERIFY(desktop.played.isEmpty());
        QVERIFY(!general.playEnabled());
        general.setNotificationSound(NotificationSound::Harbour);
        QCOMPARE(desktop.played.size(), 1);
        QCOMPARE(desktop.played.last().first, NotificationSound::Harbour);
        QVERIFY(general.playEnabled());

        // Custom without a file asks for one and plays nothing; cancelling leaves custom chosen.
        general.setNotificationSound(NotificationSound::custom);
        QCOMPARE(wanted.size(), 1);
        QCOMPARE(desktop.played.size(), 1);
        general.customSoundPicked(std::nullopt);
        QCOMPARE(fixture.preferences.notificationSound(), NotificationSound::custom);
        QCOMPARE(general.customSoundFileName(), QStringLiteral("No file chosen"));
        // Nothing has been played since Harbour, so the last entry can only come from this call.
        // It carries the custom sound with an empty path, as no file was ever stored.
        general.play();
        // The inner conversion makes the first member of the pair a NotificationSound, the type
        // held in the recorded list, instead of the type of the bare constant.
        QCOMPARE(
            desktop.played.last(), std::pair(NotificationSound(NotificationSound::custom), std::optional<QString>()));

        // A file that cannot be copied changes nothing and says why.
        desktop.installFailure = QStringLiteral("The folder is read-only.");
        general.customSoundPicked(QStringLiteral("/home/me/bell.wav"));
        // The message is the presenter's own opening followed by the text of the thrown error, and
        // it is put on the model. The stored path is still empty afterwards, so it is written only
        // once the install has succeeded.
        QCOMPARE(model.errorMessage(),
            std::optional<QString>(QStringLiteral("Could not use that sound: The folder is read-only.")));
        QVERIFY(!fixture.preferences.customSoundPath());

        desktop.installFailure.reset();
        general.customSoundPicked(QStringLiteral("/home/me/bell.wav"));
        // The path stored is the one returned by the install and not the one picked. The preview
        // that follows uses the stored path too, so the sound no longer depends on the user's
        // original file.
        QCOMPARE(fixture.preferences.customSoundPath(),
            std::optional<QString>(QStringLiteral("/data/Ostrel/Sounds/bell.wav")));
        QCOMPARE(general.customSoundFileName(), QStringLiteral("bell.wav"));
        QCOMPARE(desktop.played.last().second, fixture.preferences.customSoundPath());
        // With a file stored, choosing custom again plays it and asks for nothing.
        general.setNotificationSound(NotificationSound::Chime);
        general.setNotificationSound(NotificationSound::custom);
        // The count is still 1 from the first time custom was chosen, so no second request for a
        // file was made.
        QCOMPARE(wanted.size(), 1);
        QCOMPARE(desktop.played.last().first, NotificationSound::custom);
    }

    void mailboxSounds()
    {
        ModelFixture fixture;
        AccountCredentials work = jmapCredentials(QStringLiteral("work@example.org"));
        const AccountCredentials home = jmapCredentials(QStringLiteral("home@example.org"));
        work.displayName = QStringLiteral("Work");
        fixture.saveAccounts({ work, home });
        // Only the first account gets mailboxes on its server. The second is left without any, so
        // its Inbox stays unknown after start().
        fixture.memoryBackend(work.id)->serverMailboxes = inboxOnly;
        MailModel &model = fixture.make();
        DesktopRecorder desktop;
        GeneralSettingsPresenter general(model, fixture.preferences, desktop.services());
        // The presenter is built before the model starts, so it must ask the model each time. An
        // answer remembered from its construction would stay wrong after start().
        QVERIFY(!general.hasAccounts());
        run(model.start());
        // The account whose Inbox is not known has no row.
        const auto rows = general.mailboxSoundRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().label, QStringLiteral("Work"));
        // An empty sound means this Inbox has no choice of its own.
        QCOMPARE(rows.first().sound, std::nullopt);
        QCOMPARE(GeneralSettingsPresenter::mailboxSoundChoices().size(), 16);
        // A custom file can be chosen only for the general arrival sound, so the list for a single
        // mailbox leaves it out.
        QVERIFY(!GeneralSettingsPresenter::mailboxSoundChoices().contains(NotificationSound::custom));

        const MailboxRef inbox = rows.first().inbox;
        // None is a stored choice that silences this one Inbox. It differs from an empty value,
        // which removes the entry altogether.
        general.setMailboxSound(inbox, NotificationSound::none);
        QCOMPARE(fixture.preferences.sound(inbox), NotificationSound::none);
        QVERIFY(desktop.played.isEmpty());
        general.setMailboxSound(inbox, NotificationSound::Pebble);
        QCOMPARE(desktop.played.size(), 1);
        QCOMPARE(general.mailboxSoundRows().first().sound, std::optional(NotificationSound(NotificationSound::Pebble)));
        general.setMailboxSound(inbox, std::nullopt);
        QVERIFY(!fixture.preferences.mailboxSounds().contains(inbox));
        // Still one: clearing the choice plays nothing, just as choosing none did. Only Pebble was
        // previewed.
        QCOMPARE(desktop.played.size(), 1);
    }

    void scopesPermissionAndLog()
    {
        ModelFixture fixture;
        fixture.saveAccount(jmapCredentials(QStringLiteral("alice")), inboxOnly);
        MailModel &model = fixture.make();
        run(model.start());
        DesktopRecorder desktop;
        GeneralSettingsPresenter general(model, fixture.preferences, desktop.services());

        // The badge may already have been updated during start(), so the test compares against
        // this count and expects exactly one more.
        const int updates = fixture.badge.updates;
        general.setUnreadCountScope(MailboxScope::allMailboxes);
        QCOMPARE(fixture.badge.updates, updates + 1);

        // Manual checking leaves no polling task; any other interval starts one.
        general.setCheckInterval(MailCheckInterval::manually);
        // The task object is still there after switching to manual, so the test looks at its stop
        // token. Checking for a null task would not show whether polling has ended.
        QVERIFY(model.pollTask()->token().stop_requested());
        general.setCheckInterval(MailCheckInterval::every5);
        QVERIFY(!model.pollTask()->token().stop_requested());

        // The desktop would answer "allowed", but the presenter does not ask on construction, so
        // it reports unknown until a reading has been made.
        QCOMPARE(general.notificationPermission(), GeneralSettingsPresenter::Permission::unknown);
        QCOMPARE(
            GeneralSettingsPresenter::permissionText(general.notificationPermission()), QStringLiteral("Checking…"));
        desktop.permission = GeneralSettingsPresenter::Permission::denied;
        general.readPermission();
        QCOMPARE(desktop.permissionRequests, 1);
        // readPermission() sends the request at once but takes the answer only after a delay on
        // the fixture's clock. Until the clock is advanced by 200 ms the old value stands, so the
        // result does not depend on real time.
        QCOMPARE(general.notificationPermission(), GeneralSettingsPresenter::Permission::unknown);
        fixture.clock.advance(std::chrono::milliseconds(200));
        QTRY_COMPARE(general.notificationPermission(), GeneralSettingsPresenter::Permission::denied);
        QCOMPARE(GeneralSettingsPresenter::permissionText(general.notificationPermission()),
            QStringLiteral("Not available — no notification server answers on this desktop"));
        QVERIFY(general.showsOpenNotificationSettings());

        general.sendTestNotification();
        QCOMPARE(desktop.tests, 1);
        general.revealLog();
        QCOMPARE(desktop.revealed, QList<QUrl> { *desktop.logFile });
        desktop.logFile.reset();
        // Without a log file the call does nothing, so the count stays at the one file revealed
        // before.
        general.revealLog();
        QCOMPARE(desktop.revealed.size(), 1);
    }

    void signatureChoices()
    {
        ModelFixture fixture;
        // The user name is in mixed case on purpose: it must still match the lower-case address of
        // identity i1, which makes i1 the account's own identity and the other two aliases.
        AccountCredentials alice = jmapCredentials(QStringLiteral("Alice@Example.org"));
        const auto backend = fixture.saveAccount(alice, inboxOnly);
        backend->serverIdentities
            = { identity(QStringLiteral("i1"), QStringLiteral("alice@example.org"), QStringLiteral("Alice")),
                  identity(QStringLiteral("i2"), QStringLiteral("sales@example.org")),
                  identity(QStringLiteral("i3"), QStringLiteral("help@example.org"), QStringLiteral("")) };
        fixture.preferences.setShowAliases(false);
        // Signatures are stored by identity id. This one is what keeps i3 in the list while
        // aliases are hidden; i2 has no signature and drops out, leaving two choices.
        fixture.preferences.setSignature(Signature { QStringLiteral("<b>Help desk</b>") }, QStringLiteral("i3"));
        MailModel &model = fixture.make();
        run(model.start());
        SignatureSettingsPresenter signatures(model, fixture.preferences);
        // Own address (any case) and aliases with a signature; a blank name shows the address.
        auto choices = signatures.choices();
        QCOMPARE(choices.size(), 2);
        QCOMPARE(choices.at(0).title, QStringLiteral("Alice"));
        QCOMPARE(choices.at(1).title, QStringLiteral("help@example.org"));
        QVERIFY(choices.at(1).hasSignature);
        fixture.preferences.setShowAliases(true);
        QCOMPARE(signatures.choices().size(), 3);

        // Appearing selects the first and loads nothing stored.
        signatures.appear();
        QCOMPARE(signatures.selected(), std::optional<QString>(QStringLiteral("i1")));
        // Nothing is stored for i1, so the editor is empty, there is no change to save and no
        // entry to clear.
        QVERIFY(signatures.html().isEmpty() && !signatures.canSave() && !signatures.canClear());
        QVERIFY(!signatures.showsSavedMark());

        // Typing enables Save; Save stores and shows the mark.
        signatures.setHtml(QStringLiteral("<p>Alice</p>"));
        QVERIFY(signatures.canSave() && !signatures.showsSavedMark());
        signatures.save();
        QVERIFY(!signatures.canSave() && signatures.showsSavedMark());
        QCOMPARE(fixture.preferences.signature(QStringLiteral("i1"))->html, QStringLiteral("<p>Alice</p>"));
        QVERIFY(signatures.choices().first().hasSignature);

        // Switching away drops unsaved typing; coming back shows the stored version.
        signatures.setHtml(QStringLiteral("<p>draft</p>"));
        // Selecting another identity loads its stored text over the editor without saving first.
        // The return to i1 below proves that the draft was not written.
        signatures.select(QStringLiteral("i3"));
        QCOMPARE(signatures.html(), QStringLiteral("<b>Help desk</b>"));
        signatures.select(QStringLiteral("i1"));
        QCOMPARE(signatures.html(), QStringLiteral("<p>Alice</p>"));

        // White space alone removes the entry; Clear removes at once.
        signatures.setHtml(QStringLiteral(" \n\t"));
        // The text is judged after white space is ignored, so a space, a line break and a tab
        // count as empty. Saving then deletes the entry for i1 instead of storing a blank
        // signature.
        signatures.save();
        QVERIFY(!fixture.preferences.signatures().contains(QStringLiteral("i1")));
        signatures.select(QStringLiteral("i3"));
        signatures.clear();
        QVERIFY(signatures.html().isEmpty());
        QVERIFY(!fixture.preferences.signatures().contains(QStringLiteral("i3")));

        // Aliases off while an alias without a signature is selected: the first identity is selected.
        signatures.select(QStringLiteral("i2"));
        // i2 leaves the choices as soon as aliases are hidden, and the presenter follows the
        // preference without being told. i3 lost its signature above, so i1 is the only identity
        // left to select.
        fixture.preferences.setShowAliases(false);
        QCOMPARE(signatures.selected(), std::optional<QString>(QStringLiteral("i1")));
    }

    void signaturesWithoutIdentities()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        SignatureSettingsPresenter signatures(model, fixture.preferences);
        signatures.appear();
        QVERIFY(!signatures.selected());
        QCOMPARE(signatures.placeholder(), QStringLiteral("This server has not published any sending identities."));
        // With no identity selected, Save and Clear must do nothing. In particular they must not
        // create an entry under an empty id.
        signatures.save();
        signatures.clear();
        QVERIFY(fixture.preferences.signatures().empty());
    }

    void personalDataSources()
    {
        using Kind = LocalDirectory::Kind;
        ModelFixture fixture;
        MailModel &model = fixture.make();
        run(model.start());
        PersonalDataSettingsPresenter personal(model, fixture.preferences);
        QVERIFY(!personal.showsAccess(Kind::contacts) && !personal.showsAllowButton(Kind::calendars));
        QVERIFY(personal.sourceText(Kind::contacts).startsWith(QStringLiteral("Contacts are read from and saved")));
        QVERIFY(!PersonalDataSettingsPresenter::isUnsigned());

        // A change of source reads the personal data again.
        const int reads = fixture.directory.reads;
        fixture.preferences.setContactsSource(PersonalDataSource::mac);
        QTRY_VERIFY(fixture.directory.reads > reads);
        QVERIFY(personal.showsAccess(Kind::contacts));
        QCOMPARE(personal.contactsAccess(), LocalDirectory::Access::notDetermined);
        QVERIFY(personal.showsAllowButton(Kind::contacts));
        // The two sources are independent: contacts now come from this computer while calendars
        // keep their source and show no access row.
        QVERIFY(!personal.showsAccess(Kind::calendars));
        QVERIFY(personal.sourceText(Kind::contacts).startsWith(QStringLiteral("Contacts on this computer")));

        // Allowing asks the directory's prompt; the row then reads granted and the button goes.
        fixture.directory.setPrompt([](LocalDirectory::Kind, QString) -> QCoro::Task<bool> { co_return true; });
        run(personal.allowContacts());
        QCOMPARE(personal.contactsAccess(), LocalDirectory::Access::granted);
        QVERIFY(!personal.showsAllowButton(Kind::contacts));
    }

    // With two accounts the server source says whose servers are read, in the pickers and captions.
    void personalDataNamesTheServers()
    {
        using Kind = LocalDirectory::Kind;
        ModelFixture fixture;
        AccountCredentials work = jmapCredentials(QStringLiteral("ann"));
        work.displayName = QStringLiteral("Work");
        AccountCredentials home = jmapCredentials(QStringLiteral("ann.home"));
        home.displayName = QStringLiteral("Home");
        fixture.saveAccounts({ work, home });
        MailModel &model = fixture.make();
        run(model.start());
        PersonalDataSettingsPresenter personal(model, fixture.preferences);
        // The names are the accounts' display names, in the order the accounts were saved, and not
        // the user names.
        QCOMPARE(personal.sourceLabel(PersonalDataSource::server), QStringLiteral("Servers of “Work” and “Home”"));
        QCOMPARE(personal.sourceLabel(PersonalDataSource::mac), QStringLiteral("My Computer"));
        QVERIFY(personal.sourceText(Kind::contacts)
                    .contains(QStringLiteral("address book on the servers of “Work” and “Home”")));
        QVERIFY(personal.sourceText(Kind::calendars)
                    .contains(QStringLiteral("calendars on the servers of “Work” and “Home”")));
    }
};

// The class is defined in a source file, so the moc output for its Q_OBJECT has to be included
// here, after the full definition.
OSTREL_TEST_GUILESS_MAIN(SettingsPresentersTest)
#include "tst_settingspresenters.moc"
