// The message list against a real Cyrus on loopback with a seeded Inbox of a few hundred messages
// (threads, HTML newsletters, attachments, an inline image): the list opens from the cache before
// the server answers, pages, searches, opens a message with its image, and follows another client's
// deletion.
#include "ModelTestSupport.h"
#include "TestMain.h"

#include "jmap/JMAPBackend.h"

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

const QString server = QStringLiteral("http://127.0.0.1:18080");
const QString user = QStringLiteral("lister");
const QString password = QStringLiteral("listerpw");

void settle(MailModel &model)
{
    QVERIFY(settleList(model));
}

std::optional<MessageItem> withSubject(const QList<MessageItem> &rows, const QString &subject)
{
    for (const MessageItem &row : rows)
        if (row.email.subject == subject)
            return row;
    return std::nullopt;
}

} // namespace

class ListCyrusTest : public QObject {
    Q_OBJECT
    ModelFixture fixture;
    MailModel *model = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("OSTREL_CYRUS_DIR"), "the cyrus fixture did not run");
        fixture.realBackends = true;
        fixture.saveAccounts({ jmapCredentials(user, password, server) });
        model = &fixture.make();
        run(model->start());
        // A superseded load clears the loading flag while the last one may still wait on the server.
        QVERIFY(ModelFixture::waitFor([&] { return model->messages().size() == 60; }));
        settle(*model);
        QVERIFY(model->accounts().first()->isConnected());
        QVERIFY(model->selectedMailbox() && model->selectedMailbox()->mailboxRole() == MailboxRole::inbox);
    }

    void firstPageAndPaging()
    {
        QCOMPARE(model->messages().size(), 60);
        QVERIFY(model->totalInMailbox().value_or(0) >= 290);
        QCOMPARE(model->messages().first().email.subject, std::optional<QString>(QStringLiteral("Inline logo")));
        model->loadMoreIfNeeded(model->visibleMessages().last());
        QVERIFY(ModelFixture::waitFor([&] { return model->messages().size() == 120; }));
        QCOMPARE(model->messages().size(), 120);
        for (qsizetype i = 1; i < model->messages().size(); ++i)
            QVERIFY(model->messages()[i - 1].email.date() >= model->messages()[i].email.date());
    }

    void openingShowsTheInlineImageFromItsContentId()
    {
        const std::optional<MessageItem> row = withSubject(model->messages(), QStringLiteral("Inline logo"));
        QVERIFY(row);
        model->setSelectedMessageIds({ row->id() });
        model->openSelectedMessage();
        QVERIFY(ModelFixture::waitFor([&] { return !model->isLoadingMessage(); }));
        QVERIFY(ModelFixture::waitFor([&] {
            const std::optional<QString> html = model->renderedHTML(*model->openedEmail());
            return html && html->contains(QStringLiteral("data:image/png;base64,iVBORw0KGgo"));
        }));
        QVERIFY(!model->renderedHTML(*model->openedEmail())->contains(QStringLiteral("cid:logo@seed")));
    }

    void deletionByAnotherClientLeavesListAndCache()
    {
        // Shown by the cache first, then by the server's page: the row another client deleted is in
        // the first and not in the last.
        const MessageItem victim = model->messages()[5];
        const qsizetype before = model->messages().size();
        auto other = std::make_unique<JMAPBackend>(JMAPConfiguration { server, user, password });
        run(other->openSession());
        run(other->destroy({ victim.email.id }));

        QList<QStringList> shown;
        QObject::connect(model, &MailModel::changed, model, [&](MailModel::Property p) {
            if (p != MailModel::Property::messages)
                return;
            QStringList ids;
            for (const MessageItem &row : model->messages())
                ids << row.email.id;
            shown << ids;
        });
        model->reloadList();
        QVERIFY(ModelFixture::waitFor([&] { return shown.size() >= 2 && !shown.last().contains(victim.email.id); }));
        settle(*model);
        model->disconnect(model);
        QVERIFY(shown.size() >= 2);
        QVERIFY(shown.first().contains(victim.email.id));
        QVERIFY(!shown.last().contains(victim.email.id));
        QCOMPARE(model->messages().size(), before - 1);
        QVERIFY(!run(model->store()->body(uuidText(victim.accountId), victim.email.id)));
        QVERIFY(fixture.logLines().contains(
            QStringLiteral("[sync] ") + user + QStringLiteral(": 1 row(s) gone from the server, dropped")));
    }

    void searchFindsCachedAndServerMatches()
    {
        model->setSearchText(QStringLiteral("Invoice"));
        model->reloadList();
        // The server's answer replaces the cached matches and ends paging.
        QVERIFY(ModelFixture::waitFor([&] { return !model->totalInMailbox(); }));
        settle(*model);
        QVERIFY(model->accounts().first()->isConnected());
        QVERIFY(!model->messages().isEmpty());
        for (const MessageItem &row : model->messages())
            QVERIFY2(row.email.subject->contains(QStringLiteral("Invoice"), Qt::CaseInsensitive),
                qPrintable(*row.email.subject));
        model->setSearchText(QString());
        model->reloadList();
        settle(*model);
    }

    // The quick filter asks the server for messages with attachments; every invoice carries a file.
    void withAttachmentsFindsTheFiles()
    {
        model->setFilters(MessageFilters::withAttachments);
        settle(*model);
        QSet<QString> invoices;
        for (const MessageItem &row : model->visibleMessages()) {
            QVERIFY2(row.email.hasAttachment.value_or(false), qPrintable(row.email.subject.value_or(QString())));
            if (row.email.subject->startsWith(QStringLiteral("Invoice ")))
                invoices << *row.email.subject;
        }
        QCOMPARE(invoices.size(), 20);
        QVERIFY(model->accounts().first()->isConnected());
        model->setFilters(MessageFilters());
        settle(*model);
    }

    void cleanupTestCase() { fixture.model.reset(); }
};

OSTREL_TEST_GUILESS_MAIN(ListCyrusTest)
#include "tst_listcyrus.moc"
