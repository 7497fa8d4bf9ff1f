// mailto: links as the program reads them, and the queue that holds them until a window is ready.
#include "TestMain.h"
#include "app/URLOpener.h"
#include "core/MailtoLink.h"

#include <QtTest/QtTest>

using ostrel::MailtoLink;
using ostrel::URLOpener;

// Feeds fixed texts to MailtoLink::parse and compares the result field by field, then drives
// URLOpener through receive, waiting and claim. The rows of the parse table are filled in by the
// data function that QtTest runs before the test of the same name, and their expected links are
// built without the parser. The declarations here let a link and an optional link travel in a
// QVariant, which the table's columns need. Each queue test makes its own URLOpener, so no link
// waits over from one test to the next.
Q_DECLARE_METATYPE(MailtoLink)
Q_DECLARE_METATYPE(std::optional<MailtoLink>)

namespace {

// Builds an expected link by position. A subject or body left out is an empty optional, which is
// not the same as an empty string.
MailtoLink link(QStringList to, QStringList cc = {}, QStringList bcc = {}, std::optional<QString> subject = {},
    std::optional<QString> body = {})
{
    return MailtoLink { std::move(to), std::move(cc), std::move(bcc), std::move(subject), std::move(body) };
}

} // namespace

class MailtoLinkTest : public QObject {
    Q_OBJECT
private slots:
    // L() expects the text to be refused, while L(link({})) expects an accepted link with nothing
    // in it.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<MailtoLink>>("expected");
        using L = std::optional<MailtoLink>;
        const QString s = QStringLiteral("Hi");

