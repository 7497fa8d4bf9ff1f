// The JSON value: reading, writing, equality and hashing, subscripts and paths, hostile text.
#include "TestMain.h"
#include "core/DecodingError.h"
#include "core/JSON.h"

#include "FuzzSeeds.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QSet>
#include <QtTest/QtTest>
#include <cmath>
#include <limits>

using namespace ostrel;

namespace ostrel {
// Failure messages show the value as text.
char *toString(const JSON &value)
{
    // Qt Test finds this overload through the namespace of its argument and frees the result with
    // delete[], so the text must come from qstrdup. A value that cannot be written, such as one
    // holding NaN, shows as null.
    return qstrdup(value.rawText().toUtf8().constData());
}
} // namespace ostrel

namespace {

QString q(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The text of a lookup result, "absent" for none.
QString shown(const std::optional<JSON> &value)
{
    // A found null shows as null and a found string keeps its quotes, so a bare absent can stand
    // only for a lookup that found nothing.
    return value ? value->rawText() : QStringLiteral("absent");
}

// The names are chosen to collide: "a" holding "b" against "a/b", "~1" against an escaped slash,
// and "1" against an array index.
const char *const pointerDocument = R"({"a":{"b":1},"a/b":2,"~1":3,"m~n":4,"1":"one",
    "list":[{"id":"x"},{"id":"y"}]})";

} // namespace

