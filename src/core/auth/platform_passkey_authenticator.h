#pragma once

#include "core/common/errors.h"
#include "core/common/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace kestrune {

/// A typed failure of the platform's passkey authenticator.
class PasskeyAuthenticatorException : public KestruneException
{
public:
    enum class Kind {
        cancelled,
        deviceNotSupported,
        domainNotAssociated,
        timeout,
        /// The options or the answer held data that is not Base64url.
        malformedBase64url,
        /// An authenticator failure the platform layer did not classify; carries its code.
        unhandled,
        /// No passkey provider can create a credential.
        noCreateOption,
        /// No credential for this relying party is available (sign-in).
        noCredentialsAvailable,
        other,
    };

    PasskeyAuthenticatorException(Kind kind, std::optional<QString> authenticatorMessage = {},
                                  QString code = {});

    Kind kind() const { return m_kind; }
    /// What the platform said, when it said anything.
    const std::optional<QString> &authenticatorMessage() const { return m_authenticatorMessage; }
    const QString &code() const { return m_code; }

private:
    Kind m_kind;
    std::optional<QString> m_authenticatorMessage;
    QString m_code;
};

/// What the platform reports about passkeys.
struct PasskeyAvailability
{
    bool hasPasskeySupport = false;
    /// A user-verifying authenticator can authenticate.
    bool canAuthenticate = false;
};

/// The platform's WebAuthn authenticator. Ceremony options and answers are the WebAuthn JSON
/// forms. Failures are PasskeyAuthenticatorException, or PlatformException for errors of the
/// platform layer itself.
class PlatformPasskeyAuthenticator
{
public:
    virtual ~PlatformPasskeyAuthenticator();

    virtual QCoro::Task<PasskeyAvailability> availability() = 0;
    /// Creates a credential from creation options; the registration answer.
    virtual QCoro::Task<Json> registerCredential(Json creationOptions) = 0;
    /// Signs a challenge from request options; the authentication answer.
    virtual QCoro::Task<Json> authenticate(Json requestOptions) = 0;
};

/// An authenticator that reports no support; both ceremonies fail as not supported on this
/// device.
class UnsupportedPasskeyAuthenticator : public PlatformPasskeyAuthenticator
{
public:
    QCoro::Task<PasskeyAvailability> availability() override;
    QCoro::Task<Json> registerCredential(Json creationOptions) override;
    QCoro::Task<Json> authenticate(Json requestOptions) override;
};

/// The authenticator of this platform: FIDO2 security keys through libfido2.
std::shared_ptr<PlatformPasskeyAuthenticator> createPlatformPasskeyAuthenticator();

} // namespace kestrune
