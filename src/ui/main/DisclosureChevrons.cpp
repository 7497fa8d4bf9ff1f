/*
 * Runs at most one animation for each row key and answers angle() from it while it is under way,
 * or from the expanded state otherwise. Each step emits turned, and a finished animation leaves
 * m_turns before the last signal, so listeners then read the resting angle.
 */
#include "ui/main/DisclosureChevrons.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>

namespace ostrel {

DisclosureChevrons::DisclosureChevrons(QObject *parent)
    : QObject(parent)
{
}

qreal DisclosureChevrons::angle(const QString &key, bool expanded) const
{
    if (const QPointer<QVariantAnimation> turning = m_turns.value(key))
        return turning->currentValue().toReal();
    return expanded ? 90 : 0;
}

bool DisclosureChevrons::isTurning(const QString &key) const
{
    return !m_turns.value(key).isNull();
}

void DisclosureChevrons::turn(const QString &key, bool expanded)
{
    const qreal target = expanded ? 90 : 0;
    // A turn reversed half way sets off from where the chevron stands.
    const qreal from = angle(key, !expanded);
    // The old animation's position was read above, since deleting it loses that value.
    if (QPointer<QVariantAnimation> running = m_turns.take(key))
        delete running.data();
    if (from == target) {
        emit turned(key);
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(from);
    animation->setEndValue(target);
    // The time shrinks with the distance: closing again from 30 degrees takes 150 * 30 / 90 = 50
    // ms.
    animation->setDuration(int(turnMilliseconds * qAbs(target - from) / 90));
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, key] { emit turned(key); });
    connect(animation, &QVariantAnimation::finished, this, [this, key, animation] {
        if (m_turns.value(key) == animation)
            m_turns.remove(key);
        animation->deleteLater();
        emit turned(key);
    });
    // Stored before start(), so that a listener asking for angle() on the first step already gets
    // the animation's value.
    m_turns.insert(key, animation);
    animation->start();
}

} // namespace ostrel
