/*
 * Holds the outcome of asynchronous work as two optional parts, a value and an exception. The
 * factories set at most one of them, and having neither means loading, so the queries are simple
 * tests of the two members. Instances change only by being assigned whole.
 */
#pragma once

#include "core/common/errors.h"

#include <exception>
#include <optional>
#include <variant>

namespace kestrune {

/// The state of something that completes later: loading, a value, or an error.
template<typename T> class AsyncValue
{
public:
    AsyncValue() = default;
    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value)
    {
        AsyncValue v;
        v.m_value = std::move(value);
        return v;
    }
    // Expects a real exception: a null pointer leaves both parts unset and so reads as loading.
    static AsyncValue error(std::exception_ptr error)
    {
        AsyncValue v;
        v.m_error = std::move(error);
        return v;
    }

    bool isLoading() const { return !m_value && !m_error; }
    bool hasValue() const { return m_value.has_value(); }
    bool hasError() const { return bool(m_error); }
    const std::optional<T> &valueOrNone() const { return m_value; }
    /// The value; rethrows the error, and throws a state error while loading.
    const T &requireValue() const
    {
        if (m_error)
            std::rethrow_exception(m_error);
        if (!m_value)
            throw StateError(QStringLiteral("Tried to call `requireValue` on an `AsyncValue` that "
                                            "has no value"));
        return *m_value;
    }
    std::exception_ptr errorPtr() const { return m_error; }
    QString errorText() const { return kestrune::errorText(m_error); }

    bool operator==(const AsyncValue &o) const
    {
        // Errors compare by exception object, so two separately thrown errors with the same text
        // differ. If T has no ==, the result is false even for an object compared with itself, and
        // comparing states then always reports a change.
        if constexpr (requires(const T &a, const T &b) { a == b; })
            return m_value == o.m_value && m_error == o.m_error;
        else
            return false;
    }

private:
    std::optional<T> m_value;
    std::exception_ptr m_error;
};

} // namespace kestrune
