#pragma once
// The permission bits of a file or folder as the tests check them, the link itself for a link.

#include <QtCore/QFile>
#include <QtCore/QString>

#include <sys/stat.h>

namespace ostrel::test {

// The mode (e.g. 0600), or -1 when there is nothing at `path`.
inline int modeOf(const QString &path)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

} // namespace ostrel::test
