/*
 * Builds the texts of the console's exceptions and turns any caught failure into a text or a
 * verdict. The base constructor cleans the message once, and the subclasses add their own prefix
 * or details in textForm(). what() is derived from that same virtual form, so both agree.
 * errorText() and outcomeUnknown() rethrow a stored exception to find its type.
 */
#include "core/common/errors.h"
#include "core/common/url_credentials.h"

namespace kestrune {

// Messages often quote outside text (a daemon's error, a device's URL): one that names a URL's
// password must never reach a page, a log or a report.
KestruneException::KestruneException(QString message)
    : m_message(withoutUrlCredentials(message))
{}

KestruneException::~KestruneException() = default;

const char *KestruneException::what() const noexcept
{
    // Built on first use, since a base constructor could not reach a subclass's textForm().
    // Keeping it in m_what lets the returned pointer live as long as the exception; an empty
    // m_what means "not built yet".
    if (m_what.empty())
        m_what = textForm().toStdString();
    return m_what.c_str();
}

QString FormatException::textForm() const
{
    if (message().isEmpty())
        return QStringLiteral("FormatException");
    return QStringLiteral("FormatException: ") + message();
}

QString ArgumentError::textForm() const
{
    if (message().isEmpty())
        return QStringLiteral("Invalid argument(s)");
    return QStringLiteral("Invalid argument(s): ") + message();
}

// The base gets a copy of the message before the original is moved into m_platformMessage, which
// still tells a missing message from an empty one.
PlatformException::PlatformException(QString code, std::optional<QString> message)
    : KestruneException(message.value_or(QString()))
    , m_code(std::move(code))
    , m_platformMessage(std::move(message))
{}

QString PlatformException::textForm() const
{
    // A missing message shows as "null", an empty one as nothing. Passing both texts to one arg()
    // call keeps a "%1" inside the code from being replaced.
    return QStringLiteral("PlatformException(%1, %2)")
        .arg(m_code, m_platformMessage.value_or(QStringLiteral("null")));
}

HttpClientException::HttpClientException(Kind kind, QString message, std::optional<int> statusCode,
                                         Json body, QString rawBody)
    : KestruneException(std::move(message))
    , m_kind(kind)
    , m_statusCode(statusCode)
    , m_body(std::move(body))
    , m_rawBody(std::move(rawBody))
{}

QString HttpClientException::kindName(Kind kind)
{
    // Has no default case, so a compiler can warn when a new Kind is added without a name.
    switch (kind) {
    case Kind::connectionError:
        return QStringLiteral("connection error");
    case Kind::connectionTimeout:
        return QStringLiteral("connection timeout");
    case Kind::sendTimeout:
        return QStringLiteral("send timeout");
    case Kind::receiveTimeout:
        return QStringLiteral("receive timeout");
    case Kind::badResponse:
        return QStringLiteral("bad response");
    case Kind::cancel:
        return QStringLiteral("request cancelled");
    case Kind::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString HttpClientException::textForm() const
{
    return QStringLiteral("HttpClientException [%1]: %2").arg(kindName(m_kind), message());
}

// Gives an empty text for a null pointer. The clauses run from special to general: both
// KestruneException and the JSON library's exception derive from std::exception, so its clause
// must stay below theirs.
QString errorText(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const KestruneException &e) {
        return e.textForm();
    } catch (const nlohmann::json::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        // A library's text may quote a URL too.
        return withoutUrlCredentials(QString::fromUtf8(e.what()));
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

bool outcomeUnknown(std::exception_ptr error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const RuntimeApiException &e) {
        return e.outcomeUnknown();
    } catch (const HttpClientException &e) {
        // Only a wait for the reply leaves the outcome open; connection and send time-outs count
        // as plain failures.
        return e.kind() == HttpClientException::Kind::receiveTimeout;
    } catch (...) {
        return false;
    }
}

} // namespace kestrune
