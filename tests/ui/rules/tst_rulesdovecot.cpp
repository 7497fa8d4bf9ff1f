// The Rules tab against the loopback Dovecot, offscreen: a script planted by another ManageSieve client
// is shown as it stands and taken over unchanged; a rule made in the editor compiles with the server's
// own Sieve compiler and files delivered mail; switching, reordering and deleting in the list reach the
// script the server runs, two quick switches included.
#include "RulesUiFixtures.h"
#include "TestMain.h"

#include "DovecotAccount.h"
#include "Screenshots.h"
#include "imap/ManageSieveClient.h"
#include "ui/rules/JunkSettings.h"
#include "ui/rules/RuleEditor.h"
#include "ui/rules/RuleListModel.h"
#include "ui/rules/RuleRowDelegate.h"
#include "ui/rules/RulesSettings.h"
#include "ui/rules/RulesSettingsPresenter.h"

#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtNetwork/QTcpServer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

using namespace ostrel;
using namespace ostrel::rulestest;

namespace {

// Bob's mail gets no LMTP deliveries from other tests, and his scripts are put back at the end.
const QString user = QStringLiteral("bob");

AccountCredentials dovecotAccount()
{
    AccountCredentials account = testservers::dovecotAccount(user, testservers::DovecotRules::onServer);
    account.displayName = QStringLiteral("Bob");
    return account;
}

ManageSieveClient::Configuration sieveLogin()
{
    return { QStringLiteral("localhost"), testservers::sievePort, TLSSecurity::startTLS, user, user + "pw" };
}

QString fresh(const QString &stem)
{
    return stem + QString::number(QRandomGenerator::global()->bounded(1000000));
}

// The script the server runs for the user, read where Dovecot keeps it.
QByteArray activeScript()
{
    QFile file(qEnvironmentVariable("OSTREL_DOVECOT_DIR") + QStringLiteral("/mail/") + user
        + QStringLiteral("/.dovecot.sieve"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<MailRule> activeRules()
{
    const std::optional<RuleDocument> document = RuleDocument::read(QString::fromUtf8(activeScript()));
    return document ? document->rules : QList<MailRule>();
}

} // namespace

class RulesDovecotTest : public QObject {
    Q_OBJECT

    std::shared_ptr<ManageSieveClient> m_sieve;

    // The mailbox holding the message with that subject; none when no mailbox has it.
    static std::optional<QString> whereIs(MailBackend &backend, const QString &subject)
    {
        const auto found = testservers::findDelivered(backend, subject);
        return found ? std::optional(found->mailboxId) : std::nullopt;
    }

    static QPoint rowPart(RulesSettings &tab, int row, QRect RuleRowDelegate::Layout::*part)
    {
        QStyleOptionViewItem option;
        option.initFrom(tab.list()->viewport());
        const QModelIndex index = tab.list()->model()->index(row, 0);
        option.rect = tab.list()->visualRect(index);
        option.state |= QStyle::State_Enabled;
        return (tab.delegate()->layout(option, index).*part).center();
    }

    static bool settled(MailModel &model, RulesSettings &tab)
    {
        return waitFor([&] { return !model.isLoadingRules() && !tab.presenter().isSaving(); });
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(testservers::trustTestCA(), "the testca fixture did not run");
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral("/usr/share/icons"));
        QIcon::setThemeName(QStringLiteral("Adwaita"));
        m_sieve = ManageSieveClient::create(sieveLogin());
        run(m_sieve->connect());
    }

    void cleanupTestCase()
    {
        if (m_sieve) {
            run(m_sieve->setActive(QString())); // bob's mail is filed by no script again
            run(m_sieve->disconnect());
        }
    }

    // An IMAP account without rules: the Rules and Junk tabs say why, in terms of the account's own
    // rules server (one that does not answer, and where it was looked for; or none set at all), never
    // that a JMAP extension is missing.
    void rulesServerMissingIsSaid_data()
    {
        QTest::addColumn<bool>("keepsRulesOnServer");
        QTest::newRow("port closed") << true;
        QTest::newRow("no rules server") << false;
    }

    void rulesServerMissingIsSaid()
    {
        QFETCH(bool, keepsRulesOnServer);
        quint16 closed = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            closed = probe.serverPort();
        } // nothing listens there any more: connections are refused
        AccountCredentials credentials = dovecotAccount();
        credentials.sievePort = closed;
        credentials.manageRulesOnServer = keepsRulesOnServer;
        ModelFixture fixture;
        MailModel &model = fixture.make();
        const auto account = std::make_shared<MailAccount>(credentials);
        run(account->backend()->openSession());
        account->setMailboxes(run(account->backend()->listMailboxes()));
        model.setAccounts({ account });
        const QString where = QStringLiteral("localhost:") + QString::number(closed);
        const QString title = keepsRulesOnServer ? RulesSettingsPresenter::unreachableTitle
                                                 : QStringLiteral("No rules server is set for this account");
        const auto shownNotice = [](QWidget &tab) {
            QStringList texts;
            for (const char *name : { "noticeTitle", "noticeDetail" })
                for (QLabel *label : tab.findChildren<QLabel *>(QLatin1String(name)))
                    if (label->isVisible())
                        texts << label->text();
            return texts;
        };
        const auto checkDetail = [&](const QString &detail) {
            if (keepsRulesOnServer)
                return detail.startsWith(QStringLiteral("The rules server (ManageSieve) at ") + where
                    + QStringLiteral(" could not be reached: "));
            return detail.contains(QStringLiteral("this account is set to use none"))
                && detail.contains(QStringLiteral("“manageRulesOnServer”"));
        };
        const QString suffix = keepsRulesOnServer ? QStringLiteral("unreachable") : QStringLiteral("noserver");

        RulesSettings rules(model);
        rules.resize(940, 560);
        rules.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rules));
        QVERIFY(waitFor([&] { return rules.page() == QLatin1String("noRules") && !model.isLoadingRules(); }));
        const QStringList said = shownNotice(rules);
        QCOMPARE(said.size(), 2);
        QCOMPARE(said.at(0), title);
        QVERIFY2(checkDetail(said.at(1)), qPrintable(said.at(1)));
        QVERIFY(!said.join(u' ').contains(QStringLiteral("JMAP")));
        QVERIFY(!model.errorMessage());
        test::saveScreenshot(&rules, QStringLiteral("rules-dovecot-") + suffix);
        rules.close();

