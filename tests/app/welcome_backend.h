/*
 * Builds a set of canned coroutine callbacks that finish without suspending, so a test can drive
 * the sign-in gate with no daemon or account store behind it.
 */
#pragma once

#include "app/auth_page_backend.h"

namespace kestrune::test {

/// The sign-in gate's backend on a machine with no account yet, whose daemon reports `version`.
inline AuthPageBackend welcomeBackend(const QString &version)
{
    AuthPageBackend b;
    b.migrateLegacyInstallIfNeeded = []() -> QCoro::Task<> { co_return; };
    b.syncWithRuntime = []() -> QCoro::Task<> { co_return; };
    b.listUsers = []() -> QCoro::Task<QList<LocalUserAccount>> {
        const QList<LocalUserAccount> none;
        co_return none;
    };
    // Answers true for whatever name is passed, even though the user list is empty and lookups
    // find nobody.
    b.hasPassword = [](QString) -> QCoro::Task<bool> { co_return true; };
    b.hasPin = [](QString) -> QCoro::Task<bool> { co_return false; };
    b.findByUsername = [](QString) -> QCoro::Task<std::optional<LocalUserAccount>> {
        co_return std::nullopt;
    };
    b.canUseBiometrics = []() -> QCoro::Task<bool> { co_return false; };
    b.passkeySupported = []() -> QCoro::Task<bool> { co_return false; };
    b.userHasPasskey = [](QString) -> QCoro::Task<bool> { co_return false; };
    // Copies the string, since the reference parameter may dangle once this function returns.
    b.runtimeVersion = [version]() -> QCoro::Task<std::optional<QString>> {
        // An empty version still yields an engaged optional, never nullopt.
        const std::optional<QString> reported = version;
        co_return reported;
    };
    return b;
}

} // namespace kestrune::test
