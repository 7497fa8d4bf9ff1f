// A plain-text message whose text holds tags, from the loopback Dovecot (IMAP) and Cyrus (JMAP, which
// lists a plain part among the HTML parts when there is no HTML): the reading pane shows the tags as
// text with the message's line breaks, and a forward carries that text, not markup.
#include "../../fixtures/CyrusDelivery.h"
#include "DovecotAccount.h"
#include "MessageViewFixture.h"
#include "WebPageChecks.h"
#include "WebTestMain.h"

#include "ui/message/MessageDetailView.h"
#include "ui/web/MessagePage.h"

#include <QtGui/QTextDocument>

using namespace ostrel;
using namespace ostrel::test;
using modeltest::ModelFixture;

namespace {

const QString taggedText = QStringLiteral("<h1>Not a heading</h1>\n"
                                          "<b>not bold</b> and <a href=\"https://elsewhere.example/\">"
                                          "https://bank.example/</a>\n"
                                          "Third line.");

QByteArray plainMessage(const QString &subject, const QByteArray &to)
{
    QByteArray text = taggedText.toUtf8();
    text.replace("\n", "\r\n");
    return "From: Ann <ann@localhost>\r\nTo: " + to + "\r\nSubject: " + subject.toUtf8()
        + "\r\nDate: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toLatin1() + "\r\nMessage-ID: <"
        + QUuid::createUuid().toByteArray(QUuid::WithoutBraces)
        + "@localhost>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + text + "\r\n";
}

std::optional<MessageItem> listedPlain(MailModel &model, const QUuid &account, const QString &subject)
{
    for (const MessageItem &item : model.messages())
        if (item.accountId == account && item.email.subject == subject)
            return item;
    return std::nullopt;
}

// Opens the listed message as a click on its row would, in a reading pane on screen, and checks the
// page and a forward of it.
void checkPlainText(MailModel &model, const QUuid &account, const QString &subject, const QString &shot)
{
    QVERIFY(ModelFixture::waitFor([&] { return listedPlain(model, account, subject).has_value(); }));
    MessageDetailView pane(model);
    pane.resize(700, 500);
    pane.show();
    model.setSelectedMessageIds({ listedPlain(model, account, subject)->id() });
    model.openSelectedMessage();
    // The listed row has no body yet: the busy bar shows until it comes, not an empty page.
    QCOMPARE(pane.presenter().body(pane.presenter().html()), ReadingPanePresenter::Body::spinner);
    QVERIFY(!model.openedMessage()->email.bodyValues);
    QVERIFY(ModelFixture::waitFor([&] {
        const auto &opened = model.openedMessage();
        return opened && opened->email.subject == subject && opened->email.bodyValues;
    }));
    HTMLMessageView *web = htmlView(pane);
    QVERIFY(waitUntil([&] { return pageShown(*web, QStringLiteral("!!document.querySelector('pre')")); }));
    // No element came of the text; what shows is the text itself, line by line.
    QCOMPARE(evaluate(*web, QStringLiteral("document.querySelectorAll('body *:not(pre)').length")), QVariant(0));
    QCOMPARE(evaluate(*web, QStringLiteral("document.querySelector('pre').innerText.trim()")), QVariant(taggedText));
    saveWebScreenshot(&pane, shot);

    model.beginForward();
    const std::optional<ComposeDraft> forward = model.takePendingCompose();
    QVERIFY(forward);
    QVERIFY2(!forward->bodyHTML.contains(QStringLiteral("<h1")) && !forward->bodyHTML.contains(QStringLiteral("<b>"))
            && !forward->bodyHTML.contains(QStringLiteral("elsewhere.example/\">")),
        qPrintable(forward->bodyHTML));
    QTextDocument shown;
    shown.setHtml(forward->bodyHTML);
    QVERIFY2(shown.toPlainText().contains(taggedText), qPrintable(shown.toPlainText()));
}

} // namespace

class TestPlainTextServers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(testservers::trustTestCA(), "the test authority is missing");
        QVERIFY2(!qEnvironmentVariableIsEmpty("OSTREL_CYRUS_DIR"), "the cyrus fixture did not run");
    }

    void dovecot()
    {
        const QString subject = QStringLiteral("Tags as text ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const AccountCredentials carol = testservers::dovecotAccount(QStringLiteral("carol"));
        testservers::appendToDovecot(carol, { plainMessage(subject, "carol@localhost") });
        ModelFixture fixture;
        fixture.realBackends = true;
        fixture.preferences.setCheckInterval(MailCheckInterval::manually);
        fixture.preferences.setShowSenderLogos(false);
        fixture.saveAccounts({ carol });
        MailModel &model = fixture.make();
        testing::run(model.start());
        checkPlainText(model, carol.id, subject, QStringLiteral("reading-pane-plain-tags-imap"));
    }

    void cyrus()
    {
        const QString subject = QStringLiteral("Tags as text ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVERIFY(testservers::deliverToCyrus(plainMessage(subject, "alice@localhost"), "alice"));
        ModelFixture fixture;
        fixture.realBackends = true;
        fixture.preferences.setShowSenderLogos(false);
        const AccountCredentials alice = modeltest::jmapCredentials(
            QStringLiteral("alice"), QStringLiteral("alicepw"), QStringLiteral("http://127.0.0.1:18080"));
        fixture.saveAccounts({ alice });
        MailModel &model = fixture.make();
        testing::run(model.start());
        checkPlainText(model, alice.id, subject, QStringLiteral("reading-pane-plain-tags-jmap"));
    }
};

OSTREL_WEB_TEST_MAIN(TestPlainTextServers)
#include "tst_plaintextservers.moc"
