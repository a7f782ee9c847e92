#pragma once

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace kestrune {

/// Runs `work` on a pool thread and gives its result back on the awaiting thread: what a page
/// makes of a large read (keys, sort, counts, rows) stays off the UI thread, which keeps
/// drawing meanwhile. `work` holds its inputs by value and touches nothing of the page.
template<typename Work> QCoro::Task<std::invoke_result_t<Work &>> offUiThread(Work work)
{
    using Result = std::invoke_result_t<Work &>;
    auto result = std::make_shared<std::optional<Result>>();
    QFuture<void> running =
        QtConcurrent::run([result, work = std::move(work)]() mutable { result->emplace(work()); });
    co_await running;
    co_return std::move(**result);
}

} // namespace kestrune
