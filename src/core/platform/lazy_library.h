#pragma once

#include <QLibrary>
#include <QString>

#include <mutex>

namespace kestrune {

/// A shared library opened on its first call rather than by the loader at start-up, in a scope
/// of its own: a start that never needs it neither maps nor relocates it, and the libraries
/// opened after it do not look their symbols up through it.
class LazyLibrary
{
public:
    /// `name` without "lib" and ".so"; `version` the major part of its soname.
    LazyLibrary(const char *name, const char *version);

    /// The function `name` of the library, opening it first. Throws a StateError when the
    /// library or the function is missing.
    template<typename F> F symbol(const char *name) { return reinterpret_cast<F>(resolve(name)); }

private:
    QFunctionPointer resolve(const char *name);

    QLibrary m_library;
    std::once_flag m_loaded;
    QString m_error;
};

} // namespace kestrune
