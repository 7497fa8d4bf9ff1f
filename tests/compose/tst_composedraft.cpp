// The draft value: address fields, recipients, readiness, the compose font and the stored form.

#include "DraftFixtures.h"
#include "TestMain.h"
#include "compose/ComposeDraft.h"

#include <QtTest/QtTest>
#include <cmath>
#include <limits>

using namespace ostrel;

namespace {

using Addresses = QList<EmailAddress>;
using fixtures::attachment;
using fixtures::bare;
using fixtures::named;

// A draft with every field set, for the stored form.
ComposeDraft fullDraft()
{
    // The account key is made anew on each call, as is the draft's own id, so two results differ
    // from each other. A test that needs a matching pair calls this once and copies the result.
    ComposeDraft draft;
    draft.kind = ComposeDraft::Kind::replyAll;
    draft.accountKey = QUuid::createUuid();
    draft.identityId = QStringLiteral("I1");
    draft.to = QStringLiteral("\"Ann\" <ann@x.org>");
    draft.cc = QStringLiteral("bob@x.org");
    draft.bcc = QStringLiteral("carl@x.org");
    draft.subject = QStringLiteral("Re: plans");
    draft.bodyHTML = QStringLiteral("<div>Hi</div>");
    draft.quoteMarker = QStringLiteral("On 1 Mar 2024, Ann wrote:");
    draft.sendAt = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3), QTimeZone::utc());
    // The first attachment has a blob id alone and the second a local file alone. Their order
    // matters: storedFormRoundTrip expects the blob id in the first, and equality changes the URL
    // of the second.
    draft.attachments = { attachment("a.pdf", QStringLiteral("B1"), std::nullopt),
        attachment("b.pdf", std::nullopt, QUrl::fromLocalFile(QStringLiteral("/tmp/b.pdf"))) };
    Email answered(QStringLiteral("M1"));
    answered.subject = QStringLiteral("plans");
    answered.messageId = QStringList { QStringLiteral("m1@x.org") };
    draft.inReplyTo = answered;
    draft.originalDraft = MessageRef { *draft.accountKey, QStringLiteral("D1") };
    draft.showsCc = true;
    draft.preferencesApplied = true;
    return draft;
}

