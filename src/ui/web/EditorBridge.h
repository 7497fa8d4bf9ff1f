#pragma once
// The program's end of one editor page's web channel: the page calls these slots under the message
// names "changed" and "state", and "ready" once its channel is up; each becomes a signal here.

#include <QtCore/QObject>
#include <QtCore/QVariantMap>

namespace ostrel {

class EditorBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The page's channel has come up: a body handed over from now on reaches the page.
    bool isReady() const { return m_ready; }
    // A new page is loading: its channel is not up yet.
    void reset() { m_ready = false; }

public slots:
    void changed(const QString &html) { emit changedReported(html); }
    void state(const QVariantMap &state) { emit stateReported(state); }
    void ready()
    {
        m_ready = true;
        emit readyReported();
    }

signals:
    void changedReported(const QString &html);
    void stateReported(const QVariantMap &state);
    void readyReported();

private:
    bool m_ready = false;
};

} // namespace ostrel
