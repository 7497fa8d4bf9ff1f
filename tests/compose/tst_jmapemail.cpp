// The JMAP Email object a draft becomes: members, thread headers, attachments, refused addresses.

#include "DraftFixtures.h"
#include "TestMain.h"
#include "compose/ComposeDraft.h"
#include "compose/ComposeError.h"

#include <QtTest/QtTest>

using namespace ostrel;
using namespace fixtures;

namespace {

// The expected HTML value is this text, the draft's body, then the closing body and html tags. The
// comparisons are exact, so a change to the wrapper or to the default font has to be repeated
// here.
const QString opening = QStringLiteral(
    "<html><head><meta charset=\"utf-8\"></head><body style=\"font-family: sans-serif; font-size: 14px;\">");

JSON parsed(const char *text)
{
    return JSON::parse(QByteArrayView(text));
}

// Uploaded with a blob id, or else a file on the disk.
ComposeAttachment file(const char *name, std::optional<QString> blobId)
{
    // An attachment gets either a blob id or a local file, not both. The file has to be worked out
    // first, because the return statement moves blobId away.
    const std::optional<QUrl> local = blobId
        ? std::nullopt
        : std::optional<QUrl>(QUrl::fromLocalFile(QStringLiteral("/tmp/") + QString::fromUtf8(name)));
    return attachment(name, std::move(blobId), local, 10);
}

} // namespace

