#pragma once

#include <exception>
#include <functional>

namespace kestrune {

/// Where a failure goes that nothing else handled: a detached task without its own handler,
/// or an exception that escaped an event handler. `origin` names the place ("coroutine",
/// "event loop").
using UnhandledErrorHook = std::function<void(std::exception_ptr error, const char *origin)>;

/// Installs the one process-wide hook (the crash reporter); an empty hook removes it.
void setUnhandledErrorHook(UnhandledErrorHook hook);

/// Logs the failure and passes it to the hook, if any. Never throws.
void reportUnhandledError(std::exception_ptr error, const char *origin) noexcept;

} // namespace kestrune
