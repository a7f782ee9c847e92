#pragma once

#include "core/auth/authenticator_prompt.h"
#include "core/auth/platform_passkey_authenticator.h"

#include <QPointer>
#include <QStringList>

#include <memory>

typedef struct fido_dev fido_dev_t;

namespace kestrune {

/// Where FIDO2 devices come from. Both calls run on a worker thread and may block.
class Fido2DeviceSource
{
public:
    virtual ~Fido2DeviceSource();

    /// The paths of the devices present now.
    virtual QStringList devicePaths() = 0;
    /// Opens the device at a path into a new libfido2 handle; FIDO_OK or libfido2's error.
    virtual int open(fido_dev_t *device, const QString &path) = 0;
};

/// Security keys on USB and other HID transports, as libfido2 finds them.
class HidFido2DeviceSource : public Fido2DeviceSource
{
public:
    QStringList devicePaths() override;
    int open(fido_dev_t *device, const QString &path) override;
};

/// The passkey authenticator of Linux: FIDO2 security keys through libfido2. The first
/// device found runs the ceremony; the key's PIN, when it has one and no built-in user
/// verification, is asked through the prompt for each ceremony and never kept.
class Fido2PasskeyAuthenticator : public PlatformPasskeyAuthenticator
{
public:
    explicit Fido2PasskeyAuthenticator(
        std::shared_ptr<Fido2DeviceSource> source,
        AuthenticatorPrompt *prompt = AuthenticatorPrompt::instance());

    QCoro::Task<PasskeyAvailability> availability() override;
    QCoro::Task<Json> registerCredential(Json creationOptions) override;
    QCoro::Task<Json> authenticate(Json requestOptions) override;

private:
    std::shared_ptr<Fido2DeviceSource> m_source;
    QPointer<AuthenticatorPrompt> m_prompt;
};

} // namespace kestrune
