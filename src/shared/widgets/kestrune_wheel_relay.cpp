/*
 * Filters the wheel events of the target's window and sends a copy of those over a visible,
 * enabled target straight to it, stopping the original. setTarget, setActive and a window change
 * of the target all end in rewatch, which keeps the filter on the target's current window, or on
 * none while inactive or without a target. m_watched records where the filter sits.
 */
#include "kestrune_wheel_relay.h"

#include "window_event_watch.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QWheelEvent>

namespace kestrune {

KestruneWheelRelay::KestruneWheelRelay(QObject *parent)
    : QObject(parent)
{}

KestruneWheelRelay::~KestruneWheelRelay()
{
    if (m_watched)
        m_watched->removeEventFilter(this);
}

void KestruneWheelRelay::setTarget(QQuickItem *target)
{
    if (target == m_target)
        return;
    // Otherwise a former target that changes its window would still trigger rewatch.
    QObject::disconnect(m_windowChange);
    m_target = target;
    if (m_target)
        m_windowChange = connect(m_target, &QQuickItem::windowChanged, this,
                                 &KestruneWheelRelay::rewatch);
    rewatch();
    Q_EMIT targetChanged();
}

void KestruneWheelRelay::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    rewatch();
    Q_EMIT activeChanged();
}

void KestruneWheelRelay::rewatch()
{
    // Installed on activation, so after the overlay's own filter, and run before it.
    moveWindowFilter(this, m_watched, m_active && m_target ? m_target->window() : nullptr);
}

bool KestruneWheelRelay::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Wheel || watched != m_watched || !m_target
        || !m_target->isVisible() || !m_target->isEnabled())
        return false;
    const auto *wheel = static_cast<QWheelEvent *>(event);
    const QPointF local = m_target->mapFromScene(wheel->scenePosition());
    if (!m_target->contains(local))
        return false;
    // The copy carries the position in the target's coordinates, because sendEvent goes past the
    // window's delivery, which would have mapped it.
    QWheelEvent relayed(local, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                        wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                        wheel->source(), wheel->pointingDevice());
    relayed.setTimestamp(wheel->timestamp());
    QCoreApplication::sendEvent(m_target, &relayed);
    // Taken either way, as a popup takes what its content leaves: nothing under it scrolls.
    return true;
}

} // namespace kestrune
