// The JSON value: reading, writing, equality, paths.
#include "core/DecodingError.h"
#include "core/JSON.h"

#include <QtTest/QtTest>
#include <cmath>

using namespace ostrel;

namespace ostrel {
// Failure messages show the value as text.
char *toString(const JSON &value)
{
    return qstrdup(value.rawText().toUtf8().constData());
}
} // namespace ostrel

class JSONTest : public QObject {
    Q_OBJECT
private slots:
    void readsEachCase()
    {
        QCOMPARE(JSON::fromJSONText("7").type(), JSON::Type::Int);
        QCOMPARE(JSON::fromJSONText("7"), JSON(7));
        QCOMPARE(JSON::fromJSONText("7.5"), JSON(7.5));
        QCOMPARE(JSON::fromJSONText("true"), JSON(true));
        QCOMPARE(JSON::fromJSONText("{}"), JSON(JSONObject {}));
        QCOMPARE(JSON::fromJSONText("[]"), JSON(JSONArray {}));
        QCOMPARE(JSON::fromJSONText("null"), JSON());
        QCOMPARE(
            JSON::fromJSONText(R"({"a":[1,"x",null]})"), JSON(JSONObject { { "a", JSONArray { 1, "x", nullptr } } }));
    }
};

QTEST_GUILESS_MAIN(JSONTest)
#include "tst_json.moc"
