// The local classifier: word lists, sender local parts, bulk mail, overrides and where a message appears.
#include "TestMain.h"
#include "core/Email.h"
#include "search/MailClassifier.h"

#include <QtTest/QtTest>

using namespace ostrel;
using MailClassifier::Classification;

namespace {

// Builds small envelopes and checks the category, time-sensitive flag, local part and bulk mark
// that come out of them. message() fills in what its arguments give and leaves the rest as the
// Email constructor set it; tests that need a sender list, a hint or another header change the
// Email directly. The rows of classify_data pin how text, local part and bulk mark outrank one
// another, so a changed word list or order of checks fails under a row's name.
Email message(const QString &subject, const QString &preview, const QString &from, bool bulk)
{
    Email email(QStringLiteral("M1"));
    // Null and empty differ here: a null string leaves the field untouched, while an empty one
    // that is not null would be assigned.
    if (!subject.isNull())
        email.subject = subject;
    if (!preview.isNull())
        email.preview = preview;
    if (!from.isEmpty())
        email.from = QList<EmailAddress> { EmailAddress { QStringLiteral("Someone"), from } };
    // One non-empty List-Id is enough to make the message bulk; bulkHeaders tries the other
    // headers.
    if (bulk)
        email.listId = QStringLiteral("<news.list.example>");
    return email;
}

} // namespace

