#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

#include "core/common/json.h"

namespace kestrune {

/// Base of every exception the console throws itself: one user-facing message.
class KestruneException : public std::exception
{
public:
    explicit KestruneException(QString message);
    ~KestruneException() override;

    const QString &message() const { return m_message; }
    /// The exact text a page shows for this failure.
    virtual QString textForm() const { return m_message; }
    const char *what() const noexcept override;

private:
    QString m_message;
    mutable std::string m_what;
};

/// A failure of a daemon REST call.
class RuntimeApiException : public KestruneException
{
public:
    using KestruneException::KestruneException;

    /// The request was sent but no answer came in time: the daemon may still have carried it
    /// out, so a save must not be reported as simply failed.
    bool outcomeUnknown() const { return m_outcomeUnknown; }
    void setOutcomeUnknown() { m_outcomeUnknown = true; }

private:
    bool m_outcomeUnknown = false;
};

/// A failure of an account operation with the daemon.
class RuntimeAuthException : public KestruneException
{
public:
    using KestruneException::KestruneException;
};

/// A failure of a passkey or biometric sign-in.
class PasskeyAuthException : public KestruneException
{
public:
    using KestruneException::KestruneException;
};

/// A failure of the kiosk tenant setup.
class KioskModeException : public KestruneException
{
public:
    using KestruneException::KestruneException;
};

/// An operation called in a state that does not allow it.
class StateError : public KestruneException
{
public:
    using KestruneException::KestruneException;
    QString textForm() const override { return QStringLiteral("Bad state: ") + message(); }
};

/// Text that does not have the expected format.
class FormatException : public KestruneException
{
public:
    using KestruneException::KestruneException;
    QString textForm() const override;
};

/// An invalid argument passed by a caller.
class ArgumentError : public KestruneException
{
public:
    using KestruneException::KestruneException;
    QString textForm() const override;
};

/// A value of the wrong kind where a reader expected another (e.g. a number at a text key).
class TypeError : public KestruneException
{
public:
    using KestruneException::KestruneException;
};

/// A plain failure with a message ("Exception: " + message).
class PlainException : public KestruneException
{
public:
    using KestruneException::KestruneException;
    QString textForm() const override { return QStringLiteral("Exception: ") + message(); }
};

/// A failure reported by a platform service (secure storage, biometrics, ...).
class PlatformException : public KestruneException
{
public:
    PlatformException(QString code, std::optional<QString> message);

    const QString &code() const { return m_code; }
    const std::optional<QString> &platformMessage() const { return m_platformMessage; }
    QString textForm() const override;

private:
    QString m_code;
    std::optional<QString> m_platformMessage;
};

/// A failure of the HTTP client: no reply, a time-out, or a status outside 2xx.
class HttpClientException : public KestruneException
{
public:
    enum class Kind {
        connectionError,
        connectionTimeout,
        sendTimeout,
        receiveTimeout,
        badResponse,
        cancel,
        unknown,
    };

    HttpClientException(Kind kind, QString message, std::optional<int> statusCode = std::nullopt,
                        Json body = nullptr, QString rawBody = {});

    Kind kind() const { return m_kind; }
    std::optional<int> statusCode() const { return m_statusCode; }
    /// The decoded reply body (null when there was none or it was not JSON).
    const Json &body() const { return m_body; }
    const QString &rawBody() const { return m_rawBody; }
    bool hasResponse() const { return m_statusCode.has_value(); }
    QString textForm() const override;

    static QString kindName(Kind kind);

private:
    Kind m_kind;
    std::optional<int> m_statusCode;
    Json m_body;
    QString m_rawBody;
};

/// The text a page shows for any failure.
QString errorText(std::exception_ptr error);

/// Whether the failure leaves open if the request was carried out: it was sent, and the wait
/// for its answer timed out.
bool outcomeUnknown(std::exception_ptr error);

} // namespace kestrune
