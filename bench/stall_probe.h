#pragma once

// The UI thread's clock and stall probe the window benchmarks share.

#include <QObject>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <chrono>

namespace kestrune::bench {

inline qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/// A 1 ms precise timer on the UI thread: the longest gap between its ticks since reset() is
/// the longest time the thread did not get back to its event loop.
class StallProbe : public QObject
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, &StallProbe::tick);
        m_timer.start();
        reset();
    }
    void reset()
    {
        m_last = nowNs();
        m_lastCpu = threadCpuMs();
        m_worst = 0;
        m_worstCpu = 0;
    }
    /// The longest gap, counting the one still open.
    double worst()
    {
        tick();
        return m_worst;
    }
    double worstCpu() const { return m_worstCpu; }
    /// Leaves out `ns` of the stretch still open: the bench's own work on the UI thread (a
    /// frame read back in the basic loop), not the page's.
    void exclude(qint64 ns) { m_last = std::min(m_last + ns, nowNs()); }
    /// When the longest gap began (steady clock, ns): to find it in a profile.
    qint64 worstStart() const { return m_worstStart; }

private:
    void tick()
    {
        const qint64 now = nowNs();
        const double cpu = threadCpuMs();
        const double gap = (now - m_last) / 1e6;
        if (gap > m_worst) {
            m_worst = gap;
            m_worstCpu = cpu - m_lastCpu;
            m_worstStart = m_last;
        }
        m_last = now;
        m_lastCpu = cpu;
    }

    QTimer m_timer;
    qint64 m_last = 0;
    double m_lastCpu = 0;
    double m_worst = 0;
    double m_worstCpu = 0;
    qint64 m_worstStart = 0;
};

} // namespace kestrune::bench
