/*
 * Carries passkey registration and sign-in between the daemon and the platform authenticator. Both
 * ceremonies take the same path: fetch options from the daemon, hand them to the authenticator,
 * then post its answer back for verification. Registration first checks the daemon's association
 * document and reports each failure as a PasskeyAuthException with text for the user, while
 * sign-in returns no token when the authenticator fails. The process-wide authenticator and the
 * cached support answer live in one static PlatformState, which the PasskeyPlatform functions
 * share.
 */
#include "core/auth/passkey_auth_service.h"

#include "core/auth/runtime_auth_service.h"
#include "core/common/errors.h"
#include "core/runtime/runtime_api_client.h"

namespace kestrune {

namespace {

using PasskeyKind = PasskeyAuthenticatorException::Kind;

const QString notConfiguredText = QStringLiteral(
    "Passkeys are not configured for this Kestrune runtime. Quit and reopen the app so "
    "kestruned can pick up your Apple Team ID, or set KESTRUNE_APPLE_TEAM_ID in the runtime "
    "environment. Use password sign-in until then.");
// Handed to wrapRuntimeHttpError by both ceremonies, so registration uses the sign-in wording too.
const QString requestFailedText = QStringLiteral("Passkey sign-in failed");
const QString cancelledText = QStringLiteral("Passkey registration was cancelled");
const QString notSupportedText = QStringLiteral("Passkeys are not supported on this device");
const QString timedOutText = QStringLiteral("Passkey registration timed out. Please try again.");
// Starts with a space because it is appended directly to a finished sentence.
const QString teamIdAdvice =
    QStringLiteral(" Set KESTRUNE_APPLE_TEAM_ID for the runtime, quit and reopen the app, or use "
                   "password sign-in instead.");
/// Runs the console from source on macOS.
const QString macDevelopmentCommand =
    QStringLiteral("cmake --build build --target kestrune && open build/src/kestrune.app");

/// The body of a reply as JSON: decoded by the client, else parsed from its text.
Json replyBody(const HttpResponse &response)
{
    if (!response.body.is_null())
        return response.body;
    // Text that does not parse becomes a null value. The helpers below check for an object before
    // they look up a key, so such a reply counts as a failure without a JSON exception.
    return json::tryParse(response.rawBody).value_or(Json());
}

/// The reply's "error" when it is non-empty text, else the registration fallback; both
/// ceremonies word it the same.
QString replyMessage(const Json &body)
{
    if (body.is_object()) {
        const auto it = body.find("error");
        if (it != body.end() && it->is_string() && !it->get_ref<const std::string &>().empty())
            return json::qs(it->get<std::string>());
    }
    return QStringLiteral("Passkey registration failed");
}

// Callers rely on a true result to subscript the key afterwards without another check.
bool hasObject(const Json &body, std::string_view key)
{
    if (!body.is_object())
        return false;
    const auto it = body.find(key);
    return it != body.end() && it->is_object();
}

// Only a JSON boolean true counts; the text "true" or the number 1 does not. A true result also
// proves that the body is an object.
bool isVerified(const Json &body)
{
    if (!body.is_object())
        return false;
    const auto it = body.find("verified");
    return it != body.end() && it->is_boolean() && it->get<bool>();
}

// The platform's own text comes first when it is not blank: "Not associated." becomes "Not
// associated. Set KESTRUNE_APPLE_TEAM_ID for the runtime, ...".
QString domainNotAssociatedText(const std::optional<QString> &message)
{
    const QString trimmed = message.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Passkeys require Associated Domains on macOS.") + teamIdAdvice;
    return trimmed + teamIdAdvice;
}

QString orElse(const std::optional<QString> &message, const QString &fallback)
{
    return message && !message->isEmpty() ? *message : fallback;
}

// Cancelled and unsupported have fixed texts, while the other kinds mostly prefer the
// authenticator's message. The switch has no default, so a compiler with switch warnings can point
// out a kind added later; a kind that breaks out gets the general text at the end.
QString registrationFailureText(const PasskeyAuthenticatorException &error)
{
    const std::optional<QString> &message = error.authenticatorMessage();
    switch (error.kind()) {
    case PasskeyKind::cancelled:
        return cancelledText;
    case PasskeyKind::deviceNotSupported:
        return notSupportedText;
    case PasskeyKind::domainNotAssociated:
        return domainNotAssociatedText(message);
    case PasskeyKind::timeout:
        return orElse(message, timedOutText);
    case PasskeyKind::malformedBase64url:
        // Uses the exception's own message instead of the optional authenticator message read
        // above.
        return error.message();
    case PasskeyKind::unhandled: {
        const QString trimmed = message.value_or(QString()).trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
        return QStringLiteral("Passkey registration failed (%1). Please try again.")
            .arg(error.code());
    }
    case PasskeyKind::noCreateOption:
        return orElse(message, QStringLiteral("No passkey provider is available on this device. "
                                              "Use password sign-in instead."));
    case PasskeyKind::noCredentialsAvailable:
    case PasskeyKind::other:
        break;
    }
    return QStringLiteral("Passkey registration failed. Please try again.");
}

// Handles errors that arrive with a text code instead of a kind. Known codes are matched first,
// then the platform's message is used, and the bare code is shown only when that message is blank.
QString registrationFailureText(const PlatformException &error)
{
    const std::optional<QString> &message = error.platformMessage();
    const QString &code = error.code();
    if (code == QLatin1String("domain-not-associated"))
        return domainNotAssociatedText(message);
    if (code == QLatin1String("cancelled"))
        return cancelledText;
    if (code == QLatin1String("deviceNotSupported"))
        return notSupportedText;
    if (code == QLatin1String("ios-security-key-timeout"))
        return orElse(message, timedOutText);
    const QString trimmed = message.value_or(QString()).trimmed();
    if (!trimmed.isEmpty()) {
        // This message is matched by its content in any letter case, so "Application Identifier"
        // counts too. The original text is kept in parentheses after the advice.
        if (trimmed.contains(QLatin1String("application identifier"), Qt::CaseInsensitive)) {
            return QStringLiteral("Passkeys require a signed Kestrune build with Associated "
                                  "Domains. Rebuild the macOS app (") +
                   macDevelopmentCommand +
                   QStringLiteral("), quit and reopen, or use password sign-in instead. (") +
                   trimmed + QStringLiteral(")");
        }
        return trimmed;
    }
    return QStringLiteral("Passkey registration failed (%1). Please try again.").arg(code);
}

HttpRequest jsonPost(const QString &url, HttpHeaders headers, Json body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = std::move(headers);
    request.json = std::move(body);
    return request;
}

/// The ceremony's options: the "options" object of the daemon's reply to `url`. A reply without
/// one fails with the daemon's message, a failed request with the usual wording.
QCoro::Task<Json> passkeyOptions(std::shared_ptr<HttpClient> http, QString url, HttpHeaders headers,
                                 Json body)
{
    try {
        HttpRequest request = jsonPost(url, headers, body);
        const HttpResponse response = co_await http->send(std::move(request));
        const Json reply = replyBody(response);
        if (!hasObject(reply, "options"))
            throw PasskeyAuthException(replyMessage(reply));
        // The reply is const, so subscripting cannot add a missing key; the hasObject check above
        // is what makes this lookup valid.
        Json options = reply["options"];
        co_return options;
    } catch (const HttpClientException &error) {
        throw PasskeyAuthException(wrapRuntimeHttpError(error, requestFailedText).message());
    }
}

// An unset "supported" means the platform has not answered yet, which differs from a cached false.
struct PlatformState
{
    std::shared_ptr<PlatformPasskeyAuthenticator> authenticator;
    std::optional<bool> supported;
};

PlatformState &platformState()
{
    // Built on the first call, so it does not depend on the order in which other static objects
    // are initialised.
    static PlatformState state;
    return state;
}

} // namespace

QCoro::Task<bool> PasskeyPlatform::isSupported()
{
    PlatformState &state = platformState();
    if (state.supported)
        co_return *state.supported;
    bool supported = false;
    try {
        // Holding the pointer locally keeps this authenticator alive during the await, even if
        // resetForTesting replaces the shared one.
        auto platform = authenticator();
        const PasskeyAvailability availability = co_await platform->availability();
        // Both are required: passkey support without an authenticator able to verify the user
        // counts as unsupported.
        supported = availability.hasPasskeySupport && availability.canAuthenticate;
    } catch (...) {
        supported = false;
    }
    state.supported = supported;
    co_return supported;
}

std::shared_ptr<PlatformPasskeyAuthenticator> PasskeyPlatform::authenticator()
{
    PlatformState &state = platformState();
    if (!state.authenticator)
        state.authenticator = createPlatformPasskeyAuthenticator();
    return state.authenticator;
}

// Services that already exist keep the authenticator they were built with, since each holds its
// own pointer; only later calls to authenticator() see the change.
void PasskeyPlatform::resetForTesting(std::shared_ptr<PlatformPasskeyAuthenticator> authenticator)
{
    PlatformState &state = platformState();
    state.authenticator = std::move(authenticator);
    state.supported.reset();
}

// The root URL is kept as given because registration needs it twice: for the API base and for the
// association document, which sits at the root.
PasskeyAuthService::PasskeyAuthService(std::shared_ptr<HttpClient> http,
                                       std::shared_ptr<PlatformPasskeyAuthenticator> authenticator,
                                       QString runtimeUrl)
    : m_http(std::move(http))
    , m_authenticator(std::move(authenticator))
    , m_runtimeUrl(std::move(runtimeUrl))
{}

// Runs in four steps: association check, options, platform ceremony, verification. Each step needs
// the result of the one before, and a failure in any of them ends the registration with an
// exception. Completing normally is the only sign of success.
QCoro::Task<> PasskeyAuthService::registerPasskey(QString runtimeToken, QString userId)
{
    auto http = m_http;
    auto authenticator = m_authenticator;
    const QString apiBase = runtimeAccountApiBase(m_runtimeUrl);

    // Without an association document listing the app the platform refuses the ceremony, so
    // say what to fix before any options are issued.
    bool configured = false;
    try {
        HttpRequest request;
        // Spaces and trailing slashes are removed so that exactly one slash precedes
        // ".well-known"; a root ending in "//" loses both.
        QString root = m_runtimeUrl.trimmed();
        while (root.endsWith(QLatin1Char('/')))
            root.chop(1);
        request.url = root + QStringLiteral("/.well-known/apple-app-site-association");
        const HttpResponse response = co_await http->send(std::move(request));
        const Json body = replyBody(response);
        if (hasObject(body, "webcredentials")) {
            const Json &credentials = body["webcredentials"];
            const auto apps = credentials.find("apps");
            // The "apps" list must hold at least one entry, but the entries themselves are not
            // compared with this app.
            configured = apps != credentials.end() && apps->is_array() && !apps->empty();
        }
    } catch (...) {
        // Any error while fetching or reading the document counts as not configured and leads to
        // the same advice.
        configured = false;
    }
    if (!configured)
        throw PasskeyAuthException(notConfiguredText);

    // Both registration requests carry these headers, since the account is already signed in; the
    // sign-in requests send none because the token is what they are meant to obtain.
    const HttpHeaders headers = RuntimeHttpHeaders::json(runtimeToken);
    Json optionsBody = Json::object();
    optionsBody["user_id"] = json::ss(userId);
    const QString optionsUrl = apiBase + QStringLiteral("/auth/passkey/register/options");
    const Json options = co_await passkeyOptions(http, optionsUrl, headers, std::move(optionsBody));

    Json answer;
    // The two exception types select different registrationFailureText overloads, one by kind and
    // one by text code. Other exceptions pass through unchanged.
    try {
        answer = co_await authenticator->registerCredential(options);
    } catch (const PasskeyAuthenticatorException &error) {
        throw PasskeyAuthException(registrationFailureText(error));
    } catch (const PlatformException &error) {
        throw PasskeyAuthException(registrationFailureText(error));
    }

    Json verifyBody = Json::object();
    verifyBody["user_id"] = json::ss(userId);
    verifyBody["response"] = std::move(answer);
    try {
        HttpRequest request = jsonPost(apiBase + QStringLiteral("/auth/passkey/register/verify"),
                                       headers, verifyBody);
        const HttpResponse response = co_await http->send(std::move(request));
        const Json body = replyBody(response);
        // A reply that arrives without "verified": true is still a failure, reported with the
        // daemon's "error" text when it has one.
        if (!isVerified(body))
            throw PasskeyAuthException(replyMessage(body));
    } catch (const HttpClientException &error) {
        throw PasskeyAuthException(wrapRuntimeHttpError(error, requestFailedText).message());
    }
}

// Distinguishes two outcomes without a token. An empty result means the authenticator gave no
// answer or the daemon did not verify it; an exception means that a request failed or a reply
// could not be used.
QCoro::Task<std::optional<QString>> PasskeyAuthService::authenticateWithPasskey(QString username)
{
    auto http = m_http;
    auto authenticator = m_authenticator;
    const QString apiBase = runtimeAccountApiBase(m_runtimeUrl);

    Json optionsBody = Json::object();
    optionsBody["username"] = json::ss(username);
    const QString optionsUrl = apiBase + QStringLiteral("/auth/passkey/login/options");
    const HttpHeaders noHeaders;
    const Json options =
        co_await passkeyOptions(http, optionsUrl, noHeaders, std::move(optionsBody));

    Json answer;
    try {
        answer = co_await authenticator->authenticate(options);
    } catch (const PasskeyAuthenticatorException &) {
        // The reason is dropped here, so a cancelled prompt and an unsupported device look the
        // same to the caller.
        co_return std::nullopt;
    } catch (const PlatformException &) {
        co_return std::nullopt;
    }

    Json verifyBody = Json::object();
    verifyBody["username"] = json::ss(username);
    verifyBody["response"] = std::move(answer);
    // Declared outside the try because the checks after it still need the reply.
    Json body;
    try {
        HttpRequest request =
            jsonPost(apiBase + QStringLiteral("/auth/passkey/login/verify"), {}, verifyBody);
        const HttpResponse response = co_await http->send(std::move(request));
        body = replyBody(response);
    } catch (const HttpClientException &error) {
        // A refusal carries the daemon's own words; no reply at all is worded as usual.
        if (error.hasResponse())
            throw PasskeyAuthException(replyMessage(error.body()));
        throw PasskeyAuthException(wrapRuntimeHttpError(error, requestFailedText).message());
    }
    // Must come before the lookup below, because it establishes that the body is an object.
    if (!isVerified(body))
        co_return std::nullopt;
    // Once verified, a missing, non-text or empty token is an error instead of an empty result, so
    // the caller never receives a blank token.
    const auto token = body.find("auth_token");
    if (token == body.end() || !token->is_string() ||
        token->get_ref<const std::string &>().empty()) {
        throw PasskeyAuthException(QStringLiteral("Passkey verify did not return an auth token"));
    }
    const QString result = json::qs(token->get<std::string>());
    co_return result;
}

QCoro::Task<bool> PasskeyAuthService::userHasPasskey(QString username)
{
    if (username.trimmed().isEmpty())
        co_return false;
    // The name plays no further part: two different non-blank names get the same cached platform
    // answer.
    co_return co_await PasskeyPlatform::isSupported();
}

} // namespace kestrune
