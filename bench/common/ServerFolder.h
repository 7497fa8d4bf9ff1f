#pragma once
// The folder a benchmark starts its loopback servers in, with the tests' fixture scripts. Run as root,
// those scripts start every server as the unprivileged user "mailtest", which must be able to enter
// the folder: a plain QTemporaryDir (mode 0700, owned by root) would shut it out. Run as anyone else,
// the servers run as that user, and the wider mode changes nothing.

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace ostrel::bench {

class ServerFolder {
public:
    ServerFolder()
    {
        QFile::setPermissions(m_dir.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                | QFile::ReadOther | QFile::ExeOther);
    }
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

} // namespace ostrel::bench
