#pragma once

#include "core/container/async_value.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>

namespace kestrune {

/// A holder of one state value whose changes its container entry passes on to watchers.
template<typename S> class StateNotifier
{
public:
    using State = S;

    explicit StateNotifier(S initial)
        : m_state(std::move(initial))
    {}
    virtual ~StateNotifier() = default;
    StateNotifier(const StateNotifier &) = delete;
    StateNotifier &operator=(const StateNotifier &) = delete;

    const S &state() const { return m_state; }

    /// False once the entry that holds this notifier has been disposed.
    bool mounted() const { return !m_disposed; }

    int addStateListener(std::function<void()> listener)
    {
        const int id = ++m_nextId;
        m_listeners.emplace(id, std::move(listener));
        return id;
    }
    void removeStateListener(int id) { m_listeners.erase(id); }

    /// Called by the container when the entry goes away.
    virtual void dispose()
    {
        m_disposed = true;
        m_listeners.clear();
    }

protected:
    /// Replaces the state; watchers hear of it unless it equals the old one.
    void setState(S state)
    {
        if constexpr (requires(const S &a, const S &b) { a == b; }) {
            if (state == m_state) {
                m_state = std::move(state);
                return;
            }
        }
        m_state = std::move(state);
        if (m_disposed)
            return;
        // Copy: a listener may add or remove listeners.
        const auto listeners = m_listeners;
        for (const auto &[id, listener] : listeners)
            listener();
    }

private:
    S m_state;
    bool m_disposed = false;
    int m_nextId = 0;
    std::map<int, std::function<void()>> m_listeners;
};

/// A state holder whose state is loading, a value, or an error.
template<typename T> class AsyncNotifier : public StateNotifier<AsyncValue<T>>
{
public:
    AsyncNotifier()
        : StateNotifier<AsyncValue<T>>(AsyncValue<T>::loading())
    {}

protected:
    void setValue(T value) { this->setState(AsyncValue<T>::data(std::move(value))); }
    void setError(std::exception_ptr error) { this->setState(AsyncValue<T>::error(error)); }
    void setLoading() { this->setState(AsyncValue<T>::loading()); }
};

} // namespace kestrune
