/*
 * Activates buttons by method name and restacks sibling items so that their child order, which the
 * tab chain follows, matches their position.
 */
#include "kestrune_keys.h"

#include <algorithm>

namespace kestrune {

KestruneKeys::KestruneKeys(QObject *parent)
    : QObject(parent)
{}

void KestruneKeys::press(QQuickItem *button)
{
    if (!button || !button->isEnabled() || !button->isVisible())
        return;
    // Toggling first lets click handlers read the new checked state.
    if (button->property("checkable").toBool())
        QMetaObject::invokeMethod(button, "toggle");
    // A button's type is private to the toolkit: its click is reached by name.
    QMetaObject::invokeMethod(button, "clicked");
}

void KestruneKeys::keepTabOrder(QQuickItem *content)
{
    if (!content)
        return;
    const QList<QQuickItem *> children = content->childItems();
    QList<QQuickItem *> placed = children;
    std::stable_sort(placed.begin(), placed.end(), [](const QQuickItem *a, const QQuickItem *b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    if (placed == children)
        return;
    // Each item goes directly after its already placed predecessor, so one pass from the second
    // item orders them all.
    for (qsizetype i = 1; i < placed.size(); ++i)
        placed[i]->stackAfter(placed[i - 1]);
}

} // namespace kestrune
