/*
 * Supplies the messages of passkey failures, an authenticator that refuses ceremonies, and the
 * factory that picks the authenticator for this platform. A failure carries its kind, the
 * platform's own words and a code, and its message is settled once, at construction. Code that
 * asks the factory gets the FIDO2 implementation reading from HID devices, not the refusing one.
 */
#include "core/auth/platform_passkey_authenticator.h"

#include "core/auth/fido2_passkey_authenticator.h"

namespace kestrune {

namespace {

QString defaultText(PasskeyAuthenticatorException::Kind kind)
{
    using Kind = PasskeyAuthenticatorException::Kind;
    switch (kind) {
    case Kind::cancelled:
        return QStringLiteral("The passkey ceremony was cancelled.");
    case Kind::deviceNotSupported:
        return QStringLiteral("This device does not support passkeys.");
    case Kind::domainNotAssociated:
        return QStringLiteral("The relying party's domain is not associated with this app.");
    case Kind::timeout:
        return QStringLiteral("The passkey ceremony timed out.");
    case Kind::malformedBase64url:
        return QStringLiteral("The passkey data is not valid Base64url.");
    case Kind::unhandled:
        return QStringLiteral("The passkey authenticator failed.");
    case Kind::noCreateOption:
        return QStringLiteral("No passkey provider can create a credential.");
    case Kind::noCredentialsAvailable:
        return QStringLiteral("No passkey is available for this account.");
    // This kind has no text of its own and shares the final return. Without a default label, a
    // compiler that checks enum switches can report a Kind added later without a text.
    case Kind::other:
        break;
    }
    return QStringLiteral("The passkey authenticator reported an error.");
}

} // namespace

// The platform's words win when they are not empty; otherwise the kind decides, so Kind::timeout
// with an empty message reads "The passkey ceremony timed out." The base class is initialised
// first, so it copies the message before the member takes it by move.
PasskeyAuthenticatorException::PasskeyAuthenticatorException(
    Kind kind, std::optional<QString> authenticatorMessage, QString code)
    : KestruneException(authenticatorMessage && !authenticatorMessage->isEmpty()
                            ? *authenticatorMessage
                            : defaultText(kind))
    , m_kind(kind)
    , m_authenticatorMessage(std::move(authenticatorMessage))
    , m_code(std::move(code))
{}

PlatformPasskeyAuthenticator::~PlatformPasskeyAuthenticator() = default;

QCoro::Task<PasskeyAvailability> UnsupportedPasskeyAuthenticator::availability()
{
    co_return PasskeyAvailability{};
}

QCoro::Task<Json> UnsupportedPasskeyAuthenticator::registerCredential(Json)
{
    throw PasskeyAuthenticatorException(PasskeyAuthenticatorException::Kind::deviceNotSupported);
    // Unreachable, but it makes this function a coroutine: the exception is then kept in the task
    // and rethrown at co_await instead of leaving the call itself.
    co_return Json();
}

QCoro::Task<Json> UnsupportedPasskeyAuthenticator::authenticate(Json)
{
    throw PasskeyAuthenticatorException(PasskeyAuthenticatorException::Kind::deviceNotSupported);
    co_return Json();
}

std::shared_ptr<PlatformPasskeyAuthenticator> createPlatformPasskeyAuthenticator()
{
    return std::make_shared<Fido2PasskeyAuthenticator>(std::make_shared<HidFido2DeviceSource>());
}

} // namespace kestrune
