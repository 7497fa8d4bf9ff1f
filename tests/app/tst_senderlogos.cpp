// Sender logos without a network: the record readers, the SVG test, and names that must never reach
// DNS or the file system.
#include "TestMain.h"
#include "app/BIMIResolver.h"
#include "app/SenderLogoCache.h"
#include "platform/DNSTextRecord.h"

#include "RunTask.h"

#include <QtGui/QGuiApplication>
#include <QtTest/QtTest>

using namespace ostrel;

namespace {

// Lists everything below root, folders and hidden entries included, so even an empty folder left
// behind shows up. The root itself is not in the list, and an untouched root gives an empty one.
// Sorting makes the result independent of the order in which the file system returns entries.
QStringList allFiles(const QString &root)
{
    QStringList files;
    QDirIterator it(
        root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

} // namespace

class SenderLogosTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Nothing listens here: a name that did reach DNS would fail at once and visibly.
        DNSTextRecord::setNameserver(QHostAddress(QStringLiteral("127.0.0.254")));
    }

    void location_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "v=BIMI1; l=https://x.org/logo.svg;"
                               << "https://x.org/logo.svg";
        // QUrl lower-cases the host while parsing, so X.org comes back as x.org; the path keeps
        // its case, since a server may tell Logo.svg from logo.svg.
        QTest::newRow("capitals, case of the address kept") << "V=BIMI1; L= https://X.org/Logo.svg "
                                                            << "https://x.org/Logo.svg";
        QTest::newRow("tabs around") << "v=BIMI1;\tl=\thttps://x.org/a.svg\t;"
                                     << "https://x.org/a.svg";
        // The first l= tag is refused for plain http, and the usable https address after it must
        // not be taken in its place.
        QTest::newRow("first location decides") << "v=BIMI1; l=http://x.org/a.svg; l=https://x.org/b.svg"
                                                << "";
        QTest::newRow("plain http") << "v=BIMI1; l=http://x.org/a.svg"
                                    << "";
        QTest::newRow("empty location") << "v=BIMI1; l=; a=https://x.org/vmc.pem"
                                        << "";
        QTest::newRow("no location") << "v=BIMI1; a=https://x.org/vmc.pem"
                                     << "";
        QTest::newRow("no host") << "v=BIMI1; l=https:///a.svg"
                                 << "";
        QTest::newRow("not a URL") << "v=BIMI1; l=https://x.org/a b%zz"
                                   << "";
    }

    void location()
    {
        QFETCH(QString, record);
        QFETCH(QString, expected);
        const auto url = BIMIResolver::locationURL(record);
        // An empty expected value stands for "no URL": a missing result is turned into a null
        // QString, which compares equal to the empty one in the row.
        QCOMPARE(url ? url->toString() : QString(), expected);
    }

    void svgSniffing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("svg");
        QTest::newRow("svg") << QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>") << true;
        QTest::newRow("capitals after white space") << QByteArray(" \n\t<SVG>") << true;
        QTest::newRow("xml declaration then svg") << QByteArray("\n <?xml version='1.0'?>\n<!-- x -->\n<svg>") << true;
        QTest::newRow("xml without svg") << QByteArray("<?xml version='1.0'?><html/>") << false;
        // The declaration takes 21 bytes and the padding 600, so the tag starts at offset 621,
        // outside the part that is examined.
        QTest::newRow("svg beyond 512 bytes")
            << QByteArray("<?xml version='1.0'?>") + QByteArray(600, ' ') + "<svg>" << false;
        // 5 + 506 bytes make 511, so the first byte of the two-byte é is number 512 and its second
        // is number 513. A cut after 512 bytes leaves half a character, and the answer is false
        // although the data starts with an svg tag.
        QTest::newRow("character cut at byte 512")
            << QByteArray("<svg>") + QByteArray(506, 'a') + QByteArray("\xc3\xa9") << false;
        // The byte ff cannot occur in UTF-8, so the svg tag behind it does not count.
        QTest::newRow("not UTF-8") << QByteArray("\xff\xd8\xff<svg>") << false;
        QTest::newRow("PNG") << QByteArray("\x89PNG\r\n\x1a\n") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void svgSniffing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, svg);
        QCOMPARE(BIMIResolver::looksLikeSVG(bytes), svg);
    }

    void dmarcPolicy_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("enforces");
        QTest::newRow("reject") << "v=DMARC1; p=reject; rua=mailto:d@x.org" << true;
        QTest::newRow("quarantine, capitals") << "V=DMARC1;P=Quarantine" << true;
        QTest::newRow("full percentage") << "v=DMARC1; p=reject; pct=100" << true;
        QTest::newRow("partial percentage") << "v=DMARC1; p=reject; pct=50" << false;
        QTest::newRow("monitoring only") << "v=DMARC1; p=none" << false;
        // The sp tag covers subdomains only; without a p tag the domain itself has no enforcing
        // policy.
        QTest::newRow("no policy") << "v=DMARC1; sp=reject" << false;
        // The version tag has to come first, even when the policy would otherwise be good enough.
        QTest::newRow("version not first") << "p=reject; v=DMARC1" << false;
        QTest::newRow("other text") << "google-site-verification=abc" << false;
    }

    void dmarcPolicy()
    {
        QFETCH(QString, record);
        QFETCH(bool, enforces);
        QCOMPARE(BIMIResolver::enforcesDMARC(record), enforces);
    }

    // Names that are not plain host names get no logo and write nothing, inside the cache folder or
    // out of it.
    void hostileDomainsWriteNoFile()
    {
        QTemporaryDir root;
        // The cache folder lies three levels below the temporary root and is not created here. A
        // name such as "../../escape.org" would resolve to cache/escape.org, still under root,
        // where allFiles finds it.
        const QString folder = root.filePath("cache/Ostrel/BIMI2");
        BIMIResolver resolver(folder);
        // The names cover climbing out of the folder, separators of both kinds, empty labels, an
        // overlong label, non-ASCII letters, a line break and an embedded null. The null is added
        // as a QChar because a plain C string would end there.
        const QStringList hostile = { "../../escape.org", "..", "a/b.org", "x.org/../../y", "/etc/passwd.org",
            "a\\b.org", "x..org", ".x.org", "x.org.", "exa mple.org", "xn--bcher-kva.org%2f..", "nodot", "",
            QString(300, u'a') + ".org", "é.org", "x.org\n", QStringLiteral("x.org") + QChar(0) + "y" };
        for (const QString &domain : hostile)
            QVERIFY2(!testing::run(resolver.logo(domain)), qPrintable(domain));
        QCOMPARE(allFiles(root.path()), QStringList());

        SenderLogoCache cache(resolver);
        // The same rule reached through an address: whatever stands behind the @ must be a plain
        // host name before a logo is looked up.
        for (const char *address : { "no-at-sign", "user@", "user@nodot", "user@../../x.org", "a@b@../c.org" })
            QVERIFY(!testing::run(cache.image(EmailAddress { std::nullopt, address }, true)));
        // A well-formed address still gives no image when the second argument is false, and
        // neither does an absent address when it is true.
        QVERIFY(!testing::run(cache.image(EmailAddress { std::nullopt, "user@example.org" }, false)));
        QVERIFY(!testing::run(cache.image(std::nullopt, true)));
        QCOMPARE(allFiles(root.path()), QStringList());
    }

    void hostNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "mail.example.org" << true;
        QTest::newRow("digits and hyphens") << "a-1.b2.org" << true;
        QTest::newRow("capitals") << "Example.ORG" << true;
        QTest::newRow("leading hyphen") << "-a.org" << false;
        // DNS allows at most 63 bytes in a label, so 64 is the first length to be refused.
        QTest::newRow("label of 64") << QString(64, u'a') + ".org" << false;
        QTest::newRow("underscore") << "_dmarc.org" << false;
    }

    void hostNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(BIMIResolver::isHostName(name), valid);
    }

    void logoImages()
    {
        const auto svg = SenderLogoCache::imageFromLogo("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 "
                                                        "10'><rect width='10' height='10' fill='red'/></svg>");
        QVERIFY(svg);
        // The 10 by 10 drawing is scaled up to 128 by 128 pixels; the pixel at its centre shows
        // that the rectangle was really painted and not just a blank image returned.
        QCOMPARE(svg->size(), QSize(128, 128));
        QCOMPARE(QColor(svg->pixel(64, 64)), QColor(Qt::red));
        QVERIFY(!SenderLogoCache::imageFromLogo("<svg><unclosed"));
        QVERIFY(!SenderLogoCache::imageFromLogo("not an image"));
    }
};

OSTREL_TEST_MAIN(SenderLogosTest)
#include "tst_senderlogos.moc"
