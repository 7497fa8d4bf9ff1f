// Sender logos against a real DNS server (dnsmasq on a loopback address, port 53) and a loopback
// HTTPS server that the test CA vouches for: one query and one download per new domain, however many
// ask at once; the size limit; what is kept on disk and what only for the run.
#include "TestMain.h"
#include "app/BIMIResolver.h"
#include "app/SenderLogoCache.h"
#include "platform/DNSTextRecord.h"

#include "RunTask.h"
#include "ScriptedHTTPServer.h"
#include "fixtures/TestServers.h"

#include <QCoroTask>
#include <QtCore/QProcess>
#include <QtGui/QImage>
#include <QtTest/QtTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// A loopback address of its own keeps this server apart from a resolver the machine may already
// run on port 53 of another loopback address.
const QString dnsAddress = QStringLiteral("127.0.0.153");
const QByteArray svg = "<?xml version='1.0'?>\n<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 4 4'>"
                       "<rect width='4' height='4' fill='#00f'/></svg>";

// Encodes a small green picture in memory, so that a raster logo can be served without a fixture
// file.
QByteArray png()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

ScriptedReply reply(int status, const QByteArray &body)
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

// An SVG document of exactly `size` bytes.
QByteArray svgOfSize(qsizetype size)
{
    // The filler sits inside an XML comment, so the document stays well formed at whatever length.
    // Head and tail take 44 + 9 = 53 bytes, the least size that can be asked for; a size of 1000
    // gets 947 filler bytes.
    QByteArray head = "<svg xmlns='http://www.w3.org/2000/svg'><!--";
    QByteArray tail = "--></svg>";
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

} // namespace

class SenderLogosDNSTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_work;
    QProcess m_dns;
    std::unique_ptr<ScriptedHTTPServer> m_https;

    // Counts the TXT queries for one name in the dnsmasq log, over the whole run and not per test.
    // The text around the name makes it match as a whole: asking for new.example.org does not
    // count _dmarc.new.example.org. A log that cannot be opened counts as 0.
    int queries(const QString &name)
    {
        QFile log(m_work.filePath("dnsmasq.log"));
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        return log.readAll().count(("query[TXT] " + name + " from").toUtf8());
    }

    // Also a total for the whole run. Test functions run in the order they are declared, so a
    // fetch of /logo.svg before concurrentLookupsShareOne would upset the count it expects.
    int downloads(const QByteArray &target)
    {
        int count = 0;
        for (const ScriptedRequest &request : m_https->requests())
            count += request.target == target;
        return count;
    }

    // Adds the test CA to the certificates a resolver accepts; without it the loopback server's
    // certificate would not verify and every download would fail.
    HTTPSession::Configuration trusted()
    {
        HTTPSession::Configuration configuration;
        configuration.additionalCertificates = QSslCertificate::fromPath(testservers::caFile("ca.pem"));
        return configuration;
    }

