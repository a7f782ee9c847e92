#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace kestrune {

/// The threads page loads run on, apart from the global pool: background work there (a
/// topology canvas rasterising for seconds, even after its page has gone) must not hold a
/// page's first screen in its queue.
QThreadPool *pageWorkPool();

/// Suspends until the application's event loop (the UI thread's) runs the rest.
struct ResumeFromEventLoop
{
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

/// Runs `work` on a page-work thread and gives its result back on the awaiting thread: what a
/// page makes of a large read (keys, sort, counts, rows) stays off the UI thread, which keeps
/// drawing meanwhile. `work` holds its inputs by value and touches nothing of the page. What
/// it throws is thrown again to the awaiting coroutine. The result always arrives from the event
/// loop, never inside the call that started the work, however fast the work was: a caller
/// changes what it shows at one known moment.
template<typename Work> QCoro::Task<std::invoke_result_t<Work &>> offUiThread(Work work)
{
    using Result = std::invoke_result_t<Work &>;
    struct Outcome
    {
        std::optional<Result> value;
        std::exception_ptr failure;
    };
    auto outcome = std::make_shared<Outcome>();
    QFuture<void> running =
        QtConcurrent::run(pageWorkPool(), [outcome, work = std::move(work)]() mutable {
            try {
                outcome->value.emplace(work());
            } catch (...) {
                outcome->failure = std::current_exception();
            }
        });
    co_await running;
    const ResumeFromEventLoop backOnUiThread;
    co_await backOnUiThread;
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    co_return std::move(*outcome->value);
}

} // namespace kestrune
