// The settings frame and the account form as widgets, offscreen: the frame opens on General, keeps
// its minimum, makes only the chosen tab, installs the rules tabs from outside and closes on Done;
// the form follows its presenter and answers Return and Escape. Saves a picture of every tab and of
// the form in each of its states when OSTREL_SCREENSHOTS is set.
#include "TestMain.h"
#include "model/ModelTestSupport.h"

#include "Screenshots.h"
#include "app/ApplicationStyle.h"
#include "ui/rules/JunkSettings.h"
#include "ui/rules/RulesSettings.h"
#include "ui/settings/AccountSetupView.h"
#include "ui/settings/AccountsTab.h"
#include "ui/settings/GeneralSettings.h"
#include "ui/settings/MailboxSoundList.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/SignatureSettings.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <algorithm>

using namespace ostrel;
using namespace ostrel::modeltest;
using Kind = AccountSetupForm::Outcome::Kind;
using Report = AccountSetupForm::Report;

namespace {

// An Inbox and a Sent mailbox, used both as what a backend returns and as what a test sets on an
// account directly. The pair matters in the sound list, where an account holding both must still
// give one row.
const QList<Mailbox> serverMailboxes { mailbox(QStringLiteral("in"), QStringLiteral("Inbox"), QStringLiteral("inbox")),
    mailbox(QStringLiteral("se"), QStringLiteral("Sent"), QStringLiteral("sent")) };

// Sets the id, address and name only; the other members of Identity keep their defaults. The id is
// what a signature is stored under, so "i1" here has to match the one passed to setSignature.
Identity identity(const QString &id, const QString &email, const QString &name)
{
    Identity i;
    i.id = id;
    i.email = email;
    i.name = name;
    return i;
}

// Two accounts, one with a description and identities, as a user would have them.
void seed(ModelFixture &fixture)
{
    // The ids are new UUIDs on every run, so whatever concerns one of these accounts must take the
    // id from its credentials. This account has the description "Work", which the accounts list
    // shows as its label.
    AccountCredentials work(QUuid::createUuid(), QStringLiteral("https://mail.example.org"),
        QStringLiteral("alice@example.org"), QStringLiteral("pw"), QStringLiteral("Work"), QString());
    // No description is given, so this account is the case where the list falls back to the
    // address. The URL stays empty as well, because an IMAP account is reached through the two
    // hosts set below.
    AccountCredentials home(
        QUuid::createUuid(), {}, QStringLiteral("alice@home.example"), QStringLiteral("pw"), {}, {});
    home.mailProtocol = MailProtocol::imap;
    home.imapHost = QStringLiteral("imap.home.example");
    home.smtpHost = QStringLiteral("smtp.home.example");
    // Callers seed before they make and start the model, so that its first start already meets
    // these accounts and the answers prepared for them below.
    fixture.saveAccounts({ work, home });
    // The backend is looked up by account id and filled in place; the mailboxes and identities set
    // here are what the model reads for this account.
    const auto backend = fixture.memoryBackend(work.id);
    backend->serverMailboxes = serverMailboxes;
    backend->serverIdentities = { identity(QStringLiteral("i1"), QStringLiteral("alice@example.org"),
                                      QStringLiteral("Alice Example")),
        identity(QStringLiteral("i2"), QStringLiteral("support@example.org"), QStringLiteral("Example Support")) };
    // The second account fails when its session is opened, so the seeded model has one connected
    // account and one that was refused.
    fixture.memoryBackend(home.id)->sessionFailure
        = std::make_exception_ptr(IMAPError::refused(QStringLiteral("Sign-in rejected")));
    // Only identity "i1" gets a signature; "i2" stays without one, so the signature list holds
    // both cases.
    fixture.preferences.setSignature(
        Signature { QStringLiteral("<p><b>Alice Example</b><br>Example Ltd.</p>") }, QStringLiteral("i1"));
}

// Puts the same function in all four checks, so the form receives this report whichever of them it
// calls for its protocol. No check reaches a server.
AccountSetupForm::Checks answering(Report report)
{
    // The lambda owns its copy of the report and hands out a new copy on each call, so the checks
    // can run repeatedly. A coroutine lambda's captures live in the lambda and not in the
    // coroutine frame; the body has no co_await, so the capture is not read after a suspension.
    const auto check = [report](AccountCredentials) -> QCoro::Task<Report> { co_return Report(report); };
    return { check, check, check, check };
}

// Builds a finished report from the parts the form displays. Leaving out the dump means there is
// no session response to offer, and opens then has no effect: the form shows the response unfolded
// only when both are given.
Report outcome(Kind kind, const QString &text, std::optional<QString> dump = std::nullopt, bool opens = false)
{
    Report report;
    report.outcome = AccountSetupForm::Outcome { kind, text };
    report.sessionDump = std::move(dump);
    report.opensSessionDump = opens;
    // Only a success counts as passed; a warning, such as mail working while sending fails, does
    // not.
    report.passed = kind == Kind::success;
    return report;
}

// Enters text as a user does, key by key. Key events make QLineEdit emit textEdited, which setText
// does not, so handlers tied to real typing run too, once per character: "143" passes through "1"
// and "14".
void type(QLineEdit *field, const QString &text)
{
    field->setFocus();
    // With the old text selected the first key replaces it; otherwise the new text would be added
    // to what the field already holds.
    field->selectAll();
    QTest::keyClicks(field, text);
}

// Searches all descendants, hidden ones included, and compares with the placeholder as it is at
// that moment. Returns the first match or null, so a field whose placeholder follows other input
// must be looked up by its new text.
QLineEdit *fieldWithPlaceholder(QWidget *root, const QString &placeholder)
{
    for (QLineEdit *field : root->findChildren<QLineEdit *>())
        if (field->placeholderText() == placeholder)
            return field;
    return nullptr;
}

// Matches the exact label of a QPushButton anywhere below root; a QToolButton is not found. Null
// is a useful answer here: the window test relies on it to show that there is no Done button.
QPushButton *button(QWidget *root, const QString &text)
{
    for (QPushButton *b : root->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

// Qt Test runs initTestCase once and then the other slots in the order they are declared. Slots
// that need a model build their own fixture, so accounts and preferences do not carry over. The
// palette and the installed tab factories belong to the whole process, which is why the slots that
// change them set them back at the end.
class SettingsWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Set before any test makes a model, so that log files go to a directory under the
        // temporary path.
        MailLog::setDirectoryOverride(QDir::tempPath() + QStringLiteral("/ostrel-settings-window-log"));
        // Offscreen there is no desktop to name the icon theme: the pictures use the installed one.
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
            // The system directory is appended, so paths already configured are searched first. It
            // has to be known before the theme is named for the theme to be found there. A desktop
            // that names a theme of its own skips this block; "hicolor" is only the common
            // fallback theme and counts as none.
            QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral("/usr/share/icons"));
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        }
    }

    void windowOpensOnGeneralAtItsSize()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        SettingsWindow window(model, fixture.preferences);
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("Settings"));
        QCOMPARE(window.size(), QSize(960, 660));
        QCOMPARE(window.view()->presenter().tab(), SettingsTab::general);
        // The chosen tab is kept by the presenter and shown by the bar, so both are compared to
        // catch one moving without the other.
        QCOMPARE(window.view()->tabBar()->current(), SettingsTab::general);
        QVERIFY(qobject_cast<GeneralSettings *>(window.view()->currentTab()));
        // The separate window is closed through its frame; only the sheet carries a Done button,
        // which sheetClosesOnDoneAndKeepsChanges checks.
        QVERIFY(!button(&window, QStringLiteral("Done")));
        // Qt holds a resize to the widget's minimum, so asking for less than the minimum in both
        // directions reveals it.
        window.resize(600, 400);
        QVERIFY(window.width() >= 940 && window.height() >= 580);
        // Every title fits its 80-point frame in at most two lines.
        for (SettingsTab tab : SettingsTab::allCases()) {
            // The font is asked for per title, since titleFont takes the title as well as the
            // bar's font; measuring with the bar's plain font could give a different wrap.
            const QFontMetrics metrics(SettingsTabBar::titleFont(window.view()->tabBar()->font(), tab.title()));
            // The rectangle is 80 wide and far taller than needed, so only the width forces a wrap
            // and the returned height tells the number of lines.
            const QRect needed = metrics.boundingRect(QRect(0, 0, 80, 1000), Qt::TextWordWrap, tab.title());
            // With a line height of 14, two lines need about 28 and pass, while three need at
            // least 42 and fail. Comparing with three lines instead of two leaves room for the
            // leading between lines.
            QVERIFY2(needed.height() < 3 * metrics.height(), qPrintable(tab.title()));
        }
    }

    // Each tab's symbol is the theme's line drawing, not a full-colour icon flooded with one colour:
    // a flooded icon fills most of its square and no longer shows what it stands for.
    void tabSymbolsAreDrawingsNotBlobs()
    {
        for (SettingsTab tab : SettingsTab::allCases()) {
            // Only the alpha channel is examined afterwards, so the colour asked for does not
            // influence the result.
            const QImage image = SettingsForm::symbol(tab.symbol(), QSize(20, 20), Qt::black, 1).toImage();
            QVERIFY2(!image.isNull(), qPrintable(tab.title()));
            // Counts the pixels that are more than half opaque; the faint edges left by
            // antialiasing are not counted as ink.
            int inked = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    inked += qAlpha(image.pixel(x, y)) > 128;
            // The theme's drawings ink at most about half their square; a flooded square inks two thirds.
            QVERIFY2(inked * 5 < image.width() * image.height() * 3, qPrintable(tab.title()));
        }
    }

    // A click on a tab makes its view and drops the one before with its state.
    void onlyTheChosenTabExists()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        // The factory is static and so applies to views made later, not to one view. It gives the
        // widget the parent it receives, which then owns it, and the object name lets the test
        // recognise it.
        SettingsView::installTab(SettingsTab::rules, [](MailModel &, Preferences &, QWidget *parent) {
            auto *label = new QLabel(QStringLiteral("installed rules"), parent);
            label->setObjectName(QStringLiteral("installedRules"));
            return label;
        });
        SettingsView view(model, fixture.preferences, false, {});
        view.resize(960, 660);
        view.show();
        // A QPointer turns null when its widget is destroyed, so it can prove that the tab is gone
        // and not merely hidden.
        const QPointer<QWidget> general = view.currentTab();
        // The click goes to the bar at the middle of the button's rectangle, so it tests the bar's
        // hit areas and its link to the presenter. The view needs its size and must be shown first
        // for those rectangles to be laid out.
        QTest::mouseClick(view.tabBar(), Qt::LeftButton, {}, view.tabBar()->buttonRect(SettingsTab::privacy).center());
        QCOMPARE(view.presenter().tab(), SettingsTab::privacy);
        // The old tab may be deleted only once control returns to the event loop, hence the wait
        // in place of a direct check.
        QTRY_VERIFY(!general);
        QCOMPARE(view.findChildren<GeneralSettings *>().size(), 0);
        QTest::mouseClick(view.tabBar(), Qt::LeftButton, {}, view.tabBar()->buttonRect(SettingsTab::rules).center());
        QCOMPARE(view.currentTab()->objectName(), QStringLiteral("installedRules"));
        // Without an installed factory the rules tabs are the program's own.
        view.presenter().setTab(SettingsTab::junk);
        QVERIFY(qobject_cast<JunkSettings *>(view.currentTab()));
        // An empty function removes the factory, so later tests that walk through the tabs get the
        // real one. Junk was chosen in between, so returning to Rules makes a new widget and does
        // not keep the label.
        SettingsView::installTab(SettingsTab::rules, {});
        view.presenter().setTab(SettingsTab::rules);
        QVERIFY(qobject_cast<RulesSettings *>(view.currentTab()));
    }

    // In the sheet, Done (and Return) closes it; the change made before stays.
    void sheetClosesOnDoneAndKeepsChanges()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        QWidget main;
        main.resize(1000, 700);
        main.show();
        auto *sheet = SettingsSheet::open(model, fixture.preferences, &main);
        // The sheet deletes itself after closing, so the raw pointer is used only up to that point
        // and this one watches for the deletion.
        QPointer<SettingsSheet> alive(sheet);
        sheet->view()->presenter().setTab(SettingsTab::privacy);
        // Takes the first check box in the tab, which must be the one for remote content; a check
        // box placed ahead of it would be clicked instead.
        auto *remote = sheet->view()->currentTab()->findChild<QCheckBox *>();
        remote->click();
        QVERIFY(fixture.preferences.alwaysLoadRemoteContent());
        // Being the default button is what lets Return press Done while another widget has the
        // focus. The key below is therefore sent to the sheet and not to the button.
        QVERIFY(button(sheet, QStringLiteral("Done"))->isDefault());
        QTest::keyClick(sheet, Qt::Key_Return);
        QTRY_VERIFY(!alive);
        QVERIFY(fixture.preferences.alwaysLoadRemoteContent());
        // Reads the store beneath the preferences as well, to show that the change was written and
        // is not just held in memory.
        QCOMPARE(fixture.defaults->value(Preferences::Keys::alwaysLoadRemoteContent),
            std::optional<UserDefaults::Value>(true));
    }

    // The form's widgets follow its presenter: port picks encryption, "None" warns, Return saves only
    // when complete, Escape closes without storing.
    void accountFormInput()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        run(model.start());
        int finished = 0;
        // Without an account id the form makes a new account. The callback reports that the form
        // is finished, whether by saving or by closing, so the counter is later compared together
        // with the number of accounts.
        AccountSetupView view(model, std::nullopt, [&] { ++finished; });
        // The checks are replaced before any input, so saving, which may test the connection, gets
        // an immediate success.
        view.form().setChecks(answering(outcome(Kind::success, QStringLiteral("ok"))));
        view.show();
        button(&view, QStringLiteral("IMAP"))->click();
        QCOMPARE(view.form().mailProtocol(), MailProtocol::imap);
        QLineEdit *imapPort = fieldWithPlaceholder(&view, QStringLiteral("993"));
        // Port 993 is IMAP with TLS from the start and 143 is the port where STARTTLS upgrades the
        // link, so typing 143 must change both the form's value and the box.
        type(imapPort, QStringLiteral("143"));
        QCOMPARE(view.form().security(AccountSetupForm::Server::imap), TLSSecurity::startTLS);
        QCOMPARE(imapPort->parentWidget()->findChild<QComboBox *>()->currentText(), QStringLiteral("STARTTLS"));
        // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user.
        // The signal is therefore emitted by hand after the index is set; entry 2 is the
        // unencrypted choice.
        imapPort->parentWidget()->findChild<QComboBox *>()->setCurrentIndex(2);
        emit imapPort->parentWidget()->findChild<QComboBox *>()->activated(2);
        QCOMPARE(view.form().security(AccountSetupForm::Server::imap), TLSSecurity::plaintext);
        bool warned = false;
        // The label has to be visible as well as contain the text, because a warning that exists
        // but is hidden must not count.
        for (QLabel *label : view.findChildren<QLabel *>())
            warned |= label->isVisible() && label->text().contains(AccountSetupForm::plaintextWarning);
        QVERIFY(warned);

        // Incomplete: Return does nothing.
        QTest::keyClick(&view, Qt::Key_Return);
        QCOMPARE(finished, 0);
        QVERIFY(!button(&view, QStringLiteral("Add Mailbox"))->isEnabled());
        type(fieldWithPlaceholder(&view, QStringLiteral("you@example.com")), QStringLiteral("alice@example.org"));
        QCOMPARE(fieldWithPlaceholder(&view, QStringLiteral("alice@example.org"))->placeholderText(),
            QStringLiteral("alice@example.org")); // the SMTP user name follows the address
        // The password field is recognised by its echo mode, which does not depend on its label or
        // placeholder.
        QLineEdit *password = nullptr;
        for (QLineEdit *field : view.findChildren<QLineEdit *>())
            if (field->echoMode() == QLineEdit::Password)
                password = field;
        type(password, QStringLiteral("secret"));
        type(fieldWithPlaceholder(&view, QStringLiteral("imap.example.com")), QStringLiteral("imap.example.org"));
        type(fieldWithPlaceholder(&view, QStringLiteral("smtp.example.com")), QStringLiteral("smtp.example.org"));
        // Address, password and the two hosts complete the form. The SMTP port was not typed and
        // the names were left empty, so none of those holds back saving.
        QVERIFY(button(&view, QStringLiteral("Add Mailbox"))->isEnabled());
        QTest::keyClick(&view, Qt::Key_Return);
        // Saving runs as a task and ends after the key press has returned, so the callback is
        // waited for.
        QTRY_COMPARE(finished, 1);
        QCOMPARE(model.accounts().size(), 1);
        // The port typed earlier reaches the stored account, also after the encryption was
        // switched by hand: choosing "None" leaves 143 in place.
        QCOMPARE(model.accounts().first()->credentials().imapPort, quint16(143));

        // Escape closes a new form and stores nothing.
        AccountSetupView second(model, std::nullopt, [&] { ++finished; });
        second.show();
        QTest::keyClick(&second, Qt::Key_Escape);
        // The count rises from 1 to 2 because Escape also calls the callback; the unchanged number
        // of accounts is what shows that nothing was saved.
        QCOMPARE(finished, 2);
        QCOMPARE(model.accounts().size(), 1);
    }

    void accountsTabFollowsTheModel()
    {
        ModelFixture fixture;
        seed(fixture);
        MailModel &model = fixture.make();
        run(model.start());
        SettingsView view(model, fixture.preferences, false, {});
        view.resize(960, 660);
        view.presenter().setTab(SettingsTab::accounts);
        auto *tab = qobject_cast<AccountsTab *>(view.currentTab());
        QVERIFY(tab);
        // The checks read the list's item model, so they need neither a shown window nor a painted
        // row.
        QAbstractItemModel *rows = tab->list()->model();
        QCOMPARE(rows->rowCount(), 2);
        QCOMPARE(rows->index(0, 0).data(AccountListModel::labelRole).toString(), QStringLiteral("Work"));
        QCOMPARE(rows->index(1, 0).data(AccountListModel::labelRole).toString(), QStringLiteral("alice@home.example"));
        QCOMPARE(rows->index(0, 0).data(AccountListModel::statusRole).toString(), QStringLiteral("Connected"));
        // A status set on the account has to reach the row at once, without reloading the list;
        // the next line reads it with no event loop in between.
        model.accounts().at(0)->setStatus(MailAccount::Status::syncing());
        QCOMPARE(rows->index(0, 0).data(AccountListModel::statusRole).toString(), QStringLiteral("Updating…"));
        // Puts the status back, so that the picture shows a connected account.
        model.accounts().at(0)->setStatus(MailAccount::Status::online());
        view.show();
        test::saveScreenshot(&view, QStringLiteral("settings-accounts"));

        // Edit opens the form for that account over the frame; its Cancel closes it.
        view.presenter().edit(model.accounts().at(0)->id());
        QVERIFY(view.accountSheet());
        QCOMPARE(view.accountSheet()->form().title(), QStringLiteral("Edit Mailbox"));
        test::saveScreenshot(view.accountSheet(), QStringLiteral("settings-accountform-edit"));
        // Cancel clears the presenter's editing state at once, while the sheet is deleted later.
        // The first is therefore checked directly and the second is waited for.
        view.accountSheet()->form().cancel();
        QVERIFY(!view.presenter().editing());
        QTRY_VERIFY(!view.accountSheet());

        // Only asks for the removal: the alert opens and the account stays until the user
        // confirms. Its text names the account by the same fallback label as the list, here the
        // address.
        view.presenter().requestRemoval(model.accounts().at(1));
        QVERIFY(view.removalAlert());
        QVERIFY(view.removalAlert()->informativeText().startsWith(QStringLiteral("“alice@home.example” is removed")));
        view.presenter().cancelRemoval();
        QTRY_VERIFY(!view.removalAlert());
        QCOMPARE(model.accounts().size(), 2);
    }

    // An account added while the General and Signatures tabs are open shows in "A sound per mailbox"
    // once its Inbox is known, and in the signature list once its identities are read.
    void tabsFollowAnAccountAddedWhileOpen()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        SettingsView view(model, fixture.preferences, false, {});
        view.presenter().setTab(SettingsTab::general);
        auto *sounds = view.currentTab()->findChild<MailboxSoundList *>();
        QVERIFY(sounds);
        QAbstractItemModel *soundRows = sounds->findChild<QListView *>()->model();
        // The account is handed to the model directly and the model is not started, so each piece
        // of data arrives exactly when the test sets it.
        auto account = memoryAccount(modeltest::jmapCredentials(QStringLiteral("alice@example.org")), {});
        model.setAccounts({ account });
        // With no mailboxes there is no known Inbox and so no row yet. Setting two mailboxes then
        // gives one row, since rows stand for accounts.
        QCOMPARE(soundRows->rowCount(), 0);
        account->setMailboxes(serverMailboxes);
        QCOMPARE(soundRows->rowCount(), 1);
        QCOMPARE(soundRows->index(0, 0).data().toString(), QStringLiteral("alice@example.org"));
        // Works on a copy of the credentials and sets it as a whole, so the change passes through
        // setCredentials, which lets the open list update its label from the address to the name.
        AccountCredentials renamed = account->credentials();
        renamed.displayName = QStringLiteral("Alice");
        account->setCredentials(renamed);
        QCOMPARE(soundRows->index(0, 0).data().toString(), QStringLiteral("Alice"));

        // This drops the General tab together with its sound list, so soundRows must not be read
        // from here on.
        view.presenter().setTab(SettingsTab::signatures);
        auto *signatures = qobject_cast<SignatureSettings *>(view.currentTab());
        QVERIFY(signatures);
        QAbstractItemModel *identityRows = signatures->findChild<QListView *>()->model();
        QCOMPARE(identityRows->rowCount(), 0);
        account->setIdentities(
            { identity(QStringLiteral("i1"), QStringLiteral("alice@example.org"), QStringLiteral("Alice")) });
        QCOMPARE(identityRows->rowCount(), 1);
        QCOMPARE(identityRows->index(0, 0).data().toString(), QStringLiteral("Alice"));
    }

    // Every tab shown, light and dark; one picture each when screenshots are asked for.
    void screenshotsOfEveryTab()
    {
        ModelFixture fixture;
        seed(fixture);
        fixture.preferences.setOfflineCacheEnabled(true);
        MailModel &model = fixture.make();
        run(model.start());
        for (const bool dark : { false, true }) {
            // The palette is chosen before the window is made, so that widgets and tinted symbols
            // are created in the right colours.
            test::useDarkPalette(dark);
            SettingsWindow window(model, fixture.preferences);
            // The window lives on the stack; deletion on close would make Qt delete an object that
            // the scope destroys itself.
            window.setAttribute(Qt::WA_DeleteOnClose, false);
            window.show();
            for (SettingsTab tab : SettingsTab::allCases()) {
                window.view()->presenter().setTab(tab);
                // The summary on the General tab is computed by a task. It is run to its end here,
                // so the picture does not catch it unfinished.
                if (tab == SettingsTab::general)
                    if (auto *general = qobject_cast<GeneralSettings *>(window.view()->currentTab()))
                        run(general->presenter().refreshSummary());
                QCoreApplication::processEvents();
                if (tab == SettingsTab::fonts) {
                    // The box names the family new messages are written in, also where the stored
                    // default is not installed.
                    QList<QComboBox *> boxes = window.view()->currentTab()->findChildren<QComboBox *>();
                    // The boxes have no names to search by, so the family box is recognised by
                    // having as many entries as there are installed families.
                    const auto family = std::find_if(boxes.begin(), boxes.end(),
                        [](QComboBox *box) { return box->count() == QFontDatabase::families().size(); });
                    QVERIFY(family != boxes.end());
                    // QFont::family gives the name that was asked for, while QFontInfo gives the
                    // font that is really used, so the comparison also holds when the stored
                    // family is replaced by another.
                    QCOMPARE((*family)->currentText(), QFontInfo(fixture.preferences.composeFont()).family());
                }
                // Makes a file name from the title: "A & B C" becomes "a-b-c". The ampersand goes
                // first with its spaces, since replacing the spaces first would leave it between
                // two hyphens.
                QString name = tab.title().toLower().replace(QStringLiteral(" & "), QStringLiteral("-"));
                name.replace(QLatin1Char(' '), QLatin1Char('-'));
                test::saveScreenshot(
                    &window, QStringLiteral("settings-") + name + (dark ? QStringLiteral("-dark") : QString()));
            }
            // The computer as the source of contacts: its permission and the button that asks for it.
            fixture.preferences.setContactsSource(PersonalDataSource::mac);
            window.view()->presenter().setTab(SettingsTab::personal);
            QCoreApplication::processEvents();
            test::saveScreenshot(&window,
                QStringLiteral("settings-contacts-calendar-computer") + (dark ? QStringLiteral("-dark") : QString()));
            // Puts the server back as the source, so that the dark pass does not picture the tab
            // with the computer's contacts twice.
            fixture.preferences.setContactsSource(PersonalDataSource::server);
        }
        // The palette applies to the whole application, so the light one is restored for whatever
        // runs next.
        test::useDarkPalette(false);
    }

    // The form in each of its states, light and dark, as it is shown (and pictured when screenshots are
    // asked for): the fields of its protocol with what was typed, the result of the test whole and in
    // words that stand out from the form's ground, the session response where the result opens it, and
    // the warning about an unencrypted link.
    void screenshotsOfTheAccountForm()
    {
        ModelFixture fixture;
        MailModel &model = fixture.make();
        const QString session = *AccountSetupForm::prettyPrinted(QStringLiteral(
            R"({"username":"admin","accounts":{},"primaryAccounts":{},"capabilities":{"urn:ietf:params:jmap:core":{}},"apiUrl":"/jmap/"})"));
        // A state without a report is a form whose test has not been run, so no result may be
        // shown for it.
        struct State {
            QString name;
            MailProtocol protocol;
            std::optional<Report> report;
        };
        // The JMAP reports cover the three ways a session response can appear: folded after a
        // success, opened by the warning, and absent after the failure. The IMAP reports have
        // none.
        const QList<State> states {
            { QStringLiteral("new"), MailProtocol::jmap, std::nullopt },
            { QStringLiteral("imap"), MailProtocol::imap, std::nullopt },
            { QStringLiteral("success"), MailProtocol::jmap,
                outcome(Kind::success,
                    QStringLiteral("Connected as alice@example.org. Mail account: alice@example.org."),
                    QStringLiteral("{\n    \"username\": \"alice@example.org\"\n}")) },
            { QStringLiteral("imap-success"), MailProtocol::imap,
                outcome(Kind::success, QStringLiteral("IMAP: 12 mailboxes, push available, SMTP: signed in.")) },
            { QStringLiteral("warning"), MailProtocol::jmap,
                outcome(Kind::warning,
                    QStringLiteral("Signed in as admin. Server capabilities: core. The server returned no accounts for "
                                   "this login. That usually means the login has no mailbox of its own — "
                                   "administrator accounts often behave this way. Sign in as the account that owns "
                                   "the mail. primaryAccounts was empty."),
                    session, true) },
            { QStringLiteral("imap-warning"), MailProtocol::imap,
                outcome(Kind::warning,
                    QStringLiteral("IMAP: 7 mailboxes, push available. Sending failed: The mail server rejected your "
                                   "username or password: 5.7.8 Authentication credentials invalid")) },
            { QStringLiteral("failure"), MailProtocol::jmap,
                outcome(Kind::failure, QStringLiteral("The server rejected your username or password.")) },
        };
        for (const bool dark : { false, true }) {
            test::useDarkPalette(dark);
            for (const State &state : states) {
                // Each state gets a new form, so no result or typed text is left from the state
                // before.
                AccountSetupView view(model, std::nullopt, {});
                AccountSetupForm &form = view.form();
                form.setMailProtocol(state.protocol);
                form.setUsername(QStringLiteral("alice@example.org"));
                form.setPassword(QStringLiteral("secret"));
                form.setDisplayName(QStringLiteral("Work"));
                if (state.protocol == MailProtocol::jmap) {
                    form.setServerURL(QStringLiteral("mail.example.org"));
                } else {
                    form.setSenderName(QStringLiteral("Alice Example"));
                    form.setHost(AccountSetupForm::Server::imap, QStringLiteral("imap.example.org"));
                    form.setPort(AccountSetupForm::Server::imap, QStringLiteral("993"));
                    form.setHost(AccountSetupForm::Server::smtp, QStringLiteral("localhost"));
                    form.setPort(AccountSetupForm::Server::smtp, QStringLiteral("2525"));
                    // Set after the port, because a port can pick the encryption itself and would
                    // override an earlier choice. This one unencrypted server is why every IMAP
                    // state shows the warning.
                    form.setSecurity(AccountSetupForm::Server::smtp, TLSSecurity::plaintext);
                }
                if (state.report) {
                    // The checks must be in place before the test is run. It ends before the form
                    // is shown, so the first layout already includes the result.
                    form.setChecks(answering(*state.report));
                    run(form.runTest());
                }
                view.show();
                QVERIFY(QTest::qWaitForWindowExposed(&view));
                const QString where = state.name + (dark ? QStringLiteral(" (dark)") : QString());
                // isVisibleTo tells whether a widget would be seen inside the form. A null widget
                // counts as not shown, so a field may be hidden or not exist at all.
                const auto shown = [&](QWidget *widget) { return widget && widget->isVisibleTo(&view); };
                const bool jmap = state.protocol == MailProtocol::jmap;
                QCOMPARE(shown(fieldWithPlaceholder(&view, QStringLiteral("mail.example.com"))), jmap);
                for (const auto &[placeholder, host] :
                    { std::pair(QStringLiteral("imap.example.com"), QStringLiteral("imap.example.org")),
                        std::pair(QStringLiteral("smtp.example.com"), QStringLiteral("localhost")) }) {
                    QLineEdit *field = fieldWithPlaceholder(&view, placeholder);
                    QCOMPARE(shown(field), !jmap);
                    // Both host fields exist in a JMAP form too, hidden and empty; text in them
                    // there would mean that values had leaked between the protocols.
                    QCOMPARE(field->text(), jmap ? QString() : host);
                }
                QCOMPARE(fieldWithPlaceholder(&view, QStringLiteral("you@example.com"))->text(),
                    QStringLiteral("alice@example.org"));
                // A warning or a failure does not block adding the mailbox; it is enough that the
                // form is complete.
                QVERIFY(button(&view, QStringLiteral("Add Mailbox"))->isEnabled());
                QLabel *result = nullptr;
                bool warned = false;
                for (QLabel *label : view.findChildren<QLabel *>()) {
                    if (!shown(label))
                        continue;
                    // The whole message is compared, so a label holding a shortened text is not
                    // accepted as the result.
                    if (state.report && label->text() == state.report->outcome->message)
                        result = label;
                    warned |= label->text().contains(AccountSetupForm::plaintextWarning);
                }
                QCOMPARE(result != nullptr, state.report.has_value());
                QCOMPARE(warned, !jmap);
                if (result) {
                    const QPalette palette = result->palette();
                    // Lightness runs from 0 to 255. Black text on a ground of 240 differs by 240
                    // and passes; a grey of 160 on the same ground differs by 80 and fails. The
                    // absolute value makes the rule serve light text on dark as well.
                    const int contrast = qAbs(palette.color(result->foregroundRole()).lightness()
                        - view.palette().color(QPalette::Window).lightness());
                    QVERIFY2(contrast > 100, qPrintable(where));
                }
                QCOMPARE(ApplicationStyle::isDark(view.palette()), dark);
                auto *session = view.findChild<QPlainTextEdit *>();
                const bool dumped = state.report && state.report->sessionDump;
                QToolButton *toggle = nullptr;
                for (QToolButton *candidate : view.findChildren<QToolButton *>())
                    if (candidate->text() == QLatin1String("Session response"))
                        toggle = candidate;
                QCOMPARE(shown(toggle), dumped);
                // The toggle is there whenever a response exists, but the text is open only if the
                // report asks for it. The success state has the toggle with the text folded, the
                // JMAP warning has both.
                QCOMPARE(shown(session), dumped && state.report->opensSessionDump);
                // The text is filled in even while it is folded, so opening it needs no further
                // step.
                if (dumped)
                    QCOMPARE(session->toPlainText(), *state.report->sessionDump);
                // The height follows what is shown: every line of the result is there, none cut off.
                if (result)
                    QTRY_VERIFY2(result->height() >= result->heightForWidth(result->width()), qPrintable(where));
                test::saveScreenshot(&view,
                    QStringLiteral("settings-accountform-") + state.name
                        + (dark ? QStringLiteral("-dark") : QString()));
            }
        }
        test::useDarkPalette(false);
    }
};

// The test class is declared in a source file, so the moc output is included below, after the
// class is complete; it holds the meta-object through which Qt Test finds the slots.
OSTREL_TEST_MAIN(SettingsWindowTest)
#include "tst_settingswindow.moc"
