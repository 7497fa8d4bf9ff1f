// Records coded through their key lists, and the JMAP date rule.
#include "TestMain.h"
#include "core/JMAPCoder.h"
#include "core/JSONCoding.h"

#include <QtTest/QtTest>
#include <cmath>

using namespace ostrel;

namespace {

// A nested record for the tests. An empty `name` is dropped from the written object, while `email`
// must be present when reading, so `{"name":"B"}` fails with a missing key. The defaulted equality
// lets round trips be compared whole.
struct Address {
    std::optional<QString> name;
    QString email;
    bool operator==(const Address &) const = default;
    // The key list drives both directions: each entry ties a JSON key to the member it is read
    // into and written from.
    static auto jsonFields()
    {
        return std::tuple(jsonField("name", &Address::name), jsonField("email", &Address::email));
    }
};

enum class Kind { plain, reply };
QString rawValue(Kind kind)
{
    return kind == Kind::plain ? u"plain"_qs : u"reply"_qs;
}
// The `std::type_identity` tag is there because overloads cannot be chosen by return type. It also
// lets argument-dependent lookup find this function through `Kind`, even inside an unnamed
// namespace. The match is exact, and `nullopt` for other text becomes the "Unknown value" decoding
// error tested below.
std::optional<Kind> fromRawValue(std::type_identity<Kind>, const QString &raw)
{
    if (raw == u"plain")
        return Kind::plain;
    if (raw == u"reply")
        return Kind::reply;
    return std::nullopt;
}

// One field of each supported kind.
struct Sample {
    QString id;
    std::optional<QString> subject;
    qint64 size = 0;
    std::optional<int> count;
    double ratio = 0;
    bool flag = false;
    std::optional<QDateTime> sentAt;
    QList<Address> to;
    std::optional<QStringList> references;
    // A plain map keeps its false entries, unlike `keywords`, whose coder treats the same JSON
    // shape as a set.
    std::optional<QMap<QString, bool>> mailboxIds;
    std::optional<QSet<QString>> keywords;
    Kind kind = Kind::plain;
    // Takes any JSON value, but an explicit null in the text reads as an empty optional, not as a
    // held JSON null.
    std::optional<JSON> extra;
    std::optional<Address> sender;
    std::optional<QHash<QString, Address>> byId;
    std::optional<QUuid> account;
    // Starts at 0 here while its field entry defaults to 7, so a test that sees 7 knows the value
    // came from the field list and not from this initialiser.
    int sortOrder = 0;
    bool operator==(const Sample &) const = default;

