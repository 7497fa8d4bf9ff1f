#pragma once
// Going to another mailbox or category, the list's column keeps what it shows until the new list's
// first rows are in, for at most `limit`: a cached list arrives within milliseconds, and showing the
// empty column and its progress indicator in between only makes the column flash. A list that takes
// longer shows the progress indicator when the limit is up.

#include <QtCore/QObject>
#include <QtCore/QTimer>

namespace ostrel {

class SwitchHold : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultLimit = 100; // milliseconds

    explicit SwitchHold(int limit = defaultLimit, QObject *parent = nullptr);

    // The list is about to be replaced: a load that starts in the same turn of the event loop is held.
    void switching();
    // The model's loading flag changed: a load that starts after a switch holds, one that ends lets go.
    void loadingChanged(bool loading);
    // The visible rows changed: while holding, the new list's first rows are in.
    void rowsChanged();

    bool isHolding() const { return m_holding; }

signals:
    void holdingChanged(bool holding);

private:
    void setHolding(bool holding);

    QTimer m_limit;
    bool m_switching = false;
    bool m_holding = false;
};

} // namespace ostrel
