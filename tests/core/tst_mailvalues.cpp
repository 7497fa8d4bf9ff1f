// The message and mailbox records: their JSON forms and the rules computed from them.
#include "TestMain.h"
#include "core/Email.h"
#include "core/EmailSubmission.h"
#include "core/Identity.h"
#include "core/MailThread.h"
#include "core/Mailbox.h"

#include <QtTest/QtTest>

using namespace ostrel;

namespace {

// The view ends at the terminating zero, so the text must not contain one. Malformed text would
// throw here, before the test reaches its own checks.
JSON parse(const char *text)
{
    return JSON::parse(QByteArrayView(text));
}

// A message as a server and the cache write it: nested MIME tree, body values, raw headers, the parsed
// header properties and the two cache-only members.
const char *fullEmail = R"({
  "id": "M1", "blobId": "B1", "threadId": "T1",
  "mailboxIds": {"inbox": true, "old": false},
  "keywords": {"$seen": true, "$flagged": true, "$mailflagbit1": true, "$draft": false},
  "size": 48213, "receivedAt": "2024-03-09T23:59:30Z", "sentAt": "2024-03-09T22:10:00Z",
  "messageId": ["a@x"], "inReplyTo": ["b@x"], "references": ["c@x", "b@x"],
  "sender": [{"email": "list@x.org"}],
  "from": [{"name": "Zoë Ärger", "email": "zoe@x.org"}],
  "to": [{"name": "Me", "email": "me@y.org"}], "cc": [], "bcc": [{"email": "b@y.org"}],
  "replyTo": [{"name": null, "email": "r@x.org"}],
  "subject": "Report \u00e9t\u00e9 / 2024", "hasAttachment": true, "preview": "Hello there",
  "bodyStructure": {
    "type": "multipart/mixed", "headers": [{"name": "Content-Type", "value": " multipart/mixed; boundary=x"}],
    "subParts": [
      {"type": "multipart/alternative", "subParts": [
        {"partId": "1", "blobId": "P1", "size": 12, "type": "text/plain", "charset": "utf-8", "language": ["en", "fr"]},
        {"partId": "2", "blobId": "P2", "size": 40, "type": "text/html", "charset": "utf-8"}]},
      {"partId": "3", "blobId": "P3", "size": 2048, "type": "image/png", "name": "logo.png",
       "disposition": "inline", "cid": "logo@x", "location": "logo.png"}]},
  "bodyValues": {"1": {"value": "Hello there", "isEncodingProblem": false, "isTruncated": true},
                 "2": {"value": "<p>Hello <img src=cid:logo@x></p>"}},
  "textBody": [{"partId": "1", "blobId": "P1", "size": 12, "type": "text/plain"}],
  "htmlBody": [{"partId": "2", "blobId": "P2", "size": 40, "type": "text/html"}],
  "attachments": [{"partId": "3", "blobId": "P3", "type": "image/png", "disposition": "inline", "cid": "logo@x"}],
  "_refinedPreview": "Hello there, refined", "_bulk": false,
  "header:List-Unsubscribe:asText": "<mailto:u@x.org>", "header:List-Id:asText": "<l.x.org>",
  "header:Precedence:asText": "bulk", "header:Auto-Submitted:asText": "no"
})";

// The same JSON without members that are null (which decode as absent and are not written back).
JSON withoutNulls(const JSON &json)
{
    // Null members are dropped at each depth, while false, zero and empty lists stay. An email
    // with "cc": [] must therefore write the empty list back.
    if (json.type() == JSON::Type::Object) {
        QList<JSONObject::Member> members;
        for (const auto &[name, value] : json.toObject()) {
            if (!value.isNull())
                members.append({ name, withoutNulls(value) });
        }
        return JSONObject::fromMembers(members);
    }
    // Elements are cleaned but not removed: a null directly inside an array stays, so positions
    // don't shift.
    if (json.type() == JSON::Type::Array) {
        JSONArray array;
        for (const JSON &element : json.toArray())
            array.append(withoutNulls(element));
        return array;
    }
    return json;
}

// A null pointer leaves the field absent, while "" sets it to an empty string. The tests for
// inline parts and content ids depend on that difference.
EmailBodyPart part(const char *cid, const char *disposition, const char *type)
{
    EmailBodyPart p;
    if (cid)
        p.cid = QString::fromUtf8(cid);
    if (disposition)
        p.disposition = QString::fromUtf8(disposition);
    if (type)
        p.type = QString::fromUtf8(type);
    return p;
}

} // namespace

// The tests build records either from JSON text or by setting fields, then check what the records
// compute or write back. A slot named with _data fills the table for its partner, which runs once
// per row; QTEST compares a result with the column it names.
class MailValuesTest : public QObject {
    Q_OBJECT
private slots:
    void emailRoundTrip()
    {
        const JSON json = parse(fullEmail);
        const Email email = fromJSON<Email>(json);
        QCOMPARE(email.id, QStringLiteral("M1"));
        QCOMPARE(email.from->first().name, QStringLiteral("Zoë Ärger"));
        // The sender of this address wrote "name": null, which reads the same as no name at all.
        QVERIFY(!email.replyTo->first().name.has_value());
        QCOMPARE(email.receivedAt, QDateTime(QDate(2024, 3, 9), QTime(23, 59, 30), QTimeZone::utc()));
        QCOMPARE(email.bodyStructure->subParts->at(0).subParts->at(1).partId, QStringLiteral("2"));
        QCOMPARE(email.bodyValues->value(QStringLiteral("1")).isTruncated, std::optional<bool>(true));
        QCOMPARE(email.refinedPreview, QStringLiteral("Hello there, refined"));
        QCOMPARE(email.bulkHint, std::optional<bool>(false));
        QCOMPARE(email.listId, QStringLiteral("<l.x.org>"));
        // The fallback passed here is true, so getting false proves that the key is stored with
        // its false value and wasn't dropped as unset.
        QCOMPARE(email.mailboxIds->value(QStringLiteral("old"), true), false);

        // The one null in the fixture is the name in replyTo; apart from that the output must
        // match the input member for member, including false keywords and the empty cc list.
        QCOMPARE(toJSON(email), withoutNulls(json));
        // Through text as well, as the cache stores it.
        QCOMPARE(decodeJSONText<Email>(encodeJSONText(email)), email);
    }