// Drives one value type from both ends. Bytes enter through fromJSONText, which gives null for
// unreadable text, or through parse, which throws a DecodingError for it; fromRawText takes a
// QString. Values leave through rawText, which writes null when the value has no valid text, or
// through toJSONText, which then gives nothing. Later tests build documents whose strings, member
// orders and storage are shared, and compare what is read with the same text read alone or with
// literals. Slots ending in _data fill the tables for their namesakes.
class JSONTest : public QObject {
    Q_OBJECT
private slots:
    void readsEachCase_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<JSON>("expected");
        QTest::newRow("int") << QByteArray("7") << JSON(7);
        QTest::newRow("negative int") << QByteArray("-42") << JSON(-42);
        QTest::newRow("double") << QByteArray("7.5") << JSON(7.5);
        QTest::newRow("whole with fraction") << QByteArray("1.0") << JSON(1.0);
        // A fraction or an exponent makes a number a Double even when it is whole: 1e2 is 100.0
        // and not the Int 100.
        QTest::newRow("exponent") << QByteArray("1e2") << JSON(100.0);
        QTest::newRow("int64 max") << QByteArray("9223372036854775807") << JSON(std::numeric_limits<qint64>::max());
        QTest::newRow("int64 min") << QByteArray("-9223372036854775808") << JSON(std::numeric_limits<qint64>::min());
        // 2 to the 63rd, one past the largest qint64, turns into a Double instead of wrapping or
        // failing.
        QTest::newRow("beyond int64") << QByteArray("9223372036854775808") << JSON(9223372036854775808.0);
        QTest::newRow("beyond 64 bits") << QByteArray("123456789012345678901234567890")
                                        << JSON(123456789012345678901234567890.0);
        QTest::newRow("long number in array") << QByteArray("[1,123456789012345678901234567890]")
                                              << JSON(JSONArray { 1, 123456789012345678901234567890.0 });
        QTest::newRow("true") << QByteArray("true") << JSON(true);
        QTest::newRow("false") << QByteArray(" false ") << JSON(false);
        // Null is also the answer for unreadable text, so this row alone cannot tell success from
        // failure; parse can.
        QTest::newRow("null") << QByteArray("null") << JSON();
        // The last two escapes are a surrogate pair and must join into one character.
        QTest::newRow("string") << QByteArray(R"("a\/b\n\u00e9\ud83d\ude00")") << JSON(u"a/b\né😀"_qs);
        QTest::newRow("empty string") << QByteArray(R"("")") << JSON(QString());
        QTest::newRow("empty object") << QByteArray("{}") << JSON(JSONObject {});
        QTest::newRow("empty array") << QByteArray("[]") << JSON(JSONArray {});
        QTest::newRow("nested") << QByteArray(R"({"a":[1,"x",null,{"b":false}]})")
                                << JSON(JSONObject {
                                       { "a", JSONArray { 1, "x", nullptr, JSONObject { { "b", false } } } } });
        QTest::newRow("repeated name keeps the last")
            << QByteArray(R"({"a":1,"b":2,"a":3})") << JSON(JSONObject { { "a", 3 }, { "b", 2 } });
        // UTF-16 order compares code units: the emoji starts with 0xD83D and so sorts before the
        // full-width z, 0xFF5A, though its code point 0x1F600 is higher.
        QTest::newRow("members in UTF-16 order")
            << QByteArray(R"({"\uff5a":1,"\ud83d\ude00":2,"\u00e9":3,"z":4})")
            << JSON(JSONObject { { "z", 4 }, { "é", 3 }, { "😀", 2 }, { "ｚ", 1 } });
    }
    void readsEachCase()
    {
        QFETCH(QByteArray, text);
        QFETCH(JSON, expected);
        const JSON value = JSON::fromJSONText(text);
        QCOMPARE(value.type(), expected.type());
        QCOMPARE(value, expected);
        QCOMPARE(JSON::fromRawText(QString::fromUtf8(text)), expected);
    }

    void intAndDoubleStayApart()
    {
        QVERIFY(JSON(1) != JSON(1.0));
        QVERIFY(qHash(JSON(1)) != qHash(JSON(1.0)));
        QCOMPARE(JSON(1).rawText(), u"1"_qs);
        QCOMPARE(JSON(1.0).rawText(), u"1.0"_qs);
        // Each reads back as its own case.
        QCOMPARE(JSON::fromRawText(JSON(1.0).rawText()), JSON(1.0));
        QCOMPARE(JSON::fromRawText(JSON(1).rawText()), JSON(1));
        // IEEE equality: 0.0 and -0.0 are equal and hash alike; NaN equals nothing.
        QCOMPARE(JSON(0.0), JSON(-0.0));
        // QSet and QHash rely on equal values having equal hashes, and the two zeros differ in
        // their bits.
        QCOMPARE(qHash(JSON(0.0)), qHash(JSON(-0.0)));
        QVERIFY(JSON(std::nan("")) != JSON(std::nan("")));
    }

    void writesDoubles_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("half") << 0.5 << u"0.5"_qs;
        // Keeps the ".0" because a bare 2 would read back as an Int.
        QTest::newRow("whole") << 2.0 << u"2.0"_qs;
        // The sign is checked in the text, since the comparison of values in the test holds for
        // 0.0 and -0.0 alike.
        QTest::newRow("negative zero") << -0.0 << u"-0.0"_qs;
        QTest::newRow("large") << 1e300 << u"1e+300"_qs;
        QTest::newRow("small") << 1.5e-7 << u"1.5e-07"_qs;
        QTest::newRow("shortest round trip") << 0.1 << u"0.1"_qs;
    }
    void writesDoubles()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(JSON(value).rawText(), text);
        const JSON back = JSON::fromRawText(text);
        QCOMPARE(back.type(), JSON::Type::Double);
        QCOMPARE(back.toDouble(), value);
    }

    void writesCompactText()
    {
        // The members are given as b, a and written as a, b: the text lists them sorted by name.
        const JSON value
            = JSONObject { { "b", JSONArray { 1, 2.5, true, nullptr } }, { "a", u"x/y\"z\\\u0001\t😀é"_qs } };
        // Not a raw string: moc misreads raw strings holding an odd number of quotes.
        const QString expectedText = u"{\"a\":\"x\\/y\\\"z\\\\\\u0001\\t😀é\",\"b\":[1,2.5,true,null]}"_qs;
        QCOMPARE(value.rawText(), expectedText);
        QCOMPARE(*value.toJSONText(), expectedText.toUtf8());
        QCOMPARE(JSON::fromRawText(value.rawText()), value);
        QCOMPARE(JSON(u"bare"_qs).rawText(), q(R"("bare")"));
    }

    // Plain characters go out several at a time: a character written otherwise is found wherever it
    // stands in a run of them, and the run around it stays whole.
    void writesEachCharacterWhereverItStands()
    {
        const QList<std::pair<QString, QByteArray>> cases { { u"\""_qs, "\\\"" }, { u"\\"_qs, "\\\\" },
            { u"/"_qs, "\\/" }, { u"\u001f"_qs, "\\u001f" }, { u"\u007f"_qs, "\x7f" }, { u" "_qs, " " },
            { u"\u0080"_qs, "\xc2\x80" }, { u"中"_qs, "\xe4\xb8\xad" }, { u"😀"_qs, "\xf0\x9f\x98\x80" } };
        for (const auto &[character, written] : cases) {
            // With 17 filler letters the character stands at offsets 0 to 16, which covers each
            // place in a block of 8 or 16 and the first one past it. At 3 the text is three a, the
            // character, then 14 z.
            for (qsizetype at = 0; at < 17; ++at) {
                const QString text = QString(at, u'a') + character + QString(17 - at, u'z');
                const QByteArray expected = '"' + QByteArray(at, 'a') + written + QByteArray(17 - at, 'z') + '"';
                QCOMPARE(*JSON(text).toJSONText(), expected);
                QCOMPARE(JSON::fromJSONText(expected).toString(), text);
            }
        }
    }

    void refusesNonFiniteNumbers()
    {
        for (double d : { std::nan(""), std::numeric_limits<double>::infinity() }) {
            // One non-finite number deep inside spoils the whole document: it is not written in
            // part, nor with a null in the number's place.
            const JSON value = JSONObject { { "list", JSONArray { 1, d } } };
            QCOMPARE(value.rawText(), u"null"_qs);
            QVERIFY(!value.toJSONText());
            QVERIFY(!value.isEncodable());
        }
        // A real null gives the same raw text, so a caller who must tell the two apart needs
        // toJSONText or isEncodable.
        QCOMPARE(JSON().rawText(), u"null"_qs);
    }

    void accessors()
    {
        QCOMPARE(JSON(2.9).intValue(), std::optional<qint64>(2));
        QCOMPARE(JSON(-2.9).intValue(), std::optional<qint64>(-2));
        QCOMPARE(JSON(7).intValue(), std::optional<qint64>(7));
        QCOMPARE(JSON(u"12"_qs).intValue(), std::nullopt);
        QCOMPARE(JSON(std::nan("")).intValue(), std::nullopt);
        QCOMPARE(JSON(1e300).intValue(), std::nullopt);
        // The upper bound needs care: the largest qint64 turned into a double rounds up to exactly
        // this value, so a test for "not above the maximum" would let it through.
        QCOMPARE(JSON(9223372036854775808.0).intValue(), std::nullopt);
        QCOMPARE(JSON(u"s"_qs).stringValue(), std::optional<QString>(u"s"_qs));
        QCOMPARE(JSON(1).stringValue(), std::nullopt);
        QCOMPARE(JSON(true).boolValue(), std::optional<bool>(true));
        QCOMPARE(JSON(0).boolValue(), std::nullopt);
        QVERIFY(JSON().isNull());
        QVERIFY(!JSON(false).isNull());
        QVERIFY(!JSON(JSONObject {}).arrayValue());
        QVERIFY(JSON(JSONObject {}).objectValue());
    }

    void subscripts()
    {
        const JSON array = JSONArray { 10, 20 };
        QCOMPARE(shown(array[0]), u"10"_qs);
        QCOMPARE(shown(array[1]), u"20"_qs);
        QCOMPARE(shown(array[-1]), u"absent"_qs);
        QCOMPARE(shown(array[2]), u"absent"_qs);
        // A name on an array finds nothing even when it is made of digits; pointer does read
        // digits as an index there.
        QCOMPARE(shown(array["0"]), u"absent"_qs);
        const JSON object = JSONObject { { "a", 1 }, { "é", 2 } };
        QCOMPARE(shown(object["a"]), u"1"_qs);
        QCOMPARE(shown(object[u"é"_qs]), u"2"_qs);
        QCOMPARE(shown(object["é"]), u"2"_qs); // UTF-8 literal
        QCOMPARE(shown(object[QLatin1StringView("a")]), u"1"_qs);
        QCOMPARE(shown(object["b"]), u"absent"_qs);
        QCOMPARE(shown(object[0]), u"absent"_qs);
        QCOMPARE(shown(JSON(u"a"_qs)["a"]), u"absent"_qs);
    }

    void pointer_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        const QString whole = JSON::fromJSONText(pointerDocument).rawText();
        QTest::newRow("empty") << u""_qs << whole;
        // Empty segments are skipped, so a lone slash names the document itself, where RFC 6901
        // would look for a member with an empty name.
        QTest::newRow("slash") << u"/"_qs << whole;
        // Descends from a to b and gives 1; the member named "a/b", which holds 2, needs the
        // escaped form used further down.
        QTest::newRow("relative") << u"a/b"_qs << u"1"_qs;
        QTest::newRow("absolute") << u"/a/b"_qs << u"1"_qs;
        QTest::newRow("doubled and trailing") << u"/a//b/"_qs << u"1"_qs;
        QTest::newRow("~1 is a slash") << u"/a~1b"_qs << u"2"_qs;
        // Undoing ~1 first leaves ~01 untouched, then ~0 turns it into ~1, the member holding 3.
        // The other order would make ~1 and then a slash, and find nothing.
        QTest::newRow("~1 before ~0") << u"/~01"_qs << u"3"_qs;
        QTest::newRow("~0 is a tilde") << u"/m~0n"_qs << u"4"_qs;
        QTest::newRow("digits name a member") << u"/1"_qs << q(R"("one")");
        // A star on an array yields the array itself, so in the next row "id" is looked up on an
        // array and finds nothing.
        QTest::newRow("star keeps the array") << u"/list/*"_qs << q(R"([{"id":"x"},{"id":"y"}])");
        QTest::newRow("star does not map") << u"/list/*/id"_qs << u"absent"_qs;
        QTest::newRow("star on object") << u"/a/*"_qs << u"absent"_qs;
        QTest::newRow("index") << u"/list/1/id"_qs << q(R"("y")");
        // A leading plus and leading zeros are accepted, so +1 and 01 both mean index 1; a minus,
        // a fraction or a bare sign does not make an index.
        QTest::newRow("plus index") << u"/list/+1/id"_qs << q(R"("y")");
        QTest::newRow("leading zero") << u"/list/01/id"_qs << q(R"("y")");
        QTest::newRow("negative") << u"/list/-1"_qs << u"absent"_qs;
        QTest::newRow("fraction") << u"/list/1.0"_qs << u"absent"_qs;
        QTest::newRow("sign alone") << u"/list/+"_qs << u"absent"_qs;
        QTest::newRow("past the end") << u"/list/2"_qs << u"absent"_qs;
        // Too long for a 64-bit index; it must not wrap round to some small valid one.
        QTest::newRow("beyond 64 bits") << u"/list/99999999999999999999"_qs << u"absent"_qs;
        QTest::newRow("into a number") << u"/a/b/c"_qs << u"absent"_qs;
        QTest::newRow("missing member") << u"/nope"_qs << u"absent"_qs;
    }
    void pointer()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(shown(JSON::fromJSONText(pointerDocument).pointer(path)), expected);
    }

    void literals()
    {
        const JSON object = JSONObject { { "a", 1 }, { "b", "x" }, { "a", 2 } };
        QCOMPARE(object.toObject().size(), 2);
        QCOMPARE(shown(object["a"]), u"2"_qs);
        QCOMPARE(JSON(JSONArray { 1, 2.0, "s", true, nullptr }).rawText(), q(R"([1,2.0,"s",true,null])"));
        // The largest quint64 does not fit a qint64 and becomes a Double, as a number that large
        // does when read from text.
        QCOMPARE(JSON(quint64(18446744073709551615ull)).type(), JSON::Type::Double);
        QCOMPARE(JSON(char16_t(65)).type(), JSON::Type::Int);
        QCOMPARE(JSON(1.5f), JSON(1.5));
    }

    void equalityIgnoresMemberOrder()
    {
        const JSON a = JSON::fromJSONText(R"({"x":1,"y":[true,{"p":null,"q":"r"}]})");
        const JSON b = JSON::fromJSONText(R"({"y":[true,{"q":"r","p":null}],"x":1})");
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        // The seed has to reach the nested members in the same way for both, whatever their order
        // in the text.
        QCOMPARE(qHash(a, 7), qHash(b, 7));
        // a and b fall together, while 1 and 1.0 stay two entries, which leaves three.
        const QSet<JSON> set { a, b, JSON(1), JSON(1.0) };
        QCOMPARE(set.size(), 3);
        QVERIFY(a != JSON::fromJSONText(R"({"x":1,"y":[{"q":"r","p":null},true]})"));
    }

    void copiesAreIndependent()
    {
        const JSON original = JSON::fromJSONText(R"({"a":["s","t"],"b":"text"})");
        JSONObject object = *original.objectValue();
        object.insert(u"c"_qs, 3);
        object.remove("a");
        QString text = *original["b"]->stringValue();
        text.append(u"more"_qs);
        text[0] = u'T';
        QCOMPARE(original.rawText(), q(R"({"a":["s","t"],"b":"text"})"));
        QCOMPARE(JSON(object).rawText(), q(R"({"b":"text","c":3})"));
        QCOMPARE(text, u"Textmore"_qs);
    }

    // Values read from text view their document's storage: copies taken from inside it must keep it,
    // change apart from it, and outlive the value they came from.
    void partsOutliveTheirDocument()
    {
        // Declared outside the block so that they are used after the value they came from is gone.
        JSONArray list;
        JSONObject object;
        JSON numbers;
        {
            const JSON value = JSON::fromJSONText(R"({"list":[{"id":"a","n":[1,2]},"s",null],"o":{"k":"v","j":[]}})");
            list = value.member("list")->toArray();
            object = value.member("o")->toObject();
            numbers = *value.pointer(u"/list/0/n");
            // Changes a copy in three ways: "s" becomes "t", an object is added, and the first
            // element goes. The value must still show the old list, because a change may not reach
            // storage that others view.
            JSONArray changed = value.member("list")->toArray();
            changed[1] = JSON(u"t"_qs);
            changed.append(JSONObject { { "x", 1 } });
            changed.removeAt(0);
            QCOMPARE(JSON(changed).rawText(), q(R"(["t",null,{"x":1}])"));
            QCOMPARE(value.member("list")->rawText(), q(R"([{"id":"a","n":[1,2]},"s",null])"));
        }
        QCOMPARE(JSON(list).rawText(), q(R"([{"id":"a","n":[1,2]},"s",null])"));
        QCOMPARE(JSON(object).rawText(), q(R"({"j":[],"k":"v"})"));
        QCOMPARE(numbers, JSON(JSONArray { 1, 2 }));
        list.insert(1, 7);
        list.prepend(JSON());
        // The list is now null, object, 7, "s", null, so mid(1, 2) takes the object and 7, and "s"
        // stands at 3.
        object.insert(u"a"_qs, list.mid(1, 2));
        QCOMPARE(JSON(object).rawText(), q(R"({"a":[{"id":"a","n":[1,2]},7],"j":[],"k":"v"})"));
        QCOMPARE(list.indexOf(JSON(u"s"_qs)), 3);
        QVERIFY(list.contains(JSON()));
        QCOMPARE(list.takeLast(), JSON());
        QCOMPARE(list.size(), 4);
    }

    // Lists grow, shrink and share like the QList they stand in for.
    void listsBehaveAsLists()
    {
        JSONArray a;
        for (int i = 0; i < 1000; ++i)
            a.append(i);
        JSONArray b = a;
        b.removeAt(0);
        b.resize(3);
        QCOMPARE(a.size(), 1000);
        QCOMPARE(a.last(), JSON(999));
        QCOMPARE(b, (JSONArray { 1, 2, 3 }));
        b += a.mid(998);
        QCOMPARE(b, (JSONArray { 1, 2, 3, 998, 999 }));
        // The source is the very list being grown, so its five elements must stay readable while
        // the storage grows under them.
        b.append(b);
        QCOMPARE(b.size(), 10);
        QCOMPARE(b.at(9), JSON(999));
        b.clear();
        QVERIFY(b.isEmpty());
        QCOMPARE(JSONArray(QList<JSON> { 1, "x" }), (JSONArray { 1, "x" }));
    }

    void stringsOutliveTheirDocument()
    {
        // Read strings share storage; each must stay valid, terminated and independent on its own.
        QStringList kept;
        {
            QByteArray text = "[";
            // The numbers make a mixed-up string show. The é makes the byte and character lengths
            // differ: "0-é" is four bytes of UTF-8 but three UTF-16 units.
            for (int i = 0; i < 30000; ++i)
                text += (i ? ",\"" : "\"") + QByteArray::number(i) + "-é\"";
            text += ",\"" + QByteArray(20000, 'x') + "\"]";
            const JSON value = JSON::fromJSONText(text);
            QCOMPARE(value.toArray().size(), 30001);
            for (int i : { 0, 1, 16000, 29999, 30000 })
                kept.append(value.toArray().at(i).toString());
        }
        QCOMPARE(kept.at(0), u"0-é"_qs);
        QCOMPARE(kept.at(2), u"16000-é"_qs);
        QCOMPARE(kept.at(3), u"29999-é"_qs);
        QCOMPARE(kept.at(4), QString(20000, u'x'));
        // Called without a length, fromUtf16 reads up to the terminator, so a string without one
        // of its own would run on into the text after it.
        QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t *>(kept.at(1).utf16())), u"1-é"_qs);
        kept[1].append(u"!"_qs);
        QCOMPARE(kept.at(1), u"1-é!"_qs);
        QCOMPARE(kept.at(2), u"16000-é"_qs);
    }

    void unreadableTextGivesNull_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("spaces") << QByteArray("  ");
        QTest::newRow("open object") << QByteArray("{");
        QTest::newRow("open array") << QByteArray("[1,2");
        QTest::newRow("missing value") << QByteArray(R"({"a":})");
        QTest::newRow("missing colon") << QByteArray(R"({"a" 1})");
        QTest::newRow("trailing comma") << QByteArray("[1,]");
        QTest::newRow("two values") << QByteArray("[1] 2");
        QTest::newRow("leading zero") << QByteArray("01");
        QTest::newRow("bare fraction point") << QByteArray("1.");
        // Beyond the range of a double; it is refused and not read as infinity, which could not be
        // written back.
        QTest::newRow("huge exponent") << QByteArray("1e400");
        QTest::newRow("open string") << QByteArray("\"abc");
        QTest::newRow("bad escape") << QByteArray(R"("\x")");
        QTest::newRow("bad literal") << QByteArray("nul");
        QTest::newRow("single quotes") << QByteArray("'a'");
        QTest::newRow("invalid UTF-8") << QByteArray("\"\xff\xfe\"");
        QTest::newRow("truncated UTF-8") << QByteArray("\"\xc3\"");
        // The length is given because the array would otherwise end at the NUL. The space after
        // the NUL escape keeps the 2 from being read as part of that octal escape.
        QTest::newRow("NUL byte") << QByteArray("[1,\0 2]", 7);
        QTest::newRow("deep arrays") << QByteArray(100000, '[');
        // Correctly closed, so nothing but its depth can cause the refusal.
        QTest::newRow("deep closed arrays") << QByteArray(5000, '[') + QByteArray(5000, ']');
        QByteArray objects;
        for (int i = 0; i < 3000; ++i)
            objects += R"({"a":)";
        QTest::newRow("deep objects") << objects;
    }
    void unreadableTextGivesNull()
    {
        QFETCH(QByteArray, text);
        QCOMPARE(JSON::fromJSONText(text), JSON());
        // Null alone could also mean that the text held null; the exception shows that it was
        // refused.
        QVERIFY_THROWS_EXCEPTION(DecodingError, JSON::parse(text));
    }

    // Objects of one shape share their member order, while many other shapes and names pass by; each
    // must read as if it stood alone.
    void smallDocumentsPinLittleMemory()
    {
        // Texts of one document share storage; a text kept from a small document must not hold a
        // block sized for large responses.
        const JSON value = JSON::fromJSONText(QByteArrayLiteral("{\"state\":\"s1\"}"));
        const QString state = value.member(QStringLiteral("state"))->toString();
        QCOMPARE(state, QStringLiteral("s1"));
        // The text takes two characters; a capacity far above that would mean the kept string
        // holds on to a large shared block.
        QVERIFY2(state.capacity() < 64, qPrintable(QString::number(state.capacity())));
        const QString name = value.toObject().keys().value(0);
        QCOMPARE(name, QStringLiteral("state"));
        QVERIFY2(name.capacity() < 64, qPrintable(QString::number(name.capacity())));
    }

    void repeatedShapesReadAlike()
    {
        // The names are out of order and b comes twice, so both the sorting and the rule that the
        // last value wins must hold each time the shape is met again.
        const QByteArray shape = R"({"z":1,"b":[true],"y":"x","a":{},"b":2,"k":null})";
        const JSON expected = JSON::fromJSONText(shape);
        QCOMPARE(expected,
            JSON(JSONObject { { "a", JSONObject {} }, { "b", 2 }, { "k", nullptr }, { "y", "x" }, { "z", 1 } }));
        QByteArray text = "[";
        // Each round adds three objects: the shape, one with three names of its own, and one with
        // a single name of over 70 characters. Element 3 * i is therefore the shape, the two after
        // it are the others, and with the closing shape there are 3 * 600 + 1 = 1801.
        for (int i = 0; i < 600; ++i) {
            text += shape + ",";
            const QByteArray n = QByteArray::number(i);
            text += "{\"n" + n + "\":1,\"m" + n + "\":2,\"l" + n + "\":3,\"k\":4,\"j\":5},";
            text += "{\"" + QByteArray(70, 'q') + n + "\":" + n + ",\"a\":0},";
        }
        text += shape + "]";
        const JSON list = JSON::fromJSONText(text);
        QCOMPARE(list.toArray().size(), 1801);
        for (qsizetype i = 0; i < list.toArray().size(); i += 3)
            QCOMPARE(list.toArray().at(i), expected);
        for (int i = 0; i < 600; ++i) {
            const QString n = QString::number(i);
            QCOMPARE(list.toArray().at(3 * i + 1),
                JSON(
                    JSONObject { { u"n"_qs + n, 1 }, { u"m"_qs + n, 2 }, { u"l"_qs + n, 3 }, { "k", 4 }, { "j", 5 } }));
            QCOMPARE(list.toArray().at(3 * i + 2).toObject().keys(), (QStringList { u"a"_qs, QString(70, u'q') + n }));
        }
    }

    // Objects that agree on their size and first name, or on all but one name, or have the same names
    // in another order, follow each other many times in one document: each must read as it does alone.
    void nearlyAlikeShapesReadApart_data()
    {
        QTest::addColumn<QList<QByteArray>>("objects");
        QTest::newRow("one name differs") << QList<QByteArray> { R"({"a":1,"b":2,"c":3})", R"({"a":1,"b":2,"d":3})",
            R"({"a":1,"x":2,"c":3})", R"({"a":1,"c":2,"b":3})", R"({"a":1,"bb":2,"c":3})", R"({"a":1,"b":2,"C":3})" };
        QTest::newRow("long names differ inside")
            << QList<QByteArray> { R"({"k":0,"a_rather_long_member_name_X_with_a_tail":1})",
                   R"({"k":0,"a_rather_long_member_name_Y_with_a_tail":1})",
                   R"({"k":0,"a_rather_long_member_name_X_with_a_tai":1})" };
        QTest::newRow("repeated names") << QList<QByteArray> { R"({"b":1,"a":2,"b":3})", R"({"b":1,"a":2,"c":3})",
            R"({"b":1,"b":2,"b":3})", R"({"b":1,"a":2})" };
        QTest::newRow("non-ASCII names") << QList<QByteArray> { R"({"z":1,"é":2,"😀":3,"ｚ":4})",
            R"({"z":1,"é":2,"ｚ":3,"😀":4})", R"({"z":1,"è":2,"😀":3,"ｚ":4})" };
        QTest::newRow("empty name") << QList<QByteArray> { R"({"":1,"a":2})", R"({"a":1,"":2})", R"({"":1,"":2})" };
        QByteArray many = "{", reordered = "{";
        // Both objects hold m0 to m69, listed in opposite order: m0 is 0 in the first and 69 in
        // the second, so a value put under the wrong name shows.
        for (int i = 0; i < 70; ++i) {
            many += (i ? ",\"m" : "\"m") + QByteArray::number(i) + "\":" + QByteArray::number(i);
            reordered += (i ? ",\"m" : "\"m") + QByteArray::number(69 - i) + "\":" + QByteArray::number(i);
        }
        QTest::newRow("many members") << QList<QByteArray> { many + "}", reordered + "}" };
    }
    void nearlyAlikeShapesReadApart()
    {
        QFETCH(QList<QByteArray>, objects);
        QList<JSON> alone;
        for (const QByteArray &object : objects)
            alone.append(JSON::fromJSONText(object));
        QByteArray text = "[";
        for (int round = 0; round < 40; ++round) {
            for (const QByteArray &object : objects)
                text += object + ",";
        }
        text.back() = ']';
        const JSON list = JSON::fromJSONText(text);
        QCOMPARE(list.toArray().size(), 40 * objects.size());
        for (qsizetype i = 0; i < list.toArray().size(); ++i) {
            const JSON &read = list.toArray().at(i);
            const JSON &expected = alone.at(i % objects.size());
            QCOMPARE(read, expected);
            // Equality ignores the order in which members were written, so the order of the names
            // is compared on its own.
            QCOMPARE(read.toObject().keys(), expected.toObject().keys());
        }
    }

    // Names are shared from a block of text that fills up: objects of a shape seen before it filled
    // must not take their names from the old block afterwards.
    void shapesOutliveAFullNameBlock()
    {
        const QByteArray shape = R"({"id":"x","size":1,"name":"n"})";
        const JSON expected = JSON::fromJSONText(shape);
        QByteArray text = "[" + shape;
        // Each of the 40 rounds brings 20 new names of 51 to 54 characters, kept distinct by i *
        // 100 + k, and then the shape again. Together that is over 40,000 characters of names.
        for (int i = 0; i < 40; ++i) {
            text += ",{";
            for (int k = 0; k < 20; ++k)
                text += (k ? ",\"" : "\"") + QByteArray(50, 'n') + QByteArray::number(i * 100 + k)
                    + "\":" + QByteArray::number(k);
            text += "}," + shape;
        }
        text += "]";
        QStringList kept;
        {
            const JSON list = JSON::fromJSONText(text);
            QCOMPARE(list.toArray().size(), 81);
            // The shape stands at the even places, once at the start and once after each wide
            // object, which makes 1 + 2 * 40 = 81 elements.
            for (qsizetype i = 0; i < list.toArray().size(); i += 2)
                QCOMPARE(list.toArray().at(i), expected);
            const JSONObject &last = list.toArray().at(79).toObject();
            QCOMPARE(last.size(), 20);
            // Element 79 is the wide object of the last round, i = 39, whose last name ends in 39
            // * 100 + 19 = 3919 and holds 19.
            QCOMPARE(*last.find(QString(50, u'n') + u"3919"_qs), JSON(19));
            kept = list.toArray().at(80).toObject().keys();
        }
        // The names outlive their document (joining copies their characters, where the address
        // sanitizer sees a read of freed text).
        QCOMPARE(kept.join(u','), u"id,name,size"_qs);
    }

    // Whole numbers beyond 64 bits are read by a second path: it must draw the nesting line where the
    // first one does, and refuse a deep document with a clear error rather than run out of stack.
    void nestingLimitHoldsOnEveryPath_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("reads");
        const QByteArray big = "123456789012345678901234567890";
        for (int depth : { 511, 512, 513, 600 }) {
            for (const QByteArray &inner : { QByteArray("1"), big }) {
                // The expectation comes from the first path, by reading the same depth around a
                // plain 1, so the test demands agreement between the paths and does not fix the
                // limit itself.
                const bool reads = JSON::fromJSONText(QByteArray(depth, '[') + "1" + QByteArray(depth, ']')) != JSON();
                QTest::addRow("%d arrays around %s", depth, inner.size() > 1 ? "a long number" : "an int")
                    << QByteArray(depth, '[') + inner + QByteArray(depth, ']') << reads;
            }
        }
        // The long number comes first, so the second path is the one to meet the nesting. Each
        // repetition opens two levels, an object and an array.
        QByteArray objects = "[" + big;
        for (int i = 0; i < 100000; ++i)
            objects += R"(,{"a":[)";
        QTest::newRow("long number before deep objects") << objects << false;
        // Closed in full: the outer bracket and 100000 inner ones make 100001, so depth is the
        // reason for the refusal.
        QTest::newRow("long number before deep closed arrays")
            << "[" + big + "," + QByteArray(100000, '[') + QByteArray(100001, ']') << false;
    }
    void nestingLimitHoldsOnEveryPath()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, reads);
        QCOMPARE(JSON::fromJSONText(text) != JSON(), reads);
        if (reads)
            return;
        try {
            JSON::parse(text);
            QFAIL("no error");
        } catch (const DecodingError &e) {
            QCOMPARE(e.kind(), DecodingError::Kind::DataCorrupted);
        }
    }

    // The fuzz target's seed corpus and minimized findings: each text reads and writes back as the
    // same value, or fails with the decoding error.
    void fuzzFindings()
    {
        const auto seeds = testing::fuzzSeeds(QStringLiteral("tests/core/data/json/fuzz"));
        // With no seeds the loop would pass without checking anything.
        QVERIFY(!seeds.isEmpty());
        for (const auto &[name, text] : seeds) {
            const JSON value = JSON::fromJSONText(text);
            try {
                QCOMPARE(JSON::parse(text), value);
                // The optional is opened without a test: numbers too large for a double are
                // refused on reading, so a value read from text holds no non-finite number that
                // would leave it empty.
                QCOMPARE(JSON::fromJSONText(*value.toJSONText()), value);
            } catch (const DecodingError &) {
                QVERIFY2(value.isNull(), qPrintable(name));
            }
        }
    }

    // A document beyond the reader's large size lets go of its text and index before the values are
    // built: the values must not depend on them, and the next document must read as before.
    void largeDocumentsReadLikeSmallOnes()
    {
        const QByteArray item = R"({"id":"M1","name":"Caf\u00e9 \ud83d\ude00","n":12345678901234,"ok":true})";
        QByteArray text = "[";
        while (text.size() < 17 * 1024 * 1024)
            text += item + ",";
        text += "null]";
        const JSON one = JSON::fromJSONText(item);
        QString kept;
        {
            const JSON value = JSON::fromJSONText(text);
            const JSONArray &list = value.toArray();
            // One item and its comma take item.size() + 1 bytes. Less 2, the text counts the items
            // and four more bytes, which the division drops; the 1 added is the closing null.
            QCOMPARE(list.size(), (text.size() - 2) / (item.size() + 1) + 1);
            // The tree is let go of while the values are built: every one must read whole.
            for (qsizetype i = 0; i + 1 < list.size(); ++i) {
                if (list.at(i) != one)
                    QFAIL(qPrintable(u"element %1 reads as %2"_qs.arg(i).arg(list.at(i).rawText())));
            }
            QCOMPARE(list.last(), JSON());
            kept = list.at(list.size() / 2).member(QStringLiteral("name"))->toString();
        }
        QCOMPARE(kept, u"Café 😀"_qs);
        {
            // The large list deep inside, as in a method response, with more after it at every level.
            const JSON value = JSON::fromJSONText(R"({"methodResponses":[["Email/get",{"list":)" + text
                + R"(,"notFound":["x"]},"0"],["Mailbox/get",{}]],"sessionState":"s"})");
            // The list sits between members and brackets at several levels; the checks that follow
            // look behind it at each of them, to see that the reader found its place again.
            const std::optional<JSON> list = value.pointer(u"/methodResponses/0/1/list");
            QVERIFY(list);
            QCOMPARE(list->toArray().size(), (text.size() - 2) / (item.size() + 1) + 1);
            QCOMPARE(list->toArray().at(list->toArray().size() / 3), one);
            QCOMPARE(shown(value.pointer(u"/methodResponses/0/1/notFound"_qs)), q(R"(["x"])"));
            QCOMPARE(shown(value.pointer(u"/methodResponses/0/2"_qs)), q(R"("0")"));
            QCOMPARE(value.pointer(u"/methodResponses/1"_qs), JSON(JSONArray { "Mailbox/get", JSONObject {} }));
            QCOMPARE(shown(value.pointer(u"/sessionState"_qs)), q(R"("s")"));
        }
        QCOMPARE(JSON::fromJSONText(item), one);
        // Cuts five items with their commas out of the large text, so that with the closing 1
        // there are six.
        QCOMPARE(JSON::fromJSONText("[" + text.sliced(1, 5 * (item.size() + 1)) + "1]").toArray().size(), 6);
        // A long whole number sends a large document down the other reader.
        text.insert(1, "123456789012345678901234567890,");
        QCOMPARE(JSON::fromJSONText(text).toArray().first(), JSON(123456789012345678901234567890.0));
    }

    void moderateNestingReads()
    {
        const JSON value = JSON::fromJSONText(QByteArray(200, '[') + "1" + QByteArray(200, ']'));
        QCOMPARE(value.type(), JSON::Type::Array);
        // 200 opening brackets, the 1 and 200 closing ones.
        QCOMPARE(value.rawText().size(), 401);
    }

    void everyTruncationIsRefused()
    {
        const QByteArray text = R"({"methodResponses":[["Email/get",{"list":[{"id":"M1","size":12,
            "keywords":{"$seen":true},"subject":"Caf\u00e9 \ud83d\ude00","from":[{"name":null,"email":"a@b"}],
            "ratio":1.5e3}],"notFound":[]},"0"]],"sessionState":"s1"})";
        // Without this, a text that cannot be read at full length would let the loop pass for the
        // wrong reason.
        QVERIFY(!JSON::fromJSONText(text).isNull());
        // The text is an object, so it is complete only with its last byte; a bare number such as
        // 12 would have readable prefixes. The cuts also fall inside escapes, a surrogate pair, a
        // literal and a number.
        for (qsizetype n = 0; n < text.size(); ++n) {
            if (JSON::fromJSONText(text.left(n)) != JSON())
                QFAIL(qPrintable(u"a prefix of %1 bytes read as a value"_qs.arg(n)));
        }
    }

    void parseErrorIsDataCorrupted()
    {
        try {
            JSON::parse("{\"a\":");
            QFAIL("no error");
        } catch (const DecodingError &e) {
            QCOMPARE(e.kind(), DecodingError::Kind::DataCorrupted);
            QVERIFY(e.message().startsWith(u"The given data was not valid JSON"_qs));
        }
    }

    void readsOnSeveralThreadsAtOnce()
    {
        QByteArray text = R"({"list":[)";
        for (int i = 0; i < 2000; ++i)
            text += (i ? "," : "") + QByteArray("{\"id\":\"M") + QByteArray::number(i)
                + "\",\"n\":" + QByteArray::number(i) + "}";
        text += "]}";
        const JSON expected = JSON::fromJSONText(text);
        QList<int> runs(16);
        // The lambda's references hold because blockingMapped returns only after the last read has
        // ended. Each run also compares with expected and writes it, so one shared value is used
        // by several threads at once, next to the reading itself.
        const QList<bool> same = QtConcurrent::blockingMapped(
            runs, [&](int) { return JSON::fromJSONText(text) == expected && expected.rawText().size() > 0; });
        // The outcomes are gathered and checked on the test's own thread, because QVERIFY returns
        // from the function it stands in and would not end the test from inside a worker.
        QVERIFY(std::all_of(same.begin(), same.end(), [](bool b) { return b; }));
    }
};

OSTREL_TEST_GUILESS_MAIN(JSONTest)
#include "tst_json.moc"