class MailClassifierTest : public QObject {
    Q_OBJECT
private slots:
    void classify_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("bulk");
        QTest::addColumn<int>("category");
        QTest::addColumn<bool>("timeSensitive");
        const QString anna = QStringLiteral("anna@x.example");
        // Null rather than empty, so message() skips the field.
        const QString none;
        QTest::newRow("personal code") << "Your verification code" << none << anna << false
                                       << int(MailCategory::primary) << true;
        // Same subject and sender as the row above: the bulk mark moves the category from primary
        // to updates and leaves the time-sensitive flag alone.
        QTest::newRow("bulk code") << "Your verification code" << none << anna << true << int(MailCategory::updates)
                                   << true;
        // Free shipping speaks for a promotion and order for a transaction; the transaction must
        // win.
        QTest::newRow("transaction before promotion")
            << "Free shipping on your order" << none << anna << false << int(MailCategory::transactions) << false;
        // The text holds nothing to go by, so the local part must decide for bulk mail: deals
        // here, info in the next row.
        QTest::newRow("bulk from deals") << "Hello"
                                         << "nothing here"
                                         << "deals@shop.example" << true << int(MailCategory::promotions) << false;
        QTest::newRow("bulk from info") << "Hello"
                                        << "nothing here"
                                        << "info@shop.example" << true << int(MailCategory::updates) << false;
        QTest::newRow("orders local part")
            << "Lunch tomorrow?" << none << "orders@shop.example" << false << int(MailCategory::transactions) << false;
        QTest::newRow("noreply-support") << "Hello" << none << "noreply-support@app.example" << false
                                         << int(MailCategory::updates) << false;
        // info alone would not lead to transactions, so the piece after the dot must be looked at
        // as well.
        QTest::newRow("info.orders") << "Hello" << none << "info.orders@shop.example" << false
                                     << int(MailCategory::transactions) << false;
        QTest::newRow("alerts+billing") << "Hello" << none << "alerts+billing@bank.example" << false
                                        << int(MailCategory::transactions) << false;
        QTest::newRow("news-letter stays")
            << "Hello" << none << "news-letter@x.example" << false << int(MailCategory::primary) << false;
        // Two separators: the plus leaves promo.shop and the dot then leaves shop. Bulk mail
        // without a telling sender ends as updates, so promotions has to come from the local part.
        QTest::newRow("later separator narrows further")
            << "Hello" << none << "x+promo.shop@x.example" << true << int(MailCategory::promotions) << false;
        QTest::newRow("no sender, plain") << "Lunch" << none << none << false << int(MailCategory::primary) << false;
        QTest::newRow("no sender, update word")
            << "The weekly digest" << none << none << false << int(MailCategory::updates) << false;
        QTest::newRow("no sender, bulk") << "Lunch" << none << none << true << int(MailCategory::updates) << false;
        // Matching looks inside words: ideal contains deal, and hotpot contains otp.
        QTest::newRow("no word boundaries")
            << "An ideal hotpot" << none << anna << false << int(MailCategory::promotions) << true;
        QTest::newRow("border is an order")
            << "Across the border" << none << anna << false << int(MailCategory::transactions) << false;
        QTest::newRow("letter case and preview")
            << "Hello"
            << "URGENT: 50% OFF" << anna << false << int(MailCategory::promotions) << true;
        // The phrase "verify your account" spans the end of the subject and the start of the
        // preview, so the two must be searched as one text with a gap between them.
        QTest::newRow("phrase across subject and preview")
            << "Please verify"
            << "your account" << anna << false << int(MailCategory::primary) << true;
        QTest::newRow("reminder needs its colon")
            << "A reminder for you" << none << anna << false << int(MailCategory::primary) << false;
        QTest::newRow("non-Latin text") << QStringLiteral("Счёт за заказ \U0001F4E6") << none << anna << false
                                        << int(MailCategory::primary) << false;
    }
    void classify()
    {
        QFETCH(QString, subject);
        QFETCH(QString, preview);
        QFETCH(QString, from);
        QFETCH(bool, bulk);
        QFETCH(int, category);
        QFETCH(bool, timeSensitive);
        const Classification result = MailClassifier::classify(message(subject, preview, from, bulk));
        QCOMPARE(int(result.category), category);
        QCOMPARE(result.isTimeSensitive, timeSensitive);
    }

    void senderIsTheFallback()
    {
        // from stays unset here, since the address passed to message() is empty, and the
        // classifier has to turn to sender. The expected local part is in lower case although the
        // address is not.
        Email email = message(QStringLiteral("Hello"), QString(), QString(), false);
        email.sender = QList<EmailAddress> { EmailAddress { std::nullopt, QStringLiteral("Billing@Bank.example") } };
        QCOMPARE(MailClassifier::localPart(email), QStringLiteral("billing"));
        QCOMPARE(MailClassifier::category(email), MailCategory::transactions);
        // An empty From list has to count as no From at all.
        email.from = QList<EmailAddress> {};
        QCOMPARE(MailClassifier::localPart(email), QStringLiteral("billing"));
        // Without an at sign there is no local part to take, and the result is empty rather than
        // the whole string.
        email.sender = QList<EmailAddress> { EmailAddress { std::nullopt, QStringLiteral("no-at-sign") } };
        QCOMPARE(MailClassifier::localPart(email), QString());
    }

    void overrides()
    {
        const Email email
            = message(QStringLiteral("Security alert: 50% off"), QString(), QStringLiteral("Boss@Work.Example"), true);
        // Keys are lower-case addresses. The message writes the same address with capitals, so the
        // lookup has to ignore that difference.
        const MailClassifier::Overrides overrides { { QStringLiteral("boss@work.example"), MailCategory::primary } };
        // An override replaces the category alone; the flag still comes from the text.
        QCOMPARE(MailClassifier::classify(email, overrides), (Classification { MailCategory::primary, true }));
        QCOMPARE(MailClassifier::category(email), MailCategory::promotions);
        QVERIFY(MailClassifier::isTimeSensitive(email));
        const MailClassifier::Overrides other { { QStringLiteral("someone@else.example"), MailCategory::updates } };
        QCOMPARE(MailClassifier::category(email, other), MailCategory::promotions);
    }

    void bulkHintWins()
    {
        // A deals sender counts as a promotion for bulk mail and as primary otherwise, so the
        // category shows which way the bulk question went.
        Email email = message(QStringLiteral("Hello"), QString(), QStringLiteral("deals@shop.example"), false);
        email.listUnsubscribe = QStringLiteral("<mailto:unsubscribe@shop.example>");
        QCOMPARE(MailClassifier::category(email), MailCategory::promotions);
        // A hint that is set outweighs the headers: false hides the List-Unsubscribe still
        // present.
        email.bulkHint = false;
        QVERIFY(!email.isBulk());
        QCOMPARE(MailClassifier::category(email), MailCategory::primary);
        email.listUnsubscribe.reset();
        email.bulkHint = true;
        QCOMPARE(MailClassifier::category(email), MailCategory::promotions);
    }

    void bulkHeaders_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("bulk");
        QTest::newRow("list-unsubscribe") << "List-Unsubscribe"
                                          << "<https://x.example/u>" << true;
        QTest::newRow("empty list-id") << "List-Id"
                                       << "" << false;
        QTest::newRow("precedence Bulk") << "Precedence"
                                         << "Bulk" << true;
        QTest::newRow("precedence junk") << "Precedence"
                                         << "junk" << true;
        QTest::newRow("precedence first-class") << "Precedence"
                                                << "first-class" << false;
        QTest::newRow("auto-generated") << "Auto-Submitted"
                                        << "Auto-Generated" << true;
        QTest::newRow("auto-replied") << "Auto-Submitted"
                                      << "auto-replied" << false;
    }
    void bulkHeaders()
    {
        QFETCH(QString, header);
        QFETCH(QString, value);
        Email email(QStringLiteral("M1"));
        // Any name not listed here falls through to autoSubmitted, so a row for a new header needs
        // its own branch or it would test the wrong field.
        std::optional<QString> Email::*field = header == u"List-Unsubscribe" ? &Email::listUnsubscribe
            : header == u"List-Id"                                           ? &Email::listId
            : header == u"Precedence"                                        ? &Email::precedence
                                                                             : &Email::autoSubmitted;
        email.*field = value;
        QTEST(email.isBulk(), "bulk");
    }

    void appears()
    {
        // One message may appear in several places: this one belongs to promotions, yet is
        // expected in primary too, but not in updates.
        const Email promotion
            = message(QStringLiteral("Expires tonight: 20% off"), QString(), QStringLiteral("anna@x.example"), false);
        const Email plain = message(QStringLiteral("Lunch"), QString(), QStringLiteral("anna@x.example"), false);
        QVERIFY(MailClassifier::appears(promotion, MailCategory::all));
        QVERIFY(MailClassifier::appears(promotion, MailCategory::promotions));
        QVERIFY(MailClassifier::appears(promotion, MailCategory::primary));
        QVERIFY(!MailClassifier::appears(promotion, MailCategory::updates));
        QVERIFY(MailClassifier::appears(plain, MailCategory::primary));
        QVERIFY(!MailClassifier::appears(plain, MailCategory::promotions));
        const MailClassifier::Overrides overrides { { QStringLiteral("anna@x.example"), MailCategory::updates } };
        QVERIFY(MailClassifier::appears(plain, MailCategory::updates, overrides));
    }
};

OSTREL_TEST_GUILESS_MAIN(MailClassifierTest)
#include "tst_mailclassifier.moc"
