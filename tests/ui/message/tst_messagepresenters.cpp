// The message view's behaviour without a window: header texts, address and attachment menus, the
// attachment file cache and its naming rules, the reading pane's state, the strip, the raw texts and
// the message window.
#include "MessageViewFixture.h"
#include "ShownText.h"
#include "TestMain.h"

#include "core/AvatarPalette.h"
#include "core/MailDate.h"
#include "search/MessageHTML.h"
#include "ui/message/AddressChip.h"
#include "ui/message/AddressMenu.h"
#include "ui/message/AttachmentMenu.h"
#include "ui/message/AttachmentPreviewPanel.h"
#include "ui/message/AttachmentStrip.h"
#include "ui/message/AttachmentStripPresenter.h"
#include "ui/message/FlowLayout.h"
#include "ui/message/MessageDetailView.h"
#include "ui/message/MessageHeader.h"
#include "ui/message/MessageHeaderPresenter.h"
#include "ui/message/MessageSourceWindow.h"
#include "ui/message/MessageWindowPresenter.h"
#include "ui/message/RawHeadersPanel.h"
#include "ui/message/RawSourcePresenter.h"
#include "ui/message/ReadingPanePresenter.h"
#include "ui/message/SelectableText.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtTest/QtTest>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QScrollBar>

#include <sys/stat.h>

using namespace ostrel;
using namespace ostrel::test;

namespace {

QList<EmailAddress> addresses(int count)
{
    QList<EmailAddress> list;
    for (int i = 1; i <= count; ++i)
        list << address(QStringLiteral("p%1@example.org").arg(i));
    return list;
}

// Makes an empty file, or empties one that exists; the tests use it only to have a name taken. A
// failed open ends this helper, not the test that called it.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// lstat looks at a link itself and not at its target. The mask drops the file type and keeps the
// permission bits. When the path is missing the zeroed struct gives 0, which matches no mode
// expected here.
mode_t modeOf(const QString &path)
{
    struct stat info { };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

} // namespace

// Each slot is a test of its own that builds its own model and presenters. A slot named like a
// test with _data added fills the table, and the test then runs once per row. Work that goes
// through the model is asynchronous, so tests wait for its outcome before they compare.
class TestMessagePresenters : public QObject {
    Q_OBJECT
private slots:
    // --- Header ---------------------------------------------------------------------------------

    void toSummary_data()
    {
        // At most four recipients become chips and the rest are counted: twelve give four chips
        // and "+8". The placeholder for no recipients appears only in the first row.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("chips");
        QTest::addColumn<QString>("overflow");
        QTest::addColumn<QString>("empty");
        QTest::newRow("none") << 0 << 0 << QString() << QStringLiteral("(undisclosed recipients)");
        QTest::newRow("one") << 1 << 1 << QString() << QString();
        QTest::newRow("four") << 4 << 4 << QString() << QString();
        QTest::newRow("five") << 5 << 4 << QStringLiteral("+1") << QString();
        QTest::newRow("twelve") << 12 << 4 << QStringLiteral("+8") << QString();
    }
    void toSummary()
    {
        QFETCH(int, count);
        // For a count of 0 the To list stays unset instead of being set to an empty list.
        Email email(QStringLiteral("m"));
        if (count)
            email.to = addresses(count);
        email.cc = addresses(2); // Cc never fills the summary
        QFETCH(int, chips);
        QFETCH(QString, overflow);
        QFETCH(QString, empty);
        const MessageHeaderPresenter header(email);
        // QCOMPARE wants the same type on both sides, hence the cast of the int column.
        QCOMPARE(header.toChips().size(), qsizetype(chips));
        QCOMPARE(header.overflowText(), overflow);
        QCOMPARE(header.emptyToText(), empty);
    }

    // One email takes the fallback paths together: no From, a blank subject, quotes in a name, no
    // dates and several keywords at once.
    void headerFallbacksAndDetails()
    {
        Email email(QStringLiteral("m"));
        // Present but without an address, so sender() has to go on to the Sender list.
        email.from = QList<EmailAddress>();
        email.sender = QList<EmailAddress> { address(QStringLiteral("list@example.org")) };
        // Spaces and a line break only, which counts as no subject.
        email.subject = QStringLiteral("  \n ");
        email.cc = QList<EmailAddress> { address(QStringLiteral("a@example.org"), QStringLiteral("Say \"hi\"")),
            address(QStringLiteral("b@example.org"), QString()) };
        email.size = 2048;
        // Flagged, completed and a colour bit together: completed wins over the flag, whatever its
        // colour.
        email.keywords = JMAPSet { { QStringLiteral("$flagged"), true }, { QStringLiteral("$completed"), true },
            { QStringLiteral("$mailflagbit0"), true } };
        const MessageHeaderPresenter header(email);
        QCOMPARE(header.sender()->email, QStringLiteral("list@example.org"));
        QCOMPARE(header.subject(), QStringLiteral("(No Subject)"));
        QCOMPARE(header.mark().kind, MessageHeaderPresenter::Mark::completed);
        // The From list is present but empty: no From row; Cc escapes quotes and leaves nameless addresses bare.
        const QList<MessageHeaderPresenter::DetailRow> rows = header.detailRows();
        // No To list was set either, which leaves just Cc and Size.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).label, QStringLiteral("Cc"));
        QCOMPARE(rows.at(0).value, QStringLiteral("\"Say \\\"hi\\\"\" <a@example.org>, b@example.org"));
        QCOMPARE(rows.at(1).label, QStringLiteral("Size"));
        QCOMPARE(MessageHeaderPresenter::detailsTitle(false), QStringLiteral("Details"));
        QCOMPARE(MessageHeaderPresenter::detailsTitle(true), QStringLiteral("Hide"));
        // Neither a received nor a sent date: no date text, rather than the oldest possible day.
        QCOMPARE(header.dateText(MailDate::shared()), QString());
        // With no received date the sent date is used. The expected text comes from the same
        // MailDate, so the check does not depend on the locale or the time zone.
        email.sentAt = QDateTime(QDate(2026, 3, 14), QTime(9, 26), QTimeZone::utc());
        QCOMPARE(MessageHeaderPresenter(email).dateText(MailDate::shared()), MailDate::shared().headerStamp(*email.sentAt));

        // Without the completed keyword the flag shows, and bit 1 alone makes it yellow.
        email.keywords = JMAPSet { { QStringLiteral("$flagged"), true }, { QStringLiteral("$mailflagbit1"), true } };
        const MessageHeaderPresenter flagged(email);
        QCOMPARE(flagged.mark().kind, MessageHeaderPresenter::Mark::flag);
        QCOMPARE(*flagged.mark().color, FlagColor(FlagColor::yellow));
    }

    // The two spellings of one key must give the same colour, so the case of the letters may not
    // count. The question mark is the key used without an address.
    void avatarColoursAndInitials_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("index");
        QTest::newRow("abc") << QStringLiteral("abc") << 3;
        QTest::newRow("ABC") << QStringLiteral("ABC") << 3;
        QTest::newRow("no address") << QStringLiteral("?") << 4;
    }
    void avatarColoursAndInitials()
    {
        QFETCH(QString, key);
        QFETCH(int, index);
        QCOMPARE(AvatarPalette::index(key), index);
        // Without a name the initials come from the part before the @, split at the dot. With a
        // name they come from its first two words, so "Ada Byron King" gives AB and not AK.
        QCOMPARE(address(QStringLiteral("grace.hopper@example.org"), QString()).initials(), QStringLiteral("GH"));
        QCOMPARE(address(QStringLiteral("x@example.org"), QStringLiteral("Ada Byron King")).initials(),
            QStringLiteral("AB"));
    }

    // --- Address menu ---------------------------------------------------------------------------

