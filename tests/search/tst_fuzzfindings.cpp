// The fuzz target's seeds and minimized findings, replayed under the same rules (TextEngineChecks.h).
#include "TestMain.h"
#include "TextEngineChecks.h"

#include <QtTest/QtTest>

// Feeds each file in the fuzz data folder to checkInput, where a broken rule aborts the whole
// process through qFatal instead of failing one test.
class FuzzFindingsTest : public QObject {
    Q_OBJECT
private slots:
    void replay()
    {
        const QString folder = qEnvironmentVariable("OSTREL_TEST_SOURCE_DIR") + "/tests/search/data/fuzz";
        const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files);
        // A wrong or missing folder gives an empty list, and the loop would then pass without
        // checking anything.
        QVERIFY2(!files.isEmpty(), qPrintable(folder));
        for (const QFileInfo &info : files) {
            QFile file(info.filePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            ostrel::checks::checkInput(file.readAll());
        }
    }
};

OSTREL_TEST_GUILESS_MAIN(FuzzFindingsTest)
#include "tst_fuzzfindings.moc"
