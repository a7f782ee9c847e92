/*
 * Opens a shared library when a function is first requested from it, then looks up each requested
 * function by name.
 */
#include "core/platform/lazy_library.h"

#include "core/common/errors.h"

namespace kestrune {

LazyLibrary::LazyLibrary(const char *name, const char *version)
    : m_library(QString::fromLatin1(name), QString::fromLatin1(version))
{}

QFunctionPointer LazyLibrary::resolve(const char *name)
{
    // Concurrent first callers wait here until m_error is settled. A failed load also uses up the
    // flag, so later calls throw the same error without retrying.
    std::call_once(m_loaded, [this] {
        if (!m_library.load())
            m_error = m_library.errorString();
    });
    if (!m_error.isEmpty())
        throw StateError(
            QStringLiteral("%1 could not be loaded: %2").arg(m_library.fileName(), m_error));
    QFunctionPointer function = m_library.resolve(name);
    if (!function)
        throw StateError(
            QStringLiteral("%1 has no %2").arg(m_library.fileName(), QString::fromLatin1(name)));
    return function;
}

} // namespace kestrune
