#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrune {

using ErrorHandler = std::function<void(std::exception_ptr)>;

namespace detail {
void reportDetachedError(std::exception_ptr error);
}

/// Runs a task to its end without awaiting it. Every failure goes to onError (or to the log
/// when none is given): an exception never reaches the Qt event loop.
template<typename T> void detach(QCoro::Task<T> task, ErrorHandler onError = {})
{
    [](QCoro::Task<T> t, ErrorHandler handler) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            auto error = std::current_exception();
            try {
                if (handler)
                    handler(error);
                else
                    detail::reportDetachedError(error);
            } catch (...) {
                detail::reportDetachedError(std::current_exception());
            }
        }
    }(std::move(task), std::move(onError));
}

namespace detail {

/// Completion shared by the awaiters of a SharedTask. Waiters are resumed from the event
/// loop, never inside the code that completes the task.
class SharedCompletion
{
public:
    bool isDone() const { return m_done; }
    void complete();

    auto wait()
    {
        struct Awaiter
        {
            SharedCompletion *self;
            bool await_ready() const noexcept { return self->m_done; }
            void await_suspend(std::coroutine_handle<> h) { self->m_waiters.push_back(h); }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

private:
    bool m_done = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace detail

/// A task that several callers can await; it runs once, and each awaiter gets the same value
/// or the same failure.
template<typename T> class SharedTask
{
    struct State
    {
        detail::SharedCompletion completion;
        std::optional<T> value;
        std::exception_ptr error;
    };

public:
    SharedTask() = default;
    explicit SharedTask(QCoro::Task<T> task)
        : m_state(std::make_shared<State>())
    {
        [](QCoro::Task<T> t, std::shared_ptr<State> state) -> QCoro::Task<> {
            try {
                state->value.emplace(co_await std::move(t));
            } catch (...) {
                state->error = std::current_exception();
            }
            state->completion.complete();
        }(std::move(task), m_state);
    }

    bool isValid() const { return bool(m_state); }
    bool isDone() const { return m_state && m_state->completion.isDone(); }

    /// Awaits the shared result; rethrows its failure.
    QCoro::Task<T> result() const
    {
        auto state = m_state;
        co_await state->completion.wait();
        if (state->error)
            std::rethrow_exception(state->error);
        // A copy: QCoro 0.8 moves from any lvalue given to co_return.
        T value = *state->value;
        co_return value;
    }

private:
    std::shared_ptr<State> m_state;
};

template<> class SharedTask<void>
{
    struct State
    {
        detail::SharedCompletion completion;
        std::exception_ptr error;
    };

public:
    SharedTask() = default;
    explicit SharedTask(QCoro::Task<> task)
        : m_state(std::make_shared<State>())
    {
        [](QCoro::Task<> t, std::shared_ptr<State> state) -> QCoro::Task<> {
            try {
                co_await std::move(t);
            } catch (...) {
                state->error = std::current_exception();
            }
            state->completion.complete();
        }(std::move(task), m_state);
    }

    bool isValid() const { return bool(m_state); }
    bool isDone() const { return m_state && m_state->completion.isDone(); }

    QCoro::Task<> result() const
    {
        auto state = m_state;
        co_await state->completion.wait();
        if (state->error)
            std::rethrow_exception(state->error);
    }

private:
    std::shared_ptr<State> m_state;
};

/// Waits for the event loop to run once more (a zero-delay timer).
QCoro::Task<> nextTick();
/// Waits the given time without blocking.
QCoro::Task<> delay(std::chrono::milliseconds duration);

} // namespace kestrune
