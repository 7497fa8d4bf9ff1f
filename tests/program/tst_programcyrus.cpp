// The program as main() assembles it, offscreen, with alice's account on the loopback Cyrus (JMAP, which
// names its calendars and contacts by its own capability names) and carol's IMAP account on the
// loopback Dovecot, banners on a private notification server. An event and a contact are put on the
// Cyrus account over CalDAV and CardDAV, as another client would: the calendar window lists the Cyrus
// calendar and the event, the event's alert raises a reminder banner, and the contacts window lists the
// contact. Settings name the account whose server is read; the contacts on this computer cannot be
// added, edited or deleted; a failed save shows its alert over the contacts window. An event put on
// the server while the program runs raises its reminder on time. The account form asks where mail is
// sent from for a bare JMAP sign-in name only once Cyrus's identity holds no address.
#include "DovecotAccount.h"
#include "NotificationMock.h"
#include "ProgramTestSupport.h"
#include "Screenshots.h"
#include "TestMain.h"
#include "model/ModelTestSupport.h"

#include "app/DesktopNotifications.h"
#include "core/AccountList.h"
#include "core/Keychain.h"
#include "core/MailLog.h"
#include "jmap/JMAPClient.h"
#include "jmap/JMAPSession.h"
#include "model/AppActivity.h"
#include "model/MailModel.h"
#include "pim/LocalDirectory.h"
#include "pim/ReminderScheduler.h"
#include "platform/Folders.h"
#include "platform/MemorySecretStore.h"
#include "platform/UserDefaults.h"
#include "preferences/Preferences.h"
#include "program/Program.h"
#include "ui/main/MailboxSidebar.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SidebarModel.h"
#include "ui/main/SidebarShortcutBar.h"
#include "ui/pim/CalendarPresenter.h"
#include "ui/pim/CalendarWindow.h"
#include "ui/pim/ContactCardView.h"
#include "ui/pim/ContactsPresenter.h"
#include "ui/pim/ContactsWindow.h"
#include "ui/pim/RemindersWindow.h"
#include "ui/settings/AccountFormUser.h"
#include "ui/settings/PersonalDataSettings.h"
#include "ui/settings/SettingsView.h"

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

const QString cyrusServer = QStringLiteral("http://127.0.0.1:18080");

// Stores one CalDAV or CardDAV resource of alice's on the Cyrus; the HTTP status (0 when no answer).
int putOnCyrus(const QString &path, const QByteArray &type, const QByteArray &body)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(cyrusServer + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, type);
    request.setRawHeader("Authorization", "Basic " + QByteArrayLiteral("alice:alicepw").toBase64());
    QNetworkReply *reply = network.put(request, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished() && !finished.wait(20000))
        return 0;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

// An iCalendar event of alice's with one display alert `alertMinutes` before its start, in Room 4.
QByteArray eventText(const QString &uid, const QDateTime &start, const QString &title, int alertMinutes)
{
    return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tests//EN\r\n"
                          "BEGIN:VEVENT\r\nUID:%1\r\nDTSTAMP:20260101T000000Z\r\n"
                          "DTSTART:%2\r\nDURATION:PT30M\r\nSUMMARY:%3\r\nLOCATION:Room 4\r\n"
                          "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:%3\r\n"
                          "TRIGGER:-PT%4M\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
        .arg(uid, start.toString(QStringLiteral("yyyyMMddTHHmmssZ")), title)
        .arg(alertMinutes)
        .toUtf8();
}

QStringList rowTexts(QAbstractItemModel *model)
{
    QStringList texts;
    for (int row = 0; model && row < model->rowCount(); ++row)
        texts.append(model->index(row, 0).data(Qt::DisplayRole).toString());
    return texts;
}

template <typename T> T *childNamed(QWidget *parent, const std::function<bool(T *)> &matches)
{
    for (T *child : parent->findChildren<T *>())
        if (matches(child))
            return child;
    return nullptr;
}

