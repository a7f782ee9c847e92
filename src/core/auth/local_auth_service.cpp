/*
 * Answers whether biometrics can be used and runs the prompt, turning every error into a plain
 * false. LocalAuthService forwards to the BiometricAuthenticator it was given, which
 * createBiometricAuthenticator supplies as the fprintd one. The unsupported variant answers false
 * without touching any device, and BiometricsPlatform only supplies display texts.
 */
#include "core/auth/local_auth_service.h"

#include "core/auth/fprintd_biometric_authenticator.h"

namespace kestrune {

BiometricAuthenticator::~BiometricAuthenticator() = default;

QCoro::Task<bool> UnsupportedBiometricAuthenticator::isDeviceSupported()
{
    co_return false;
}

QCoro::Task<bool> UnsupportedBiometricAuthenticator::canCheckBiometrics()
{
    co_return false;
}

QCoro::Task<bool> UnsupportedBiometricAuthenticator::authenticate(QString)
{
    co_return false;
}

std::shared_ptr<BiometricAuthenticator> createBiometricAuthenticator()
{
    return std::make_shared<FprintdBiometricAuthenticator>();
}

// Linux's features: fingerprint readers (fprintd) and passkeys on FIDO2 security keys.
QString BiometricsPlatform::featureName()
{
    return QStringLiteral("Fingerprint");
}

QString BiometricsPlatform::passkeyUnlockDescription()
{
    return QStringLiteral("Create a passkey on your security key");
}

QString BiometricsPlatform::passkeySignInDescription()
{
    return QStringLiteral("Use your security key to sign in.");
}

LocalAuthService::LocalAuthService(std::shared_ptr<BiometricAuthenticator> authenticator)
    : m_authenticator(std::move(authenticator))
{}

QCoro::Task<bool> LocalAuthService::canUseBiometrics()
{
    // The local copy lives in the coroutine frame and keeps the authenticator alive across the
    // awaits, even if the service is destroyed meanwhile.
    auto authenticator = m_authenticator;
    try {
        const bool supported = co_await authenticator->isDeviceSupported();
        const bool canCheck = co_await authenticator->canCheckBiometrics();
        co_return supported &&canCheck;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> LocalAuthService::authenticate(QString reason)
{
    auto authenticator = m_authenticator;
    try {
        // The await must stay inside the try: an error thrown by the authenticator's task surfaces
        // here, and the catch turns it into false.
        co_return co_await authenticator->authenticate(std::move(reason));
    } catch (...) {
        co_return false;
    }
}

} // namespace kestrune