    void junkRows_data()
    {
        // No value means that the membership is not known yet, and the menu then looks as it does
        // for an address on neither list. An address on one list hides the "Add" row of the other.
        // On both lists, both "Remove" rows show, so that either entry can be undone.
        QTest::addColumn<std::optional<MailModel::JunkMembership>>("membership");
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<bool>("allowedHidden");
        QTest::addColumn<QString>("blocked");
        QTest::addColumn<bool>("blockedHidden");
        using M = MailModel::JunkMembership;
        const QString addA = QStringLiteral("Add to Allowed Senders"), addB = QStringLiteral("Add to Blocked Senders");
        const QString rmA = QStringLiteral("Remove from Allowed Senders"),
                      rmB = QStringLiteral("Remove from Blocked Senders");
        QTest::newRow("unknown") << std::optional<M>() << addA << false << addB << false;
        QTest::newRow("neither") << std::optional<M>(M { false, false }) << addA << false << addB << false;
        QTest::newRow("allowed") << std::optional<M>(M { true, false }) << rmA << false << addB << true;
        QTest::newRow("blocked") << std::optional<M>(M { false, true }) << addA << true << rmB << false;
        QTest::newRow("both") << std::optional<M>(M { true, true }) << rmA << false << rmB << false;
    }
    void junkRows()
    {
        QFETCH(std::optional<MailModel::JunkMembership>, membership);
        QFETCH(QString, allowed);
        QFETCH(bool, allowedHidden);
        QFETCH(QString, blocked);
        QFETCH(bool, blockedHidden);
        // A static function of the membership alone, so the rows need no model and no menu.
        const AddressMenu::JunkRows rows = AddressMenu::junkRows(membership);
        QCOMPARE(rows.allowedTitle, allowed);
        QCOMPARE(rows.allowedHidden, allowedHidden);
        QCOMPARE(rows.blockedTitle, blocked);
        QCOMPARE(rows.blockedHidden, blockedHidden);
    }

    // Compares the whole menu in outline form, where a dash stands for a separator, and then runs
    // one entry. Entries are reached by position, so a new entry near the top moves the numbers
    // used below.
    void addressMenuEntries()
    {
        ViewFixture view;
        DesktopRecord desktop;
        desktop.install();
        const EmailAddress nameless = address(QStringLiteral("bob@example.org"));
        AddressMenu recipient(*view.model, nameless, false, view.accountId());
        const QStringList expected { QStringLiteral("bob@example.org"), QStringLiteral("-"),
            QStringLiteral("Copy Address"), QStringLiteral("New Email"), QStringLiteral("-"),
            QStringLiteral("Add to Contacts"), QStringLiteral("Add to Allowed Senders"),
            QStringLiteral("Add to Blocked Senders"), QStringLiteral("-"),
            QStringLiteral("Search for “bob@example.org”") };
        const QList<MenuEntry> entries = recipient.entries();
        QCOMPARE(MenuEntry::outline(entries), expected);
        // The first entry is the address as a heading; it cannot be chosen.
        QVERIFY(!entries.first().enabled);
        // Ties the constant to the real position of the entry, which is 6 in the list above,
        // counted from 0.
        QCOMPARE(entries.at(AddressMenu::allowedEntry).title, QStringLiteral("Add to Allowed Senders"));
        entries.at(2).action();
        QCOMPARE(desktop.copied, QStringList { QStringLiteral("bob@example.org") });

        // The sender's menu files it under a category only while the category bar shows.
        view.fixture.preferences.setShowMailCategories(true);
        // The third argument makes this the menu of a sender; the recipient's menu above was built
        // with false.
        AddressMenu sender(*view.model, nameless, true, view.accountId());
        const QStringList outline = MenuEntry::outline(sender.entries());
        // Compared with the model's own answer and not with true, because the menu must agree with
        // the bar whatever else the model takes into account.
        QCOMPARE(outline.contains(QStringLiteral("Categorize Sender")), view.model->showsCategoryBar());
        QVERIFY(!MenuEntry::outline(recipient.entries()).contains(QStringLiteral("Categorize Sender")));
    }

    // The junk and contact entries of a shown message's address chip act on that message's account,
    // even while the main window has a message of another account selected.
    void addressChipActsOnTheShownMessagesAccount()
    {
        // Two accounts with a back end each, so that a saved script shows by its place which
        // account was asked. The back ends are entered under the account ids before make() builds
        // the model.
        ModelFixture fixture;
        fixture.preferences.setShowSenderLogos(false);
        QList<AccountCredentials> accounts;
        QList<std::shared_ptr<ViewBackend>> backends;
        for (const QString &name : { QStringLiteral("Work"), QStringLiteral("Home") }) {
            AccountCredentials credentials
                = modeltest::jmapCredentials(name.toLower() + QStringLiteral("@example.org"));
            credentials.displayName = name;
            auto backend = std::make_shared<ViewBackend>();
            backend->serverMailboxes
                = { modeltest::mailbox(QStringLiteral("inbox"), QStringLiteral("Inbox"), QStringLiteral("inbox")) };
            // Blocking a sender ends in a script saved on the server, which this test looks for.
            backend->rulesSupported = true;
            fixture.backends[credentials.id] = backend;
            accounts << credentials;
            backends << backend;
        }
        fixture.saveAccounts(accounts);
        MailModel &model = fixture.make();
        testing::run(model.start());
        modeltest::settleList(model);
        const QUuid work = accounts.at(0).id;
        const QUuid home = accounts.at(1).id;
        // The main window is put on Work, with a message selected there, while the header below
        // shows a message of Home. A menu that asked the model for its selection would act on the
        // wrong account.
        model.setSelection(SidebarSelection::mailbox(MailboxRef { work, QStringLiteral("inbox") }));
        model.setSelectedMessageIds({ MessageItem(work, bodyEmail(QStringLiteral("w1"), QStringLiteral("Hi"))).id() });

        const MessageItem shown(home, bodyEmail(QStringLiteral("h1"), QStringLiteral("<p>Hello</p>")));
        ReadingPanePresenter pane(model, shown);
        MessageHeader header(pane, shown);
        AddressChip *sender = nullptr;
        // The header has chips for the recipients as well, so the sender's is picked by its
        // address.
        for (AddressChip *chip : header.findChildren<AddressChip *>())
            if (chip->address().email == QLatin1String("ada@example.org"))
                sender = chip;
        QVERIFY(sender);
        // Builds the chip's menu anew for each choice and triggers the entry with that title.
        // False means that no entry has it, which fails the check around the call.
        const auto choose = [&](const QString &title) {
            std::unique_ptr<QMenu> menu(sender->buildMenu());
            for (QAction *action : menu->actions()) {
                if (action->text() == title) {
                    action->trigger();
                    return true;
                }
            }
            return false;
        };

        QVERIFY(choose(QStringLiteral("Add to Blocked Senders")));
        // The script is saved some time after the choice. Once Home has its script, Work's back
        // end must still have none.
        QVERIFY(ModelFixture::waitFor([&] { return !backends.at(1)->savedScripts.isEmpty(); }));
        QVERIFY(backends.at(1)->savedScripts.last().contains(QStringLiteral("ada@example.org")));
        QVERIFY(backends.at(0)->savedScripts.isEmpty());
        QCOMPARE(model.junkMembership(QStringLiteral("ada@example.org"), home)->blocked, true);

        // Neither account's back end stores contacts here, so the refusal names the one asked.
        QVERIFY(choose(QStringLiteral("Add to Contacts")));
        // The model had no error before this point, so the first one to appear is the refusal.
        QVERIFY(ModelFixture::waitFor([&] { return model.errorMessage().has_value(); }));
        QCOMPARE(*model.errorMessage(),
            QStringLiteral("Could not save the contact: Home connects over IMAP, which does not offer that."));
    }

    // --- Attachment file cache ---------------------------------------------------------------------

