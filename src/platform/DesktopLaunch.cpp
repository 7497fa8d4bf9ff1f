#include "platform/DesktopLaunch.h"

#include <QtCore/QDir>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <optional>

namespace ostrel::DesktopLaunch {

namespace {

struct OwnVariables {
    QMutex mutex;
    // Each variable the program set, with the user's value; none where the user had none.
    QHash<QString, std::optional<QByteArray>> userValues;
};

OwnVariables &ownVariables()
{
    static OwnVariables variables;
    return variables;
}

struct InstalledLauncher {
    QMutex mutex;
    Launcher launcher;
};

InstalledLauncher &installedLauncher()
{
    static InstalledLauncher installed;
    return installed;
}

QString executableOnPath(const QString &name, const QProcessEnvironment &environment)
{
    if (name.isEmpty())
        return {};
    return QStandardPaths::findExecutable(
        name, environment.value(QStringLiteral("PATH")).split(QDir::listSeparator(), Qt::SkipEmptyParts));
}

// One command of a browser variable as program and arguments, the address in place of each "%s" (or
// after the last argument when there is none), "%%" a percent sign. The address is put in after the
// command is split, so nothing in it can become an argument of its own.
QStringList browserCommand(const QString &entry, const QString &address)
{
    QStringList words = QProcess::splitCommand(entry);
    bool placed = false;
    for (qsizetype word = 1; word < words.size(); ++word) {
        const QString &text = words.at(word);
        QString filled;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) == u'%' && i + 1 < text.size() && text.at(i + 1) == u's') {
                filled += address;
                placed = true;
                ++i;
            } else if (text.at(i) == u'%' && i + 1 < text.size() && text.at(i + 1) == u'%') {
                filled += u'%';
                ++i;
            } else {
                filled += text.at(i);
            }
        }
        words[word] = filled;
    }
    if (!placed && !words.isEmpty())
        words.append(address);
    return words;
}

} // namespace

void setLauncher(Launcher launcher)
{
    InstalledLauncher &installed = installedLauncher();
    const QMutexLocker lock(&installed.mutex);
    installed.launcher = std::move(launcher);
}

void setOwnVariable(const char *name, const QByteArray &value)
{
    OwnVariables &variables = ownVariables();
    const QMutexLocker lock(&variables.mutex);
    const QString key = QString::fromLatin1(name);
    if (!variables.userValues.contains(key))
        variables.userValues.insert(
            key, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
    qputenv(name, value);
}

QProcessEnvironment userEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    OwnVariables &variables = ownVariables();
    const QMutexLocker lock(&variables.mutex);
    for (auto each = variables.userValues.cbegin(); each != variables.userValues.cend(); ++each) {
        if (each.value())
            environment.insert(each.key(), QString::fromLocal8Bit(*each.value()));
        else
            environment.remove(each.key());
    }
    return environment;
}

bool start(const QString &program, const QStringList &arguments)
{
    if (program.isEmpty())
        return false;
    Launcher launcher;
    {
        InstalledLauncher &installed = installedLauncher();
        const QMutexLocker lock(&installed.mutex);
        launcher = installed.launcher;
    }
    if (launcher)
        return launcher(program, arguments);
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(userEnvironment());
    return process.startDetached();
}

bool open(const QUrl &url)
{
    // Without a scheme a text could pass for an option of the opener.
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    const QProcessEnvironment environment = userEnvironment();
    // The address encoded as a link travels: no space or quote in it to split it in two.
    const QString address = QString::fromLatin1(url.toEncoded());
    const QString opener = executableOnPath(QStringLiteral("xdg-open"), environment);
    if (!opener.isEmpty())
        return start(opener, { address });
    if (url.isLocalFile())
        return false;
    for (const QString &variable : { QStringLiteral("DEFAULT_BROWSER"), QStringLiteral("BROWSER") }) {
        for (const QString &entry : environment.value(variable).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
            const QStringList command = browserCommand(entry, address);
            if (command.isEmpty())
                continue;
            if (start(executableOnPath(command.first(), environment), command.mid(1)))
                return true;
        }
    }
    return false;
}

} // namespace ostrel::DesktopLaunch
