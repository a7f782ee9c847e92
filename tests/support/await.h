#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

namespace kestrune::test {

/// Runs a task to its end from a test, spinning the event loop, and gives its value or
/// rethrows its failure. QCoro::waitFor hangs on a task that throws; this does not, and a
/// task that never ends fails after the time-out instead of hanging the suite.
template<typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    struct Outcome
    {
        bool done = false;
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<T>, int, T>> value;
        // Cleared when the wait ends: a task that ends after its time-out has no loop to quit.
        QEventLoop *loop = nullptr;
    };
    auto outcome = std::make_shared<Outcome>();
    QEventLoop loop;
    outcome->loop = &loop;
    const auto forgetLoop = qScopeGuard([&outcome] { outcome->loop = nullptr; });
    auto runner = [](QCoro::Task<T> t, std::shared_ptr<Outcome> out) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                out->value.emplace(0);
            } else {
                out->value.emplace(co_await std::move(t));
            }
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
        if (out->loop)
            out->loop->quit();
    };
    runner(std::move(task), outcome);
    if (!outcome->done) {
        QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!outcome->done)
        throw std::runtime_error("test await: task did not finish in time");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

} // namespace kestrune::test