JSONObject encoded(const ComposeDraft &draft)
{
    // Stops at the JSON object, before any text is made, so that a test can list the keys or
    // replace a single member.
    return toJSON(draft).toObject();
}

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot whose name ends in _data fills
// the table for its namesake, which then runs once per row. QFETCH finds a column by the name and
// type of its variable, so the two must be changed together.
class ComposeDraftTest : public QObject {
    Q_OBJECT
private slots:
    void parseAddresses_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<Addresses>("expected");
        QTest::newRow("bare") << "ann@x.org" << Addresses { bare("ann@x.org") };
        QTest::newRow("name and address, then a word without @")
            << "Ann Lee <ann@x.org>, someone" << Addresses { named("Ann Lee", "ann@x.org") };
        QTest::newRow("semicolons and line breaks")
            << " a@x.org ;\r\n\tb@x.org;" << Addresses { bare("a@x.org"), bare("b@x.org") };
        QTest::newRow("quoted name with a comma")
            << "\"Lee, Ann\" <ann@x.org>, bob@x.org" << Addresses { named("Lee, Ann", "ann@x.org"), bare("bob@x.org") };
        QTest::newRow("separator inside angle brackets")
            << "Ann <ann@x.org;b@y>" << Addresses { named("Ann", "ann@x.org;b@y") };
        // No > follows, so the comma never counts as a separator and the field is a single entry.
        // It holds an @, which is enough to keep it, with its < still in place.
        QTest::newRow("unclosed < keeps commas")
            << "Ann <ann@x.org, bob@x.org" << Addresses { bare("Ann <ann@x.org, bob@x.org") };
        // The bracket stays open over the first comma and closes after b@x, which makes "a@x, b@x"
        // the address. The c@x behind it belongs to the same entry and is dropped; the next comma
        // starts d@x.
        QTest::newRow("unclosed < then >") << "<a@x, b@x> c@x, d@x" << Addresses { bare("a@x, b@x"), bare("d@x") };
        QTest::newRow("unclosed < without @") << "Ann <ann" << Addresses {};
        QTest::newRow("separators only") << " , ;; ,\t" << Addresses {};
        QTest::newRow("empty") << "" << Addresses {};
        // Parsing keeps duplicates, even those that differ just in case. Dropping them is left to
        // allRecipients, tested below.
        QTest::newRow("repeats kept") << "a@x.org, A@X.org, a@x.org"
                                      << Addresses { bare("a@x.org"), bare("A@X.org"), bare("a@x.org") };
        QTest::newRow("empty name") << "\"\" <ann@x.org>" << Addresses { bare("ann@x.org") };
        QTest::newRow("spaces around the address") << "Ann < ann@x.org >" << Addresses { named("Ann", "ann@x.org") };
        // A quote that is never closed must not hide the bracket after it: the address is still
        // found, and the quote itself becomes the name.
        QTest::newRow("a lone quote stays") << "\" <ann@x.org>" << Addresses { named("\"", "ann@x.org") };
        // Quoted pairs: an escaped quote neither ends the quoted name nor lets a comma split it.
        QTest::newRow("escaped quote and comma in a name")
            << "\"Ann \\\"the boss\\\", evil@y.org\" <ann@x.org>"
            << Addresses { named("Ann \"the boss\", evil@y.org", "ann@x.org") };
        // In the field the name ends in two backslashes and a quote. The two form a pair that
        // stands for one backslash, so the quote does close the name and the comma later in the
        // field splits as usual.
        QTest::newRow("escaped backslash before the closing quote")
            << "\"Ann \\\\\" <ann@x.org>, bob@x.org" << Addresses { named("Ann \\", "ann@x.org"), bare("bob@x.org") };
        QTest::newRow("backslash outside quotes is a character") << "a\\b@x.org" << Addresses { bare("a\\b@x.org") };
    }
    void parseAddresses()
    {
        QFETCH(QString, field);
        QFETCH(Addresses, expected);
        QCOMPARE(ComposeDraft::parseAddresses(field), expected);
    }

    // Whatever a display name holds, its header form reads back as the one address it was.
    void headerFormReadsBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "Ann Lee";
        QTest::newRow("comma") << "Lee, Ann";
        QTest::newRow("quote") << "Ann \"A\" Lee";
        QTest::newRow("trailing backslash") << "Ann\\";
        QTest::newRow("crafted") << "x\\\", evil@y.org, \"";
        QTest::newRow("brackets") << "<b@y.org> ; c@y.org";
        QTest::newRow("semicolon and backslashes") << "a\\\\;\\\"b";
    }
    void headerFormReadsBack()
    {
        QFETCH(QString, name);
        const EmailAddress address = named(name, QStringLiteral("ann@x.org"));
        const QString field = address.headerForm() + QStringLiteral(", bob@x.org");
        QCOMPARE(ComposeDraft::parseAddresses(field), (Addresses { address, bare("bob@x.org") }));
    }

    void recipients()
    {
        ComposeDraft draft;
        draft.to = QStringLiteral("Ann <ann@x.org>, bob@x.org");
        draft.cc = QStringLiteral("BOB@x.org, carl@x.org");
        draft.bcc = QStringLiteral("Ann Again <ANN@X.ORG>; dora@x.org");
        QCOMPARE(draft.toAddresses().size(), 2);
        QCOMPARE(draft.ccAddresses().size(), 2);
        QCOMPARE(draft.bccAddresses().size(), 2);
        QCOMPARE(draft.allRecipients(),
            (Addresses { named("Ann", "ann@x.org"), bare("bob@x.org"), bare("carl@x.org"), bare("dora@x.org") }));
    }

    void canSend()
    {
        ComposeDraft draft;
        QVERIFY(!draft.canSend());
        // A filled field is not enough: the word has no @, so it parses to no recipient. An
        // address in Bcc alone, as set next, does make the draft ready.
        draft.bcc = QStringLiteral("nobody");
        QVERIFY(!draft.canSend());
        draft.bcc = QStringLiteral("b@x.org");
        QVERIFY(draft.canSend());
        draft.attachments.append(attachment("up.pdf", QStringLiteral("B1"), std::nullopt));
        draft.attachments.append(attachment("disk.pdf", std::nullopt, QUrl::fromLocalFile(QStringLiteral("/tmp/d"))));
        QVERIFY(draft.canSend());
        // With neither a blob id nor a local file there is nothing to send for this attachment,
        // and one such entry holds back the whole draft.
        draft.attachments.append(attachment("lost.pdf", std::nullopt, std::nullopt));
        QVERIFY(!draft.canSend());
        draft.bcc.clear();
        // Emptying the list rules out the attachments as the reason, so the missing recipient
        // alone must keep the draft from being sent.
        draft.attachments.clear();
        QVERIFY(!draft.canSend());
    }

    void emptyDraft()
    {
        const ComposeDraft a;
        const ComposeDraft b;
        QVERIFY(!a.id.isNull());
        QVERIFY(a.id != b.id);
        QCOMPARE(a.kind, ComposeDraft::Kind::newMessage);
        QVERIFY(!a.accountKey && !a.identityId && !a.quoteMarker && !a.sendAt && !a.inReplyTo && !a.originalDraft);
        QVERIFY(a.to.isEmpty() && a.cc.isEmpty() && a.bcc.isEmpty() && a.subject.isEmpty() && a.bodyHTML.isEmpty());
        QVERIFY(a.attachments.isEmpty() && !a.showsCc && !a.preferencesApplied);
    }

    void style_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<QString>("css");
        // The size is cut toward zero, not rounded: 14.9 gives 14 where rounding gives 15, and
        // -3.7 below gives -3, not -4.
        QTest::newRow("fraction dropped") << 14.9 << "font-family: 'Helvetica Neue'; font-size: 14px;";
        QTest::newRow("whole") << 12.0 << "font-family: 'Helvetica Neue'; font-size: 12px;";
        QTest::newRow("negative") << -3.7 << "font-family: 'Helvetica Neue'; font-size: -3px;";
        // Sizes no integer holds are clamped rather than converted.
        QTest::newRow("huge") << 1e300 << "font-family: 'Helvetica Neue'; font-size: 9223372036854775807px;";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity()
                                  << "font-family: 'Helvetica Neue'; font-size: 9223372036854775807px;";
        QTest::newRow("minus infinite") << -std::numeric_limits<double>::infinity()
                                        << "font-family: 'Helvetica Neue'; font-size: -9223372036854775808px;";
        // NaN is neither above nor below a limit, so clamping by comparison does not settle it. It
        // needs a result of its own, which is 0.
        QTest::newRow("not a number") << std::nan("") << "font-family: 'Helvetica Neue'; font-size: 0px;";
    }
    void style()
    {
        QFETCH(double, size);
        QFETCH(QString, css);
        const ComposeStyle style { QStringLiteral("Helvetica Neue"), size };
        QCOMPARE(style.css(), css);
    }

    void blankLines()
    {
        const ComposeStyle style { QStringLiteral("Arial"), 13 };
        const QString one = QStringLiteral("<div style=\"font-family: 'Arial'; font-size: 13px;\"><br></div>");
        QCOMPARE(style.blankLines(1), one);
        // Counts below one still give one line, so the body has a place to type in whatever number
        // is asked for.
        QCOMPARE(style.blankLines(0), one);
        QCOMPARE(style.blankLines(-5), one);
        QCOMPARE(style.blankLines(3), one + one + one);
    }

    void storedFormRoundTrip()
    {
        const ComposeDraft draft = fullDraft();
        const QByteArray text = encodeJSONText(draft);
        const ComposeDraft back = decodeJSONText<ComposeDraft>(text);
        QCOMPARE(back, draft);
        QCOMPARE(qHash(back), qHash(draft));

        const JSONObject object = encoded(draft);
        // The keys are compared as an ordered list, so the expected names stand in alphabetical
        // order. A new member of the draft has to be added here at its sorted place.
        QCOMPARE(object.keys(),
            (QStringList { "accountKey", "attachments", "bcc", "bodyHTML", "cc", "id", "identityId", "inReplyTo",
                "kind", "originalDraft", "preferencesApplied", "quoteMarker", "sendAt", "showsCc", "subject", "to" }));
        QCOMPARE(object.find("kind")->toString(), QStringLiteral("replyAll"));
        QCOMPARE(object.find("sendAt")->toString(), QStringLiteral("2024-03-05T09:07:03Z"));
        QCOMPARE(object.find("id")->toString(), draft.id.toString(QUuid::WithoutBraces).toUpper());
        const JSONObject first = object.find("attachments")->toArray().at(0).toObject();
        QCOMPARE(first.keys(), (QStringList { "blobId", "id", "name", "size", "type" }));
        QCOMPARE(object.find("originalDraft")->toObject().keys(), (QStringList { "accountId", "emailId" }));

        // The empty draft leaves every optional member out.
        QCOMPARE(encoded(ComposeDraft()).keys(),
            (QStringList { "attachments", "bcc", "bodyHTML", "cc", "id", "kind", "preferencesApplied", "showsCc",
                "subject", "to" }));
        // The stored word differs from the enumerator newMessage, since new is a keyword in C++.
        // Drafts already stored depend on these words, so renaming an enumerator must not change
        // them.
        QCOMPARE(encoded(ComposeDraft()).find("kind")->toString(), QStringLiteral("new"));
    }

    void storedFormErrors_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<JSON>("value"); // null: the member is removed
        QTest::addColumn<bool>("decodes");
        QTest::newRow("no sendAt") << "sendAt" << JSON() << true;
        QTest::newRow("no inReplyTo") << "inReplyTo" << JSON() << true;
        // The flags, the attachment list and the address fields are written even for an empty
        // draft, so their absence means damaged data and is refused, not filled with a default.
        QTest::newRow("no showsCc") << "showsCc" << JSON() << false;
        QTest::newRow("no preferencesApplied") << "preferencesApplied" << JSON() << false;
        QTest::newRow("no attachments") << "attachments" << JSON() << false;
        QTest::newRow("no to") << "to" << JSON() << false;
        QTest::newRow("unknown kind") << "kind" << JSON("draft") << false;
        QTest::newRow("kind in another case") << "kind" << JSON("Reply") << false;
        QTest::newRow("each kind: new") << "kind" << JSON("new") << true;
        QTest::newRow("each kind: reply") << "kind" << JSON("reply") << true;
        QTest::newRow("each kind: forward") << "kind" << JSON("forward") << true;
        // replyAll has no row because fullDraft uses it: the rows above that decode without
        // touching the kind have already read it.
        QTest::newRow("each kind: editDraft") << "kind" << JSON("editDraft") << true;
        QTest::newRow("size as text") << "attachments"
                                      << JSON(JSONArray { JSONObject { { "id", "5F0A5D2C-6E3B-4C62-9A51-0F5C0C3A1B11" },
                                             { "name", "a" }, { "type", "t" }, { "size", "1" } } })
                                      << false;
        // Such an attachment can be stored and read back although canSend refuses a draft that
        // holds it. Decoding checks the form of the data, not whether the draft is ready.
        QTest::newRow("attachment without file or blob")
            << "attachments"
            << JSON(JSONArray { JSONObject { { "id", "5F0A5D2C-6E3B-4C62-9A51-0F5C0C3A1B11" }, { "name", "a" },
                   { "type", "t" }, { "size", 1 } } })
            << true;
        QTest::newRow("showsCc as text") << "showsCc" << JSON("true") << false;
    }
    void storedFormErrors()
    {
        QFETCH(QString, member);
        QFETCH(JSON, value);
        QFETCH(bool, decodes);
        // Each row starts from a complete draft and changes one member, so a refusal can be put
        // down to that member.
        JSONObject object = encoded(fullDraft());
        if (value.isNull())
            object.remove(member);
        else
            object.insert(member, value);
        bool decoded = true;
        // Just DecodingError counts as a refusal. An exception of another type leaves the slot and
        // is not mistaken for the expected result.
        try {
            fromJSON<ComposeDraft>(JSON(object));
        } catch (const DecodingError &) {
            decoded = false;
        }
        QCOMPARE(decoded, decodes);
    }

    void equality()
    {
        const ComposeDraft draft = fullDraft();
        ComposeDraft other = draft;
        QCOMPARE(other, draft);
        other.attachments[1].localURL = QUrl::fromLocalFile(QStringLiteral("/tmp/c.pdf"));
        QVERIFY(other != draft);
        other = draft;
        // The change sits inside the optional message, so equality has to compare the whole
        // message and not just its id.
        other.inReplyTo->subject = QStringLiteral("other");
        QVERIFY(other != draft);
        other = draft;
        other.preferencesApplied = false;
        QVERIFY(other != draft);
        // Unequal values may share a hash in general. This asks for more: the flag is the sole
        // difference here, so the hashes can differ only if it goes into the hash.
        QVERIFY(qHash(other) != qHash(draft));
    }

    void identityAddress()
    {
        const Identity identity { QStringLiteral("I1"), QStringLiteral("Ann"), QStringLiteral("ann@x.org"), {}, {}, {},
            {}, {} };
        QCOMPARE(identity.address(), named("Ann", "ann@x.org"));
        // An identity with an empty name gives an address without a name, equal to a bare one,
        // rather than one whose name is an empty text.
        QCOMPARE((Identity { QStringLiteral("I2"), {}, QStringLiteral("b@x.org"), {}, {}, {}, {}, {} }.address()),
            bare("b@x.org"));
    }
};

OSTREL_TEST_GUILESS_MAIN(ComposeDraftTest)
#include "tst_composedraft.moc"
