#include "core/common/async.h"

#include "core/common/errors.h"

#include <QTimer>

#include <QCoro/QCoroTimer>

namespace kestrune {

void detail::reportDetachedError(std::exception_ptr error)
{
    qWarning().noquote() << "Unhandled failure in background task:" << errorText(error);
}

void detail::SharedCompletion::complete()
{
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
