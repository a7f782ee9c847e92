/*
 * While active, filters the events of the window that holds the item and emits tappedOutside for a
 * mouse press or first touch outside its bounds. setActive and itemChange both go through watch,
 * so the filter follows the item from window to window and m_watched names the one that carries
 * it. The filter returns false throughout, so the press still reaches whatever lies under it.
 */
#include "kestrune_tap_region.h"

#include "window_event_watch.h"

#include <QMouseEvent>
#include <QQuickWindow>
#include <QTouchEvent>

namespace kestrune {

KestruneTapRegion::KestruneTapRegion(QQuickItem *parent)
    : QQuickItem(parent)
{}

KestruneTapRegion::~KestruneTapRegion()
{
    watch(nullptr);
}

void KestruneTapRegion::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    watch(m_active ? window() : nullptr);
    Q_EMIT activeChanged();
}

void KestruneTapRegion::itemChange(ItemChange change, const ItemChangeData &data)
{
    // The window is null when the item leaves its scene, which takes the filter off.
    if (change == ItemSceneChange)
        watch(m_active ? data.window : nullptr);
    QQuickItem::itemChange(change, data);
}

void KestruneTapRegion::watch(QQuickWindow *window)
{
    moveWindowFilter(this, m_watched, window);
}

bool KestruneTapRegion::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_watched || !m_active || !isVisible())
        return false;
    QPointF scenePoint;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        scenePoint = static_cast<QMouseEvent *>(event)->scenePosition();
        break;
    // A finger added to a running touch arrives as TouchUpdate and is not reported.
    case QEvent::TouchBegin: {
        const auto *touch = static_cast<QTouchEvent *>(event);
        if (touch->points().isEmpty())
            return false;
        scenePoint = touch->points().first().scenePosition();
        break;
    }
    default:
        return false;
    }
    if (!contains(mapFromScene(scenePoint)))
        Q_EMIT tappedOutside();
    return false;
}

} // namespace kestrune
