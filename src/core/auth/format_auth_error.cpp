/*
 * Turns a caught exception into one sentence for the user. formatAuthError peels wrappers with
 * innerError until isKnownKind recognises the error, then rethrows what is left to pick its text.
 * The types in isKnownKind and in the last catch chain go together: a type listed only in
 * isKnownKind would stop the unwrapping and still end in the fallback text.
 */
#include "core/auth/format_auth_error.h"

#include "core/auth/user_registry.h"
#include "core/common/errors.h"
#include "core/container/container.h"
#include "core/runtime/runtime_api_client.h"

namespace kestrune {

namespace {

// An exception_ptr reveals its type only by being rethrown, so each check is a throw and a catch.
// The pointer must not be null; the loop in formatAuthError tests that first.
bool isKnownKind(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const RuntimeApiException &) {
        return true;
    } catch (const RuntimeAuthException &) {
        return true;
    } catch (const PasskeyAuthException &) {
        return true;
    } catch (const KioskModeException &) {
        return true;
    } catch (const StateError &) {
        return true;
    } catch (const UserRegistryException &) {
        return true;
    } catch (const HttpClientException &) {
        return true;
    } catch (const PlatformException &) {
        return true;
    } catch (...) {
        return false;
    }
}

/// The error a wrapper carries, or null when it carries none.
std::exception_ptr innerError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ProviderException &wrapper) {
        return wrapper.inner();
    } catch (const std::nested_exception &wrapper) {
        return wrapper.nested_ptr();
    } catch (...) {
        return nullptr;
    }
}

} // namespace

QString formatAuthError(std::exception_ptr error)
{
    // Bounded so that a wrapper that ends up carrying itself cannot loop.
    for (int depth = 0; error && depth < 32 && !isKnownKind(error); ++depth) {
        // A ProviderException around a nested exception around a StateError takes two passes, and
        // the StateError's message is shown.
        std::exception_ptr inner = innerError(error);
        if (!inner || inner == error)
            break;
        error = std::move(inner);
    }
    const QString fallback = QStringLiteral("Something went wrong. Please try again.");
    if (!error)
        return fallback;
    try {
        std::rethrow_exception(error);
    } catch (const RuntimeApiException &e) {
        return e.message();
    } catch (const RuntimeAuthException &e) {
        return e.message();
    } catch (const PasskeyAuthException &e) {
        return e.message();
    } catch (const KioskModeException &e) {
        return e.message();
    } catch (const StateError &e) {
        return e.message();
    } catch (const UserRegistryException &e) {
        return e.message();
    } catch (const HttpClientException &e) {
        return wrapRuntimeHttpError(e).message();
    } catch (const PlatformException &e) {
        // A missing message and one of only spaces both end up empty here and fall through to the
        // fallback.
        const QString message = e.platformMessage().value_or(QString()).trimmed();
        if (!message.isEmpty())
            return message;
    } catch (...) {
    }
    return fallback;
}

} // namespace kestrune