    // The order of the entries matters: when several members are bad, the error reported is the
    // one for the earliest entry. Adding a required field here also means adding it to `minimal`,
    // or every record built from that text stops decoding.
    static auto jsonFields()
    {
        return std::tuple(jsonField("id", &Sample::id), jsonField("subject", &Sample::subject),
            jsonField("size", &Sample::size), jsonField("count", &Sample::count), jsonField("ratio", &Sample::ratio),
            jsonField("flag", &Sample::flag), jsonField("sentAt", &Sample::sentAt), jsonField("to", &Sample::to),
            jsonField("references", &Sample::references), jsonField("mailboxIds", &Sample::mailboxIds),
            jsonField("keywords", &Sample::keywords, JMAPSetCoder {}), jsonField("kind", &Sample::kind),
            jsonField("extra", &Sample::extra), jsonField("sender", &Sample::sender), jsonField("byId", &Sample::byId),
            jsonField("account", &Sample::account),
            jsonField("header:Sort-Order:asText", &Sample::sortOrder).orDefault(7));
    }
};

// Holds the fields that are neither optional nor defaulted, so removing any one of them makes
// decoding fail. `sortOrder` is left out because it has a default.
const QByteArray minimal = R"({"id":"M1","size":12,"ratio":0.5,"flag":true,"to":[],"kind":"plain"})";

// The minimal record with one member replaced or added (an empty value removes it).
QByteArray with(const char *key, const QByteArray &value)
{
    // The text is parsed, edited and written again, so `value` must itself be valid JSON: a string
    // needs its own quotes, as in `"\"x\""`. Passing `null` stores a JSON null, which is a
    // different case from removing the key with an empty value.
    JSONObject object = JSON::fromJSONText(minimal).toObject();
    if (value.isEmpty())
        object.remove(key);
    else
        object.insert(QString::fromUtf8(key), JSON::fromJSONText(value));
    return *JSON(object).toJSONText();
}

// The minimal record's members among a hundred unknown ones, with `extra` added.
QByteArray manyUnknownKeys(const QByteArray &extra)
{
    // Builds `{"u0":0,...,"u99":99,` first, so the known keys come after all the unknown ones.
    QByteArray text = "{";
    for (int i = 0; i < 100; ++i)
        text += "\"u" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
    // `mid(1, size - 2)` strips the outer braces of `minimal` so its members can be spliced in.
    // `extra` goes last and may repeat a key: with `"id":7` the text holds `id` twice, and the
    // expected type error shows that the later one counts.
    return text + minimal.mid(1, minimal.size() - 2) + "," + extra + "}";
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

class JSONCodingTest : public QObject {
    Q_OBJECT
private slots:
    void fullRecordRoundTrip()
    {
        // Every field gets a value that differs from its initial one, so a field lost on the way
        // would break the final comparisons.
        Sample s;
        s.id = u"M1"_qs;
        s.subject = u"Grüße / 😀"_qs;
        // Too large for 32 bits, so a narrowing step anywhere in the route would change it.
        s.size = 1234567890123;
        s.count = 3;
        // A whole number held in a double must be written as `2.0`; written as `2` it would come
        // back as an integer in untyped JSON.
        s.ratio = 2.0;
        s.flag = true;
        s.sentAt = utc(2024, 5, 1, 9, 30, 0);
        s.to = { Address { u"Ann"_qs, u"ann@example.com"_qs }, Address { std::nullopt, u"bob@example.com"_qs } };
        s.references = QStringList { u"a@b"_qs };
        s.mailboxIds = QMap<QString, bool> { { u"P1"_qs, true }, { u"P2"_qs, false } };
        s.keywords = QSet<QString> { u"$seen"_qs };
        s.kind = Kind::reply;
        s.extra = JSONObject { { "x", JSONArray { 1, 2.5 } } };
        s.sender = Address { u"S"_qs, u"s@example.com"_qs };
        s.byId = QHash<QString, Address> { { u"k"_qs, Address { std::nullopt, u"k@example.com"_qs } } };
        s.account = QUuid(u"{6f1c0b6e-8b1a-4a7e-9d2f-1c2b3d4e5f60}"_qs);
        s.sortOrder = 3;

        const QByteArray text = encodeJSONText(s);
        QVERIFY(text.contains(R"("keywords":{"$seen":true})"));
        QVERIFY(text.contains(R"("mailboxIds":{"P1":true,"P2":false})"));
        QVERIFY(text.contains(R"("sentAt":"2024-05-01T09:30:00Z")"));
        QVERIFY(text.contains(R"("ratio":2.0)"));
        QVERIFY(text.contains(R"("kind":"reply")"));
        QVERIFY(text.contains(R"("account":"6F1C0B6E-8B1A-4A7E-9D2F-1C2B3D4E5F60")"));
        // The braces are part of the match: they show that the missing name was left out entirely
        // and not written as null.
        QVERIFY(text.contains(R"({"email":"bob@example.com"})"));
        // The record goes through text first and then through a JSON value, since the two routes
        // must give the same result.
        QCOMPARE(decodeJSONText<Sample>(text), s);
        QCOMPARE(fromJSON<Sample>(toJSON(s)), s);
    }

    void absentOptionalsAreLeftOut()
    {
        const Sample s = decodeJSONText<Sample>(minimal);
        QCOMPARE(s.subject, std::nullopt);
        QCOMPARE(s.sentAt, std::nullopt);
        QCOMPARE(s.extra, std::nullopt);
        QCOMPARE(s.sortOrder, 7); // the field's default
        const JSON written = toJSON(s);
        // The default of 7 is written out because `sortOrder` is not optional; the empty optionals
        // leave no key behind. The expected keys are in alphabetical order, not in field order.
        QCOMPARE(written.toObject().keys(),
            QStringList({ u"flag"_qs, u"header:Sort-Order:asText"_qs, u"id"_qs, u"kind"_qs, u"ratio"_qs, u"size"_qs,
                u"to"_qs }));
    }

    void nullAndMissingOptionals()
    {
        const Sample s = decodeJSONText<Sample>(with("subject", "null"));
        QCOMPARE(s.subject, std::nullopt);
        QCOMPARE(decodeJSONText<Sample>(with("extra", "null")).extra, std::nullopt);
        // A null counts as absent for a field with a default, whereas a required field without one
        // rejects it, as the "required null" row shows.
        QCOMPARE(decodeJSONText<Sample>(with("header:Sort-Order:asText", "null")).sortOrder, 7);
        QCOMPARE(decodeJSONText<Sample>(with("unknown", R"({"deep":[1]})")), decodeJSONText<Sample>(minimal));
        // Keys match exactly, colons and letter case included.
        QCOMPARE(decodeJSONText<Sample>(with("header:sort-order:astext", "5")).sortOrder, 7);
        QCOMPARE(decodeJSONText<Sample>(with("header:Sort-Order:asText", "5")).sortOrder, 5);
    }

    void acceptsNumbersThatFit()
    {
        // What counts is the value, not its spelling: `3.0` has no fractional part and so fits an
        // integer field. The last case is the lowest `int`, the edge of the accepted range.
        QCOMPARE(decodeJSONText<Sample>(with("size", "3.0")).size, 3);
        QCOMPARE(decodeJSONText<Sample>(with("ratio", "3")).ratio, 3.0);
        QCOMPARE(decodeJSONText<Sample>(with("count", "-2147483648")).count, std::optional<int>(INT_MIN));
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("description");
        using K = DecodingError::Kind;
        // The empty value removes the key. A missing key is reported at the object that lacks it,
        // so the path is empty here and `to[1]` in the nested row, with the key named in the
        // description instead.
        QTest::newRow("missing required")
            << with("id", {}) << int(K::KeyNotFound) << u""_qs << u"No value for the key \"id\"."_qs;
        QTest::newRow("wrong type") << with("id", "7") << int(K::TypeMismatch) << u"id"_qs
                                    << u"Expected a string but found an integer."_qs;
        // Null in a required field has its own kind, distinct from both a missing key and a wrong
        // type.
        QTest::newRow("required null") << with("flag", "null") << int(K::ValueNotFound) << u"flag"_qs
                                       << u"Expected a Boolean but found null."_qs;
        QTest::newRow("optional of wrong type") << with("subject", "[]") << int(K::TypeMismatch) << u"subject"_qs
                                                << u"Expected a string but found an array."_qs;
        QTest::newRow("not an object") << QByteArray("[]") << int(K::TypeMismatch) << u""_qs
                                       << u"Expected an object but found an array."_qs;
        QTest::newRow("nested") << with("to", R"([{"email":"a"},{"name":"B"}])") << int(K::KeyNotFound) << u"to[1]"_qs
                                << u"No value for the key \"email\"."_qs;
        // Map keys join the path with dots, while array positions use brackets, as in `to[1]`.
        QTest::newRow("nested type") << with("byId", R"({"k":{"email":false}})") << int(K::TypeMismatch)
                                     << u"byId.k.email"_qs << u"Expected a string but found a Boolean."_qs;
        QTest::newRow("fraction into integer") << with("size", "3.5") << int(K::DataCorrupted) << u"size"_qs
                                               << u"The number 3.5 does not fit the field."_qs;
        // One more than the largest 32-bit `int`. It is a valid integer, so the failure is about
        // range and not about type.
        QTest::newRow("too large for int") << with("count", "2147483648") << int(K::DataCorrupted) << u"count"_qs
                                           << u"The number 2147483648 does not fit the field."_qs;
        QTest::newRow("unknown raw value")
            << with("kind", R"("forward")") << int(K::DataCorrupted) << u"kind"_qs << u"Unknown value \"forward\"."_qs;
        QTest::newRow("bad date") << with("sentAt", R"("2024-05-01")") << int(K::DataCorrupted) << u"sentAt"_qs
                                  << u"Unparseable JMAP UTCDate: 2024-05-01"_qs;
        // The JSON type is checked before the date rule, so a number gives a type mismatch and not
        // an unparseable date.
        QTest::newRow("date not a string") << with("sentAt", "1714555800") << int(K::TypeMismatch) << u"sentAt"_qs
                                           << u"Expected a string but found an integer."_qs;
        QTest::newRow("set value not Boolean")
            << with("keywords", R"({"$seen":1})") << int(K::TypeMismatch) << u"keywords.$seen"_qs
            << u"Expected a Boolean but found an integer."_qs;
        QTest::newRow("bad UUID") << with("account", R"("nope")") << int(K::DataCorrupted) << u"account"_qs
                                  << u"Invalid UUID string: nope"_qs;
        // "flag" sorts before "id", but the fields fail in their declared order.
        QTest::newRow("first declared failure wins")
            << QByteArray(R"({"id":7,"size":12,"ratio":0.5,"flag":null,"to":[],"kind":"plain"})")
            << int(K::TypeMismatch) << u"id"_qs << u"Expected a string but found an integer."_qs;
        QTest::newRow("among many unknown keys") << manyUnknownKeys(R"("id":7)") << int(K::TypeMismatch) << u"id"_qs
                                                 << u"Expected a string but found an integer."_qs;
        QTest::newRow("not JSON") << QByteArray(R"({"id":)") << int(K::DataCorrupted) << u""_qs
                                  << u"The given data was not valid JSON (The JSON document has an improper "
                                     "structure: missing or superfluous commas, braces, missing keys, etc.)."_qs;
    }
    void failures()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, kind);
        QFETCH(QString, path);
        QFETCH(QString, description);
        try {
            decodeJSONText<Sample>(text);
            // Reached if nothing was thrown; without it, a bad record that decoded quietly would
            // pass.
            QFAIL("decoded");
        } catch (const DecodingError &e) {
            QCOMPARE(e.description(), description);
            QCOMPARE(e.path(), path);
            QCOMPARE(int(e.kind()), kind);
            // The path is appended when there is one, for example `Expected a string but found an
            // integer. (at id)`; errors at the top level show the bare description.
            QCOMPARE(e.message(), path.isEmpty() ? description : description + u" (at "_qs + path + u")"_qs);
        }
    }

