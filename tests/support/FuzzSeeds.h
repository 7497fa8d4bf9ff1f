#pragma once
// The seed corpus of a fuzz target (its minimized findings among them), for the unit tests that
// replay it: every file of a folder under tests/, by name.

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QString>
#include <utility>

namespace ostrel::testing {

// `folder` is relative to the source tree ("tests/imap/data/mime/fuzz"); empty when it holds nothing.
inline QList<std::pair<QString, QByteArray>> fuzzSeeds(const QString &folder)
{
    QList<std::pair<QString, QByteArray>> seeds;
    const QDir dir(qEnvironmentVariable("OSTREL_TEST_SOURCE_DIR") + QLatin1Char('/') + folder);
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files, QDir::Name)) {
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly))
            seeds.append({ info.fileName(), file.readAll() });
    }
    return seeds;
}

} // namespace ostrel::testing
