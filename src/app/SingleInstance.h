#pragma once
// One program per user session: the first launch listens on a local socket in the user's runtime
// folder; a later launch hands its arguments (such as a mailto: link) to it and exits.

#include <QtCore/QObject>
#include <QtCore/QStringList>

class QLocalServer;

namespace ostrel {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket of this user's session: $XDG_RUNTIME_DIR/ostrel.instance, else one in the program's
    // private folder.
    static QString socketPath();

    // Hands the arguments to the running program; true once it has taken them.
    static bool handOver(const QStringList &arguments, int timeoutMilliseconds = 5000);

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;
    // Starts taking arguments from later launches; false when the socket cannot be made.
    bool listen();

signals:
    void argumentsReceived(const QStringList &arguments);

private:
    QLocalServer *m_server = nullptr;
};

} // namespace ostrel
