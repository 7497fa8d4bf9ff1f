// The sidebar of the main window against the loopback Dovecot, offscreen: mailboxes another client
// renames, deletes and makes, and mail it adds, show after the next pass of the account's mailboxes,
// while the branch the user opened stays open, the chosen mailbox stays selected and the rows that did
// not change stay the rows the view holds.
#include "DovecotAccount.h"
#include "Screenshots.h"
#include "TestMain.h"
#include "model/ModelTestSupport.h"

#include "core/Uuid.h"
#include "ui/main/MailboxSidebar.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SidebarModel.h"

#include <QtTest/QtTest>
#include <QtWidgets/QTreeView>

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

// Runs commands on the account over a connection of its own, as another client would.
void onServer(const AccountCredentials &account, const std::function<QCoro::Task<>(IMAPSession &)> &commands)
{
    IMAPBackend other(account);
    run(other.openSession());
    run(commands(other.session()));
    run(other.close());
}

QString sidebarKey(const AccountCredentials &account, const QString &mailbox)
{
    return QStringLiteral("mailbox:") + uuidText(account.id) + QLatin1Char(':') + mailbox;
}

} // namespace

class SidebarDovecotTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(testservers::trustTestCA(), "the test authority is missing"); }

    void changesOnTheServerKeepTheOpenBranchAndTheSelection()
    {
        const AccountCredentials erin = testservers::dovecotAccount(QStringLiteral("erin"));
        const QString top = QStringLiteral("Tree ") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        const QString other = top + QStringLiteral(" other");
        const auto under = [&](const QString &name) { return top + QLatin1Char('/') + name; };
        onServer(erin, [&](IMAPSession &session) -> QCoro::Task<> {
            for (const QString &name : { top, under(QStringLiteral("Alpha")), under(QStringLiteral("Beta")),
                     under(QStringLiteral("Beta/Deep")), under(QStringLiteral("Gamma")), other,
                     other + QStringLiteral("/Leaf") })
                co_await session.createMailbox(name);
        });
        const auto cleanUp = qScopeGuard([&] {
            onServer(erin, [&](IMAPSession &session) -> QCoro::Task<> {
                for (const Mailbox &mailbox : co_await session.mailboxes())
                    if (mailbox.id.startsWith(top))
                        try {
                            co_await session.deleteMailbox(mailbox.id);
                        } catch (const IMAPError &) {
                        }
            });
        });

        ModelFixture fixture;
        fixture.realBackends = true;
        fixture.preferences.setCheckInterval(MailCheckInterval::manually);
        fixture.saveAccounts({ erin });
        MailModel &model = fixture.make();
        MainWindow window(model, fixture.preferences);
        window.resize(1100, 700);
        window.show();
        SidebarModel &sidebar = *window.sidebar()->sidebarModel();
        QTreeView &tree = *window.sidebar()->tree();
        const auto row = [&](const QString &mailbox) { return sidebar.indexOfKey(sidebarKey(erin, mailbox)); };
        QVERIFY(ModelFixture::waitFor([&] { return row(under(QStringLiteral("Beta/Deep"))).isValid(); }));
        const auto account = model.accounts().first();
        QVERIFY(ModelFixture::waitFor([&] { return !account->isConnectingOn(account->backend()); }));

        // The user opens the branch and its Beta, and chooses Gamma.
        tree.setExpanded(row(top), true);
        tree.setExpanded(row(under(QStringLiteral("Beta"))), true);
        tree.setCurrentIndex(row(under(QStringLiteral("Gamma"))));
        const SidebarSelection chosen = SidebarSelection::mailbox({ erin.id, under(QStringLiteral("Gamma")) });
        QCOMPARE(model.selection(), chosen);
        QCOMPARE(sidebar.data(row(under(QStringLiteral("Gamma"))), SidebarModel::CountRole), QVariant());
        const QPersistentModelIndex beta(row(under(QStringLiteral("Beta"))));
        const QPersistentModelIndex gamma(row(under(QStringLiteral("Gamma"))));
        int resets = 0;
        connect(&sidebar, &QAbstractItemModel::modelReset, this, [&] { ++resets; });

        // Another client renames Alpha (which sorts it after Gamma), deletes the other branch's leaf,
        // makes Delta and puts an unread message into Gamma.
        onServer(erin, [&](IMAPSession &session) -> QCoro::Task<> {
            co_await session.renameMailbox(under(QStringLiteral("Alpha")), under(QStringLiteral("Omega")));
            co_await session.deleteMailbox(other + QStringLiteral("/Leaf"));
            co_await session.createMailbox(under(QStringLiteral("Delta")));
            co_await session.append(testservers::dovecotMessage(QStringLiteral("erin"), QStringLiteral("For Gamma")),
                under(QStringLiteral("Gamma")), {});
        });
        run(model.syncMailboxes(account, false));

        QVERIFY(ModelFixture::waitFor([&] { return row(under(QStringLiteral("Delta"))).isValid(); }));
        QVERIFY(row(under(QStringLiteral("Omega"))).isValid());
        QVERIFY(!row(under(QStringLiteral("Alpha"))).isValid());
        QVERIFY(!row(other + QStringLiteral("/Leaf")).isValid());
        QVERIFY(row(other).isValid());
        QStringList order;
        for (int r = 0; r < sidebar.rowCount(row(top)); ++r)
            order << sidebar.index(r, 0, row(top)).data().toString();
        QCOMPARE(order, (QStringList { "Beta", "Delta", "Gamma", "Omega" }));
        // The unchanged rows are the same rows: updated in place, never built anew.
        QCOMPARE(resets, 0);
        QVERIFY(beta.isValid() && gamma.isValid());
        QCOMPARE(QModelIndex(gamma), row(under(QStringLiteral("Gamma"))));
        QVERIFY(tree.isExpanded(row(top)));
        QVERIFY(tree.isExpanded(row(under(QStringLiteral("Beta")))));
        QCOMPARE(tree.currentIndex(), row(under(QStringLiteral("Gamma"))));
        QVERIFY(tree.selectionModel()->isSelected(row(under(QStringLiteral("Gamma")))));
        QCOMPARE(model.selection(), chosen);
        QCOMPARE(sidebar.data(row(under(QStringLiteral("Gamma"))), SidebarModel::CountRole), QVariant(qint64(1)));
        test::saveScreenshot(&window, QStringLiteral("sidebar-after-server-changes"));
    }
};

OSTREL_TEST_MAIN(SidebarDovecotTest)
#include "tst_sidebardovecot.moc"
