#include "app/sliced_incubation.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQmlEngine>

namespace kestrune {

namespace {
const QEvent::Type kSliceEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}

SlicedIncubation::SlicedIncubation(QObject *parent, int sliceMs)
    : QObject(parent)
    , m_sliceMs(sliceMs)
{}

void SlicedIncubation::install(QQmlEngine &engine)
{
    engine.setIncubationController(new SlicedIncubation(&engine));
}

void SlicedIncubation::incubatingObjectCountChanged(int count)
{
    if (count > 0)
        schedule();
}

void SlicedIncubation::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // A posted event, not a call: what waits in the event loop (input, a frame's sync, timers)
    // runs between two slices.
    QCoreApplication::postEvent(this, new QEvent(kSliceEvent));
}

bool SlicedIncubation::event(QEvent *event)
{
    if (event->type() != kSliceEvent)
        return QObject::event(event);
    m_scheduled = false;
    incubateFor(m_sliceMs);
    if (incubatingObjectCount() > 0)
        schedule();
    return true;
}

} // namespace kestrune
