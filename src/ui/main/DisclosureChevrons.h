#pragma once
// The turn of the sidebar's disclosure chevrons: a chevron points right while its section or branch
// is collapsed and down while it is expanded, and turns between the two, eased, when the user opens
// or closes it. Keyed by the row's stable key; holds only the turns under way.

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

class QVariantAnimation;

namespace ostrel {

class DisclosureChevrons : public QObject {
    Q_OBJECT
public:
    static constexpr int turnMilliseconds = 150;

    explicit DisclosureChevrons(QObject *parent = nullptr);

    // Degrees clockwise from pointing right: 0 when collapsed, 90 when expanded, and between the two
    // while turning.
    qreal angle(const QString &key, bool expanded) const;
    bool isTurning(const QString &key) const;
    // The row has just opened or closed: its chevron turns from where it points now to the new state.
    void turn(const QString &key, bool expanded);

signals:
    // The chevron moved: its row wants painting.
    void turned(const QString &key);

private:
    QHash<QString, QPointer<QVariantAnimation>> m_turns;
};

} // namespace ostrel
