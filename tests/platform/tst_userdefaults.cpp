// The settings file: values of every kind survive a reopen and keep their kind, writes are folded
// together and replace the file atomically, and a damaged file loses nothing.
#include "TestMain.h"
#include "platform/Folders.h"
#include "platform/UserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <cmath>
#include <csignal>
#include <sys/resource.h>

using namespace ostrel;

namespace {

// Also the base of the file's name: the store for it is com.ostrel.client.json in the config
// folder, a path that some tests build by hand to place a file before the store opens.
const QString suite = QStringLiteral("com.ostrel.client");

// A file that cannot be opened gives the same empty result as an empty file. A test that has to
// tell the two apart must ask QFile::exists().
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // init() removes the config folder before each test, so it has to be made again before a file
    // can be placed there.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed check here marks the test as failed but returns from this helper only; the calling
    // test goes on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is flushed and closed when it goes out of scope, so the bytes are on disk by the
    // time the caller opens a store.
    file.write(bytes);
}

} // namespace

Q_DECLARE_METATYPE(UserDefaults::Value)

class UserDefaultsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // From here on the program's folders lie under the temporary root, so the tests do not
        // touch the settings of the user who runs them. This has to come before the first store is
        // created.
        Folders::setTestRoot(m_root.path());
    }

    // Qt Test calls this before every test and every row of its data, so each starts without a
    // settings file.
    void init() { QDir(Folders::config()).removeRecursively(); }

    void cleanupTestCase() { Folders::setTestRoot({}); }

    void valueSurvivesReopen_data()
    {
        QTest::addColumn<UserDefaults::Value>("value");
        QTest::newRow("true") << UserDefaults::Value(true);
        QTest::newRow("false") << UserDefaults::Value(false);
        // The number 1 appears as a Boolean, an integer and a double in this table. They look
        // alike once written down, so the file has to record the kind next to the value.
        QTest::newRow("integer 1") << UserDefaults::Value(qint64(1));
        // 9223372036854775807 has no exact double; the nearest is one higher and no longer fits a
        // qint64. The value survives only if it never passes through a double on its way to the
        // file and back.
        QTest::newRow("largest integer") << UserDefaults::Value(std::numeric_limits<qint64>::max());
        QTest::newRow("smallest integer") << UserDefaults::Value(std::numeric_limits<qint64>::min());
        QTest::newRow("double 1.0") << UserDefaults::Value(1.0);
        QTest::newRow("double 0.1") << UserDefaults::Value(0.1);
        // JSON has no number for infinity, so the store needs a form of its own for it, here and
        // inside number maps.
        QTest::newRow("double infinity") << UserDefaults::Value(-HUGE_VAL);
        QTest::newRow("empty text") << UserDefaults::Value(QString());
        QTest::newRow("text") << UserDefaults::Value(QStringLiteral("Grüße \"quoted\" \n\t\u2026"));
        QTest::newRow("empty text list") << UserDefaults::Value(QStringList());
        QTest::newRow("text list") << UserDefaults::Value(
            QStringList { QStringLiteral("b"), QString(), QStringLiteral("a") });
        // The length is given because the data starts with a zero byte, at which a plain C string
        // would end. The byte 0xff is not valid UTF-8, so these bytes would not survive being
        // stored as text.
        QTest::newRow("bytes") << UserDefaults::Value(QByteArray("\0\xff[1,2]\n", 8));
        QTest::newRow("empty bytes") << UserDefaults::Value(QByteArray());
        QTest::newRow("empty number map") << UserDefaults::Value(UserDefaults::NumberMap());
        // The keys are as awkward as the values: one with a quote, a bar and a line break, and one
        // that is empty.
        QTest::newRow("number map") << UserDefaults::Value(
            UserDefaults::NumberMap { { QStringLiteral("event-1|10"), 1768478400.125 },
                { QStringLiteral("ünïcode \"|\n"), -HUGE_VAL }, { QString(), 0.0 } });
    }

    void valueSurvivesReopen()
    {
        QFETCH(UserDefaults::Value, value);
        {
            // The inner scope ends the first store, whose destructor writes what is pending. The
            // reopened one therefore reads the value from the file and not from shared memory.
            UserDefaults defaults(suite);
            defaults.setValue(QStringLiteral("key"), value);
            QCOMPARE(defaults.value(QStringLiteral("key")), value);
        }
        UserDefaults reopened(suite);
        QCOMPARE(reopened.keys(), QStringList { QStringLiteral("key") });
        QCOMPARE(reopened.value(QStringLiteral("key")), value);
        QVERIFY(reopened.lastError().isEmpty());
    }

    void nanSurvivesReopen()
    {
        {
            UserDefaults defaults(suite);
            // NaN is unequal to itself, so it cannot go into the table above, where values are
            // compared with ==; it is checked with isnan() instead.
            defaults.setDouble(QStringLiteral("nan"), std::nan(""));
        }
        const auto value = UserDefaults(suite).value(QStringLiteral("nan"));
        QVERIFY(value && std::holds_alternative<double>(*value));
        QVERIFY(std::isnan(std::get<double>(*value)));
    }

    // The typed readers answer only for their own kind: bytes are never read as text, nor an integer
    // as a Boolean.
    void typedReadersKeepKindsApart()
    {
        UserDefaults defaults(suite);
        defaults.setInteger(QStringLiteral("number"), 1);
        // This text reads like a JSON list and must still be a text: stringList() has to go by the
        // stored kind, not by what the content looks like.
        defaults.setString(QStringLiteral("text"), QStringLiteral("[\"a\"]"));
        defaults.setStringList(QStringLiteral("list"), { QStringLiteral("a") });
        defaults.setData(QStringLiteral("bytes"), QByteArray("text"));
        QCOMPARE(defaults.string(QStringLiteral("text")), QStringLiteral("[\"a\"]"));
        QCOMPARE(defaults.string(QStringLiteral("bytes")), std::nullopt);
        QCOMPARE(defaults.string(QStringLiteral("number")), std::nullopt);
        QCOMPARE(defaults.stringList(QStringLiteral("text")), std::nullopt);
        QCOMPARE(defaults.stringList(QStringLiteral("list")), QStringList { QStringLiteral("a") });
        QCOMPARE(defaults.data(QStringLiteral("text")), std::nullopt);
        QCOMPARE(defaults.data(QStringLiteral("bytes")), QByteArray("text"));
        // A missing key and a key of another kind give the same answer, an empty optional.
        QCOMPARE(defaults.data(QStringLiteral("missing")), std::nullopt);
        defaults.setNumberMap(QStringLiteral("map"), { { QStringLiteral("a"), 1.5 } });
        QCOMPARE(defaults.numberMap(QStringLiteral("map")), (UserDefaults::NumberMap { { QStringLiteral("a"), 1.5 } }));
        QCOMPARE(defaults.numberMap(QStringLiteral("number")), std::nullopt);
        QCOMPARE(defaults.data(QStringLiteral("map")), std::nullopt);
        QVERIFY(std::holds_alternative<qint64>(*defaults.value(QStringLiteral("number"))));
    }

    void removedKeyStaysRemoved()
    {
        {
            UserDefaults defaults(suite);
            defaults.setBool(QStringLiteral("a"), true);
            defaults.setBool(QStringLiteral("b"), true);
            // Both keys are put on disk first, so the removal has to reach a file that already
            // holds "a". Without this step the key might never have been written at all.
            QVERIFY(defaults.synchronize());
            defaults.remove(QStringLiteral("a"));
        }
        UserDefaults reopened(suite);
        QCOMPARE(reopened.keys(), QStringList { QStringLiteral("b") });
    }

    // A burst of assignments to a busy setting makes one file write, which holds the last value.
    void burstOfWritesMakesOneFileWrite()
    {
        UserDefaults defaults(suite);
        defaults.setWriteDelay(50);
        for (int i = 0; i < 200; ++i)
            defaults.setString(QStringLiteral("composing.windowFrame"), QString::number(i));
        // The event loop has not run since the first assignment, so the timer had no chance to
        // fire, and 200 assignments have caused no write yet. The single write that follows holds
        // the last of them, "199".
        QCOMPARE(defaults.fileWriteCount(), 0);
        QTRY_COMPARE(defaults.fileWriteCount(), 1);
        QVERIFY(readFile(defaults.filePath()).contains("\"199\""));
        defaults.setBool(QStringLiteral("later"), true);
        QTRY_COMPARE(defaults.fileWriteCount(), 2);
        // Nothing changed since: no further write.
        QVERIFY(defaults.synchronize());
        // synchronize() succeeds without touching the file when nothing is pending, so the count
        // stays at 2.
        QCOMPARE(defaults.fileWriteCount(), 2);
    }

    void zeroDelayFoldsOneTurnOfTheLoop()
    {
        UserDefaults defaults(suite);
        // A delay of zero still goes through the event loop. Both assignments are made before the
        // loop runs again, so they share one write.
        defaults.setWriteDelay(0);
        defaults.setBool(QStringLiteral("a"), true);
        defaults.setBool(QStringLiteral("b"), true);
        QTRY_COMPARE(defaults.fileWriteCount(), 1);
    }

    // A write waiting on its timer still reaches the disk when the store goes away.
    void destructionWritesPendingChanges()
    {
        QString path;
        {
            UserDefaults defaults(suite);
            // One hour in milliseconds, far longer than the test, so the timer cannot be what
            // writes the file; the check before the end of the scope confirms that nothing has
            // been written.
            defaults.setWriteDelay(60 * 60 * 1000);
            defaults.setInteger(QStringLiteral("pending"), 7);
            path = defaults.filePath();
            QVERIFY(!QFile::exists(path));
        }
        QVERIFY(QFile::exists(path));
        QCOMPARE(UserDefaults(suite).value(QStringLiteral("pending")), UserDefaults::Value(qint64(7)));
    }

    void writeFromAnotherThreadReachesTheDisk()
    {
        UserDefaults defaults(suite);
        defaults.setWriteDelay(0);
        // The thread runs this one function and ends without an event loop of its own, so a timer
        // started there would never fire. The write has to be scheduled in the thread of the
        // store.
        std::unique_ptr<QThread> thread(QThread::create([&] { defaults.setInteger(QStringLiteral("n"), 3); }));
        thread->start();
        // The limit of 10 seconds turns a deadlock between the two threads into a failed test.
        QVERIFY(thread->wait(10000));
        QTRY_COMPARE(defaults.fileWriteCount(), 1);
    }

    void suitesAreSeparateFilesInTheConfigFolder()
    {
        {
            // Both stores are open at once and use the same key, so a shared file or shared state
            // would let one value overwrite the other.
            UserDefaults program(UserDefaults::programSuite);
            UserDefaults earlier(UserDefaults::earlierSuite);
            program.setString(QStringLiteral("k"), QStringLiteral("program"));
            earlier.setString(QStringLiteral("k"), QStringLiteral("earlier"));
            QCOMPARE(QFileInfo(program.filePath()).absolutePath(), QDir(Folders::config()).absolutePath());
            QVERIFY(program.filePath() != earlier.filePath());
        }
        QCOMPARE(UserDefaults(UserDefaults::programSuite).string(QStringLiteral("k")), QStringLiteral("program"));
        QCOMPARE(UserDefaults(UserDefaults::earlierSuite).string(QStringLiteral("k")), QStringLiteral("earlier"));
    }

    void inMemoryStoreWritesNoFile()
    {
        auto defaults = UserDefaults::inMemory();
        defaults->setBool(QStringLiteral("a"), true);
        QVERIFY(defaults->synchronize());
        QCOMPARE(defaults->filePath(), QString());
        QCOMPARE(defaults->fileWriteCount(), 0);
        QCOMPARE(defaults->value(QStringLiteral("a")), UserDefaults::Value(true));
        // init() removed the folder, and the store in memory must not even create it again.
        QVERIFY(!QDir(Folders::config()).exists());
    }

    // A file that cannot be read opens as an empty store, and the first write moves it aside rather
    // than replacing it.
    void damagedFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The rows fail at different depths: text that is not JSON, JSON of the wrong outer type,
        // and a proper object whose "values" has the wrong type. All of them count as a damaged
        // file.
        QTest::newRow("truncated") << QByteArray("{\"format\":1,\"values\":{\"a\":{\"type\":\"bool\",\"val");
        QTest::newRow("not JSON") << QByteArray("\x00\x01garbage", 9);
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("values not an object") << QByteArray("{\"format\":1,\"values\":[]}");
        QTest::newRow("empty file") << QByteArray();
    }

    void damagedFileIsKeptAside()
    {
        QFETCH(QByteArray, content);
        const QString path = QDir(Folders::config()).filePath(suite + QStringLiteral(".json"));
        writeFile(path, content);
        {
            UserDefaults defaults(suite);
            QVERIFY(defaults.keys().isEmpty());
            // The store opens empty but says why, which tells a damaged file from one that never
            // existed.
            QVERIFY(!defaults.lastError().isEmpty());
            defaults.setBool(QStringLiteral("fresh"), true);
            QVERIFY(defaults.synchronize());
        }
        const QStringList aside = QDir(Folders::config()).entryList({ suite + QStringLiteral(".json.unreadable-*") });
        // Exactly one copy is set aside, and it must hold the old content byte for byte. Where the
        // new file goes is proved by the last check, which reads the fresh value back.
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(QDir(Folders::config()).filePath(aside.first())), content);
        QCOMPARE(UserDefaults(suite).value(QStringLiteral("fresh")), UserDefaults::Value(true));
    }

    // Entries this version cannot read (an unknown kind, a broken value) are neither read nor lost.
    void unreadableEntriesAreWrittenBackUnchanged_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::newRow("unknown kind") << QByteArray(R"({"type":"date","value":"2024-01-01"})");
        // Reading 2.5 as 2 would lose data without a word, so the entry counts as unreadable.
        QTest::newRow("fraction as integer") << QByteArray(R"({"type":"integer","value":2.5})");
        QTest::newRow("text as bool") << QByteArray(R"({"type":"bool","value":"yes"})");
        QTest::newRow("bad base64") << QByteArray(R"({"type":"bytes","value":"@@@"})");
        QTest::newRow("list with a number") << QByteArray(R"({"type":"texts","value":["a",1]})");
        QTest::newRow("not an object") << QByteArray(R"(17)");
        // One bad member makes the whole map unreadable; returning only the good part would drop
        // "b" at the next write.
        QTest::newRow("map with a text") << QByteArray(R"({"type":"numbers","value":{"a":1,"b":"two"}})");
        QTest::newRow("map as a list") << QByteArray(R"({"type":"numbers","value":[1,2]})");
    }

    void unreadableEntriesAreWrittenBackUnchanged()
    {
        QFETCH(QByteArray, entry);
        const QString path = QDir(Folders::config()).filePath(suite + QStringLiteral(".json"));
        writeFile(
            path, "{\"format\":1,\"values\":{\"odd\":" + entry + ",\"good\":{\"type\":\"integer\",\"value\":5}}}");
        {
            UserDefaults defaults(suite);
            // An entry that cannot be read is not listed and has no value, yet it stays in the
            // store's keeping.
            QCOMPARE(defaults.keys(), QStringList { QStringLiteral("good") });
            QCOMPARE(defaults.value(QStringLiteral("odd")), std::nullopt);
            // The change forces the whole file to be written again when the scope ends. Without it
            // the odd entry would survive simply because nothing was written.
            defaults.setInteger(QStringLiteral("good"), 6);
        }
        const QJsonObject values
            = QJsonDocument::fromJson(readFile(path)).object().value(QStringLiteral("values")).toObject();
        // The entry is wrapped in a list because QJsonDocument parses only lists and objects at
        // the top level, and one row is the bare number 17. Values are compared, not bytes, so
        // spacing may differ.
        QCOMPARE(values.value(QStringLiteral("odd")), QJsonDocument::fromJson("[" + entry + "]").array().first());
        QCOMPARE(UserDefaults(suite).value(QStringLiteral("good")), UserDefaults::Value(qint64(6)));
    }

    // A write that fails half way (here the file size limit stops it) leaves the previous file whole.
    void failedWriteLeavesThePreviousFileWhole()
    {
        UserDefaults defaults(suite);
        defaults.setString(QStringLiteral("small"), QStringLiteral("kept"));
        QVERIFY(defaults.synchronize());
        const QByteArray before = readFile(defaults.filePath());

        rlimit original {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &original), 0);
        // By default this signal ends the process when a file outgrows the limit. Ignored, it lets
        // the write fail with an error that the store can handle.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = original;
        // Room for the present file and 100 bytes more, while the new text alone has 100000
        // characters, so the write breaks off on the way. Only the soft limit is lowered, which is
        // why it can be raised again.
        limited.rlim_cur = rlim_t(before.size() + 100);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        defaults.setString(QStringLiteral("large"), QString(100000, QLatin1Char('x')));
        const bool written = defaults.synchronize();
        // Limit and handler are restored before the result is checked: a failing check returns at
        // once and would leave the limit in force for the rest of the process.
        setrlimit(RLIMIT_FSIZE, &original);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(!written);
        QVERIFY(!defaults.lastError().isEmpty());
        QCOMPARE(readFile(defaults.filePath()), before);
        // The half-written new file must be gone as well, with nothing beside the settings file.
        QCOMPARE(QDir(Folders::config()).entryList(QDir::Files), QStringList { suite + QStringLiteral(".json") });
        // The change is still in memory and the next write delivers it.
        QVERIFY(defaults.synchronize());
        QCOMPARE(UserDefaults(suite).string(QStringLiteral("large"))->size(), 100000);
    }
};

OSTREL_TEST_GUILESS_MAIN(UserDefaultsTest)
#include "tst_userdefaults.moc"
