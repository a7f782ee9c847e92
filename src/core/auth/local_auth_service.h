#pragma once

#include "core/container/container.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace kestrune {

/// The platform's biometric check. Failures may be thrown as PlatformException.
class BiometricAuthenticator
{
public:
    virtual ~BiometricAuthenticator();

    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    /// Shows the platform's prompt with the reason; true when the user passed.
    virtual QCoro::Task<bool> authenticate(QString reason) = 0;
};

/// A biometric check that is never available: nothing is supported and no prompt passes.
class UnsupportedBiometricAuthenticator : public BiometricAuthenticator
{
public:
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<bool> authenticate(QString reason) override;
};

/// The biometric authenticator of this platform: fingerprint readers through fprintd.
std::shared_ptr<BiometricAuthenticator> createBiometricAuthenticator();

/// The platform's wording of the biometric and passkey features, shown as written.
struct BiometricsPlatform
{
    static QString featureName();
    static QString passkeyUnlockDescription();
    static QString passkeySignInDescription();
};

/// The biometric unlock. Never fails: every error answers false.
class LocalAuthService
{
public:
    explicit LocalAuthService(std::shared_ptr<BiometricAuthenticator> authenticator);

    /// The device supports local authentication and can check biometrics (both asked each
    /// time).
    QCoro::Task<bool> canUseBiometrics();
    /// Shows the platform's prompt; true only when the user passed.
    QCoro::Task<bool> authenticate(QString reason);

private:
    std::shared_ptr<BiometricAuthenticator> m_authenticator;
};

inline const Provider<std::shared_ptr<LocalAuthService>> localAuthServiceProvider{
    "localAuthServiceProvider",
    [](Ref &) { return std::make_shared<LocalAuthService>(createBiometricAuthenticator()); }};

} // namespace kestrune
