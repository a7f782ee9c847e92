/*
 * Gives background failures a last place to go and resumes coroutines through timers. The waits
 * and the waiters of a SharedTask therefore need a running Qt event loop on their thread.
 */
#include "core/common/async.h"

#include "core/common/errors.h"
#include "core/common/unhandled_error_hook.h"

#include <QTimer>

#include <mutex>

#include <QCoro/QCoroTimer>

namespace kestrune {

namespace {
// Guards the hook below, which may be replaced while another thread reports a failure.
std::mutex unhandledHookMutex;
UnhandledErrorHook unhandledHook;
} // namespace

void setUnhandledErrorHook(UnhandledErrorHook hook)
{
    const std::lock_guard lock(unhandledHookMutex);
    unhandledHook = std::move(hook);
}

void reportUnhandledError(std::exception_ptr error, const char *origin) noexcept
{
    try {
        qWarning().noquote() << QStringLiteral("Unhandled failure in %1: %2")
                                    .arg(QLatin1String(origin), errorText(error));
        UnhandledErrorHook hook;
        {
            // The hook is copied under the mutex and called after its release; a hook that sets a
            // new hook would otherwise deadlock.
            const std::lock_guard lock(unhandledHookMutex);
            hook = unhandledHook;
        }
        if (hook)
            hook(error, origin);
    } catch (...) {
        // The last stop of a failure: nothing may leave it.
    }
}

void detail::reportDetachedError(std::exception_ptr error)
{
    reportUnhandledError(error, "background task");
}

void detail::SharedCompletion::complete()
{
    // Set before the waiters are scheduled, so a later awaiter goes straight on instead of joining
    // a list nobody will resume.
    m_done = true;
    const auto waiters = std::exchange(m_waiters, {});
    for (auto handle : waiters)
        QTimer::singleShot(0, [handle] { handle.resume(); });
}

QCoro::Task<> nextTick()
{
    co_await delay(std::chrono::milliseconds(0));
}

QCoro::Task<> delay(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

} // namespace kestrune