    void emailIdOnly()
    {
        // A null subject and an unknown member are both accepted and forgotten, so the record
        // equals one made from the id alone and neither comes back when it is written.
        const Email email = fromJSON<Email>(parse(R"({"id": "x", "subject": null, "unknown": [1, 2]})"));
        QCOMPARE(email, Email(QStringLiteral("x")));
        QCOMPARE(toJSON(email), parse(R"({"id": "x"})"));
        QCOMPARE(toJSON(Email(QStringLiteral("y"))), parse(R"({"id": "y"})"));
    }

    void emailRejects_data()
    {
        QTest::addColumn<QByteArray>("text");
        // The path names the place of the error, with dots between members and an index in
        // brackets for list elements. An empty path in a row means that the error alone is
        // checked, not where it is reported.
        QTest::addColumn<QString>("path");
        // Missing and null ids are both refused, but just the null one has a member that the path
        // can name.
        QTest::newRow("no id") << QByteArray(R"({"subject": "s"})") << QString();
        QTest::newRow("null id") << QByteArray(R"({"id": null})") << QStringLiteral("id");
        QTest::newRow("numeric id") << QByteArray(R"({"id": 7})") << QStringLiteral("id");
        QTest::newRow("string size") << QByteArray(R"({"id": "x", "size": "12"})") << QStringLiteral("size");
        QTest::newRow("keyword not Boolean")
            << QByteArray(R"({"id": "x", "keywords": {"$seen": 1}})") << QStringLiteral("keywords.$seen");
        // A date without a time is no valid moment for receivedAt.
        QTest::newRow("date alone") << QByteArray(R"({"id": "x", "receivedAt": "2024-03-09"})")
                                    << QStringLiteral("receivedAt");
        // When a required member is missing, the path ends at the object that lacks it, here
        // from[0]. When a member has the wrong type, the path goes on to the member itself, as in
        // bodyValues.1.value.
        QTest::newRow("address without email")
            << QByteArray(R"({"id": "x", "from": [{"name": "n"}]})") << QStringLiteral("from[0]");
        QTest::newRow("header without value")
            << QByteArray(R"({"id": "x", "bodyStructure": {"subParts": [{"headers": [{"name": "a"}]}]}})")
            << QStringLiteral("bodyStructure.subParts[0].headers[0]");
        QTest::newRow("body value not a string")
            << QByteArray(R"({"id": "x", "bodyValues": {"1": {"value": 3}}})") << QStringLiteral("bodyValues.1.value");
        QTest::newRow("bulk hint as text") << QByteArray(R"({"id": "x", "_bulk": "yes"})") << QStringLiteral("_bulk");
        QTest::newRow("not an object") << QByteArray(R"(["id"])") << QString();
        // Text that isn't complete JSON must surface as the same DecodingError as a wrong member,
        // so callers need to catch one type.
        QTest::newRow("truncated text") << QByteArray("{\"id\": \"x\", \"from\": [{\"email\": \"a@") << QString();
    }
    void emailRejects()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, path);
        try {
            decodeJSONText<Email>(text);
            // Reached only when decoding succeeds, which each row forbids.
            QFAIL("decoded");
        } catch (const DecodingError &e) {
            if (!path.isEmpty())
                QCOMPARE(e.path(), path);
        }
    }

    void bodyStructureHeldApart()
    {
        // Kept out of line, the body structure still copies, compares and codes like the optional it was.
        const Email full = fromJSON<Email>(parse(fullEmail));
        Email copy = full;
        QCOMPARE(copy, full);
        // The edit goes through the copy's own structure. If the two emails shared one, the
        // original would change as well and both checks below would fail.
        copy.bodyStructure->subParts->first().type = QStringLiteral("text/x-edited");
        QVERIFY(copy != full);
        QCOMPARE(full.bodyStructure->subParts->first().type, QStringLiteral("multipart/alternative"));
        // Assignment over an edited copy must replace the whole structure, after which equality
        // and hash agree again.
        copy = full;
        QCOMPARE(copy, full);
        QCOMPARE(qHash(copy), qHash(full));
        // Clearing the copy must not clear the original, and an absent structure must count as a
        // difference.
        copy.bodyStructure = std::nullopt;
        QVERIFY(full.bodyStructure && !copy.bodyStructure);
        QVERIFY(copy != full);
        QVERIFY(!toJSON(copy).member(QStringLiteral("bodyStructure")));

        // Missing and null both read as absent; absent is left out, an empty structure is written empty.
        const Email nulled = fromJSON<Email>(parse(R"({"id": "x", "bodyStructure": null})"));
        QCOMPARE(nulled, Email(QStringLiteral("x")));
        QCOMPARE(toJSON(nulled), parse(R"({"id": "x"})"));
        Email empty(QStringLiteral("x"));
        // A structure with no fields set is present all the same, so it differs from an absent one
        // and survives the trip through text as an empty object.
        empty.bodyStructure.emplace();
        QVERIFY(empty != nulled);
        QCOMPARE(toJSON(empty), parse(R"({"id": "x", "bodyStructure": {}})"));
        QCOMPARE(decodeJSONText<Email>(encodeJSONText(empty)), empty);
    }

    void headerKeysAreExact()
    {
        // A key that differs only in letter case is someone else's member.
        const Email email = fromJSON<Email>(parse(R"({"id": "x", "header:list-id:asText": "<l>"})"));
        QVERIFY(!email.listId);
        // The lower-case key wasn't read as the list id, so there is nothing left that would mark
        // the message as bulk.
        QVERIFY(!email.isBulk());
    }

    // The two fields that come from the cache take part in equality, so a change in either is seen
    // as a change of the message.
    void equalityCoversCacheFields()
    {
        Email a(QStringLiteral("x"));
        Email b = a;
        b.refinedPreview = QStringLiteral("p");
        QVERIFY(a != b);
        // The copy is reset first, so the next difference comes from the bulk hint alone. False
        // against absent is enough to make them unequal.
        b = a;
        b.bulkHint = false;
        QVERIFY(a != b);
        // The emails differ at this point, so the check holds only if their hashes differ too.
        QVERIFY(qHash(a) != qHash(b) || a == b);
        // Two separately built emails with equal fields must hash alike.
        QCOMPARE(qHash(a), qHash(Email(QStringLiteral("x"))));
    }

    void propertyLists()
    {
        // The lists share their parts: 20 common properties, then four closing ones give 24. The
        // body list puts five body properties in between, so 20 + 5 + 4 = 29.
        QCOMPARE(Email::envelopeProperties().size(), 24);
        QCOMPARE(Email::bodyProperties().size(), 29);
        QCOMPARE(Email::bodyProperties().mid(0, 20), Email::envelopeProperties().mid(0, 20));
        QCOMPARE(Email::bodyProperties().mid(20, 5),
            QStringList({ "bodyStructure", "bodyValues", "textBody", "htmlBody", "attachments" }));
        // Positions 25 to 28 of the body list are positions 20 to 23 of the envelope list. A
        // property added to one part shifts these numbers, and all the checks here must move with
        // it.
        QCOMPARE(Email::bodyProperties().mid(25), Email::envelopeProperties().mid(20));
        // Every asked-for property has its field.
        const JSON fields = toJSON(fromJSON<Email>(parse(fullEmail)));
        // This works because the fixture carries a value for each body property. A new property
        // needs one there as well, or it will be missing from the output.
        for (const QString &name : Email::bodyProperties())
            QVERIFY2(fields.member(name), qPrintable(name));
    }

    void keywordMarks_data()
    {
        QTest::addColumn<QByteArray>("keywords");
        QTest::addColumn<bool>("draft");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("unread");
        QTest::addColumn<bool>("flagged");
        QTest::addColumn<bool>("completed");
        // A null byte array means that the email gets no keywords at all, while "{}" gives it an
        // empty map. Both read as unread, because unread is the lack of a true $seen.
        QTest::newRow("no map") << QByteArray() << false << false << true << false << false;
        QTest::newRow("empty") << QByteArray("{}") << false << false << true << false << false;
        // A keyword stored as false counts the same as one that isn't there, so these marks stay
        // off and the message stays unread.
        QTest::newRow("false values") << QByteArray(R"({"$draft": false, "$seen": false, "$flagged": false})") << false
                                      << false << true << false << false;
        // Completed is set here without flagged, which lets the check of hasFlagMark() see the
        // second of its two causes.
        QTest::newRow("set") << QByteArray(R"({"$draft": true, "$answered": true, "$seen": true, "$completed": true})")
                             << true << true << false << false << true;
        QTest::newRow("flagged") << QByteArray(R"({"$flagged": true})") << false << false << true << true << false;
    }
    void keywordMarks()
    {
        QFETCH(QByteArray, keywords);
        Email email(QStringLiteral("x"));
        // isNull() is true for the default-built array but not for "{}", which keeps the first two
        // rows apart.
        if (!keywords.isNull())
            email.keywords = fromJSON<JMAPSet>(JSON::parse(keywords));
        QTEST(email.isDraft(), "draft");
        QTEST(email.isAnswered(), "answered");
        QTEST(email.isUnread(), "unread");
        QTEST(email.isFlagged(), "flagged");
        QTEST(email.isCompleted(), "completed");
        // Either mark is enough, so a completed message has a flag mark even when $flagged is
        // missing.
        QCOMPARE(email.hasFlagMark(), email.isFlagged() || email.isCompleted());
    }

    void bulk_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("bulk");
        QTest::newRow("nothing") << QByteArray(R"({"id": "x"})") << false;
        // A stored hint settles the question before any header is looked at: the List-Id alone
        // would have made this message bulk.
        QTest::newRow("hint false wins") << QByteArray(R"({"id": "x", "_bulk": false, "header:List-Id:asText": "<l>"})")
                                         << false;
        QTest::newRow("hint true") << QByteArray(R"({"id": "x", "_bulk": true})") << true;
        QTest::newRow("unsubscribe") << QByteArray(R"({"id": "x", "header:List-Unsubscribe:asText": "<mailto:u>"})")
                                     << true;
        // A header that is present but empty is no sign of bulk mail.
        QTest::newRow("empty unsubscribe")
            << QByteArray(R"({"id": "x", "header:List-Unsubscribe:asText": ""})") << false;
        QTest::newRow("list id") << QByteArray(R"({"id": "x", "header:List-Id:asText": "<l>"})") << true;
        // The leading space and the capital letter are ignored, so " Bulk" reads as bulk.
        QTest::newRow("precedence") << QByteArray(R"({"id": "x", "header:Precedence:asText": " Bulk"})") << true;
        QTest::newRow("precedence junk") << QByteArray(R"({"id": "x", "header:Precedence:asText": "JUNK"})") << true;
        QTest::newRow("precedence first-class")
            << QByteArray(R"({"id": "x", "header:Precedence:asText": "first"})") << false;
        // Mail produced by a program counts as bulk, also in mixed case, but an automatic reply in
        // the last row doesn't.
        QTest::newRow("auto-generated") << QByteArray(
            R"({"id": "x", "header:Auto-Submitted:asText": "Auto-Generated"})")
                                        << true;
        QTest::newRow("auto-replied") << QByteArray(R"({"id": "x", "header:Auto-Submitted:asText": "auto-replied"})")
                                      << false;
    }
    void bulk()
    {
        QFETCH(QByteArray, text);
        // Each row goes through the decoder, so the member names of the hint and the headers are
        // tested together with the rule.
        QTEST(decodeJSONText<Email>(text).isBulk(), "bulk");
    }

    void readings()
    {
        Email email(QStringLiteral("x"));
        QVERIFY(!email.primaryFrom());
        QCOMPARE(email.date(), Email::distantPast());
        QCOMPARE(email.displaySubject(), QStringLiteral("(No Subject)"));
        QVERIFY(!email.plainTextBody());

        // The sender field is used while from is absent or, as here, an empty list. As soon as
        // from has an address, that one wins.
        email.sender = QList<EmailAddress> { { std::nullopt, QStringLiteral("s@x") } };
        email.from = QList<EmailAddress> {};
        QCOMPARE(email.primaryFrom()->email, QStringLiteral("s@x"));
        email.from = QList<EmailAddress> { { QStringLiteral("F"), QStringLiteral("f@x") } };
        QCOMPARE(email.primaryFrom()->email, QStringLiteral("f@x"));

        const QDateTime sent(QDate(2024, 1, 1), QTime(8, 0), QTimeZone::utc());
        email.sentAt = sent;
        QCOMPARE(email.date(), sent);
        // The time of receipt goes before the time of sending; the sent time is the fallback when
        // receipt is unknown.
        email.receivedAt = sent.addSecs(60);
        QCOMPARE(email.date(), sent.addSecs(60));

        // A subject made of white space alone counts as none. Otherwise it is trimmed at both
        // ends, so the line breaks around "Re: hi" go away.
        email.subject = QStringLiteral(" \t\n ");
        QCOMPARE(email.displaySubject(), QStringLiteral("(No Subject)"));
        email.subject = QStringLiteral("\n Re: hi \r\n");
        QCOMPARE(email.displaySubject(), QStringLiteral("Re: hi"));

        EmailBodyPart text;
        text.partId = QStringLiteral("1");
        email.textBody = QList<EmailBodyPart> { text };
        // The part is listed but no body values were fetched, so there is no text to give yet.
        QVERIFY(!email.plainTextBody());
        // The value is an empty string with both flags left absent. The two checks below separate
        // an empty body from no body.
        email.bodyValues = QMap<QString, EmailBodyValue> { { QStringLiteral("1"), { QString(), {}, {} } } };
        QCOMPARE(email.plainTextBody(), QString()); // an empty body is still a body
        QVERIFY(email.plainTextBody().has_value());
        // The part now in front has no id and so no value. The second part has one, but it must
        // not be used in its place.
        email.textBody = QList<EmailBodyPart> { EmailBodyPart {}, text };
        QVERIFY(!email.plainTextBody()); // only the first text part counts
    }

    void contentIdReference_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("shows");
        // The id may stand in the HTML bare, in angle brackets, or with the brackets
        // percent-encoded as %3C and %3E. The scheme must be lower case, so the row with CID
        // doesn't match.
        QTest::newRow("plain") << "<img src=\"cid:abc\">" << true;
        QTest::newRow("percent") << "<img src=\"cid:%3Cabc%3E\">" << true;
        QTest::newRow("brackets") << "<img src=\"cid:<abc>\">" << true;
        QTest::newRow("upper case scheme") << "<img src=\"CID:abc\">" << false;
        // One differing letter is enough to miss: the part has the id abc.
        QTest::newRow("other cid") << "<img src=\"cid:abd\">" << false;
    }
    void contentIdReference()
    {
        QFETCH(QString, html);
        QTEST(Email::body(html, part("abc", nullptr, nullptr)), "shows");
        // Without HTML there is nothing that could show the part.
        QVERIFY(!Email::body(std::nullopt, part("abc", nullptr, nullptr)));
        // An empty id must not match, although the bare prefix "cid:" occurs in four of the five
        // rows and would be found there.
        QVERIFY(!Email::body(html, part("", nullptr, nullptr)));
        QVERIFY(!Email::body(html, part(nullptr, nullptr, nullptr)));
    }

    void fileAttachments()
    {
        Email email(QStringLiteral("x"));
        QVERIFY(email.fileAttachments().isEmpty());
        // Of the five parts, this one is left out even without HTML: its disposition is exactly
        // inline and its type is an image in lower case.
        const EmailBodyPart inlineImage = part(nullptr, "inline", "image/png");
        // Both comparisons heed letter case. A capital in the type or in the disposition keeps the
        // part in the list of files, so nothing is hidden on a loose match.
        const EmailBodyPart upperType = part(nullptr, "inline", "IMAGE/PNG");
        const EmailBodyPart upperDisposition = part(nullptr, "Inline", "image/png");
        // An ordinary attachment that has a content id. It is listed until HTML is passed in that
        // refers to c1, since the reader then sees it in the body.
        const EmailBodyPart referenced = part("c1", "attachment", "application/pdf");
        // An inline part of unknown type stays listed, because it can't be told to be an image.
        const EmailBodyPart noType = part(nullptr, "inline", nullptr);
        email.attachments = QList<EmailBodyPart> { inlineImage, upperType, referenced, upperDisposition, noType };
        QCOMPARE(email.fileAttachments(), (QList<EmailBodyPart> { upperType, referenced, upperDisposition, noType }));
        QCOMPARE(email.fileAttachments(QStringLiteral("<img src='cid:c1'>")),
            (QList<EmailBodyPart> { upperType, upperDisposition, noType }));
    }

    void isInline()
    {
        // Having a content id makes a part inline whatever its disposition says, and an empty id
        // is enough.
        QVERIFY(part("", "attachment", nullptr).isInline());
        QVERIFY(part(nullptr, "inline", nullptr).isInline());
        // The disposition is compared with exact letter case here too.
        QVERIFY(!part(nullptr, "Inline", nullptr).isInline());
        QVERIFY(!part(nullptr, nullptr, nullptr).isInline());
    }

    void closingOpenMarkup_data()
    {
        // The second column holds just what is added at the end; the input itself must come back
        // unchanged in front of it. Empty means that nothing is added.
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("appended");
        QTest::newRow("balanced") << "<style>a{}</style><p>x</p>"
                                  << "";
        // Openings are counted against closings for each element: two minus one leaves one closing
        // to add. The attribute and the capitals don't stop the second opening from counting.
        QTest::newRow("two styles one close") << "<style>a</style><STYLE type=x>b"
                                              << "</style>";
        // An opening counts only if the name ends there. A letter, a hyphen or an accented letter
        // after it makes it a different element, as this row and the next two show.
        QTest::newRow("styles is another element") << "<styles>"
                                                   << "";
        QTest::newRow("style-x is another element") << "<style-x>"
                                                    << "";
        QTest::newRow("accented letter continues the name") << "<styleé>"
                                                            << "";
        // The end of the input also ends a name, so a tag cut off right after it still counts as
        // open.
        QTest::newRow("name at the very end") << "<p><title"
                                              << "</title>";
        // A slash ends the name but doesn't close the element, so script still needs its closing.
        QTest::newRow("slash after name") << "<script/>"
                                          << "</script>";
        // One opening minus two closings is below zero and adds nothing. The order doesn't matter:
        // the closings stand before the opening here and still count.
        QTest::newRow("more closings") << "</textarea></textarea><textarea>"
                                       << "";
        // With one of each open, the closings are added as style, script, title, textarea, which
        // closes the innermost element of this row first.
        QTest::newRow("all four in order") << "<textarea><title><script><style>"
                                           << "</style></script></title></textarea>";
        // Closings are matched more loosely than openings: the name may run on, so the closing of
        // stylesheet counts for style.
        QTest::newRow("closing counts whatever follows") << "<style></stylesheet>"
                                                         << "";
        // A bracket, or a bracket and slash in the next row, at the very end must be handled
        // without reading past the text, and neither counts as a closing.
        QTest::newRow("cut off after the bracket") << "<title><"
                                                   << "</title>";
        QTest::newRow("cut off after the slash") << "<title></"
                                                 << "</title>";
        // Two openings in different case minus one closing in capitals leaves one to add.
        QTest::newRow("letter case of the closing ignored") << "<Script>x</SCRIPT><script>"
                                                            << "</script>";
    }
    void closingOpenMarkup()
    {
        QFETCH(QString, html);
        QFETCH(QString, appended);
        QCOMPARE(Email::closingOpenMarkup(html), html + appended);
    }

    void renderableHTML_data()
    {
        QTest::addColumn<QString>("html"); // "-": no HTML body part
        QTest::addColumn<QString>("type"); // of the first HTML body part
        QTest::addColumn<QString>("text"); // "-": no text body value
        QTest::addColumn<QString>("expected"); // "-": none
        const QString html = QStringLiteral("text/html");
        // HTML wins over the plain text when both are there, and its open style element gets its
        // closing.
        QTest::newRow("HTML with its open style closed") << "<style>p{}<p>Hi" << html << "plain"
                                                         << "<style>p{}<p>Hi</style>";
        // An empty HTML value counts as none. The text is then escaped and put in a pre element,
        // where its line break is kept as it is.
        QTest::newRow("empty HTML falls back to text")
            << "" << html << "a < b & \"c\"\nd"
            << "<pre class=\"ostrel-plain\">a &lt; b &amp; &quot;c&quot;\nd</pre>";
        // An empty text body still gives a page, with an empty pre element; only the lack of both
        // values in the next row gives none.
        QTest::newRow("no HTML part, empty text") << "-" << html << ""
                                                  << "<pre class=\"ostrel-plain\"></pre>";
        QTest::newRow("nothing") << "-" << html << "-"
                                 << "-";
        // The media type is compared without regard to letter case, unlike the image type of
        // attachments.
        QTest::newRow("HTML type in capitals") << "<b>x</b>" << "TEXT/HTML"
                                               << "x"
                                               << "<b>x</b>";
        // A server lists the plain part among the HTML parts of a message without HTML: its tags and
        // line breaks stay text.
        const QString tagged = QStringLiteral("<h1>Not a heading</h1>\n<a href=\"https://x.example\">y</a>");
        QTest::newRow("plain part listed as HTML")
            << tagged << "text/plain" << tagged
            << "<pre class=\"ostrel-plain\">&lt;h1&gt;Not a heading&lt;/h1&gt;\n"
               "&lt;a href=&quot;https://x.example&quot;&gt;y&lt;/a&gt;</pre>";
        // Being some kind of text isn't enough: a part is rendered as markup just when its type is
        // HTML.
        QTest::newRow("other text part listed as HTML") << "<bold>x</bold>" << "text/enriched"
                                                        << "<bold>x</bold>"
                                                        << "<pre class=\"ostrel-plain\">&lt;bold&gt;x&lt;/bold&gt;</pre>";
        // The two values differ here to show which one is used: without a type the HTML part is
        // passed over and the text part is shown.
        QTest::newRow("part without a type") << "<b>x</b>" << "" << "x"
                                             << "<pre class=\"ostrel-plain\">x</pre>";
    }
    void renderableHTML()
    {
        QFETCH(QString, html);
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        Email email(QStringLiteral("M1"));
        QMap<QString, EmailBodyValue> values;
        EmailBodyPart htmlPart;
        htmlPart.partId = QStringLiteral("2");
        // An empty column leaves the type absent, which isn't the same as setting it to an empty
        // string.
        if (!type.isEmpty())
            htmlPart.type = type;
        EmailBodyPart textPart;
        textPart.partId = QStringLiteral("1");
        // Both parts are listed in each row, whatever the columns say. A dash leaves out just the
        // body value, as with a message whose parts are known but not their content.
        email.htmlBody = QList<EmailBodyPart> { htmlPart };
        email.textBody = QList<EmailBodyPart> { textPart };
        if (html != "-")
            values.insert(QStringLiteral("2"), EmailBodyValue { html, {}, {} });
        if (text != "-")
            values.insert(QStringLiteral("1"), EmailBodyValue { text, {}, {} });
        email.bodyValues = values;
        const std::optional<QString> rendered = email.renderableHTML();
        // An absent result is turned into the dash of the table, so one comparison covers both
        // outcomes.
        QCOMPARE(rendered.value_or(QStringLiteral("-")), expected);
    }

    void addressForms_data()
    {
        // The column is a QVariant so that a row can have no name at all, which a QString column
        // couldn't keep apart from an empty one.
        QTest::addColumn<QVariant>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("shortName");
        QTest::addColumn<QString>("initials");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("headerForm");
        const QVariant none;
        // Initials take the first letter of the first two words. A hyphen doesn't split a word, so
        // ann-marie gives A and smith gives S.
        QTest::newRow("hyphenated") << QVariant("ann-marie smith") << "a@x"
                                    << "ann-marie smith"
                                    << "AS"
                                    << "ann-marie smith"
                                    << "\"ann-marie smith\" <a@x>";
        // A dot does split: j and r are the first two words, and tolkien is never reached.
        QTest::newRow("dotted") << QVariant("j.r.r. tolkien") << "t@x"
                                << "j.r.r. tolkien"
                                << "JR"
                                << "j.r.r. tolkien"
                                << "\"j.r.r. tolkien\" <t@x>";
        // An empty name is treated as none. The part before the at sign serves as the short name
        // and for the initials, while the display name and header form use the whole address
        // without quotes.
        QTest::newRow("empty name") << QVariant("") << "bob.smith@x"
                                    << "bob.smith"
                                    << "BS"
                                    << "bob.smith@x"
                                    << "bob.smith@x";
        // The underscore yields no letter to use, so the question mark stands in for the initials.
        QTest::newRow("no name, underscore") << none << "_@x"
                                             << "_"
                                             << "?"
                                             << "_@x"
                                             << "_@x";
        // Without an at sign the whole address is taken as the local part, and a single word gives
        // a single initial.
        QTest::newRow("no at sign") << none << "local"
                                    << "local"
                                    << "L"
                                    << "local"
                                    << "local";
        QTest::newRow("accented") << QVariant("élodie Ørsted") << "e@x"
                                  << "élodie Ørsted"
                                  << "ÉØ"
                                  << "élodie Ørsted"
                                  << "\"élodie Ørsted\" <e@x>";
        // The first character is what a reader sees as one, not one code unit: the letter e and
        // its combining accent are taken and upper-cased together.
        QTest::newRow("combining mark stays whole") << QVariant("e\u0301mile zola") << "e@x"
                                                    << "e\u0301mile zola"
                                                    << "E\u0301Z"
                                                    << "e\u0301mile zola"
                                                    << "\"e\u0301mile zola\" <e@x>";
        // Upper-casing can lengthen the text, so two initials may be three letters: SS from the
        // sharp s, then X.
        QTest::newRow("sharp s upper-cases to two letters") << QVariant("ßtraße x") << "s@x"
                                                            << "ßtraße x"
                                                            << "SSX"
                                                            << "ßtraße x"
                                                            << "\"ßtraße x\" <s@x>";
        // The emoji is several code points joined into one visible character, and cutting it would
        // leave a different picture.
        QTest::newRow("emoji") << QVariant("👩‍💻 dev") << "d@x"
                               << "👩‍💻 dev"
                               << "👩‍💻D"
                               << "👩‍💻 dev"
                               << "\"👩‍💻 dev\" <d@x>";
        QTest::newRow("cjk") << QVariant("山田 太郎") << "y@x"
                             << "山田 太郎"
                             << "山太"
                             << "山田 太郎"
                             << "\"山田 太郎\" <y@x>";
        // A blank name isn't an empty one: the short name and the header form keep its white
        // space, and just the display name falls back to the address.
        QTest::newRow("blank name") << QVariant(" \t\n") << "b@x"
                                    << " \t\n"
                                    << "\t"
                                    << "b@x"
                                    << "\" \t\n\" <b@x>";
        // In the header form each quote and backslash of the name gets a backslash in front, or
        // the quoted part would end early. The short and display names stay unescaped.
        QTest::newRow("quotes and backslash") << QVariant("a \"b\" c\\") << "q@x"
                                              << "a \"b\" c\\"
                                              << "A\""
                                              << "a \"b\" c\\"
                                              << "\"a \\\"b\\\" c\\\\\" <q@x>";
    }
    void addressForms()
    {
        QFETCH(QVariant, name);
        QFETCH(QString, email);
        // A null variant becomes an absent name. The variant holding "" isn't null, so that row
        // really tests a present, empty name.
        EmailAddress address { name.isNull() ? std::nullopt : std::optional<QString>(name.toString()), email };
        QTEST(address.shortName(), "shortName");
        QTEST(address.initials(), "initials");
        QTEST(address.displayName(), "displayName");
        QTEST(address.headerForm(), "headerForm");
    }

    void mailboxCoding()
    {
        const JSON sparse = parse(R"({"id": "m1", "name": "Inbox", "role": null, "extra": 1})");
        const Mailbox mailbox = fromJSON<Mailbox>(sparse);
        // Absent counts and flags stay absent and aren't filled with zero or false, so the record
        // can be written back as sparse as it came.
        QVERIFY(!mailbox.role && !mailbox.sortOrder && !mailbox.myRights && !mailbox.isSubscribed);
        QCOMPARE(toJSON(mailbox), parse(R"({"id": "m1", "name": "Inbox"})"));
        QCOMPARE(mailbox.symbol(), QStringLiteral("folder"));

        const JSON full = parse(R"({"id": "m2", "name": "Sent", "parentId": "p", "role": "sent", "sortOrder": 3,
            "totalEmails": 10, "unreadEmails": 2, "totalThreads": 9, "unreadThreads": 1,
            "myRights": {"mayAddItems": false, "mayRename": true}, "isSubscribed": true})");
        const Mailbox sent = fromJSON<Mailbox>(full);
        // This fixture holds no null, so it must come back unchanged, including the right that is
        // false.
        QCOMPARE(toJSON(sent), full);
        QCOMPARE(sent.myRights->mayAddItems, std::optional<bool>(false));
        // A right that the server didn't mention stays unknown, which is not the same as refused.
        QVERIFY(!sent.myRights->mayDelete);
        QCOMPARE(sent.symbol(), QStringLiteral("paperplane"));

        Mailbox absentRight = sent;
        // Taking away a right that was false makes the mailboxes differ, so equality also tells
        // unknown from refused.
        absentRight.myRights->mayAddItems.reset();
        QVERIFY(absentRight != sent);

        // The name is required along with the id, and the id must be a string.
        QVERIFY_THROWS_EXCEPTION(DecodingError, fromJSON<Mailbox>(parse(R"({"id": "m"})")));
        QVERIFY_THROWS_EXCEPTION(DecodingError, fromJSON<Mailbox>(parse(R"({"id": 1, "name": "n"})")));
        QCOMPARE(Mailbox::requestedProperties(),
            toJSON(sent).toObject().keys().size() == 11 ? Mailbox::requestedProperties() : QStringList());
        QCOMPARE(Mailbox::requestedProperties().first(), QStringLiteral("id"));
        QCOMPARE(Mailbox::requestedProperties().last(), QStringLiteral("isSubscribed"));
    }

    void roles()
    {
        QCOMPARE(MailboxRole::allCases().size(), 10);
        QStringList byOrder;
        // The sort works on a copy, so the order that allCases() itself returns plays no part in
        // the result.
        auto cases = MailboxRole::allCases();
        std::sort(cases.begin(), cases.end(),
            [](MailboxRole a, MailboxRole b) { return a.displayOrder() < b.displayOrder(); });
        for (MailboxRole role : cases)
            byOrder << role.rawValue();
        QCOMPARE(byOrder,
            QStringList({ "inbox", "drafts", "sent", "flagged", "junk", "trash", "archive", "all", "important",
                "subscribed" }));
        // Raw values match in exact letter case, so "Inbox" is no known role.
        QVERIFY(!MailboxRole::fromRawValue(QStringLiteral("Inbox")));
        QCOMPARE(MailboxRole::fromRawValue(QStringLiteral("junk"))->symbol(), QStringLiteral("xmark.bin"));
        Mailbox odd;
        odd.id = QStringLiteral("m");
        // An unknown role is kept as text and could be written back, but it gets the same plain
        // folder symbol as a mailbox without a role.
        odd.role = QStringLiteral("Inbox");
        QCOMPARE(odd.symbol(), QStringLiteral("folder"));
        QCOMPARE(odd.role, QStringLiteral("Inbox"));
    }

    void sortKey_data()
    {
        QTest::addColumn<QByteArray>("mailboxes");
        QTest::addColumn<QStringList>("order");
        // Mailboxes with a role come first, in the order of the roles. Aardvark would win by name,
        // yet it stands last because it has no role.
        QTest::newRow("roles before names")
            << QByteArray(R"([{"id": "a", "name": "Archive", "role": "archive"}, {"id": "z", "name": "Aardvark"},
                 {"id": "i", "name": "Inbox", "role": "inbox"}, {"id": "t", "name": "Bin", "role": "trash"},
                 {"id": "s", "name": "Sent", "role": "sent"}, {"id": "d", "name": "Drafts", "role": "drafts"}])")
            << QStringList({ "i", "d", "s", "t", "a", "z" });
        // "Inbox" with a capital isn't a known role, so it sorts behind subscribed, which is the
        // last of the known ones.
        QTest::newRow("unknown role after every role") << QByteArray(
            R"([{"id": "x", "name": "X", "role": "Inbox"}, {"id": "sub", "name": "S", "role": "subscribed"}])")
                                                       << QStringList({ "sub", "x" });
        // The sort order goes before the name: -1, then the absent one read as 0, then 2. By name
        // alone the result would be b, c, n.
        QTest::newRow("sort order, absent as 0")
            << QByteArray(R"([{"id": "b", "name": "B", "sortOrder": 2}, {"id": "c", "name": "C"},
                 {"id": "n", "name": "N", "sortOrder": -1}])")
            << QStringList({ "n", "c", "b" });
        // Plain code point order would put GAMMA before beta, since capitals come first there.
        QTest::newRow("names ignore case") << QByteArray(
            R"([{"id": "2", "name": "beta"}, {"id": "1", "name": "Alpha"}, {"id": "3", "name": "GAMMA"}])")
                                           << QStringList({ "1", "2", "3" });
        // A decomposed "é" (e + U+0301) sorts as the precomposed one; U+FF21 (fullwidth A) comes before
        // U+1F600 in code point order although its UTF-16 unit is larger.
        QTest::newRow("canonical forms, code points") << QByteArray(
            R"([{"id": "c", "name": "e\u0301c"}, {"id": "b", "name": "\u00e9b"}, {"id": "emoji", "name": "\ud83d\ude00"},
                 {"id": "wide", "name": "\uff21"}, {"id": "f", "name": "f"}])")
                                                      << QStringList({ "f", "b", "c", "wide", "emoji" });
    }
    // In the last row f comes first, because U+0066 is below the precomposed letter U+00E9. The
    // two names with that letter are then told apart by what follows it, b before c.
    void sortKey()
    {
        QFETCH(QByteArray, mailboxes);
        QList<Mailbox> list = decodeJSONText<QList<Mailbox>>(mailboxes);
        // std::sort may swap elements with equal keys, so each row gives its mailboxes keys that
        // differ; a new row must do the same to have a fixed result.
        std::sort(
            list.begin(), list.end(), [](const Mailbox &a, const Mailbox &b) { return a.sortKey() < b.sortKey(); });
        QStringList ids;
        for (const Mailbox &m : list)
            ids << m.id;
        QTEST(ids, "order");
    }

    void threadIdentitySubmission()
    {
        // The ids are deliberately not in alphabetical order: the list must keep the order it was
        // given.
        const JSON thread = parse(R"({"id": "t", "emailIds": ["b", "a"]})");
        QCOMPARE(toJSON(fromJSON<MailThread>(thread)), thread);
        // A thread without its list of emails is refused, not read as an empty thread.
        QVERIFY_THROWS_EXCEPTION(DecodingError, fromJSON<MailThread>(parse(R"({"id": "t"})")));

        // An identity needs no more than its id and address; the other fields stay absent and
        // aren't given defaults.
        const Identity bare = fromJSON<Identity>(parse(R"({"id": "i", "email": "me@x"})"));
        QVERIFY(
            !bare.name && !bare.replyTo && !bare.bcc && !bare.textSignature && !bare.htmlSignature && !bare.mayDelete);
        const JSON identity = parse(R"({"id": "i", "name": "Me", "email": "me@x", "replyTo": [{"email": "r@x"}],
            "bcc": [], "textSignature": "--", "htmlSignature": "<b>--</b>", "mayDelete": false})");
        QCOMPARE(toJSON(fromJSON<Identity>(identity)), identity);

        // Submission parameters are the exception to dropped nulls: "BODY": null is compared
        // without removing it first, so it has to be written back as null. The number beside it
        // must stay a number.
        const JSON submission = parse(R"({"id": "s", "identityId": "i", "emailId": "e", "threadId": "t",
            "envelope": {"mailFrom": {"email": "me@x", "parameters": {"SIZE": 100, "BODY": null}},
                         "rcptTo": [{"email": "a@x"}, {"email": "b@x"}]},
            "sendAt": "2024-05-01T09:30:00Z", "undoStatus": "pending"})");
        QCOMPARE(toJSON(fromJSON<EmailSubmission>(submission)), submission);
        // The offset is converted and the fraction is cut when writing: 09:30:00.250 at two hours
        // ahead of UTC becomes 07:30:00Z.
        const EmailSubmission fractional
            = fromJSON<EmailSubmission>(parse(R"({"id": "s", "sendAt": "2024-05-01T09:30:00.250+02:00"})"));
        QCOMPARE(toJSON(fractional), parse(R"({"id": "s", "sendAt": "2024-05-01T07:30:00Z"})"));
        QVERIFY_THROWS_EXCEPTION(
            DecodingError, fromJSON<EmailSubmission>(parse(R"({"id": "s", "sendAt": "tomorrow"})")));
        // An address built without parameters must leave that member out altogether and not write
        // it as null.
        QCOMPARE(toJSON(EmailSubmission::Address(QStringLiteral("a@x"))), parse(R"({"email": "a@x"})"));
    }
};

OSTREL_TEST_GUILESS_MAIN(MailValuesTest)
#include "tst_mailvalues.moc"
