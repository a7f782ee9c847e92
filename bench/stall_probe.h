#pragma once

// The UI thread's clock and stall probe the window benchmarks share.

#include <QObject>
#include <QTimer>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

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

/// The time the thread that made it has spent runnable but waiting for a core (the kernel's
/// run queue delay): what of a stall is neither its own CPU nor a wait of its own.
class CoreWait
{
public:
    CoreWait() : m_fd(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~CoreWait()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CoreWait(const CoreWait &) = delete;
    CoreWait &operator=(const CoreWait &) = delete;
    /// Cumulative, in ms; 0 where the kernel does not keep it.
    double ms() const
    {
        char text[96];
        const ssize_t n = m_fd >= 0 ? ::pread(m_fd, text, sizeof text - 1, 0) : -1;
        if (n <= 0)
            return 0;
        text[n] = 0;
        // "<on a core, ns> <waiting for one, ns> <slices>"; read every tick, so no scanf.
        char *end = nullptr;
        std::strtoull(text, &end, 10);
        return std::strtoull(end, nullptr, 10) / 1e6;
    }

private:
    int m_fd;
};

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
        m_lastWait = m_coreWait.ms();
        m_worst = 0;
        m_worstCpu = 0;
        m_worstWait = 0;
    }
    /// The longest gap, counting the one still open.
    double worst()
    {
        tick();
        return m_worst;
    }
    double worstCpu() const { return m_worstCpu; }
    /// The time the thread waited for a core within the longest gap.
    double worstCoreWait() const { return m_worstWait; }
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
        const double wait = m_coreWait.ms();
        const double gap = (now - m_last) / 1e6;
        if (gap > m_worst) {
            m_worst = gap;
            m_worstCpu = cpu - m_lastCpu;
            m_worstWait = wait - m_lastWait;
            m_worstStart = m_last;
        }
        m_last = now;
        m_lastCpu = cpu;
        m_lastWait = wait;
    }

    QTimer m_timer;
    CoreWait m_coreWait;
    qint64 m_last = 0;
    double m_lastCpu = 0;
    double m_lastWait = 0;
    double m_worst = 0;
    double m_worstCpu = 0;
    double m_worstWait = 0;
    qint64 m_worstStart = 0;
};

} // namespace kestrune::bench
