/*
 * Registers accounts with the daemon and keeps the local registry and credential store in step
 * with its answers. New accounts and re-linked ones both pass through registerWithRuntime, which
 * picks the bearer, posts the request and turns failures into readable errors. The token is
 * generated here, sent in the registration body and stored locally once the daemon has accepted
 * it. Local records are keyed by the id in the reply, so they are written after the request.
 * Parameters are taken by value because these coroutines can outlive the caller's arguments while
 * suspended.
 */
#include "core/auth/runtime_auth_service.h"

#include "core/common/date_time.h"
#include "core/common/errors.h"
#include "core/hosting/bootstrap_auth_token_store.h"
#include "core/runtime/installation_settings.h"
#include "core/runtime/runtime_api_client.h"

#include <QUuid>

namespace kestrune {

namespace {

const QString registrationFailedText = QStringLiteral("Runtime registration failed");
const QString previousInstallText = QStringLiteral(
    "Kestrune still has a registered account from a previous install. Sign in with that "
    "account, or run \"npm run reset:db -- --force\" after quitting the app to start fresh.");

bool isNonEmptyText(const Json &value)
{
    // The type test must come first, since get_ref throws on a value that is not a string.
    return value.is_string() && !value.get_ref<const std::string &>().empty();
}

/// The message of a registration the daemon refused, first rule that applies.
QString refusedRegistrationText(const HttpClientException &error)
{
    // The daemon's own explanation is preferred to a text chosen by status. For example
    // {"error":"Name too short"} and {"error":{"message":"Name too short"}} both give "Name too
    // short".
    const Json &body = error.body();
    if (body.is_object()) {
        const auto it = body.find("error");
        if (it != body.end()) {
            if (isNonEmptyText(*it)) {
                const QString text = json::qs(it->get<std::string>());
                // The bare word "Unauthorized" tells the user nothing, so it is replaced by advice
                // on the account left from an earlier install. The match is exact and
                // case-sensitive.
                return text == QLatin1String("Unauthorized") ? previousInstallText : text;
            }
            if (it->is_object()) {
                const auto message = it->find("message");
                if (message != it->end() && message->is_string())
                    return json::qs(message->get<std::string>());
            }
        }
    }
    // A body that is text: a JSON string, or a reply that is not JSON at all.
    std::optional<QString> text;
    // An object without a usable "error" sets no text here and falls through to the status rules.
    if (body.is_string())
        text = json::qs(body.get<std::string>());
    else if (body.is_null())
        text = error.rawBody();
    if (text) {
        const QString trimmed = text->trimmed();
        // The stock phrase is dropped so that a 500 reply carrying it reaches the more helpful
        // advice for server errors below.
        if (!trimmed.isEmpty() && trimmed != QLatin1String("Internal Server Error"))
            return trimmed;
    }
    // An error without a status becomes 0, which matches no rule below and ends at the general
    // text.
    const int status = error.statusCode().value_or(0);
    if (status == 401)
        return QStringLiteral("Sign in with an existing account before adding another user.");
    if (status == 409)
        return QStringLiteral("That username is already taken.");
    if (status >= 500) {
        return QStringLiteral("Kestrune runtime encountered an error during registration. Quit "
                              "and reopen the app, then try again.");
    }
    return QStringLiteral("Account registration failed. Please try again.");
}

bool isPresent(const std::optional<QString> &text)
{
    // An empty text counts as absent, for tokens and PINs alike.
    return text && !text->isEmpty();
}

} // namespace

QString randomUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString runtimeAccountApiBase(const QString &runtimeUrl)
{
    // A throwaway configuration, filled just far enough for RuntimeConfig to derive the API base,
    // so the path rule stays in one place.
    RuntimeConfig config;
    config.enabled = true;
    config.url = runtimeUrl;
    return config.apiBase();
}

QCoro::Task<QString> registrationBearerToken(std::shared_ptr<KestruneSecureStorage> storage)
{
    BootstrapAuthTokenStore store(storage);
    const std::optional<QString> bootstrap = co_await store.read();
    // Only a missing bootstrap token leads to the development token; any value the store returns
    // is used as it is.
    if (bootstrap)
        co_return *bootstrap;
    co_return installation::developmentToken();
}

QCoro::Task<HttpResponse> postRuntimeRegistration(std::shared_ptr<const HttpClient> http,
                                                  QString apiBase, QString bearer, Json body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = apiBase + QStringLiteral("/auth/register");
    request.headers = RuntimeHttpHeaders::json(bearer);
    request.json = std::move(body);
    co_return co_await http->send(std::move(request));
}

QCoro::Task<bool> isRuntimeTokenAccepted(std::shared_ptr<const HttpClient> http, QString apiBase,
                                         QString token)
{
    HttpRequest request;
    request.url = apiBase + QStringLiteral("/auth/me");
    request.headers = {{"Accept", "application/json"},
                       {"Authorization", "Bearer " + token.toUtf8()}};
    try {
        const HttpResponse response = co_await http->send(std::move(request));
        // Stricter than success in general: a 204 would also give false.
        co_return response.statusCode == 200;
    } catch (const HttpClientException &) {
        // Only HTTP client failures mean refusal; other exceptions still reach the caller through
        // the task.
        co_return false;
    }
}

// The credential store is built from m_storage, not from the parameter, which has been moved from
// by then. This relies on m_storage being declared before m_credentials in the class, as members
// are initialised in declaration order.
RuntimeAuthService::RuntimeAuthService(std::shared_ptr<HttpClient> http,
                                       std::shared_ptr<KestruneSecureStorage> storage,
                                       QString runtimeUrl, UuidGenerator uuid)
    : m_http(std::move(http))
    , m_storage(std::move(storage))
    , m_registry(std::make_shared<UserRegistry>())
    , m_credentials(std::make_shared<UserCredentialStore>(m_storage))
    , m_apiBase(runtimeAccountApiBase(runtimeUrl))
    , m_uuid(std::move(uuid))
{}

QCoro::Task<LocalUserAccount>
RuntimeAuthService::registerFirstUser(QString displayName, bool biometricsEnabled, QString password,
                                      std::optional<QString> pin, QString username)
{
    // Checked before the daemon is contacted, so a refused call registers nothing there.
    const bool hasUsers = co_await m_registry->hasUsers();
    if (hasUsers) {
        throw RuntimeAuthException(
            QStringLiteral("An account already exists on this device. Sign in to continue."));
    }
    co_return co_await registerNewAccount(std::move(displayName), biometricsEnabled,
                                          std::move(password), std::move(pin), std::move(username),
                                          std::nullopt);
}

QCoro::Task<LocalUserAccount>
RuntimeAuthService::registerAdditionalUser(LocalUserAccount creator, QString displayName,
                                           bool biometricsEnabled, QString password,
                                           std::optional<QString> pin, QString username)
{
    const std::optional<QString> creatorToken =
        co_await m_credentials->readRuntimeToken(creator.id);
    // An absent or empty token must stop here: registerWithRuntime would otherwise fall back to
    // the bootstrap bearer and register the user without the creator's authority.
    if (!isPresent(creatorToken))
        throw StateError(QStringLiteral("Creator session is not available"));
    co_return co_await registerNewAccount(std::move(displayName), biometricsEnabled,
                                          std::move(password), std::move(pin), std::move(username),
                                          creatorToken);
}

QCoro::Task<LocalUserAccount>
RuntimeAuthService::registerNewAccount(QString displayName, bool biometricsEnabled,
                                       QString password, std::optional<QString> pin,
                                       QString username, std::optional<QString> creatorToken)
{
    // Two separate values: the token becomes the account's bearer, while the id is just a proposal
    // that the daemon may replace.
    const QString token = m_uuid();
    const QString proposedId = m_uuid();
    // Names are normalised before sending: username "  Ana " goes out as "ana", while display name
    // " Ana B " keeps its case and becomes "Ana B".
    const Registration registered =
        co_await registerWithRuntime(proposedId, username.trimmed().toLower(),
                                     displayName.trimmed(), token, std::move(creatorToken));

    // Identity fields come from the reply, not from the arguments, so the local account matches
    // what the daemon recorded.
    LocalUserAccount account;
    account.id = registered.id;
    account.username = registered.username;
    account.displayName = registered.displayName;
    account.createdAt = DateTime::nowUtc();
    account.biometricsEnabled = biometricsEnabled;

    // Local writes start after the daemon has accepted the registration; a refusal throws above
    // and leaves registry and credentials untouched. The token stored last is the one sent in the
    // request.
    co_await m_registry->upsertUser(account);
    co_await m_credentials->storePasswordHash(account.id, password);
    if (isPresent(pin))
        co_await m_credentials->storePinHash(account.id, *pin);
    co_await m_credentials->storeRuntimeToken(account.id, token);
    co_return account;
}

QCoro::Task<RuntimeAuthService::Registration>
RuntimeAuthService::registerWithRuntime(QString id, QString username, QString displayName,
                                        QString token, std::optional<QString> creatorToken)
{
    QString bearer;
    // A creator's token authorises adding a user; first registrations and re-links pass none and
    // use the bootstrap or development token.
    if (isPresent(creatorToken))
        bearer = *creatorToken;
    else
        bearer = co_await registrationBearerToken(m_storage);

    Json body = Json::object();
    body["id"] = json::ss(id);
    body["username"] = json::ss(username);
    body["display_name"] = json::ss(displayName);
    body["auth_token"] = json::ss(token);

    HttpResponse response;
    try {
        response = co_await postRuntimeRegistration(m_http, m_apiBase, bearer, std::move(body));
    } catch (const HttpClientException &error) {
        // Without a response there is no body or status to explain, so the message comes from the
        // general HTTP error wrapper.
        if (!error.hasResponse())
            throw RuntimeAuthException(wrapRuntimeHttpError(error).message());
        throw RuntimeAuthException(refusedRegistrationText(error));
    }

    // Exactly 200 with a JSON object holding a "user" object is accepted; a 201, or a 200 with an
    // array, fails with the fixed text.
    if (response.statusCode != 200 || !response.body.is_object())
        throw RuntimeAuthException(registrationFailedText);
    const auto user = response.body.find("user");
    if (user == response.body.end() || !user->is_object())
        throw RuntimeAuthException(registrationFailedText);
    Registration registration;
    registration.id = json::requiredString(*user, "id");
    registration.username = json::requiredString(*user, "username");
    registration.displayName = json::requiredString(*user, "display_name");
    co_return registration;
}

QCoro::Task<LocalUserAccount>
RuntimeAuthService::ensureUserSyncedWithRuntime(LocalUserAccount account)
{
    const std::optional<QString> token = co_await m_credentials->readRuntimeToken(account.id);
    bool accepted = false;
    // An account without a token skips the check and goes straight to re-linking.
    if (isPresent(token)) {
        const std::shared_ptr<const HttpClient> http = m_http;
        const QString apiBase = m_apiBase;
        const QString value = *token;
        accepted = co_await isRuntimeTokenAccepted(http, apiBase, value);
    }
    // A daemon that cannot be reached also counts as not accepting the token. The re-link is then
    // attempted, and throws RuntimeAuthException if its request gets no response either.
    if (accepted)
        co_return account;
    co_return co_await relinkUserRuntimeToken(std::move(account));
}

QCoro::Task<LocalUserAccount> RuntimeAuthService::relinkUserRuntimeToken(LocalUserAccount account)
{
    const QString token = m_uuid();
    // The existing id is proposed again so that the daemon can keep it. No creator token is
    // passed, so the bearer is the bootstrap or development token.
    const Registration registered = co_await registerWithRuntime(
        account.id, account.username, account.displayName, token, std::nullopt);

    LocalUserAccount updated = account;
    updated.id = registered.id;
    updated.username = registered.username;
    updated.displayName = registered.displayName;

    // With an unchanged id the secrets already sit under the right keys, and moveSecrets must not
    // run: it would delete what it had just written.
    if (updated.id != account.id) {
        co_await m_registry->removeUser(account.id);
        // Without this the account would keep a token under the new id but its password,
        // PIN and sign-in stamp under the old one: locked out, and later treated as an
        // account without credentials.
        co_await moveSecrets(account.id, updated.id);
    }
    co_await m_registry->upsertUser(updated);
    // The new token replaces whatever is stored under this id, which is why moveSecrets does not
    // carry the runtime token.
    co_await m_credentials->storeRuntimeToken(updated.id, token);
    co_return updated;
}

// Moves the password hash, PIN hash and unlocked-session entry from one account id to another. The
// two ids must differ.
QCoro::Task<> RuntimeAuthService::moveSecrets(QString fromId, QString toId)
{
    const QList<QPair<QString, QString>> keys{
        {UserCredentialStore::passwordHashKey(fromId), UserCredentialStore::passwordHashKey(toId)},
        {UserCredentialStore::pinHashKey(fromId), UserCredentialStore::pinHashKey(toId)},
        {UserCredentialStore::sessionUnlockedKey(fromId),
         UserCredentialStore::sessionUnlockedKey(toId)},
    };
    for (const auto &[from, to] : keys) {
        const std::optional<QString> value = co_await m_storage->read(from);
        // A missing entry is normal, for instance for an account without a PIN, and the remaining
        // keys are still moved.
        if (!value)
            continue;
        // Written before the old entry is removed, so a write that throws leaves the secret
        // readable under the old id.
        co_await m_storage->write(to, *value);
        co_await m_storage->remove(from);
    }
}

} // namespace kestrune