// Each test fills in a draft, turns it into an object with jmapEmail(), and compares members. The
// second argument is the id of the mailbox the draft is stored in, which becomes the one key of
// mailboxIds.
class JMAPEmailTest : public QObject {
    Q_OBJECT
private slots:
    void reply()
    {
        Email answered = message(QStringLiteral("<p>q</p>"), std::nullopt);
        answered.messageId = QStringList { QStringLiteral("x@a") };
        answered.references = QStringList { QStringLiteral("r1@a"), QStringLiteral("r2@a") };
        // Made as a reply to all, so the thread members come from the answered message. Body and
        // recipients are overwritten below, which keeps the expected values independent of the
        // quote.
        ComposeDraft draft
            = ComposeDraft::reply(answered, true, std::nullopt, std::nullopt, std::nullopt, style(), true);
        draft.bodyHTML = QStringLiteral("<p>Yes &amp; no</p>");
        // "nobody" holds no address and is left out, so the expected "to" has one entry. Ann
        // stands in Bcc too and is kept in both places, since the fields are not checked against
        // each other.
        draft.to = QStringLiteral("\"Ann Lee\" <ann@x.org>, nobody");
        draft.cc = QStringLiteral("carl@x.org");
        draft.bcc = QStringLiteral("ann@x.org");
        // Only uploaded files can be named by blob id. disk.pdf has none and must not appear,
        // while the other two keep their order.
        draft.attachments = { file("up.pdf", QStringLiteral("B1")), file("disk.pdf", std::nullopt),
            file("up2.pdf", QStringLiteral("B2")) };
        Identity me = identity("I1", "Me", "me@y.org");
        // The identity's replyTo list goes into the message. Its bcc list does not: the expected
        // "bcc" holds only what the draft's own field says.
        me.replyTo = QList<EmailAddress> { named("Desk", "desk@y.org"), bare("other@y.org") };
        me.bcc = QList<EmailAddress> { bare("archive@y.org") };

        // The HTML value keeps the entity as written, while the text value is made from the same
        // body and has a plain "&".
        const QString html = opening + "<p>Yes &amp; no</p></body></html>";
        JSONObject expected = parsed(R"({
            "mailboxIds": {"drafts-id": true},
            "from": [{"email": "me@y.org", "name": "Me"}],
            "subject": "Re: Plans for May",
            "bodyValues": {"text": {"value": "Yes & no"}, "html": {"value": ""}},
            "textBody": [{"partId": "text", "type": "text/plain"}],
            "htmlBody": [{"partId": "html", "type": "text/html"}],
            "to": [{"email": "ann@x.org", "name": "Ann Lee"}],
            "cc": [{"email": "carl@x.org"}],
            "bcc": [{"email": "ann@x.org"}],
            "replyTo": [{"email": "desk@y.org", "name": "Desk"}, {"email": "other@y.org"}],
            "inReplyTo": ["x@a"],
            "references": ["r1@a", "r2@a", "x@a"],
            "attachments": [
                {"blobId": "B1", "type": "application/pdf", "name": "up.pdf", "disposition": "attachment"},
                {"blobId": "B2", "type": "application/pdf", "name": "up2.pdf", "disposition": "attachment"}]
        })")
                                  .toObject();
        // The HTML value is left empty in the literal above and filled in here. values is a
        // separate object, so it has to be put back into expected after the change.
        JSONObject values = expected.find("bodyValues")->toObject();
        values.insert("html", JSONObject { { "value", html } });
        expected.insert("bodyValues", values);
        // Comparing the whole object also catches a member that should not be there, which looking
        // up single members would miss.
        QCOMPARE(JSON(draft.jmapEmail(me, QStringLiteral("drafts-id"))), JSON(expected));
    }

    void threadHeaders_data()
    {
        QTest::addColumn<ComposeDraft::Kind>("kind");
        // Without a value the answered message has no id list at all; an empty list is a case of
        // its own further down.
        QTest::addColumn<std::optional<QStringList>>("messageId");
        QTest::addColumn<std::optional<QStringList>>("references");
        QTest::addColumn<JSON>("inReplyTo"); // null: no member
        QTest::addColumn<JSON>("referencesMember");
        using K = ComposeDraft::Kind;
        using L = std::optional<QStringList>;
        QTest::newRow("reply without references")
            << K::reply << L(QStringList { "x@a" }) << L() << JSON(JSONArray { "x@a" }) << JSON(JSONArray { "x@a" });
        // Both ids of the answered message go into inReplyTo. They are also added, in order, after
        // the ids the message already referred to.
        QTest::newRow("reply to all with two ids")
            << K::replyAll << L(QStringList { "x@a", "y@a" }) << L(QStringList { "r@a" })
            << JSON(JSONArray { "x@a", "y@a" }) << JSON(JSONArray { "r@a", "x@a", "y@a" });
        // Without an id for the answered message there is nothing to reply to, so its older
        // references are not passed on by themselves either.
        QTest::newRow("reply without a message id") << K::reply << L() << L(QStringList { "r@a" }) << JSON() << JSON();
        QTest::newRow("reply with an empty id list")
            << K::reply << L(QStringList {}) << L(QStringList { "r@a" }) << JSON() << JSON();
        // The draft knows the other message and its ids here as well, but only the two reply kinds
        // continue a thread.
        QTest::newRow("forward") << K::forward << L(QStringList { "x@a" }) << L(QStringList { "r@a" }) << JSON()
                                 << JSON();
        QTest::newRow("edited draft") << K::editDraft << L(QStringList { "x@a" }) << L(QStringList { "r@a" }) << JSON()
                                      << JSON();
    }
    void threadHeaders()
    {
        QFETCH(ComposeDraft::Kind, kind);
        QFETCH(std::optional<QStringList>, messageId);
        QFETCH(std::optional<QStringList>, references);
        QFETCH(JSON, inReplyTo);
        QFETCH(JSON, referencesMember);
        Email answered = message(std::nullopt, QStringLiteral("t"));
        answered.messageId = messageId;
        answered.references = references;
        ComposeDraft draft;
        draft.kind = kind;
        draft.inReplyTo = answered;
        draft.to = QStringLiteral("a@x.org");
        const JSONObject email = draft.jmapEmail(identity("I1", {}, "me@y.org"), QStringLiteral("D"));
        // A member that is absent is read as null JSON, so a single column can hold both an
        // expected list and "no member".
        QCOMPARE(email.value("inReplyTo").value_or(JSON()), inReplyTo);
        QCOMPARE(email.value("references").value_or(JSON()), referencesMember);
    }

    // Bcc only, nothing uploaded, an identity without a name, an empty body.
    void bareDraft()
    {
        ComposeDraft draft;
        // Neither word is an address, so the list of recipients is empty and the "to" member is
        // left out, not written as an empty list.
        draft.to = QStringLiteral("nobody, someone");
        draft.bcc = QStringLiteral("hidden@x.org");
        draft.attachments = { file("disk.pdf", std::nullopt) };
        const JSONObject email = draft.jmapEmail(identity("I1", QString(), "me@y.org"), QStringLiteral("D"));
        // The keys are expected in alphabetical order. The attachments member is absent as the one
        // file is not uploaded, but the subject and both bodies are written even when empty.
        QCOMPARE(email.keys(),
            (QStringList { "bcc", "bodyValues", "from", "htmlBody", "mailboxIds", "subject", "textBody" }));
        QCOMPARE(JSON(*email.find("from")), parsed(R"([{"email": "me@y.org"}])"));
        QCOMPARE(JSON(*email.find("bcc")), parsed(R"([{"email": "hidden@x.org"}])"));
        QCOMPARE(email.find("subject")->toString(), QString());
        // An empty body still gets its wrapper in the HTML value, while the text value is an empty
        // string.
        QCOMPARE(*email.find("bodyValues"),
            JSON(JSONObject { { "text", JSONObject { { "value", "" } } },
                { "html", JSONObject { { "value", opening + "</body></html>" } } } }));
        QVERIFY(!email.contains("keywords") && !email.contains("sentAt") && !email.contains("size"));
    }

    // What the server builds a header from holds no line break; an address that could break out of
    // its header is refused with a sentence naming it.
    void headerInjection()
    {
        ComposeDraft draft;
        draft.subject = QStringLiteral("Hi\r\nBcc: evil@x.org");
        draft.to = QStringLiteral("\"Ann\r\nBcc: evil@x.org\" <ann@x.org>");
        draft.attachments = { file("a\r\nb.pdf", QStringLiteral("B1")) };
        const JSONObject email = draft.jmapEmail(identity("I1", "Me\n", "me@y.org"), QStringLiteral("D"));
        // Line breaks are removed with nothing put in their place, so "Hi" and "Bcc" run together.
        // The words remain, but as part of the subject.
        QCOMPARE(email.find("subject")->toString(), QStringLiteral("HiBcc: evil@x.org"));
        QCOMPARE(JSON(*email.find("to")), parsed(R"([{"email": "ann@x.org", "name": "AnnBcc: evil@x.org"}])"));
        // The identity's name gets the same treatment as the names typed in the address fields.
        QCOMPARE(JSON(*email.find("from")), parsed(R"([{"email": "me@y.org", "name": "Me"}])"));
        QCOMPARE(
            email.find("attachments")->toArray().at(0).toObject().find("name")->toString(), QStringLiteral("ab.pdf"));

        // The second entry has no angle brackets, so the whole text is taken as the address and
        // refused for its blanks. The difference from "nobody" above, which is skipped, is the @
        // sign.
        for (const char *field : { "<ann@x.org\r\nRCPT TO:evil@x.org>", "John Smith john@x.org", "<a@x.org\tb>" }) {
            ComposeDraft bad;
            bad.cc = QString::fromUtf8(field);
            try {
                bad.jmapEmail(identity("I1", {}, "me@y.org"), QStringLiteral("D"));
                // Reached only if jmapEmail() accepted the address; QFAIL then ends the test with
                // the field as its message.
                QFAIL(field);
            } catch (const ComposeError &e) {
                QCOMPARE(e.errorCase(), ComposeError::Case::invalidAddress);
                QVERIFY(e.message().startsWith(QStringLiteral("The address \u201C")));
                // The sentence quotes the refused address, so its line breaks have to be taken out
                // before it can be shown.
                QVERIFY(!e.message().contains(QLatin1Char('\n')) && !e.message().contains(QLatin1Char('\r')));
            }
        }
        // The sender's address is checked as well. The draft is empty here, so nothing else can
        // cause the exception.
        QVERIFY_THROWS_EXCEPTION(
            ComposeError, ComposeDraft().jmapEmail(identity("I1", {}, "me@y.org>"), QStringLiteral("D")));
    }
};

OSTREL_TEST_GUILESS_MAIN(JMAPEmailTest)
#include "tst_jmapemail.moc"