        JunkSettings junk(model);
        junk.resize(940, 560);
        junk.show();
        QVERIFY(QTest::qWaitForWindowExposed(&junk));
        QVERIFY(waitFor([&] { return junk.page() == QLatin1String("unsupported") && !model.isLoadingRules(); }));
        const QStringList junkSaid = shownNotice(junk);
        QCOMPARE(junkSaid.size(), 2);
        QCOMPARE(junkSaid.at(0), title);
        QVERIFY2(checkDetail(junkSaid.at(1)), qPrintable(junkSaid.at(1)));
        QVERIFY(!junkSaid.join(u' ').contains(QStringLiteral("Sieve extension")));
        test::saveScreenshot(&junk, QStringLiteral("junk-dovecot-") + suffix);
    }

    void takeOverAndEditOnTheServer()
    {
        // Planted by another client: a script this program did not write, with a rule of its own.
        const QString planted = QStringLiteral("# Filed by hand — größer als nötig\n"
                                               "require [\"fileinto\"];\n"
                                               "if header :contains \"subject\" \"[planted]\" {\n"
                                               "  fileinto \"Archive\";\n"
                                               "  stop;\n"
                                               "}\n");
        const QByteArray plantedBody = planted.mid(planted.indexOf(QLatin1String("if header"))).toUtf8();
        const QString scriptName = fresh(QStringLiteral("hand-written-"));
        run(m_sieve->putScript(scriptName, planted));
        run(m_sieve->setActive(scriptName));
        QCOMPARE(activeScript(), planted.toUtf8());

        ModelFixture fixture;
        MailModel &model = fixture.make();
        const auto account = std::make_shared<MailAccount>(dovecotAccount());
        MailBackend &backend = *account->backend();
        run(backend.openSession());
        const QString receipts = fresh(QStringLiteral("Receipts"));
        run(backend.listMailboxes());
        run(backend.createMailbox(receipts, std::nullopt));
        account->setMailboxes(run(backend.listMailboxes()));
        model.setAccounts({ account });

        RulesSettings tab(model);
        tab.resize(940, 560);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QVERIFY(waitFor([&] { return tab.page() == QLatin1String("foreign"); }));
        QCOMPARE(tab.scriptView()->toPlainText(), planted);
        test::saveScreenshot(&tab, QStringLiteral("rules-dovecot-foreign"));

        // Taking it over keeps every byte of it, ahead of the rules to come.
        QTest::mouseClick(tab.adoptButton(), Qt::LeftButton);
        QVERIFY(settled(model, tab));
        QCOMPARE(tab.page(), QStringLiteral("list"));
        QVERIFY(activeRules().isEmpty());
        const QByteArray adopted = activeScript();
        QVERIFY2(adopted.contains(planted.toUtf8()), adopted.constData());

        // A rule made in the editor.
        QTest::mouseClick(tab.addButton(), Qt::LeftButton);
        RuleEditor *editor = tab.editor();
        QVERIFY(editor);
        QTest::keyClicks(editor->nameField(), QStringLiteral("Receipts"));
        for (QLineEdit *field : editor->findChildren<QLineEdit *>())
            if (field->placeholderText() == QLatin1String("Value"))
                QTest::keyClicks(field, QStringLiteral("receipts@shop.example"));
        QComboBox *mailboxMenu = nullptr;
        for (QComboBox *menu : editor->findChildren<QComboBox *>())
            if (menu->accessibleName() == QLatin1String("Mailbox"))
                mailboxMenu = menu;
        QVERIFY(mailboxMenu);
        const int target = mailboxMenu->findText(receipts);
        QVERIFY(target >= 0);
        mailboxMenu->setCurrentIndex(target);
        emit mailboxMenu->activated(target);
        QVERIFY(editor->okButton()->isEnabled());
        QTest::mouseClick(editor->okButton(), Qt::LeftButton);
        QVERIFY(settled(model, tab));
        QCOMPARE(names(tab.presenter().rules()), QStringList({ "Receipts" }));
        QVERIFY2(activeScript().contains(planted.toUtf8()), activeScript().constData());

        // The server's own compiler takes the script.
        const QString sievec = QStandardPaths::findExecutable(QStringLiteral("sievec"));
        QVERIFY2(
            !sievec.isEmpty(), "sievec (dovecot-sieve) is not installed; scripts/install-deps.sh --tests installs it");
        QTemporaryDir compiled;
        QFile copy(compiled.filePath(QStringLiteral("rules.sieve")));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(activeScript());
        copy.close();
        QProcess compiler;
        compiler.start(sievec, { copy.fileName(), compiled.filePath(QStringLiteral("rules.svbin")) });
        QVERIFY(compiler.waitForFinished(30000));
        QVERIFY2(compiler.exitCode() == 0, compiler.readAllStandardError().constData());

        // Delivered mail: the new rule files the shop's receipt, the kept script still files its own.
        const QString receipt = fresh(QStringLiteral("receipt "));
        QVERIFY(testservers::deliverToDovecot(user, QStringLiteral("receipts@shop.example"), receipt));
        QCOMPARE(whereIs(backend, receipt), std::optional<QString>(receipts));
        const QString kept = fresh(QStringLiteral("[planted] "));
        QVERIFY(testservers::deliverToDovecot(user, QStringLiteral("someone@else.example"), kept));
        QCOMPARE(whereIs(backend, kept), std::optional<QString>(QStringLiteral("Archive")));

        // Switching the rule off in the list: the next receipt stays in the Inbox.
        QTest::mouseClick(tab.list()->viewport(), Qt::LeftButton, {}, rowPart(tab, 0, &RuleRowDelegate::Layout::check));
        QVERIFY(settled(model, tab));
        QCOMPARE(names(activeRules()), QStringList({ "Receipts (off)" }));
        const QString second = fresh(QStringLiteral("receipt "));
        QVERIFY(testservers::deliverToDovecot(user, QStringLiteral("receipts@shop.example"), second));
        QCOMPARE(whereIs(backend, second), std::optional<QString>(QStringLiteral("INBOX")));

        // A second rule; then both switched in quick succession, before either write is read back.
        MailRule flagged = RulesSettingsPresenter::newRule();
        flagged.name = QStringLiteral("Boss");
        flagged.conditions.first().value = QStringLiteral("boss@work.example");
        flagged.actions = { MailRule::Action(QStringLiteral("mark_flagged")) };
        tab.presenter().addRule();
        tab.presenter().finishEditing(flagged);
        QVERIFY(settled(model, tab));
        QCOMPARE(names(activeRules()), QStringList({ "Receipts (off)", "Boss" }));
        QTest::mouseClick(tab.list()->viewport(), Qt::LeftButton, {}, rowPart(tab, 0, &RuleRowDelegate::Layout::check));
        QTest::mouseClick(tab.list()->viewport(), Qt::LeftButton, {}, rowPart(tab, 1, &RuleRowDelegate::Layout::check));
        QVERIFY(settled(model, tab));
        QCOMPARE(names(activeRules()), QStringList({ "Receipts", "Boss (off)" }));
        test::saveScreenshot(&tab, QStringLiteral("rules-dovecot-list"));

        // Reordering: the last row dropped on the first.
        auto *rows = qobject_cast<RuleListModel *>(tab.list()->model());
        QVERIFY(rows);
        std::unique_ptr<QMimeData> dragged(rows->mimeData({ rows->index(1, 0) }));
        QVERIFY(!rows->dropMimeData(dragged.get(), Qt::MoveAction, 0, 0, {}));
        QVERIFY(settled(model, tab));
        QCOMPARE(names(activeRules()), QStringList({ "Boss (off)", "Receipts" }));
        QCOMPARE(names(tab.presenter().rules()), names(activeRules()));

        // Deleting asks, then removes the rule from the server; the kept script stays.
        tab.presenter().askToDelete(tab.presenter().rules().first().id);
        QVERIFY(tab.deleteConfirmation());
        QCOMPARE(tab.deleteConfirmation()->text(), QStringLiteral("Delete “Boss”?"));
        for (QAbstractButton *button : tab.deleteConfirmation()->buttons())
            if (button->text() == QLatin1String("Delete"))
                button->click();
        QVERIFY(settled(model, tab));
        QCOMPARE(names(activeRules()), QStringList({ "Receipts" }));
        // Its require line names what the rules written since need; the rest stands as planted.
        QVERIFY2(activeScript().contains(plantedBody), activeScript().constData());
        QVERIFY(activeScript().contains(planted.section(QLatin1Char('\n'), 0, 0).toUtf8()));
        QVERIFY(!model.errorMessage());
    }
};

OSTREL_TEST_MAIN(RulesDovecotTest)
#include "tst_rulesdovecot.moc"
