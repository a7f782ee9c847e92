#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>

namespace kestrune {

/// Runs blocking or heavy work on a thread pool (the global one unless given); its failure is
/// carried back and rethrown on the awaiting thread (QFuture only transports QException).
template<typename T, typename F>
QCoro::Task<T> runInBackground(F work, QThreadPool *pool = QThreadPool::globalInstance())
{
    struct Outcome
    {
        std::optional<T> value;
        std::exception_ptr error;
    };
    QFuture<Outcome> future = QtConcurrent::run(pool, [work = std::move(work)]() {
        Outcome outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    T value = std::move(*outcome.value);
    co_return value;
}

} // namespace kestrune
