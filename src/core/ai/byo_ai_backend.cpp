/*
 * Answers prompts through a cloud API with the user's own key, reading key, provider, model and
 * base URL from the secure store on every call, so a changed setting applies to the next request.
 * Model and base URL fall back to defaults chosen by the provider. The provider also selects one
 * of two request formats, Anthropic's messages or OpenAI-style chat completions, and the reply is
 * read along the path that belongs to the same format.
 */
#include "core/ai/byo_ai_backend.h"

#include "core/common/errors.h"
#include "core/runtime/http_client.h"
#include "core/storage/secure_storage.h"

namespace kestrune {

using namespace std::chrono_literals;

const QString ByoAiBackend::providerKey = QStringLiteral("ai.byo.provider");
const QString ByoAiBackend::apiKeyKey = QStringLiteral("ai.byo.api_key");
const QString ByoAiBackend::modelKey = QStringLiteral("ai.byo.model");
const QString ByoAiBackend::baseUrlKey = QStringLiteral("ai.byo.base_url");
const QString ByoAiBackend::openRouterReferer = QStringLiteral("https://kestrune.app");

namespace {

const QString anthropic = QStringLiteral("anthropic");
const QString openRouter = QStringLiteral("openrouter");

} // namespace

ByoAiBackend::ByoAiBackend(std::shared_ptr<KestruneSecureStorage> storage,
                           std::shared_ptr<HttpClient> client)
    : m_storage(std::move(storage))
    , m_client(std::move(client))
{}

QString ByoAiBackend::defaultModel(const QString &provider)
{
    if (provider == anthropic)
        return QStringLiteral("claude-sonnet-4-20250514");
    if (provider == openRouter)
        return QStringLiteral("openai/gpt-4o-mini");
    // Also reached for an unknown or empty provider name, which complete() likewise sends in the
    // chat completions format.
    return QStringLiteral("gpt-4o-mini");
}

QString ByoAiBackend::defaultBaseUrl(const QString &provider)
{
    if (provider == anthropic)
        return QStringLiteral("https://api.anthropic.com");
    if (provider == openRouter)
        return QStringLiteral("https://openrouter.ai/api/v1");
    return QStringLiteral("https://api.openai.com/v1");
}

QCoro::Task<bool> ByoAiBackend::isAvailable()
{
    // A local copy keeps the store alive while the read is suspended.
    auto storage = m_storage;
    const QString key = apiKeyKey;
    const std::optional<QString> stored = co_await storage->read(key);
    // Looks only at the stored key, without a network request; a key of nothing but spaces counts
    // as none.
    co_return stored && !stored->trimmed().isEmpty();
}

QCoro::Task<QString> ByoAiBackend::provider()
{
    auto storage = m_storage;
    const QString key = providerKey;
    const std::optional<QString> stored = co_await storage->read(key);
    // Trimmed and lowercased because later comparisons are exact: " Anthropic " must match
    // "anthropic". The fallback covers only an absent entry; a blank one stays empty and ends up
    // with the OpenAI defaults.
    const QString provider = stored.value_or(QStringLiteral("openai")).trimmed().toLower();
    co_return provider;
}

QCoro::Task<QString> ByoAiBackend::model(QString provider)
{
    auto storage = m_storage;
    const QString key = modelKey;
    const std::optional<QString> stored = co_await storage->read(key);
    // A blank entry counts as unset, so clearing the field brings the provider's default back.
    const QString model =
        stored && !stored->trimmed().isEmpty() ? stored->trimmed() : defaultModel(provider);
    co_return model;
}

QCoro::Task<QString> ByoAiBackend::baseUrl(QString provider)
{
    auto storage = m_storage;
    const QString key = baseUrlKey;
    const std::optional<QString> stored = co_await storage->read(key);
    const QString base = stored && !stored->trimmed().isEmpty() ? ai::trimBaseUrl(*stored)
                                                                : defaultBaseUrl(provider);
    co_return base;
}

QCoro::Task<AiCompletionResult> ByoAiBackend::complete(AiCompletionRequest request)
{
    auto storage = m_storage;
    auto client = m_client;
    const QString keyName = apiKeyKey;
    const std::optional<QString> stored = co_await storage->read(keyName);
    // Absent and blank keys become the same empty text and fail before any request is sent.
    const QString key = stored.value_or(QString()).trimmed();
    if (key.isEmpty())
        throw StateError(QStringLiteral("BYO API key is not configured"));
    // Read first, since the next two reads need it for their defaults. Without `this->` the name
    // would mean the variable being declared.
    const QString provider = co_await this->provider();
    const QString model = co_await this->model(provider);
    const QString base = co_await baseUrl(provider);

    HttpRequest call;
    call.method = "POST";
    call.timeouts.receive = 120s;
    const bool messagesApi = provider == anthropic;
    if (messagesApi) {
        // The Anthropic default base has no version part, so the path brings "/v1"; the other two
        // defaults already end in it.
        call.url = base + QStringLiteral("/v1/messages");
        call.headers = {{"x-api-key", key.toUtf8()},
                        {"anthropic-version", "2023-06-01"},
                        {"content-type", "application/json"}};
        Json body{{"model", json::ss(model)}, {"max_tokens", 1024}};
        // An empty system text is still sent: only an absent one is left out.
        if (request.system)
            body["system"] = json::ss(*request.system);
        // The messages format takes the system text as a member of the body, so the list holds the
        // user's prompt alone.
        body["messages"] =
            Json::array({Json{{"role", "user"}, {"content", json::ss(request.prompt)}}});
        call.json = std::move(body);
    } else {
        call.url = base + QStringLiteral("/chat/completions");
        call.headers = {{"Authorization", "Bearer " + key.toUtf8()},
                        {"content-type", "application/json"}};
        if (provider == openRouter)
            call.headers.append({"HTTP-Referer", openRouterReferer.toUtf8()});
        call.json = Json{{"model", json::ss(model)},
                         {"messages", ai::chatMessages(request)},
                         {"max_tokens", request.maxTokens}};
    }

    const HttpResponse reply = co_await client->send(call);
    AiCompletionResult result;
    // {"content": [{"text": "Hi"}]} gives "Hi" in the messages format. An empty list gives an
    // empty text and still counts as an answer, so the router stops here.
    result.text = messagesApi ? ai::replyText(reply.body, {"content", "[0]", "text"})
                              : ai::replyText(reply.body, {"choices", "[0]", "message", "content"});
    result.backend = AiBackendKind::byo;
    // The model asked for, not one named in the reply.
    result.model = model;
    co_return result;
}

} // namespace kestrune
