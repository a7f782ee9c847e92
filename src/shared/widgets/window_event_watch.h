#pragma once

#include <QPointer>
#include <QQuickWindow>

namespace kestrune {

/// Moves `filter` from the window in `watched` to `window` (nullptr: to none). A filter
/// installed later runs before the window's earlier ones.
inline void moveWindowFilter(QObject *filter, QPointer<QQuickWindow> &watched, QQuickWindow *window)
{
    if (watched == window)
        return;
    if (watched)
        watched->removeEventFilter(filter);
    watched = window;
    if (watched)
        watched->installEventFilter(filter);
}

} // namespace kestrune
