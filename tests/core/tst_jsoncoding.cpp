// Records coded through their key lists, and the JMAP date rule.
#include "core/JMAPCoder.h"
#include "core/JSONCoding.h"

#include <QtTest/QtTest>

using namespace ostrel;

namespace {

struct Address {
    std::optional<QString> name;
    QString email;
    bool operator==(const Address &) const = default;
    static auto jsonFields()
    {
        return std::tuple(jsonField("name", &Address::name), jsonField("email", &Address::email));
    }
};

} // namespace

class JSONCodingTest : public QObject {
    Q_OBJECT
private slots:
    void recordRoundTrip()
    {
        const Address a { std::nullopt, QStringLiteral("a@example.com") };
        QCOMPARE(encodeJSONText(a), QByteArray(R"({"email":"a@example.com"})"));
        QVERIFY(decodeJSONText<Address>(R"({"email":"a@example.com","name":null,"x":1})") == a);
        QVERIFY_THROWS_EXCEPTION(DecodingError, decodeJSONText<Address>(R"({"name":"A"})"));
    }
};

QTEST_GUILESS_MAIN(JSONCodingTest)
#include "tst_jsoncoding.moc"