        QTest::newRow("plain") << "mailto:a@example.org" << L(link({ "a@example.org" }));
        QTest::newRow("scheme in capitals, spaces and newline around") << " \n MAILTO:a@example.org \n"
                                                                       << L(link({ "a@example.org" }));
        QTest::newRow("mixed-case scheme") << "MailTo:a@example.org" << L(link({ "a@example.org" }));
        QTest::newRow("not mailto") << "https://example.org" << L();
        QTest::newRow("scheme without colon") << "mailto" << L();
        QTest::newRow("bare scheme") << "mailto:" << L(link({}));
        QTest::newRow("comma and encoded space")
            << "mailto:a@example.org,%20b@example.org" << L(link({ "a@example.org", "b@example.org" }));
        // Passes only if the address part is split after decoding: %2C becomes a comma first, and
        // that comma then separates two addresses.
        QTest::newRow("encoded comma separates") << "mailto:a@x.org%2Cb@x.org" << L(link({ "a@x.org", "b@x.org" }));
        // The commas give five pieces, and the three that are empty or only whitespace are
        // dropped.
        QTest::newRow("empty pieces between commas")
            << "mailto:a@x.org,, ,\t,b@x.org" << L(link({ "a@x.org", "b@x.org" }));
        QTest::newRow("address part then to field")
            << "mailto:a@x.org?to=b@x.org,c@x.org" << L(link({ "a@x.org", "b@x.org", "c@x.org" }));
        QTest::newRow("two to fields in order") << "mailto:?to=a@x.org&to=b@x.org" << L(link({ "a@x.org", "b@x.org" }));
        QTest::newRow("cc and bcc") << "mailto:?cc=c@x.org&bcc=d@x.org&CC=e@x.org"
                                    << L(link({}, { "c@x.org", "e@x.org" }, { "d@x.org" }));
        QTest::newRow("first subject wins") << "mailto:?subject=One&subject=Two" << L(link({}, {}, {}, "One"));
        // An empty value does not count as the first subject, so the later Two is taken.
        QTest::newRow("empty subject skipped") << "mailto:?subject=&subject=Two" << L(link({}, {}, {}, "Two"));
        QTest::newRow("names in capitals")
            << "mailto:a@x.org?Subject=Hi&BODY=Text" << L(link({ "a@x.org" }, {}, {}, s, "Text"));
        // A plus sign is not a space here, as it would be in form encoding; only percent escapes
        // are decoded.
        QTest::newRow("encoded line feed, plus kept")
            << "mailto:?body=one%0Atwo+three" << L(link({}, {}, {}, {}, "one\ntwo+three"));
        QTest::newRow("value keeps later equals signs") << "mailto:?subject=a=b=c" << L(link({}, {}, {}, "a=b=c"));
        // The bare word subject has to leave the field unset, not set it to an empty string.
        QTest::newRow("piece without equals and unknown names ignored")
            << "mailto:a@x.org?subject&in-reply-to=%3Cid@x%3E&x=y" << L(link({ "a@x.org" }));
        QTest::newRow("second question mark belongs to the query")
            << "mailto:a@x.org?subject=why?&body=b" << L(link({ "a@x.org" }, {}, {}, "why?", "b"));
        QTest::newRow("broken escape in address part kept literally")
            << "mailto:a%zz@x.org" << L(link({ "a%zz@x.org" }));
        QTest::newRow("broken escape at the end of a value") << "mailto:?subject=100%" << L(link({}, {}, {}, "100%"));
        // FF and FE are well-formed escapes but not valid UTF-8, so the text comes back as typed,
        // without replacement characters.
        QTest::newRow("escape of bytes that are not UTF-8 kept literally")
            << "mailto:?subject=%FF%FE" << L(link({}, {}, {}, "%FF%FE"));
        QTest::newRow("UTF-8 escapes") << "mailto:?subject=caf%C3%A9" << L(link({}, {}, {}, QStringLiteral("café")));
        // %73 is the letter s, so names must be decoded before they are compared.
        QTest::newRow("encoded name") << "mailto:?%73ubject=Hi" << L(link({}, {}, {}, s));
        QTest::newRow("fragment stays in the last value")
            << "mailto:a@x.org?subject=Hi#part" << L(link({ "a@x.org" }, {}, {}, "Hi#part"));
        QTest::newRow("fragment stays in the address part") << "mailto:a@x.org#part" << L(link({ "a@x.org#part" }));
        QTest::newRow("ampersands with nothing between") << "mailto:?&&subject=Hi&&" << L(link({}, {}, {}, s));
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<MailtoLink>, expected);
        const auto parsed = MailtoLink::parse(text);
        QCOMPARE(parsed.has_value(), expected.has_value());
        // The comparison above has already shown that both sides agree, so past this return parsed
        // holds a link and can be dereferenced.
        if (!expected)
            return;
        QCOMPARE(parsed->to, expected->to);
        QCOMPARE(parsed->cc, expected->cc);
        QCOMPARE(parsed->bcc, expected->bcc);
        QCOMPARE(parsed->subject, expected->subject);
        QCOMPARE(parsed->body, expected->body);
    }

    void parsesURLsByTheirWholeText()
    {
        const auto parsed = MailtoLink::parse(QUrl(QStringLiteral("mailto:a@x.org?subject=A%20B")));
        QVERIFY(parsed);
        QCOMPARE(parsed->to, QStringList { "a@x.org" });
        QCOMPARE(parsed->subject, QStringLiteral("A B"));
        // An accepted link may still be empty; a subject alone, without an address, is enough to
        // make it non-empty.
        QVERIFY(MailtoLink::parse(QStringLiteral("mailto:"))->isEmpty());
        QVERIFY(!MailtoLink::parse(QStringLiteral("mailto:?subject=x"))->isEmpty());
    }

    void hostileInputNeverCrashes()
    {
        // Long runs of separators, escapes cut off after no digit or one digit, a field without a
        // name, and null characters both raw and escaped.
        const QStringList inputs = { QString(100000, u'%'), QStringLiteral("mailto:") + QString(50000, u','),
            QStringLiteral("mailto:?") + QString(50000, u'&'), QStringLiteral("mailto:%"), QStringLiteral("mailto:%4"),
            QStringLiteral("mailto:?=%00"), QStringLiteral("mailto:\u0000?subject=\u0000") };
        for (const QString &input : inputs)
            MailtoLink::parse(input);
        // The decoded value is one null character, a string of length 1, so it is not skipped the
        // way an empty subject is.
        QCOMPARE(MailtoLink::parse(QStringLiteral("mailto:?subject=%00"))->subject, QString(QChar(0)));
    }

    // Links that come before any window wait, are delivered once at the first claim in arrival
    // order, and later ones pass straight through to the newest handler.
    void queueDeliversOnceInOrder()
    {
        URLOpener opener;
        opener.receive(link({ "first@x.org" }));
        opener.receive(link({ "second@x.org" }));
        QCOMPARE(opener.waiting().size(), 2);

        QStringList first;
        opener.claim([&](const MailtoLink &l) { first += l.to; });
        QCOMPARE(first, (QStringList { "first@x.org", "second@x.org" }));
        QVERIFY(opener.waiting().isEmpty());

        // The second claim finds an empty queue, and from then on its handler takes the place of
        // the first one.
        QStringList second;
        opener.claim([&](const MailtoLink &l) { second += l.to; });
        QVERIFY(second.isEmpty());
        opener.receive(link({ "third@x.org" }));
        QCOMPARE(second, QStringList { "third@x.org" });
        QCOMPARE(first.size(), 2);
    }

    void handlerThatReceivesAgainSeesNoDuplicate()
    {
        URLOpener opener;
        opener.receive(link({ "a@x.org" }));
        QStringList seen;
        // The handler calls receive while claim is still delivering. The first link makes seen one
        // entry long, so b is sent in; on b the length is 2 and the recursion stops. If a were
        // still queued during its own delivery, it could show up twice.
        opener.claim([&](const MailtoLink &l) {
            seen += l.to;
            if (seen.size() == 1)
                opener.receive(link({ "b@x.org" }));
        });
        QCOMPARE(seen, (QStringList { "a@x.org", "b@x.org" }));
    }
};

OSTREL_TEST_GUILESS_MAIN(MailtoLinkTest)
#include "tst_mailtolink.moc"
