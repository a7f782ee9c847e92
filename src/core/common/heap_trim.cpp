/*
 * Schedules one delayed heap trim on the thread pool for any number of calls made while it is
 * pending.
 */
#include "core/common/heap_trim.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestrune {

void trimHeapSoon()
{
#if defined(__GLIBC__)
    static std::atomic<bool> pending{false};
    if (pending.exchange(true) || !QCoreApplication::instance())
        return;
    // Trimming walks every heap: on the pool, not here.
    QTimer::singleShot(std::chrono::seconds(1), QCoreApplication::instance(), [] {
        QThreadPool::globalInstance()->start([] {
            // Cleared before the trim, so memory freed while it runs can still get a trim of its
            // own.
            pending = false;
            malloc_trim(0);
        });
    });
#endif
}

} // namespace kestrune
