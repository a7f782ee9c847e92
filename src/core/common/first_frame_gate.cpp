/*
 * Lets coroutines wait for a gate shared by the process: arm() closes it, and open() emits the
 * signal that resumes them.
 */
#include "core/common/first_frame_gate.h"

#include <QCoro/QCoroSignal>

namespace kestrune {

FirstFrameGate &FirstFrameGate::instance()
{
    static FirstFrameGate gate;
    return gate;
}

void FirstFrameGate::arm()
{
    m_armed = true;
}

void FirstFrameGate::open()
{
    if (!m_armed)
        return;
    // Cleared before the signal, so a waiter resumed by it already finds the gate open.
    m_armed = false;
    Q_EMIT opened();
}

QCoro::Task<> FirstFrameGate::wait()
{
    FirstFrameGate &gate = instance();
    if (gate.isOpen())
        co_return;
    co_await qCoro(&gate, &FirstFrameGate::opened);
}

} // namespace kestrune