    void unknownKeysAreIgnored()
    {
        const Sample sample = decodeJSONText<Sample>(manyUnknownKeys(R"("subject":"Hi","account":null)"));
        QCOMPARE(sample.id, u"M1"_qs);
        QCOMPARE(sample.subject, u"Hi"_qs);
        QCOMPARE(sample.size, 12);
        QCOMPARE(sample.account, std::nullopt);
        QCOMPARE(sample.sortOrder, 7);
    }

    void jmapSets()
    {
        // A false entry means the key is not in the set, so `$draft` disappears on reading and is
        // not written back.
        const Sample s = decodeJSONText<Sample>(with("keywords", R"({"$seen":true,"$draft":false})"));
        QCOMPARE(s.keywords, std::optional<QSet<QString>>(QSet<QString> { u"$seen"_qs }));
        QVERIFY(encodeJSONText(s).contains(R"("keywords":{"$seen":true})"));
        // The same coder on a list: `c` is dropped for being false, and `a` comes before `b`
        // although the text has them the other way round.
        struct Listed {
            QStringList ids;
            static auto jsonFields() { return std::tuple(jsonField("ids", &Listed::ids, JMAPSetCoder {})); }
        };
        QCOMPARE(
            decodeJSONText<Listed>(R"({"ids":{"b":true,"a":true,"c":false}})").ids, QStringList({ u"a"_qs, u"b"_qs }));
    }

    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("plain") << u"2024-05-01T09:30:00Z"_qs << utc(2024, 5, 1, 9, 30, 0);
        QTest::newRow("fraction") << u"2024-05-01T09:30:00.123Z"_qs << utc(2024, 5, 1, 9, 30, 0, 123);
        // Digits beyond milliseconds are cut off, so .123456789 becomes 123 ms.
        QTest::newRow("long fraction") << u"2024-05-01T09:30:00.123456789Z"_qs << utc(2024, 5, 1, 9, 30, 0, 123);
        // The digits are a decimal fraction, not a count of milliseconds: .5 is 500 ms, not 5.
        QTest::newRow("short fraction") << u"2024-05-01T09:30:00.5Z"_qs << utc(2024, 5, 1, 9, 30, 0, 500);
        QTest::newRow("positive offset") << u"2024-05-01T11:30:00+02:00"_qs << utc(2024, 5, 1, 9, 30, 0);
        // A negative offset is added back to reach UTC: 23:00 plus 10:30 is 09:30 on the next day,
        // which here also crosses into May.
        QTest::newRow("negative offset") << u"2024-04-30T23:00:00-10:30"_qs << utc(2024, 5, 1, 9, 30, 0);
        QTest::newRow("offset and fraction") << u"2024-05-01T09:30:00.250+00:00"_qs << utc(2024, 5, 1, 9, 30, 0, 250);
        QTest::newRow("leap day") << u"2024-02-29T00:00:00Z"_qs << utc(2024, 2, 29, 0, 0, 0);
        QTest::newRow("before 1970") << u"1969-12-31T23:59:59Z"_qs << utc(1969, 12, 31, 23, 59, 59);
        // An invalid date marks the rows whose text must be refused; `dates()` branches on it.
        const QDateTime none;
        QTest::newRow("date alone") << u"2024-05-01"_qs << none;
        QTest::newRow("no zone") << u"2024-05-01T09:30:00"_qs << none;
        QTest::newRow("offset without colon") << u"2024-05-01T09:30:00+0200"_qs << none;
        QTest::newRow("empty fraction") << u"2024-05-01T09:30:00.Z"_qs << none;
        QTest::newRow("no seconds") << u"2024-05-01T09:30Z"_qs << none;
        QTest::newRow("space for T") << u"2024-05-01 09:30:00Z"_qs << none;
        QTest::newRow("month 13") << u"2024-13-01T09:30:00Z"_qs << none;
        QTest::newRow("February 30") << u"2024-02-30T09:30:00Z"_qs << none;
        QTest::newRow("not a leap year") << u"2023-02-29T09:30:00Z"_qs << none;
        // ISO 8601 has used 24:00:00 for the end of a day, but the rule here refuses it instead of
        // rolling over to the next date.
        QTest::newRow("hour 24") << u"2024-05-01T24:00:00Z"_qs << none;
        QTest::newRow("trailing text") << u"2024-05-01T09:30:00Zx"_qs << none;
        QTest::newRow("empty") << u""_qs << none;
    }
    void dates()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> parsed = JMAPCoder::date(text);
        // Refusal has two forms: `date` returns an empty optional, while `decodeDate` throws with
        // the text quoted. The return keeps these rows from reaching the dereferences further
        // down.
        if (!expected.isValid()) {
            QVERIFY(!parsed);
            try {
                JMAPCoder::decodeDate(JSON(text));
                QFAIL("decoded");
            } catch (const DecodingError &e) {
                QCOMPARE(e.description(), u"Unparseable JMAP UTCDate: "_qs + text);
                QCOMPARE(e.kind(), DecodingError::Kind::DataCorrupted);
            }
            return;
        }
        QVERIFY(parsed);
        QCOMPARE(*parsed, expected);
        // `QDateTime` equality compares instants, so a result in another zone would pass the line
        // above; the time spec needs its own check.
        QCOMPARE(parsed->timeSpec(), Qt::UTC);
        QCOMPARE(parsed->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
        // Written back in UTC without a fraction.
        QCOMPARE(JMAPCoder::string(*parsed), expected.toString(u"yyyy-MM-ddTHH:mm:ss"_qs) + u"Z"_qs);
    }

    void writesDatesInUTC()
    {
        // The 999 ms are dropped, not rounded up to second 6.
        QCOMPARE(JMAPCoder::string(utc(2024, 5, 1, 9, 30, 5, 999)), u"2024-05-01T09:30:05Z"_qs);
        // The offset is in seconds: 7200 is two hours, so 11:30 is written as 09:30Z.
        const QDateTime offset(QDate(2024, 5, 1), QTime(11, 30), QTimeZone(7200));
        QCOMPARE(JMAPCoder::string(offset), u"2024-05-01T09:30:00Z"_qs);
        // An invalid date has no text form. `string` reports that with an empty result, while
        // encoding throws, so no empty date string ends up in the JSON.
        QCOMPARE(JMAPCoder::string(QDateTime()), QString());
        QVERIFY_THROWS_EXCEPTION(EncodingError, toJSON(QDateTime()));
        try {
            JMAPCoder::decodeDate(JSON(5));
            QFAIL("decoded");
        } catch (const DecodingError &e) {
            QCOMPARE(e.kind(), DecodingError::Kind::TypeMismatch);
        }
    }

    void jsonConversionsMatchTheTextRoute()
    {
        Sample s = decodeJSONText<Sample>(minimal);
        // The 750 ms are lost on encoding, so `back` cannot equal `s`. That is why it is compared
        // with the record decoded from text, and its date with the whole second.
        s.sentAt = utc(2024, 5, 1, 9, 30, 0, 750);
        s.ratio = 4.0;
        // An integer and a double of equal value, to check that both routes treat such numbers
        // alike.
        s.extra = JSONObject { { "n", 1 }, { "d", 1.0 } };
        const JSON direct = JSON::encode(s);
        QCOMPARE(direct, JSON::fromJSONText(encodeJSONText(s)));
        QCOMPARE(*direct["sentAt"], JSON(u"2024-05-01T09:30:00Z"_qs));
        QCOMPARE(*direct["ratio"], JSON(4.0));
        const Sample back = direct.decode<Sample>();
        QCOMPARE(back, decodeJSONText<Sample>(*direct.toJSONText()));
        QCOMPARE(back.sentAt, std::optional<QDateTime>(utc(2024, 5, 1, 9, 30, 0)));
    }

    void refusesNonFiniteNumbers()
    {
        Sample s = decodeJSONText<Sample>(minimal);
        s.ratio = std::nan("");
        QVERIFY_THROWS_EXCEPTION(EncodingError, encodeJSONText(s));
        QVERIFY_THROWS_EXCEPTION(EncodingError, JSON::encode(s));
        // Back to a finite ratio, so the next failure can come from `extra` alone, where the
        // infinity sits inside an array.
        s.ratio = 1;
        s.extra = JSON(JSONArray { std::numeric_limits<double>::infinity() });
        QVERIFY_THROWS_EXCEPTION(EncodingError, toJSON(s));
        JSONObject object = JSON::fromJSONText(minimal).toObject();
        object.insert(u"extra"_qs, std::nan(""));
        // Parsed text cannot hold a NaN, but a JSON value built in code can. Decoding such a value
        // throws `EncodingError`, not `DecodingError`, so callers that catch the latter will not
        // see it.
        QVERIFY_THROWS_EXCEPTION(EncodingError, JSON(object).decode<Sample>());
    }

    void uuidsReadInEitherCase()
    {
        // Reads lower case without braces, while the encoder writes upper case; comparing as
        // `QUuid` ignores the spelling.
        const Sample s = decodeJSONText<Sample>(with("account", R"("6f1c0b6e-8b1a-4a7e-9d2f-1c2b3d4e5f60")"));
        QCOMPARE(s.account, std::optional<QUuid>(QUuid(u"6F1C0B6E-8B1A-4A7E-9D2F-1C2B3D4E5F60"_qs)));
    }
};

// The moc output is included below because the `Q_OBJECT` class is defined in this source and not
// in a header.
OSTREL_TEST_GUILESS_MAIN(JSONCodingTest)
#include "tst_jsoncoding.moc"
