#pragma once

#include "core/auth/authenticator_prompt.h"
#include "core/auth/local_auth_service.h"

#include <QDBusConnection>
#include <QPointer>

#include <chrono>

namespace kestrune {

/// Fingerprint readers through the fprintd service (net.reactivated.Fprint) on the system
/// bus. The check runs for the user the console runs as; the prompt shows the reason while
/// the reader waits, and can cancel.
class FprintdBiometricAuthenticator : public BiometricAuthenticator
{
public:
    explicit FprintdBiometricAuthenticator(
        QDBusConnection bus = QDBusConnection::systemBus(),
        AuthenticatorPrompt *prompt = AuthenticatorPrompt::instance(),
        std::chrono::milliseconds verifyTimeout = std::chrono::seconds(30));

    /// fprintd runs and has a reader.
    QCoro::Task<bool> isDeviceSupported() override;
    /// The user has enrolled at least one finger on the reader.
    QCoro::Task<bool> canCheckBiometrics() override;
    /// Claims the reader, verifies any enrolled finger and releases it; true only on a match.
    QCoro::Task<bool> authenticate(QString reason) override;

private:
    QCoro::Task<QString> defaultDevice();

    QDBusConnection m_bus;
    QPointer<AuthenticatorPrompt> m_prompt;
    std::chrono::milliseconds m_verifyTimeout;
};

} // namespace kestrune