QToolButton *contactsBarButton(QWidget *window, const QString &tip)
{
    return childNamed<QToolButton>(window, [&](QToolButton *b) { return b->toolTip() == tip; });
}

} // namespace

// The run on the GTK theme's dark palette (a desktop of its own) names its screenshots apart.
QString shotName(const QString &name)
{
    return qEnvironmentVariable("GTK_THEME").endsWith(QLatin1String(":dark")) ? name + QStringLiteral("-gtk-dark")
                                                                              : name;
}

class ProgramCyrusTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    std::unique_ptr<Program> m_program;
    AccountCredentials m_alice;
    AccountCredentials m_carol;
    QString m_tag;
    QString m_eventTitle;
    QDateTime m_eventStart;
    QString m_contactName;

    MailModel &model() { return m_program->model(); }
    MainWindow *mainWindow() { return programtest::mainWindow(*m_program); }
    // Opens a window from the sidebar's Contacts (0) or Calendar (1) button.
    QWidget *openFromSidebar(int button, const QString &identifier)
    {
        auto *bar = mainWindow()->findChild<SidebarShortcutBar *>();
        if (!bar)
            return nullptr;
        bar->buttons().at(button)->click();
        QWidget *window = nullptr;
        if (!ModelFixture::waitFor([&] { return (window = m_program->window(identifier)) && window->isVisible(); }))
            return nullptr;
        return window;
    }
    // The address of the contact the contacts window adds.
    QString newAddress() const { return QStringLiteral("frank-") + m_tag + QStringLiteral("@example.com"); }
    // The contact of alice's holding the address, as another client reads it from the server.
    std::optional<MailContact> aliceContact(const QString &address)
    {
        JMAPClient other(JMAPConfiguration { cyrusServer, QStringLiteral("alice"), QStringLiteral("alicepw") });
        const JMAPSession session = run(other.connect());
        for (const MailContact &contact : run(other.contacts(session.primaryMailAccountId().value_or(QString()))))
            if (contact.addresses().contains(address))
                return contact;
        return std::nullopt;
    }
    // The contact editor's shown field with this placeholder.
    static QLineEdit *editorField(QWidget *window, const QString &placeholder)
    {
        return childNamed<QLineEdit>(
            window, [&](QLineEdit *e) { return e->placeholderText() == placeholder && e->isVisible(); });
    }
    // Clicks into the editor's field, as a user does, and types there what it is to hold in place of
    // what it held; false when the field is not shown or the click left the focus elsewhere.
    static bool typeInto(QWidget *window, const QString &placeholder, const QString &text)
    {
        QLineEdit *field = editorField(window, placeholder);
        if (!field)
            return false;
        QTest::mouseClick(field, Qt::LeftButton);
        if (!field->hasFocus())
            return false;
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
        return field->text() == text;
    }
    // The settings window on one of its tabs, chosen with the tab bar.
    QWidget *settingsTab(SettingsTab tab)
    {
        auto *settings = qobject_cast<SettingsWindow *>(m_program->openWindow(SettingsWindow::identifier));
        if (!settings || !QTest::qWaitForWindowExposed(settings))
            return nullptr;
        SettingsTabBar *tabs = settings->view()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->buttonRect(tab).center());
        return settings->view()->currentTab();
    }
    PersonalDataSettings *personalSettings()
    {
        return qobject_cast<PersonalDataSettings *>(settingsTab(SettingsTab::personal));
    }
    // Settings › General › "Check for new messages:" set with the keyboard (Home: the first choice,
    // End: the last); the window closes again.
    bool chooseCheckInterval(Qt::Key key)
    {
        QWidget *general = settingsTab(SettingsTab::general);
        if (!general)
            return false;
        QComboBox *interval = nullptr;
        for (QLabel *label : general->findChildren<QLabel *>())
            if (label->text() == QLatin1String("Check for new messages:"))
                interval = qobject_cast<QComboBox *>(label->buddy());
        if (!interval)
            return false;
        if (!programtest::activate(general->window()))
            return false;
        interval->setFocus();
        QTest::keyClick(interval, key);
        general->window()->close();
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("OSTREL_CYRUS_DIR"), "the cyrus fixture did not run");
        QVERIFY2(testservers::trustTestCA(), "the test authority is missing");
        programtest::keepFilesIn(m_home);
        m_tag = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);

        // An event starting in five minutes whose alert, ten minutes before, is due already.
        m_eventTitle = QStringLiteral("Standup ") + m_tag;
        m_eventStart = QDateTime::currentDateTimeUtc().addSecs(300);
        QCOMPARE(putOnCyrus(QStringLiteral("/dav/calendars/user/alice/Default/event-") + m_tag + QStringLiteral(".ics"),
                     "text/calendar; charset=utf-8",
                     eventText(QStringLiteral("event-") + m_tag, m_eventStart, m_eventTitle, 10)),
            201);
        m_contactName = QStringLiteral("Erin Baker ") + m_tag;
        const QByteArray cardText = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:card-%1\r\nFN:%2\r\n"
                                                   "N:Baker %1;Erin;;;\r\nEMAIL;TYPE=INTERNET:erin-%1@example.com\r\n"
                                                   "END:VCARD\r\n")
                                        .arg(m_tag, m_contactName)
                                        .toUtf8();
        QCOMPARE(
            putOnCyrus(QStringLiteral("/dav/addressbooks/user/alice/Default/card-") + m_tag + QStringLiteral(".vcf"),
                "text/vcard; charset=utf-8", cardText),
            201);

        m_alice = jmapCredentials(QStringLiteral("alice"), QStringLiteral("alicepw"), cyrusServer);
        m_carol = testservers::dovecotAccount(QStringLiteral("carol"));
        AccountList::save({ m_alice, m_carol }, UserDefaults::standard());
        // The contacts of this computer: the folder a user would have granted.
        UserDefaults::standard().setString(LocalDirectory::contactsFolderKey,
            qEnvironmentVariable("OSTREL_TEST_SOURCE_DIR") + QStringLiteral("/tests/pim/data/vdir/contacts"));
        UserDefaults::standard().setBool(LocalDirectory::contactsAccessKey, true);
        Preferences::shared().setCheckInterval(MailCheckInterval::manually);

        m_program = std::make_unique<Program>();
        QMainWindow *window = m_program->launch({});
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(ModelFixture::waitFor([&] {
            return model().accounts().size() == 2 && model().accounts().at(0)->isConnected()
                && model().accounts().at(1)->isConnected();
        }));
    }

    // The calendar window lists the Cyrus calendar by its name and the event on its day; a screenshot
    // shows both.
    void cyrusCalendarAndEventAreListed()
    {
        auto *window = qobject_cast<CalendarWindow *>(openFromSidebar(1, CalendarWindow::identifier));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(ModelFixture::waitFor([&] {
            return childNamed<QCheckBox>(
                window, [](QCheckBox *box) { return box->text() == QLatin1String("personal"); });
        }));
        QCheckBox *personal
            = childNamed<QCheckBox>(window, [](QCheckBox *box) { return box->text() == QLatin1String("personal"); });
        QTRY_VERIFY(personal->isVisible());
        QVERIFY(personal->isChecked());
        window->presenter().select(m_eventStart.toLocalTime().date());
        auto *day = window->findChild<QListView *>();
        QVERIFY(day);
        QVERIFY2(ModelFixture::waitFor([&] { return rowTexts(day->model()).contains(m_eventTitle); }),
            qPrintable(rowTexts(day->model()).join(QLatin1Char('|'))));
        QVERIFY(day->isVisible());
        if (qEnvironmentVariable("GTK_THEME").endsWith(QLatin1String(":dark")))
            QVERIFY(window->palette().color(QPalette::Window).lightness() < 100);
        test::saveScreenshot(window, shotName(QStringLiteral("program-calendar-cyrus")));
        window->close();
    }

    // The event's alert has come due: the reminder shows as a banner, with when and where.
    void dueAlertRaisesTheReminderBanner()
    {
        QVERIFY(Preferences::shared().eventReminders());
        const auto banner = [&]() -> std::optional<QVariantList> {
            for (const QVariantList &call : test::notifyCalls())
                if (call.size() > 4 && call.at(3).toString() == m_eventTitle)
                    return call;
            return std::nullopt;
        };
        QVERIFY2(ModelFixture::waitFor([&] { return banner().has_value(); }), "no reminder banner");
        const QString body = banner()->at(4).toString();
        QVERIFY2(
            body.startsWith(QLatin1String("Starts in ")) && body.endsWith(QLatin1String("\nRoom 4")), qPrintable(body));
        QVERIFY(!model().reminders().due().isEmpty());

        // The reminders window opened by itself; the row's symbol is drawn in the accent colour, on
        // the dark palette too: every pixel of it that stands out from the row's ground is of that colour.
        auto *reminders = qobject_cast<RemindersWindow *>(m_program->window(RemindersWindow::identifier));
        QVERIFY(reminders);
        QVERIFY(QTest::qWaitForWindowExposed(reminders));
        QVERIFY(ModelFixture::waitFor([&] { return reminders->list()->model()->rowCount() > 0; }));
        QListView *list = reminders->list();
        const QRect row = list->visualRect(list->model()->index(0, 0));
        const QImage image = list->viewport()->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const QRect symbol(QPointF(QPointF(row.topLeft() + QPoint(14, 14)) * ratio).toPoint(), QSize(18, 18) * ratio);
        const QColor ground = list->palette().color(QPalette::Base);
        const QColor accent = list->palette().color(QPalette::Highlight);
        const auto distance = [](const QColor &a, const QColor &b) {
            return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
        };
        int inked = 0, offColour = 0;
        for (int y = symbol.top(); y <= symbol.bottom(); ++y)
            for (int x = symbol.left(); x <= symbol.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (distance(pixel, ground) < distance(accent, ground) * 3 / 4)
                    continue;
                ++inked;
                offColour += distance(pixel, accent) > 90;
            }
        test::saveScreenshot(reminders, shotName(QStringLiteral("program-reminders")));
        QVERIFY2(inked > 20 && offColour * 10 < inked,
            qPrintable(QStringLiteral("%1 pixels of the symbol inked, %2 not in the accent colour %3")
                           .arg(inked)
                           .arg(offColour)
                           .arg(accent.name())));
    }

    // The contacts window lists the contact on the server.
    void serverContactIsListed()
    {
        auto *window = qobject_cast<ContactsWindow *>(openFromSidebar(0, ContactsWindow::identifier));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY2(ModelFixture::waitFor([&] { return rowTexts(window->list()->model()).contains(m_contactName); }),
            qPrintable(rowTexts(window->list()->model()).join(QLatin1Char('|'))));
        QVERIFY(window->list()->isVisible());
        window->close();
    }

    // Settings name the account whose server contacts and calendars are read from (the IMAP account
    // has none), in the source pickers and in the captions under them.
    void settingsNameTheAccountWhoseServerIsRead()
    {
        PersonalDataSettings *settings = personalSettings();
        QVERIFY(settings);
        const QList<QComboBox *> pickers = settings->findChildren<QComboBox *>();
        QCOMPARE(pickers.size(), 2);
        for (QComboBox *picker : pickers) {
            QCOMPARE(picker->itemText(0), QStringLiteral("Server of “alice”"));
            QCOMPARE(picker->itemText(1), QStringLiteral("My Computer"));
            QCOMPARE(picker->currentIndex(), 0);
        }
        const QStringList captions = [&] {
            QStringList texts;
            for (QLabel *label : settings->findChildren<QLabel *>())
                texts.append(label->text());
            return texts;
        }();
        QVERIFY2(captions.filter(QStringLiteral("address book on the server of “alice”")).size() == 1,
            qPrintable(captions.join(QLatin1Char('|'))));
        QVERIFY(captions.filter(QStringLiteral("calendars on the server of “alice”")).size() == 1);
        test::saveScreenshot(settings->window(), shotName(QStringLiteral("program-settings-personal-data")));
        settings->window()->close();
    }

    // With this computer chosen in Settings, the contacts window offers no adding, editing or deleting,
    // neither in its bar nor on the card nor in a row's menu; back on the server, it does again.
    void contactsOnThisComputerAreReadOnly()
    {
        PersonalDataSettings *settings = personalSettings();
        QVERIFY(settings);
        QComboBox *contactsPicker = settings->findChildren<QComboBox *>().first();
        QVERIFY(programtest::activate(settings->window()));
        contactsPicker->setFocus();
        QTest::keyClick(contactsPicker, Qt::Key_Down);
        QCOMPARE(Preferences::shared().contactsSource(), PersonalDataSource::mac);

        auto *window = qobject_cast<ContactsWindow *>(openFromSidebar(0, ContactsWindow::identifier));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The folder's contacts, once read, in place of the server's.
        QVERIFY(ModelFixture::waitFor([&] {
            const QStringList rows = rowTexts(window->list()->model());
            return rows.contains(QStringLiteral("Anna Lee")) && !rows.contains(m_contactName);
        }));
        window->list()->setCurrentIndex(window->list()->model()->index(
            int(rowTexts(window->list()->model()).indexOf(QStringLiteral("Anna Lee"))), 0));
        auto *card = window->findChild<ContactCardView *>();
        QTRY_VERIFY(card && card->isVisible());
        auto *edit = card->findChild<QPushButton *>(QStringLiteral("editContact"));
        QVERIFY(edit && edit->isVisible());
        QCOMPARE(window->presenter().current()->displayName(), QStringLiteral("Anna Lee"));
        QVERIFY(!edit->isEnabled());
        QVERIFY(!contactsBarButton(window, QStringLiteral("New Contact"))->isEnabled());
        QVERIFY(!contactsBarButton(window, QStringLiteral("Delete Contact"))->isEnabled());
        const QList<ContactsPresenter::MenuItem> menu
            = window->presenter().menu(window->presenter().current().value_or(MailContact()));
        QVERIFY(!menu.contains(ContactsPresenter::MenuItem::edit));
        QVERIFY(!menu.contains(ContactsPresenter::MenuItem::remove));
        QVERIFY(
            window->findChild<QLabel *>(QStringLiteral("emptyText"))->text().contains(QLatin1String("this computer")));
        test::saveScreenshot(window, shotName(QStringLiteral("program-contacts-this-computer")));

        QVERIFY(programtest::activate(settings->window()));
        contactsPicker->setFocus();
        QTest::keyClick(contactsPicker, Qt::Key_Up);
        QCOMPARE(Preferences::shared().contactsSource(), PersonalDataSource::server);
        QVERIFY(ModelFixture::waitFor([&] { return rowTexts(window->list()->model()).contains(m_contactName); }));
        QVERIFY(contactsBarButton(window, QStringLiteral("New Contact"))->isEnabled());
        settings->window()->close();
        window->close();
    }

    // Settings › Accounts › Add Mailbox for a JMAP login by a bare name: the server's identity may hold
    // the address mail is sent from, so nothing more is asked before the server is. Cyrus's identity
    // for a bare name holds none: Test finds that, and only then the form asks for the address.
    void accountFormAsksTheSendingAddressOnlyWhenTheServerHasNone()
    {
        auto *settings = qobject_cast<SettingsWindow *>(m_program->openWindow(SettingsWindow::identifier));
        QVERIFY(settings);
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        SettingsTabBar *tabs = settings->view()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->buttonRect(SettingsTab::accounts).center());
        // The tab's view is made once the tab is chosen.
        QPushButton *add = nullptr;
        QVERIFY(ModelFixture::waitFor([&] {
            add = childNamed<QPushButton>(
                settings, [](QPushButton *b) { return b->text() == QLatin1String("Add Mailbox") && b->isVisible(); });
            return add != nullptr;
        }));
        QTest::mouseClick(add, Qt::LeftButton);
        AccountSetupView *sheet = settings->view()->accountSheet();
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        test::FormUser user(*sheet);
        user.type(QStringLiteral("Server"), cyrusServer);
        user.type(QStringLiteral("Email Address"), QStringLiteral("bob"));
        user.type(QStringLiteral("Password"), QStringLiteral("bobpw"));
        QVERIFY(!user.shows(QStringLiteral("Send From")));
        test::saveScreenshot(sheet, shotName(QStringLiteral("program-accountform-bare-name")));
        QVERIFY(user.click(QStringLiteral("Test")));
        QCOMPARE(sheet->form().testResult()->kind, AccountSetupForm::Outcome::Kind::success);
        QVERIFY(user.shows(QStringLiteral("Send From")));
        QVERIFY(!user.button(QStringLiteral("Add Mailbox"))->isEnabled());
        // Every wrapped note is drawn whole, and the two-line one under "Send From" ends above the
        // Password row, also once the sheet has taken its new height.
        auto *note = childNamed<QLabel>(
            sheet, [](QLabel *l) { return l->text() == AccountSetupForm::emailAddressNote && l->isVisible(); });
        QVERIFY(note);
        QLineEdit *password = user.field(QStringLiteral("Password"));
        const auto clipped = [&] {
            if (note->mapTo(sheet, QPoint(0, note->height())).y() > password->mapTo(sheet, QPoint(0, 0)).y())
                return QStringLiteral("the note runs into the Password row");
            for (QLabel *label : sheet->findChildren<QLabel *>()) {
                if (label->wordWrap() && label->isVisible() && !label->text().isEmpty()
                    && label->height() < label->heightForWidth(label->width()))
                    return label->text() + QStringLiteral(": ") + QString::number(label->height())
                        + QStringLiteral(" of ") + QString::number(label->heightForWidth(label->width()));
            }
            return QString();
        };
        QVERIFY2(ModelFixture::waitFor([&] { return clipped().isEmpty(); }), qPrintable(clipped()));
        test::saveScreenshot(sheet, shotName(QStringLiteral("program-accountform-send-from")));
        QVERIFY(user.button(QStringLiteral("Cancel")));
        QTest::mouseClick(user.button(QStringLiteral("Cancel")), Qt::LeftButton);
        QVERIFY(ModelFixture::waitFor([&] { return !settings->view()->accountSheet(); }));
        QCOMPARE(model().accounts().size(), 2);
        settings->close();
    }

    // carol's IMAP Inbox chosen in the sidebar, the contacts window showing alice's address book: a
    // contact added there is saved on alice's server, where another client finds it.
    void newContactGoesToTheAddressBookShown()
    {
        const std::shared_ptr<MailAccount> carol = model().accounts().at(1);
        QVERIFY2(ModelFixture::waitFor([&] { return carol->mailbox(MailboxRole::inbox).has_value(); }),
            qPrintable(
                carol->label() + QStringLiteral(" has mailboxes: ") + QString::number(carol->mailboxes().size())));
        QTreeView *tree = mainWindow()->sidebar()->tree();
        const QModelIndex inbox = mainWindow()->sidebar()->sidebarModel()->indexOf(
            SidebarSelection::mailbox(carol->ref(carol->mailbox(MailboxRole::inbox)->id)));
        QVERIFY(inbox.isValid());
        tree->scrollTo(inbox);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(inbox).center());
        QVERIFY(model().selectedAccount() == carol);

        auto *window = qobject_cast<ContactsWindow *>(openFromSidebar(0, ContactsWindow::identifier));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        QVERIFY(ModelFixture::waitFor([&] { return rowTexts(window->list()->model()).contains(m_contactName); }));
        contactsBarButton(window, QStringLiteral("New Contact"))->click();
        QVERIFY(ModelFixture::waitFor([&] { return editorField(window, QStringLiteral("First")); }));
        QVERIFY(typeInto(window, QStringLiteral("First"), QStringLiteral("Frank")));
        QVERIFY(typeInto(window, QStringLiteral("Last"), m_tag));
        QVERIFY(typeInto(window, QStringLiteral("name@example.com"), newAddress()));
        auto *add = childNamed<QPushButton>(window, [](QPushButton *b) { return b->isDefault() && b->isVisible(); });
        QVERIFY(add && add->isEnabled());
        QCOMPARE(add->text(), QStringLiteral("Add"));
        QTest::mouseClick(add, Qt::LeftButton);

        const QString name = QStringLiteral("Frank ") + m_tag;
        QVERIFY2(ModelFixture::waitFor([&] { return rowTexts(window->list()->model()).contains(name); }),
            qPrintable(model().errorMessage().value_or(rowTexts(window->list()->model()).join(QLatin1Char('|')))));
        QVERIFY(!model().errorMessage());
        QVERIFY(carol->contacts().isEmpty());
        const std::optional<MailContact> saved = aliceContact(newAddress());
        QVERIFY2(saved, "the contact is not on alice's server");
        QCOMPARE(saved->displayName(), name);
        window->close();
    }

    // Another client removes that contact from the server; an edit of it saved here fails, and the
    // alert shows over the contacts window, which stays in front with the editor open.
    void failedSaveAlertsOverTheContactsWindow()
    {
        const std::optional<MailContact> saved = aliceContact(newAddress());
        QVERIFY(saved);
        {
            JMAPClient other(JMAPConfiguration { cyrusServer, QStringLiteral("alice"), QStringLiteral("alicepw") });
            const JMAPSession session = run(other.connect());
            run(other.deleteContact(session.primaryMailAccountId().value_or(QString()), saved->id));
        }
        QVERIFY(!aliceContact(newAddress()));

        auto *window = qobject_cast<ContactsWindow *>(openFromSidebar(0, ContactsWindow::identifier));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        // The window still lists it: nothing told the program of the removal.
        const QString name = QStringLiteral("Frank ") + m_tag;
        QListView *list = window->list();
        QVERIFY2(ModelFixture::waitFor([&] { return rowTexts(list->model()).contains(name); }),
            qPrintable(rowTexts(list->model()).join(QLatin1Char('|'))));
        const QModelIndex row = list->model()->index(int(rowTexts(list->model()).indexOf(name)), 0);
        list->scrollTo(row);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
        QCOMPARE(window->presenter().current().value_or(MailContact()).displayName(), name);
        auto *card = window->findChild<ContactCardView *>();
        QTRY_VERIFY(card && card->isVisible());
        auto *edit = card->findChild<QPushButton *>(QStringLiteral("editContact"));
        QVERIFY(edit && edit->isEnabled());
        QTest::mouseClick(edit, Qt::LeftButton);
        QVERIFY(ModelFixture::waitFor([&] { return editorField(window, QStringLiteral("First")); }));
        QVERIFY(typeInto(window, QStringLiteral("First"), QStringLiteral("Frankie")));
        auto *save = childNamed<QPushButton>(window, [](QPushButton *b) { return b->isDefault() && b->isVisible(); });
        QVERIFY(save && save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);

        QMessageBox *alert = nullptr;
        QVERIFY(ModelFixture::waitFor([&] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                    alert = box;
            return alert != nullptr;
        }));
        QVERIFY2(alert->text().startsWith(QLatin1String("Could not save the contact: ")), qPrintable(alert->text()));
        QCOMPARE(alert->parentWidget(), window);
        QVERIFY(alert->parentWidget() != mainWindow());
        QVERIFY(window->isVisible());
        QCOMPARE(window->presenter().detail(), ContactsPresenter::Detail::editor);
        test::saveScreenshot(window, shotName(QStringLiteral("program-contacts-save-failed")));
        test::saveScreenshot(alert, shotName(QStringLiteral("program-contacts-save-failed-alert")));
        alert->buttons().first()->click();
        QVERIFY(ModelFixture::waitFor([&] { return !model().errorMessage(); }));
        window->close();
    }

    // Another client puts an event with an alert on the server while the program runs. The Cyrus has
    // no event stream, so mail is checked every 30 seconds; the pass that hears from the server has the
    // reminders read their range again, and the alert comes due at its time, not before, and well
    // before the event starts: no restart, nothing opened or pressed.
    void alertAddedWhileRunningComesDueOnTime()
    {
        // The program has started: its closing steps ran, and the first event load they queue (today's
        // range, a day back to 31 days ahead) has ended, so the reminders read the server before the
        // event is put there.
        QVERIFY(programtest::eventually([&] { return AppActivity::shared().token().has_value(); }, 240000));
        QCoreApplication::sendPostedEvents(&model(), QEvent::MetaCall);
        QVERIFY(programtest::eventually([&] { return !model().isLoadingEvents(); }, 240000));

        // Mail checked automatically, as it is by default (this run checked it by hand so far).
        QVERIFY(chooseCheckInterval(Qt::Key_Home));
        QCOMPARE(Preferences::shared().checkInterval(), MailCheckInterval::automatic);

        const QString title = QStringLiteral("Review ") + m_tag;
        QDateTime raisedAt;
        QObject watch; // the connection ends with the test, however it ends
        connect(&model().reminders(), &ReminderScheduler::dueChanged, &watch, [&] {
            for (const DueReminder &reminder : model().reminders().due())
                if (reminder.title == title && !raisedAt.isValid())
                    raisedAt = QDateTime::currentDateTimeUtc();
        });
        // Starts in two minutes and ten seconds (on a whole second, as the event text has it); its
        // alert, two minutes before, is due ten seconds after it is made.
        const QDateTime start
            = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 130, QTimeZone::utc());
        const QDateTime alertTime = start.addSecs(-120);
        QCOMPARE(
            putOnCyrus(QStringLiteral("/dav/calendars/user/alice/Default/review-") + m_tag + QStringLiteral(".ics"),
                "text/calendar; charset=utf-8", eventText(QStringLiteral("review-") + m_tag, start, title, 2)),
            201);
        const auto banner = [&]() -> std::optional<QVariantList> {
            for (const QVariantList &call : test::notifyCalls())
                if (call.size() > 4 && call.at(3).toString() == title)
                    return call;
            return std::nullopt;
        };
        QVERIFY2(programtest::eventually([&] { return banner().has_value(); }, 240000), "no reminder banner");
        QVERIFY(raisedAt.isValid());
        QVERIFY2(raisedAt >= alertTime,
            qPrintable(QStringLiteral("raised %1 ms before its time").arg(raisedAt.msecsTo(alertTime))));
        QVERIFY2(
            raisedAt < start, qPrintable(QStringLiteral("raised %1 ms after the start").arg(start.msecsTo(raisedAt))));
        QVERIFY2(
            banner()->at(4).toString().startsWith(QLatin1String("Starts in ")), qPrintable(banner()->at(4).toString()));

        QVERIFY(chooseCheckInterval(Qt::Key_End));
        QCOMPARE(Preferences::shared().checkInterval(), MailCheckInterval::manually);
    }
};

OSTREL_TEST_ENTRY(ProgramCyrusTest, programtest::runAsMain<ProgramCyrusTest>)
#include "tst_programcyrus.moc"