    void plainFileNames_data()
    {
        // Slashes and backslashes both end a folder part, and only what follows the last one is
        // kept. Control characters go, as do leading dots and spaces. When nothing is left, as for
        // ".." or "dir/", the name becomes "Attachment".
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("plain");
        QTest::newRow("plain") << QStringLiteral("report.pdf") << QStringLiteral("report.pdf");
        QTest::newRow("parent") << QStringLiteral("../../.bashrc") << QStringLiteral("bashrc");
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << QStringLiteral("passwd");
        QTest::newRow("backslashes") << QStringLiteral("..\\..\\evil.exe") << QStringLiteral("evil.exe");
        QTest::newRow("dots only") << QStringLiteral("..") << QStringLiteral("Attachment");
        QTest::newRow("trailing slash") << QStringLiteral("dir/") << QStringLiteral("Attachment");
        // The length is given because the text has a NUL inside, at which a search for the end
        // would stop: a, NUL, b, line break, c and the four characters of ".txt" make 9.
        QTest::newRow("nul and controls") << QString::fromUtf16(u"a\u0000b\nc.txt", 9) << QStringLiteral("abc.txt");
        QTest::newRow("hidden") << QStringLiteral(" .profile") << QStringLiteral("profile");
    }
    void plainFileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, plain);
        QCOMPARE(AttachmentOpener::plainFileName(name), plain);
    }

    // The limit counts UTF-8 bytes, not characters. The 504 bytes here are cut in the stem and not
    // at the end, so the extension still tells the file's type.
    void longNamesKeepTheirExtension()
    {
        const QString plain = AttachmentOpener::plainFileName(QString(500, QLatin1Char('x')) + QStringLiteral(".pdf"));
        QVERIFY(plain.toUtf8().size() <= 200);
        QVERIFY(plain.endsWith(QStringLiteral("x.pdf")));
    }

    // Finds a free name but does not create the file: "a.pdf" is free on the first call and taken
    // only after touch() makes it. Numbering starts at 2 and goes in front of the extension.
    void uniqueDestinations()
    {
        QTemporaryDir dir;
        const auto at = [&](const QString &name) { return dir.filePath(name); };
        QCOMPARE(AttachmentOpener::uniqueDestination(dir.path(), QStringLiteral("a.pdf")), at(QStringLiteral("a.pdf")));
        touch(at(QStringLiteral("a.pdf")));
        // With "a.pdf" and "a 2.pdf" both taken, the count has to go on to 3.
        touch(at(QStringLiteral("a 2.pdf")));
        QCOMPARE(
            AttachmentOpener::uniqueDestination(dir.path(), QStringLiteral("a.pdf")), at(QStringLiteral("a 3.pdf")));
        touch(at(QStringLiteral("notes")));
        QCOMPARE(
            AttachmentOpener::uniqueDestination(dir.path(), QStringLiteral("notes")), at(QStringLiteral("notes 2")));
        // Only the last suffix counts as the extension, so the number lands between ".tar" and
        // ".gz".
        touch(at(QStringLiteral("archive.tar.gz")));
        QCOMPARE(AttachmentOpener::uniqueDestination(dir.path(), QStringLiteral("archive.tar.gz")),
            at(QStringLiteral("archive.tar 2.gz")));
        // A hostile name stays inside the folder, and a dangling link there counts as taken.
        QCOMPARE(AttachmentOpener::uniqueDestination(dir.path(), QStringLiteral("../../escape.txt")),
            at(QStringLiteral("escape.txt")));
        // A test that follows links would call this name free, since the target does not exist,
        // and the save would then write through the link to a place outside the folder.
        QVERIFY(QFile::link(QStringLiteral("/nonexistent/target"), at(QStringLiteral("link.txt"))));
        QCOMPARE(AttachmentOpener::uniqueDestination(dir.path(), QStringLiteral("link.txt")),
            at(QStringLiteral("link 2.txt")));
    }

    void privateNames()
    {
        EmailBodyPart part;
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-Attachment$"))
                    .match(AttachmentOpener::uniqueName(part))
                    .hasMatch());
        // A name without an extension takes one from the type.
        part.name = QStringLiteral("scan");
        part.type = QStringLiteral("application/pdf");
        QVERIFY(AttachmentOpener::uniqueName(part).endsWith(QStringLiteral("-scan.pdf")));
        // An extension that is already there stays, even when the type says something else.
        part.name = QStringLiteral("photo.JPG");
        part.type = QStringLiteral("image/png");
        QVERIFY(AttachmentOpener::uniqueName(part).endsWith(QStringLiteral("-photo.JPG")));
        // The prefix differs at each call, so two attachments of the same name do not meet in the
        // private folder.
        QVERIFY(AttachmentOpener::uniqueName(part) != AttachmentOpener::uniqueName(part));
    }

    // Takes one part through its life in the cache: fetched, found again, asked for by another
    // account, deleted and fetched anew. The back end's download counter tells a cached answer
    // from a fetched one.
    void cacheFetchesOncePerAccountAndBlob()
    {
        ViewFixture view;
        view.backend->parts.insert(QStringLiteral("B1"), QByteArray("first bytes"));
        QTemporaryDir base;
        AttachmentOpener opener([&] { return base.filePath(QStringLiteral("tmp")); });
        const EmailBodyPart part = attachmentPart(
            QStringLiteral("B1"), QStringLiteral("../../report.pdf"), QStringLiteral("application/pdf"));
        const QString first = testing::run(opener.localFile(part, view.accountId(), QStringLiteral("m1"), *view.model));
        const QString again = testing::run(opener.localFile(part, view.accountId(), QStringLiteral("m1"), *view.model));
        QCOMPARE(again, first);
        QCOMPARE(view.backend->downloads, 1);
        QCOMPARE(QFileInfo(first).absolutePath(), opener.directory());
        QVERIFY(QFileInfo(first).fileName().endsWith(QStringLiteral("-report.pdf")));
        QFile file(first);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("first bytes"));
        // The file can be read and written by its owner alone, and the folder can be entered by
        // its owner alone.
        QCOMPARE(modeOf(first), mode_t(0600));
        QCOMPARE(modeOf(opener.directory()), mode_t(0700));

        // Another account with the same blob id gets its own file (its own server's bytes).
        const QUuid other = QUuid::createUuid();
        QVERIFY_THROWS_EXCEPTION(
            MailError, testing::run(opener.localFile(part, other, QStringLiteral("m1"), *view.model)));

        // A deleted copy is fetched again into a new file.
        QVERIFY(QFile::remove(first));
        const QString refetched
            = testing::run(opener.localFile(part, view.accountId(), QStringLiteral("m1"), *view.model));
        QVERIFY(refetched != first);
        // The first fetch and this one; the refused call for the other account reached no download
        // here.
        QCOMPARE(view.backend->downloads, 2);
    }

    void cacheFolderMustBePrivate()
    {
        ViewFixture view;
        view.backend->parts.insert(QStringLiteral("B1"), QByteArray("x"));
        QTemporaryDir base, elsewhere;
        // The attachment folder planted as a link to somewhere else is refused, and nothing is written there.
        QVERIFY(QDir().mkpath(base.filePath(QStringLiteral("tmp"))));
        // The link takes the very name that the opener uses under its base folder, so the opener
        // meets it where its own folder should be.
        QVERIFY(QFile::link(elsewhere.path(), base.filePath(QStringLiteral("tmp/Ostrel-Attachments"))));
        AttachmentOpener opener([&] { return base.filePath(QStringLiteral("tmp")); });
        QVERIFY_THROWS_EXCEPTION(MailError,
            testing::run(opener.localFile(attachmentPart(QStringLiteral("B1"), QStringLiteral("a.txt"), std::nullopt),
                view.accountId(), QStringLiteral("m1"), *view.model)));
        // The refusal must come before the write: an exception alone would not show that the
        // link's target stayed empty.
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files), QStringList());
        // A world-readable folder of our own is made private.
        QTemporaryDir loose;
        // The mode that mkpath gives depends on the umask, so the loose mode is set by hand on the
        // next line.
        QVERIFY(QDir().mkpath(loose.filePath(QStringLiteral("tmp/Ostrel-Attachments"))));
        ::chmod(QFile::encodeName(loose.filePath(QStringLiteral("tmp/Ostrel-Attachments"))).constData(), 0755);
        AttachmentOpener tidy([&] { return loose.filePath(QStringLiteral("tmp")); });
        // Asking for the directory is enough to tighten it; no file has to be fetched first.
        QCOMPARE(modeOf(tidy.directory()), mode_t(0700));
    }

    // --- Attachment menu and strip ------------------------------------------------------------------

    void attachmentMenuEntries()
    {
        // Checks the menu for one attachment and for several, with and without an application that
        // can open the file.
        ViewFixture view;
        DesktopRecord desktop;
        desktop.install();
        const AttachmentActions actions(*view.model, view.accountId(), QStringLiteral("m1"), {});
        // Neither name nor type, so whatever the menu shows or copies for the name is the
        // fallback.
        const EmailBodyPart a = attachmentPart(QStringLiteral("B1"), std::nullopt, std::nullopt);
        // With no application known there is no "Open With", and with a single attachment there is
        // no "Save All".
        const QStringList single { QStringLiteral("Open"), QStringLiteral("-"), QStringLiteral("Save to Downloads"),
            QStringLiteral("Save As…"), QStringLiteral("Show in File Manager"), QStringLiteral("-"),
            QStringLiteral("Quick Look"), QStringLiteral("Copy Name") };
        QCOMPARE(MenuEntry::outline(AttachmentMenu(actions, a, { a }).entries()), single);

        // Set after the first menu was compared, so the same actions now find an application. The
        // outline indents the entries of a submenu by two spaces.
        desktop.applications = { { QStringLiteral("viewer.desktop"), QStringLiteral("Viewer") } };
        const QList<EmailBodyPart> three { a,
            attachmentPart(QStringLiteral("B2"), QStringLiteral("b.txt"), std::nullopt),
            attachmentPart(QStringLiteral("B3"), QStringLiteral("c.txt"), std::nullopt) };
        const QList<MenuEntry> entries = AttachmentMenu(actions, a, three).entries();
        const QStringList outline = MenuEntry::outline(entries);
        QCOMPARE(outline.mid(0, 3),
            (QStringList { QStringLiteral("Open"), QStringLiteral("Open With"), QStringLiteral("  Viewer") }));
        QVERIFY(outline.contains(QStringLiteral("Save All 3 Attachments to Downloads")));
        QVERIFY(outline.contains(QStringLiteral("Save All 3 Attachments to…")));
        // The last entry is "Copy Name", which copies "Attachment" for a part without a name.
        entries.last().action();
        QCOMPARE(desktop.copied, QStringList { QStringLiteral("Attachment") });
    }

    void stripTexts_data()
    {
        // A null string in the table stands for a part without a type, which falls back to the
        // paperclip just as an unknown type does. Both compressed types get the zipper although
        // neither is plain "application/zip".
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("image") << QStringLiteral("image/png") << QStringLiteral("photo");
        QTest::newRow("pdf") << QStringLiteral("application/pdf") << QStringLiteral("doc.richtext");
        QTest::newRow("text") << QStringLiteral("text/csv") << QStringLiteral("doc.text");
        QTest::newRow("zip") << QStringLiteral("application/x-zip-compressed") << QStringLiteral("doc.zipper");
        QTest::newRow("compressed") << QStringLiteral("application/x-7z-compressed") << QStringLiteral("doc.zipper");
        QTest::newRow("other") << QStringLiteral("application/octet-stream") << QStringLiteral("paperclip");
        QTest::newRow("absent") << QString() << QStringLiteral("paperclip");
    }
    void stripTexts()
    {
        QFETCH(QString, type);
        QFETCH(QString, symbol);
        // The table cannot tell "no type" from text in any other way, so a null string is turned
        // into an empty optional here.
        QCOMPARE(AttachmentStripPresenter::symbol(type.isNull() ? std::nullopt : std::optional<QString>(type)), symbol);
    }

    // Subjects, names and attachment names from the sender show in the header and the attachment strip
    // as written: never as markup, a link, an image or a shortcut mark.
    void outsideTextShowsAsWritten_data() { hostileTextRows(); }
    void outsideTextShowsAsWritten()
    {
        QFETCH(QString, text);
        ViewFixture view;
        Email email = bodyEmail(QStringLiteral("m1"), QStringLiteral("<p>Hello</p>"));
        // The same text goes into each place that a sender controls: the subject, two names and an
        // attachment name.
        email.subject = text;
        email.from = QList<EmailAddress> { address(QStringLiteral("ada@example.org"), text) };
        email.cc = QList<EmailAddress> { address(QStringLiteral("bo@example.org"), text) };
        email.attachments = QList<EmailBodyPart> {
            attachmentPart(QStringLiteral("B1"), text, QStringLiteral("application/pdf"), 2048),
            attachmentPart(QStringLiteral("B2"), QStringLiteral("two.pdf"), QStringLiteral("application/pdf"), 10),
        };
        ReadingPanePresenter pane(*view.model, view.item(email));
        // Turned on before the header is built, so that the Cc line of the details is there to be
        // checked.
        pane.setShowDetails(true);
        MessageHeader header(pane, view.item(email));
        AttachmentStrip strip(*pane.attachmentStrip());
        strip.show();
        // The question before a download repeats the attachment's name, so the alert is one more
        // place to look at.
        strip.presenter().askToDownload(strip.presenter().attachments().first());
        QTRY_VERIFY(strip.alert() && strip.alert()->isVisible());
        // Collects each place that shows the text wrongly, so that a failure reports them all at
        // once and not just the first.
        const QStringList wrong = wronglyShown({ &header, &strip }, text);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }

    // In a pane at its narrowest, a long sender and five recipients give way: the date stays whole and
    // "Details" in sight, both inside the header.
    void narrowHeaderKeepsTheDate()
    {
        // Everything that competes for the header's width is there at once: a long sender name,
        // five recipients, a flag and a date. The widget needs a real layout, so it is shown in a
        // host window of fixed width.
        ViewFixture view;
        Email email = bodyEmail(QStringLiteral("m1"), QStringLiteral("<p>Hello</p>"));
        email.from = QList<EmailAddress> { address(
            QStringLiteral("ada@example.org"), QStringLiteral("Ada Augusta King, Countess of Lovelace")) };
        email.to = QList<EmailAddress>();
        for (const QString &name :
            QStringList { "Ada Lovelace", "Grace Hopper", "Alan Turing", "Edsger Dijkstra", "Bo" })
            email.to->append(address(name.section(QLatin1Char(' '), 0, 0).toLower() + "@example.org", name));
        email.keywords = JMAPSet { { QStringLiteral("$flagged"), true } };
        email.receivedAt = QDateTime(QDate(2026, 3, 14), QTime(9, 26), QTimeZone::utc());
        ReadingPanePresenter pane(*view.model, view.item(email));
        QWidget host;
        host.resize(420, 200);
        auto *header = new MessageHeader(pane, view.item(email), &host);
        header->setGeometry(0, 0, 420, header->sizeHint().height());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto *date = header->findChild<QLabel *>(QStringLiteral("date"));
        QVERIFY(date && !date->text().isEmpty());
        // A label narrower than its size hint would cut the text. The next check puts its right
        // edge, in the header's coordinates, inside the header.
        QVERIFY(date->width() >= date->sizeHint().width());
        QVERIFY(date->mapTo(header, QPoint(date->width(), 0)).x() <= header->width());
        QVERIFY(header->detailsButton()->isVisible());
        QVERIFY(
            header->detailsButton()->mapTo(header, QPoint(header->detailsButton()->width(), 0)).x() <= header->width());
        // A larger minimum would keep the pane from shrinking to 420 in the first place, whatever
        // the layout does at that width.
        QVERIFY(header->minimumSizeHint().width() <= 420);
    }

    // One message goes through bulk download, single download, preview and Save As, in that order.
    // Each stage builds on files and cache entries left by the ones before.
    void stripSavesAndPreviews()
    {
        ViewFixture view;
        DesktopRecord desktop;
        desktop.install();
        // B2 is left out on purpose, so its download fails while those of B1 and B3 succeed.
        view.backend->parts.insert(QStringLiteral("B1"), QByteArray("%PDF report"));
        view.backend->parts.insert(QStringLiteral("B3"), QByteArray("third"));
        Email email = bodyEmail(QStringLiteral("m1"), QStringLiteral("<p>see <img src=\"cid:logo\"></p>"));
        EmailBodyPart inlineImage
            = attachmentPart(QStringLiteral("B4"), QStringLiteral("logo.png"), QStringLiteral("image/png"));
        // The body shows "cid:logo", so this part belongs to the page and is not listed among the
        // files.
        inlineImage.cid = QStringLiteral("logo");
        email.attachments = QList<EmailBodyPart> { attachmentPart(QStringLiteral("B1"), QStringLiteral("report.pdf"),
                                                       QStringLiteral("application/pdf"), 2048),
            attachmentPart(QStringLiteral("B2"), QStringLiteral("report.pdf"), QStringLiteral("application/pdf")),
            attachmentPart(QStringLiteral("B3"), std::nullopt, std::nullopt), inlineImage };
        ReadingPanePresenter pane(*view.model, view.item(email));
        AttachmentStripPresenter strip(pane, view.item(email));
        QCOMPARE(strip.attachments().size(), 3); // the image the body shows is no file
        QCOMPARE(strip.countText(), QStringLiteral("3 attachments"));
        QVERIFY(strip.showsBulkCommands());

        // Download All: B2 is missing on the server; the others are saved under free names and revealed together.
        strip.downloadAll();
        QVERIFY(ModelFixture::waitFor([&] { return !strip.savingAll(); }));
        // One reveal with both paths, and not one for each file.
        QCOMPARE(desktop.revealed.size(), 1);
        QCOMPARE(desktop.revealed.first(),
            (QStringList { QDir(view.downloads()).filePath(QStringLiteral("report.pdf")),
                QDir(view.downloads()).filePath(QStringLiteral("Attachment")) }));
        // Both files are called "report.pdf"; the one that failed is the second, B2.
        QVERIFY(strip.failure()->startsWith(QStringLiteral("Could not save “report.pdf”: ")));

        // A second download of report.pdf gets a numbered name and does not fetch again.
        const int before = view.backend->downloads;
        strip.askToDownload(strip.attachments().first());
        QCOMPARE(strip.promptMessage(),
            QStringLiteral("“report.pdf” will be saved to downloads, or choose another location."));
        strip.download();
        QVERIFY(ModelFixture::waitFor([&] { return desktop.revealed.size() == 2; }));
        // The bulk download left "report.pdf" in the folder, so the next free name has the number
        // 2.
        QCOMPARE(desktop.revealed.last().first(), QDir(view.downloads()).filePath(QStringLiteral("report 2.pdf")));
        QCOMPARE(view.backend->downloads, before);

        // Preview: the panel gets the local file; a result for a preview closed meanwhile is dropped; a failure
        // closes the panel and raises the alert.
        strip.clearFailure();
        strip.showPreview(strip.attachments().at(0));
        QVERIFY(ModelFixture::waitFor([&] { return pane.preview() && pane.preview()->path; }));
        pane.setPreview(std::nullopt);
        // Opened and closed before the result can arrive. Waiting until the part is no longer busy
        // makes sure that the result has come in, so an empty preview afterwards means it was
        // dropped.
        strip.showPreview(strip.attachments().at(2));
        pane.setPreview(std::nullopt);
        QVERIFY(ModelFixture::waitFor([&] { return !strip.isBusy(strip.attachments().at(2)); }));
        QVERIFY(!pane.preview());
        // B2 again, which the server does not have. The failure is waited for first, and only then
        // is the panel expected to be closed.
        strip.showPreview(strip.attachments().at(1));
        QVERIFY(ModelFixture::waitFor([&] { return strip.failure().has_value(); }));
        QVERIFY(!pane.preview());

        // Save As asks first; a cancelled chooser fetches nothing.
        strip.clearFailure();
        const int fetched = view.backend->downloads;
        // B2 is not in the cache, so a fetch made before the chooser was answered would show in
        // the counter.
        strip.askToDownload(strip.attachments().at(1));
        strip.saveCandidateAs();
        QCOMPARE(desktop.saveChooserCalls, 1);
        QCOMPARE(view.backend->downloads, fetched);
    }

    // "Save to Downloads", from the menu, the strip and the preview panel, makes a missing folder first.
    void savingIntoAMissingDownloadsFolderMakesIt()
    {
        // Takes two ways to save, the attachment's actions and the preview panel, and starts each
        // with the folder missing.
        ViewFixture view;
        DesktopRecord desktop;
        desktop.install();
        view.backend->parts.insert(QStringLiteral("B1"), QByteArray("%PDF report"));
        const EmailBodyPart part
            = attachmentPart(QStringLiteral("B1"), QStringLiteral("report.pdf"), QStringLiteral("application/pdf"));
        // Two levels are missing, one with a space in its name, so making only the last folder
        // would not do.
        const QString folder = view.downloads() + QStringLiteral("/new user/Downloads");
        view.fixture.preferences.setDownloadsFolderPath(folder);
        QStringList failures;
        const AttachmentActions actions(
            *view.model, view.accountId(), QStringLiteral("m1"), [&](const QString &failure) { failures << failure; });
        // The callback tells when the save has ended, and the failure list then has to be empty.
        bool done = false;
        actions.saveToDownloads(part, [&] { done = true; });
        QVERIFY(ModelFixture::waitFor([&] { return done; }));
        QCOMPARE(failures, QStringList());
        QVERIFY(QFile::exists(folder + QStringLiteral("/report.pdf")));

        // Takes away both levels again, so that the second way also starts without the folder.
        QVERIFY(QDir(view.downloads() + QStringLiteral("/new user")).removeRecursively());
        Email email = bodyEmail(QStringLiteral("m1"), QStringLiteral("<p>x</p>"));
        email.attachments = QList<EmailBodyPart> { part };
        ReadingPanePresenter pane(*view.model, view.item(email));
        AttachmentStripPresenter strip(pane, view.item(email));
        strip.showPreview(part);
        // The panel saves a copy of its local file, so the path must be there before the save is
        // asked for.
        QVERIFY(ModelFixture::waitFor([&] { return pane.preview() && pane.preview()->path; }));
        // The file is already local and is checked for without a wait: this save is done when the
        // call returns.
        pane.savePreviewedFile();
        QCOMPARE(view.model->errorMessage(), std::nullopt);
        QVERIFY(QFile::exists(folder + QStringLiteral("/report.pdf")));
        QCOMPARE(desktop.revealed.last(), QStringList { folder + QStringLiteral("/report.pdf") });
    }

    // "Quick Look" on a file nothing here can show says so instead of doing nothing; a file that
    // will not open in the preview panel gets its sentence, never an empty viewer.
    void filesThatCannotBePreviewedSaySo()
    {
        // Quick Look is tried first without and then with an application for the file; the panel
        // itself is then given files that it cannot show.
        ViewFixture view;
        DesktopRecord desktop;
        desktop.install();
        view.backend->parts.insert(QStringLiteral("B1"), QByteArray("\x01\x02 unknown"));
        const EmailBodyPart part = attachmentPart(
            QStringLiteral("B1"), QStringLiteral("data.bin"), QStringLiteral("application/octet-stream"));
        QStringList failures;
        const AttachmentActions actions(
            *view.model, view.accountId(), QStringLiteral("m1"), [&](const QString &failure) { failures << failure; });
        actions.quickLook(part);
        QVERIFY(ModelFixture::waitFor([&] { return !failures.isEmpty(); }));
        QCOMPARE(failures.first(),
            QStringLiteral("“data.bin” cannot be previewed: no application on this computer shows this kind of file."));
        desktop.applications = { { QStringLiteral("viewer.desktop"), QStringLiteral("Viewer") } };
        failures.clear();
        // The number opened so far, so that only a new one ends the wait.
        const qsizetype opened = desktop.opened.size();
        actions.quickLook(part);
        QVERIFY(ModelFixture::waitFor([&] { return desktop.opened.size() > opened; }));
        QCOMPARE(failures, QStringList());

        QTemporaryDir files;
        AttachmentPreviewPanel panel;
        // The first two start like their formats but hold nothing usable after that, so a check of
        // the name or the first bytes alone would take them for good files.
        const QList<std::pair<QString, QByteArray>> broken { { QStringLiteral("broken.pdf"), "%PDF-1.4 cut off" },
            { QStringLiteral("broken.png"), "\x89PNG\r\n\x1a\n cut off" }, { QStringLiteral("data.bin"), "\x01\x02" } };
        for (const auto &[name, bytes] : broken) {
            QFile file(files.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            file.close();
            // The path is set and the loading flag is false, so the panel tries to open the file
            // at once.
            panel.display(AttachmentPreviewState { name, file.fileName(), false, part });
            QCOMPARE(panel.showing(), QStringLiteral("none"));
        }
    }

    // --- Reading pane ----------------------------------------------------------------------------

    void paneFollowsTheOpenedMessage()
    {
        // One pane that follows the model goes through a series of opened messages. Permission to
        // load remote content, the details and the preview belong to the message on show, so they
        // live and die with its id.
        ViewFixture view;
        ReadingPanePresenter pane(*view.model);
        QCOMPARE(pane.content(), ReadingPanePresenter::Content::placeholder);
        // A remote image is what makes the banner appear; later messages use the same body so that
        // the banner can come back.
        const QString remote = QStringLiteral("<img src=\"https://tracker.example/p.gif\">");
        view.model->setOpenedMessage(view.item(bodyEmail(QStringLiteral("m1"), remote)));
        QCOMPARE(pane.content(), ReadingPanePresenter::Content::message);
        QVERIFY(pane.showsBanner());
        QCOMPARE(pane.body(), ReadingPanePresenter::Body::web);
        pane.loadRemoteContent();
        pane.setShowDetails(true);
        // A preview that is still loading, without a path, is enough to see whether the pane keeps
        // it.
        pane.setPreview(AttachmentPreviewState { QStringLiteral("a"), std::nullopt, true, {} });
        QVERIFY(!pane.showsBanner());
        QVERIFY(pane.remoteAllowed());

        // A newer copy of the same message keeps the state; another message resets it.
        Email newer = bodyEmail(QStringLiteral("m1"), remote);
        newer.keywords = JMAPSet();
        view.model->setOpenedMessage(view.item(newer));
        QVERIFY(pane.allowRemoteContent() && pane.showDetails() && pane.preview());
        // Another id drops all three at once, and with the permission gone the banner returns.
        view.model->setOpenedMessage(view.item(bodyEmail(QStringLiteral("m2"), remote)));
        QVERIFY(!pane.allowRemoteContent() && !pane.showDetails() && !pane.preview());
        QVERIFY(pane.showsBanner());

        // An inline draft covers the message; its end brings the message back with its state.
        pane.loadRemoteContent();
        // The draft changes only what the pane shows. The opened message stays set in the model,
        // and so nothing has to be restored afterwards.
        view.model->setInlineCompose(ComposeDraft());
        QCOMPARE(pane.content(), ReadingPanePresenter::Content::compose);
        view.model->setInlineCompose(std::nullopt);
        QCOMPARE(pane.content(), ReadingPanePresenter::Content::message);
        QVERIFY(pane.allowRemoteContent());

        // A pane with a message of its own never shows the draft.
        ReadingPanePresenter window(
            *view.model, view.item(bodyEmail(QStringLiteral("m3"), QStringLiteral("<p>x</p>"))));
        view.model->setInlineCompose(ComposeDraft());
        QCOMPARE(window.content(), ReadingPanePresenter::Content::message);
        view.model->setInlineCompose(std::nullopt);

        // "Always Load" is stored and silences every banner.
        pane.alwaysLoadRemoteContent();
        QVERIFY(view.fixture.preferences.alwaysLoadRemoteContent());
        // A new message has no permission of its own, yet remoteAllowed() is true: the stored
        // preference now answers for it.
        view.model->setOpenedMessage(view.item(bodyEmail(QStringLiteral("m4"), remote)));
        QVERIFY(!pane.showsBanner());
        QVERIFY(pane.remoteAllowed());
    }

    // Inline images arriving for the opened message update it in place: the pane keeps "Load
    // Remote Content", the details and the preview, and renders the images.
    void imagesArrivingKeepThePanesState()
    {
        // Holds the image back with a gate, sets the pane's state while the page still has the
        // bare cid link, then lets the image through and checks that nothing was lost.
        ViewFixture view;
        // Opening the message then does not mark it as read, which would be a second change to the
        // opened message besides the images.
        view.fixture.preferences.setMarkAsReadBehavior(MarkAsReadBehavior::never);
        Email email = bodyEmail(QStringLiteral("m1"),
            QStringLiteral("<img src=\"https://tracker.example/p.gif\"><img src=\"cid:logo@example\">"));
        EmailBodyPart logo
            = attachmentPart(QStringLiteral("B9"), QStringLiteral("logo.gif"), QStringLiteral("image/gif"));
        logo.cid = QStringLiteral("logo@example");
        logo.disposition = QStringLiteral("inline");
        email.attachments = QList<EmailBodyPart> { logo };
        email.mailboxIds = JMAPSet { { QStringLiteral("inbox"), true } };
        view.backend->served << email;
        view.backend->parts.insert(QStringLiteral("B9"), QByteArray("GIF89a"));
        // Closed before the message is opened, so the body can show while the image still waits.
        view.backend->downloadGate.isOpen = false;
        // The list row has no body values, so opening it has to load the message from the back
        // end.
        Email row = email;
        row.bodyValues.reset();
        view.model->setMessages({ view.item(row) });

        ReadingPanePresenter pane(*view.model);
        bool wentBlank = false;
        // Watches each change in between. A model that cleared the opened message and set it again
        // would end in the right state but reset the pane on the way.
        connect(view.model, &MailModel::changed, &pane, [&](MailModel::Property property) {
            wentBlank |= property == MailModel::Property::openedMessage && !view.model->openedMessage();
        });
        view.model->openMessage(view.item(row).id());
        QVERIFY(ModelFixture::waitFor([&] { return pane.body() == ReadingPanePresenter::Body::web; }));
        QVERIFY(pane.html()->contains(QStringLiteral("cid:logo@example")));
        pane.loadRemoteContent();
        pane.setShowDetails(true);
        pane.setPreview(AttachmentPreviewState { QStringLiteral("logo.gif"), std::nullopt, true, logo });
        view.backend->downloadGate.open();
        // Loading counts as finished only when the images are in, so this wait covers them too.
        QVERIFY(ModelFixture::waitFor([&] { return !view.model->isLoadingMessage(); }));
        // The six bytes served, "GIF89a", are "R0lGODlh" in base64. The link has been replaced by
        // the data itself.
        QVERIFY(pane.html()->contains(QStringLiteral("data:image/gif;base64,R0lGODlh")));
        QVERIFY(!wentBlank);
        QVERIFY(pane.allowRemoteContent() && pane.showDetails() && pane.preview());
    }

    // The page follows the search's highlights while the same message stays open, in the main
    // window's pane and in a pane with a message of its own.
    void paneHighlightsTheCurrentSearch()
    {
        // Two panes show the same message, one following the model and one with its own copy, and
        // both must mark the words of the search.
        ViewFixture view;
        const Email email = bodyEmail(QStringLiteral("m1"), QStringLiteral("<p>the quarterly plan</p>"));
        view.model->setOpenedMessage(view.item(email));
        ReadingPanePresenter pane(*view.model);
        ReadingPanePresenter window(*view.model, view.item(email));
        QVERIFY(!pane.html()->contains(QStringLiteral("<mark")));
        QVERIFY(!window.html()->contains(QStringLiteral("<mark")));
        // Each key of the field sets the text; the pane redraws once for a burst of them, with the
        // terms of the latest text.
        QList<bool> marked;
        // Adds an entry at each redraw, true when the mark opens right before "plan". Exactly one
        // true entry therefore means a single redraw, made with the later text.
        connect(&pane, &ReadingPanePresenter::changed, this,
            [&] { marked << pane.html()->contains(QString(MessageHTML::highlightOpening) + QStringLiteral("plan")); });
        view.model->setSearchText(QStringLiteral("pla"));
        view.model->setSearchText(QStringLiteral("plan"));
        QTRY_COMPARE(marked, QList<bool> { true });
        QVERIFY(window.html()->contains(QStringLiteral("<mark")));
        // Clearing the search shows in html() at once; there is nothing to wait for.
        view.model->setSearchText(QString());
        QVERIFY(!pane.html()->contains(QStringLiteral("<mark")));
    }

    // Without HTML the pane shows a spinner while the message loads and text afterwards: the
    // preview if there is one, or else a sentence that says there is no content.
    void paneBodyWithoutHTML()
    {
        ViewFixture view;
        ReadingPanePresenter pane(*view.model);
        Email bare(QStringLiteral("m1"));
        view.model->setOpenedMessage(view.item(bare));
        view.model->setIsLoadingMessage(true);
        QCOMPARE(pane.body(), ReadingPanePresenter::Body::spinner);
        view.model->setIsLoadingMessage(false);
        QCOMPARE(pane.body(), ReadingPanePresenter::Body::text);
        QCOMPARE(pane.bodyText(), QStringLiteral("This message has no content."));
        bare.preview = QStringLiteral("Short preview");
        view.model->setOpenedMessage(view.item(bare));
        QCOMPARE(pane.bodyText(), QStringLiteral("Short preview"));
    }

    // The height is kept between 140 and 900: 320 + 50 is 370, 320 - 300 would be 20 and becomes
    // 140, and 320 + 700 would be 1020 and becomes 900.
    void previewPanelHeight()
    {
        QCOMPARE(AttachmentPreviewPanel::draggedHeight(320, 50), 370.0);
        QCOMPARE(AttachmentPreviewPanel::draggedHeight(320, -300), 140.0);
        QCOMPARE(AttachmentPreviewPanel::draggedHeight(320, 700), 900.0);
        ViewFixture view;
        Email email = bodyEmail(QStringLiteral("m1"), QStringLiteral("<p>x</p>"));
        ReadingPanePresenter pane(*view.model, view.item(email));
        // The pane writes its height to the preferences, where later panes can find it.
        pane.setPreviewHeight(412);
        QCOMPARE(view.fixture.preferences.attachmentPreviewHeight(), 412.0);
    }

    // A short pane lays the preview out smaller than its stored height, so that the body keeps its
    // room; a drag starts from the height on screen, and the stored height returns with the room.
    void previewPanelInAShortPane()
    {
        // The first number is the pane's height and the second the body's share. The result is the
        // larger of what the body leaves and half the pane: at 300, 100 is left but half is 150;
        // at 400 both are 200.
        QCOMPARE(MessageDetailView::previewRoom(1000, 200), 800); // tall: all but the body's share
        QCOMPARE(MessageDetailView::previewRoom(400, 200), 200);
        QCOMPARE(MessageDetailView::previewRoom(300, 200), 150); // short: half each
        QCOMPARE(MessageDetailView::previewRoom(0, 200), 0);

        // Stands in for the stored preference, so the test sees exactly when the panel writes to
        // it.
        double stored = 320;
        AttachmentPreviewPanel panel;
        panel.readHeight = [&] { return stored; };
        panel.writeHeight = [&](double height) { stored = height; };
        panel.setRoom(900);
        QCOMPARE(panel.height(), 320);
        // Less room than the stored 320 makes the panel 200 high and must not touch the stored
        // value.
        panel.setRoom(200);
        QCOMPARE(panel.height(), 200);
        QCOMPARE(stored, 320.0);
        panel.beginDrag();
        // Counted from the 200 on screen, this gives 190. Counted from the stored 320 it would
        // give 310, and the panel would not move under the pointer.
        panel.drag(-10);
        panel.endDrag();
        QCOMPARE(panel.height(), 190);
        QCOMPARE(stored, 190.0);
        // Changed behind the panel's back: setRoom() reads the height again instead of using one
        // it remembers.
        stored = 320;
        panel.setRoom(600);
        QCOMPARE(panel.height(), 320);
    }

    // --- Raw headers and source ------------------------------------------------------------------

    void rawHeaderCut_data()
    {
        // The headers end at the first empty line. CRLF line ends are looked for in the whole text
        // first, and plain LF only if there are none, which is why the last row cuts later than
        // its first empty line. Without an empty line everything counts as headers.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("headers");
        QTest::newRow("crlf") << QByteArray("A: 1\r\nB: 2\r\n\r\nbody") << QStringLiteral("A: 1\r\nB: 2");
        QTest::newRow("lf") << QByteArray("A: 1\nB: 2\n\nbody") << QStringLiteral("A: 1\nB: 2");
        QTest::newRow("no empty line") << QByteArray("A: 1\nB: 2") << QStringLiteral("A: 1\nB: 2");
        QTest::newRow("later crlf wins") << QByteArray("A: 1\n\nbody\r\n\r\nmore") << QStringLiteral("A: 1\n\nbody");
    }
    void rawHeaderCut()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, headers);
        ViewFixture view;
        view.backend->raw = raw;
        RawSourcePresenter panel(*view.model, RawSourcePresenter::Part::headers);
        panel.load(MessageRef { view.accountId(), QStringLiteral("m1") });
        // load() only starts the request; the text is there when loading has ended.
        QVERIFY(ModelFixture::waitFor([&] { return !panel.isLoading(); }));
        QCOMPARE(*panel.text(), headers);
    }

    void sourceWindowTexts()
    {
        // Goes through the failures first and then a good load, with one presenter throughout, so
        // each result has to replace the one before.
        ViewFixture view;
        DesktopRecord desktop;
        desktop.install();
        RawSourcePresenter source(*view.model, RawSourcePresenter::Part::wholeMessage);
        // Without a message there is nothing to ask the server, so the sentence is there at once
        // and needs no wait.
        source.load(std::nullopt);
        QCOMPARE(*source.failure(), QStringLiteral("No message was chosen."));
        QVERIFY(!source.canCopy());
        QCOMPARE(RawSourcePresenter::windowTitle(), QStringLiteral("Raw Source"));

        // The back end has no raw text yet, so it answers as for an unknown message.
        source.load(MessageRef { view.accountId(), QStringLiteral("m1") });
        QVERIFY(ModelFixture::waitFor([&] { return !source.isLoading(); }));
        QCOMPARE(*source.failure(), QStringLiteral("That message could not be read: The server has no such message."));
        QVERIFY(!source.canCopy());
        // An account that the model does not have fails with a different reason after the same
        // opening words.
        source.load(MessageRef { QUuid::createUuid(), QStringLiteral("m1") });
        QVERIFY(ModelFixture::waitFor([&] { return !source.isLoading(); }));
        QCOMPARE(*source.failure(), QStringLiteral("That message could not be read: Not connected to the server yet."));

        // A slow answer for an earlier message never lands after the next one was asked for.
        view.backend->raw = QByteArray("Subject: x\r\n\r\nwhole");
        source.load(MessageRef { view.accountId(), QStringLiteral("m1") });
        // Asked for while m1 is still on its way. Both would give the same text, so it is ref()
        // that shows which one the presenter stands for.
        source.load(MessageRef { view.accountId(), QStringLiteral("m2") });
        QVERIFY(ModelFixture::waitFor([&] { return !source.isLoading(); }));
        QCOMPARE(source.ref()->emailId, QStringLiteral("m2"));
        QCOMPARE(*source.text(), QStringLiteral("Subject: x\r\n\r\nwhole"));
        source.copy();
        // The copy keeps the CRLF line ends of the source.
        QCOMPARE(desktop.copied.last(), QStringLiteral("Subject: x\r\n\r\nwhole"));

        // The subtitle follows the main window's list: the subject when the list holds the message.
        QCOMPARE(source.subtitle(), QString());
        Email listed = bodyEmail(QStringLiteral("m2"), QString());
        // Listed but without a subject, which differs from not being listed: there the subtitle is
        // empty.
        listed.subject = QString();
        view.model->setMessages({ view.item(listed) });
        QCOMPARE(source.subtitle(), QStringLiteral("(No Subject)"));
    }

    // A list change redraws the source window and the headers panel; the same text (with its CRLF
    // line ends) keeps where the reader scrolled to and what they selected.
    void rawTextsKeepTheirPlaceAcrossListChanges()
    {
        // Puts a selection and scroll positions into two texts, redraws both through list changes
        // and expects everything where it was.
        ViewFixture view;
        QByteArray raw;
        // 120 lines of over 150 characters overflow both widgets in both directions, which gives
        // all the scroll bars a range to move in.
        for (int line = 0; line < 120; ++line)
            raw += "X-Trace-" + QByteArray::number(line) + ": " + QByteArray(150, 'a' + line % 26) + "\r\n";
        // The empty line ends the headers: the window shows the body too, the panel the trace
        // lines only.
        view.backend->raw = raw + "\r\nbody\r\n";
        const MessageRef ref { view.accountId(), QStringLiteral("m1") };
        MessageSourceWindow window(*view.model, ref);
        window.show();
        QFrame frame;
        auto *panel = new RawHeadersPanel(*view.model, ref, &frame);
        frame.resize(600, 300);
        frame.show();
        QVERIFY(ModelFixture::waitFor(
            [&] { return window.presenter().text().has_value() && panel->presenter().text().has_value(); }));
        for (SelectableText *text : { window.text(), panel->text() }) {
            QTextCursor cursor = text->textCursor();
            // The first position sets the anchor and the second moves the cursor away from it,
            // which selects 60 characters in the second line.
            cursor.setPosition(200);
            cursor.setPosition(260, QTextCursor::KeepAnchor);
            text->setTextCursor(cursor);
            // The bars need a range above 20, or setValue(20) would be cut to a smaller value and
            // the later comparison would fail for the wrong reason.
            QVERIFY(text->verticalScrollBar()->maximum() > 20 && text->horizontalScrollBar()->maximum() > 20);
            text->verticalScrollBar()->setValue(20);
            text->horizontalScrollBar()->setValue(20);
        }
        // The message enters the list and leaves it again, so the title changes twice while the
        // text stays the same.
        view.model->setMessages({ view.item(bodyEmail(QStringLiteral("m1"), QStringLiteral("<p>x</p>"))) });
        view.model->setMessages({});
        QCOMPARE(window.windowTitle(), RawSourcePresenter::windowTitle());
        for (SelectableText *text : { window.text(), panel->text() }) {
            QCOMPARE(text->textCursor().selectionStart(), 200);
            QCOMPARE(text->textCursor().selectionEnd(), 260);
            QCOMPARE(text->verticalScrollBar()->value(), 20);
            QCOMPARE(text->horizontalScrollBar()->value(), 20);
        }
        // Another text starts at the top-left corner.
        window.text()->setText(QStringLiteral("other"));
        QCOMPARE(window.text()->verticalScrollBar()->value(), 0);
        QVERIFY(!window.text()->textCursor().hasSelection());
    }

    // --- Message window ---------------------------------------------------------------------------

    void messageWindowLoadsOrSaysWhy()
    {
        // Before load() has an answer the window has a neutral title and its actions are off. A
        // message that cannot be found keeps it that way and adds a sentence.
        ViewFixture view;
        view.backend->served << bodyEmail(QStringLiteral("m1"), QStringLiteral("<p>x</p>"));
        MessageWindowPresenter found(*view.model, MessageRef { view.accountId(), QStringLiteral("m1") });
        QCOMPARE(found.title(), QStringLiteral("Message"));
        QVERIFY(!found.actionsEnabled());
        found.load();
        QVERIFY(ModelFixture::waitFor([&] { return found.item().has_value(); }));
        QCOMPARE(found.title(), QStringLiteral("Quarterly report"));
        QCOMPARE(found.subtitle(), QStringLiteral("Ada Lovelace"));
        // Replying goes through the model, so the window's message becomes the opened one there.
        found.reply();
        QCOMPARE(view.model->openedMessage()->id(), found.item()->id());

        MessageWindowPresenter missing(*view.model, MessageRef { view.accountId(), QStringLiteral("gone") });
        missing.load();
        QVERIFY(ModelFixture::waitFor([&] { return missing.failure().has_value(); }));
        QCOMPARE(*missing.failure(), QStringLiteral("That message could not be loaded."));
        QCOMPARE(missing.title(), QStringLiteral("Message"));
        QVERIFY(!missing.actionsEnabled());
    }

    // --- Flow layout -----------------------------------------------------------------------------

    void flowLayout_data()
    {
        // Items and rows are both 8 apart. Three items of 50 need 50 + 8 + 50 + 8 + 50 = 166, so
        // 165 is one too few: the third wraps, leaving 108 by 20 + 8 + 20 = 48.
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::addColumn<int>("width");
        QTest::addColumn<QSize>("fits");
        QTest::addColumn<int>("rows");
        QTest::newRow("empty") << QList<QSize>() << 100 << QSize(0, 0) << 0;
        const QList<QSize> three { { 50, 20 }, { 50, 20 }, { 50, 20 } };
        QTest::newRow("exactly fits") << three << 166 << QSize(166, 20) << 1;
        QTest::newRow("wraps") << three << 165 << QSize(108, 48) << 2;
        // The largest int stands for no limit, so the layout must not add to the width it is
        // given, or the sum would overflow.
        QTest::newRow("open width") << three << std::numeric_limits<int>::max() << QSize(166, 20) << 1;
        // An item wider than the line still gets a row of its own. The reported width is held to
        // the 100 available, and the height is 10 + 8 + 10 = 28.
        QTest::newRow("too wide alone") << QList<QSize> { { 300, 10 }, { 20, 10 } } << 100 << QSize(100, 28) << 2;
    }
    void flowLayout()
    {
        QFETCH(QList<QSize>, sizes);
        QFETCH(int, width);
        QFETCH(QSize, fits);
        QFETCH(int, rows);
        // sizeThatFits() takes a gap for items and one for rows; arrange() only decides who shares
        // a row and needs the first alone.
        QCOMPARE(FlowLayout::sizeThatFits(sizes, width, 8, 8), fits);
        QCOMPARE(FlowLayout::arrange(sizes, width, 8).size(), qsizetype(rows));
    }

    // Two items take 40 + 8 + 40 = 88 of the 90, so the third wraps. The first row is 30 high,
    // which puts the item of 10 at 5 + (30 - 10) / 2 = 15. The second row starts at 5 + 30 + 8 =
    // 43 and is only as high as its own item.
    void flowLayoutCentresItemsInTheirRow()
    {
        const QList<QRect> frames
            = FlowLayout::place({ { 40, 10 }, { 40, 30 }, { 40, 20 } }, QRect(5, 5, 90, 100), 8, 8);
        QCOMPARE(frames.at(0), QRect(5, 15, 40, 10));
        QCOMPARE(frames.at(1), QRect(53, 5, 40, 30));
        QCOMPARE(frames.at(2), QRect(5, 43, 40, 20));
    }
};

OSTREL_TEST_MAIN(TestMessagePresenters)
#include "tst_messagepresenters.moc"