private slots:
    void initTestCase()
    {
        if (testservers::caDirectory().isEmpty())
            QSKIP("the test CA fixture did not run");
        m_https = std::make_unique<ScriptedHTTPServer>(testservers::serverConfiguration("localhost"));
        m_https->route("/logo.svg", reply(200, svg));
        m_https->route("/logo.png", reply(200, png()));
        // These two routes sit on either side of the size limit: the largest logo accepted, and
        // one byte more.
        m_https->route("/exact.svg", reply(200, svgOfSize(BIMIResolver::maximumLogoSize)));
        m_https->route("/over.svg", reply(200, svgOfSize(BIMIResolver::maximumLogoSize + 1)));
        m_https->route("/text", reply(200, "just some text"));
        // The two error replies are told apart later: 503 may pass and is remembered for the run
        // only, while 404 is kept on disk as "none".
        m_https->route("/busy", reply(503, "try later"));
        m_https->route("/gone", reply(404, ""));
        const QString base = m_https->url("/").toString();

        // dnsmasq splits the value of --txt-record at commas, the first part being the name, so a
        // record given here must not contain a comma itself.
        auto bimi = [&](const QString &domain, const QString &record) {
            return QStringList { "--txt-record=default._bimi." + domain + "," + record };
        };
        auto dmarc = [](const QString &domain, const QString &record) {
            return QStringList { "--txt-record=_dmarc." + domain + "," + record };
        };
        const QString reject = "v=DMARC1; p=reject";
        // With -k dnsmasq stays in the foreground, where m_dns can watch and stop it; /dev/null
        // and the --no options shut out the machine's own configuration. --local answers
        // example.org names from these records alone, so missing.example.org gets a prompt "no
        // such name". The log file is the one queries() reads.
        QStringList args
            = { "-k", "-C", "/dev/null", "--no-resolv", "--no-hosts", "--no-poll", "--listen-address=" + dnsAddress,
                  "--bind-interfaces", "-p", "53", "--user=root", "--pid-file=" + m_work.filePath("dnsmasq.pid"),
                  "--local=/example.org/", "--log-queries", "--log-facility=" + m_work.filePath("dnsmasq.log") };
        args += bimi("new.example.org", "v=BIMI1; l=" + base + "logo.svg;") + dmarc("new.example.org", reject);
        args += bimi("caps.example.org", "V=BIMI1; L=" + base + "logo.png")
            + dmarc("caps.example.org", "V=DMARC1; P=Quarantine");
        // This domain and the next publish a usable logo address, so the DMARC record is the only
        // reason left for a refusal.
        args += bimi("weak.example.org", "v=BIMI1; l=" + base + "logo.svg")
            + dmarc("weak.example.org", "v=DMARC1; p=none");
        args += bimi("partial.example.org", "v=BIMI1; l=" + base + "logo.svg")
            + dmarc("partial.example.org", "v=DMARC1; p=reject; pct=20");
        args += bimi("plain.example.org", "v=BIMI1; l=http://127.0.0.1/logo.svg") + dmarc("plain.example.org", reject);
        args += bimi("exact.example.org", "v=BIMI1; l=" + base + "exact.svg") + dmarc("exact.example.org", reject);
        args += bimi("over.example.org", "v=BIMI1; l=" + base + "over.svg") + dmarc("over.example.org", reject);
        args += bimi("text.example.org", "v=BIMI1; l=" + base + "text") + dmarc("text.example.org", reject);
        args += bimi("busy.example.org", "v=BIMI1; l=" + base + "busy") + dmarc("busy.example.org", reject);
        args += bimi("gone.example.org", "v=BIMI1; l=" + base + "gone") + dmarc("gone.example.org", reject);
        // Two DMARC records under one name: the enforcing one must not be picked out, the pair
        // counts as no policy.
        args += bimi("two.example.org", "v=BIMI1; l=" + base + "logo.svg") + dmarc("two.example.org", reject)
            + dmarc("two.example.org", "v=DMARC1; p=none");
        m_dns.setProgram("dnsmasq");
        m_dns.setArguments(args);
        m_dns.setProcessChannelMode(QProcess::ForwardedChannels);
        m_dns.start();
        QVERIFY(m_dns.waitForStarted());
        // The name server is set for the whole process, so each resolver made from here on asks
        // dnsmasq until cleanupTestCase resets it.
        DNSTextRecord::setNameserver(QHostAddress(dnsAddress));
        // Wait for the server to answer, bounded: each try fails at once while nothing listens.
        for (int attempt = 0; attempt < 200; ++attempt) {
            // Asks for the _dmarc name on purpose: a probe for the default._bimi name would add to
            // the count that concurrentLookupsShareOne expects to be exactly 1.
            const auto answer = testing::run(DNSTextRecord::query("_dmarc.new.example.org", std::chrono::seconds(1)));
            if (answer.status == DNSTextAnswer::Status::answered)
                break;
            QVERIFY2(m_dns.state() == QProcess::Running, "dnsmasq stopped: is another server on 127.0.0.153:53?");
            QTest::qWait(25);
        }
        // Shows that the log is written and worded as queries() expects, before the tests rely on
        // its counts.
        QCOMPARE(queries("_dmarc.new.example.org") > 0, true);
    }

    void cleanupTestCase()
    {
        if (m_dns.state() == QProcess::Running) {
            m_dns.terminate();
            m_dns.waitForFinished(5000);
        }
        DNSTextRecord::setNameserver(std::nullopt);
    }

    // Two senders of one new domain at once, written in two cases: one query, one download, and both
    // get the logo. The next run reads it from disk without asking again.
    void concurrentLookupsShareOne()
    {
        QTemporaryDir cache;
        {
            BIMIResolver resolver(cache.path(), trusted());
            // Both tasks are created before either is waited for. Waiting for the first one here
            // would test the stored logo and not the sharing of a lookup in progress.
            auto first = resolver.logo("New.Example.org");
            auto second = resolver.logo("new.example.org");
            const auto firstLogo = testing::run(std::move(first));
            const auto secondLogo = testing::run(std::move(second));
            QCOMPARE(firstLogo, std::optional<QByteArray>(svg));
            QCOMPARE(secondLogo, std::optional<QByteArray>(svg));
            QCOMPARE(queries("default._bimi.new.example.org"), 1);
            QCOMPARE(downloads("/logo.svg"), 1);
            // One file, named in lower case, serves both spellings of the domain.
            QCOMPARE(QDir(cache.path()).entryList(QDir::Files), QStringList { "new.example.org.logo" });
        }
        // A new resolver on the same folder has nothing in memory, so the unchanged counts below
        // show that the logo came from disk.
        BIMIResolver later(cache.path(), trusted());
        QCOMPARE(testing::run(later.logo("new.example.org")), std::optional<QByteArray>(svg));
        QCOMPARE(queries("default._bimi.new.example.org"), 1);
        QCOMPARE(downloads("/logo.svg"), 1);

        SenderLogoCache images(later);
        const auto image = testing::run(images.image(EmailAddress { "Brand", "news@new.example.org" }, true));
        QVERIFY(image);
        // Blue is the fill of the served SVG, so the picture was drawn from the stored logo.
        QCOMPARE(QColor(image->pixel(64, 64)), QColor(Qt::blue));
    }

    void outcomes_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<bool>("hasLogo");
        QTest::addColumn<QString>("file"); // what stays on disk: "logo", "none" or nothing
        QTest::newRow("capital tags, PNG, quarantine") << "caps.example.org" << true << "logo";
        QTest::newRow("512 KiB exactly") << "exact.example.org" << true << "logo";
        QTest::newRow("one byte over 512 KiB") << "over.example.org" << false << "none";
        QTest::newRow("DMARC only monitors") << "weak.example.org" << false << "none";
        QTest::newRow("DMARC for part of the mail") << "partial.example.org" << false << "none";
        QTest::newRow("two DMARC records") << "two.example.org" << false << "none";
        QTest::newRow("location over plain HTTP") << "plain.example.org" << false << "none";
        QTest::newRow("not an image") << "text.example.org" << false << "none";
        QTest::newRow("no such record") << "missing.example.org" << false << "none";
        QTest::newRow("not found") << "gone.example.org" << false << "none";
        QTest::newRow("server error: this run only") << "busy.example.org" << false << "";
    }

    void outcomes()
    {
        QFETCH(QString, domain);
        QFETCH(bool, hasLogo);
        QFETCH(QString, file);
        QTemporaryDir cache;
        BIMIResolver resolver(cache.path(), trusted());
        QCOMPARE(testing::run(resolver.logo(domain)).has_value(), hasLogo);
        const int asked = queries("default._bimi." + domain);
        // The count covers the whole run, so a domain may appear in only one row of outcomes_data
        // and in no other test that asks for its logo.
        QCOMPARE(asked, 1);
        // The file is named after the domain and the outcome, for example caps.example.org.logo or
        // over.example.org.none; an empty column means the folder stays empty.
        QCOMPARE(QDir(cache.path()).entryList(QDir::Files),
            file.isEmpty() ? QStringList() : QStringList { domain + "." + file });
        // Asked again in the same run: nothing goes out.
        const qsizetype requests = m_https->requests().size();
        QCOMPARE(testing::run(resolver.logo(domain)).has_value(), hasLogo);
        QCOMPARE(queries("default._bimi." + domain), asked);
        QCOMPARE(m_https->requests().size(), requests);
        // A stored "none" also holds for a later run: a new resolver gives no logo and sends no
        // query. The busy row is left out, since it leaves no file to read.
        if (file == "none") {
            BIMIResolver nextRun(cache.path(), trusted());
            QVERIFY(!testing::run(nextRun.logo(domain)));
            QCOMPARE(queries("default._bimi." + domain), asked);
        }
    }

    void noServerIsAPassingFailure()
    {
        QTemporaryDir cache;
        // Nothing listens at this address. The domain does have a good logo, so the failed query
        // alone decides, and it must leave no file that would keep a later run from asking again.
        DNSTextRecord::setNameserver(QHostAddress("127.0.0.154"));
        BIMIResolver resolver(cache.path(), trusted());
        QVERIFY(!testing::run(resolver.logo("new.example.org")));
        DNSTextRecord::setNameserver(QHostAddress(dnsAddress));
        QVERIFY(QDir(cache.path()).entryList(QDir::Files).isEmpty());
    }
};

OSTREL_TEST_MAIN(SenderLogosDNSTest)
#include "tst_senderlogosdns.moc"
