/*
 * Chains each operation behind the previous call's task, which one member holds.
 */
#include "core/common/serial_queue.h"

namespace kestrune {

QCoro::Task<> SerialQueue::run(std::function<QCoro::Task<>()> operation)
{
    const SharedTask<void> previous = m_last;
    // Arguments live on in the coroutine's frame; captures would die with this temporary lambda.
    const SharedTask<void> current(
        [](SharedTask<void> before, std::function<QCoro::Task<>()> next) -> QCoro::Task<> {
            if (before.isValid()) {
                try {
                    co_await before.result();
                } catch (...) {
                    // The earlier caller got that failure.
                }
            }
            co_await next();
        }(previous, std::move(operation)));
    // Set before waiting, so that later calls queue behind this one.
    m_last = current;
    co_await current.result();
}

} // namespace kestrune
