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

QString executableOnPath(const QString &name, const QProcessEnvironment &environment)
{
    if (name.isEmpty())
        return {};
    return QStandardPaths::findExecutable(
        name, environment.value(QStringLiteral("PATH")).split(QDir::listSeparator(), Qt::SkipEmptyParts));
}

} // namespace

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
    QString opener = executableOnPath(QStringLiteral("xdg-open"), environment);
    if (opener.isEmpty() && !url.isLocalFile()) {
        for (const QString &variable : { QStringLiteral("DEFAULT_BROWSER"), QStringLiteral("BROWSER") }) {
            opener = executableOnPath(environment.value(variable), environment);
            if (!opener.isEmpty())
                break;
        }
    }
    // The address as one argument, encoded as a link travels: nothing in it can become a second one.
    return start(opener, { QString::fromLatin1(url.toEncoded()) });
}

} // namespace ostrel::DesktopLaunch
