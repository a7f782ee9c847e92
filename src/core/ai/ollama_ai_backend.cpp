/*
 * Sends one chat request to an Ollama server, with the base URL and model looked up in storage
 * just before. A request tries at most two endpoints, which share the same messages and model;
 * only an HTTP failure of the first leads to the second. The availability check uses the same base
 * URL but turns every error into a yes or no.
 */
#include "core/ai/ollama_ai_backend.h"

#include "core/common/errors.h"
#include "core/runtime/http_client.h"
#include "core/storage/secure_storage.h"

namespace kestrune {

using namespace std::chrono_literals;

const QString OllamaAiBackend::baseUrlKey = QStringLiteral("ai.ollama.base_url");
const QString OllamaAiBackend::modelKey = QStringLiteral("ai.ollama.model");
const QString OllamaAiBackend::defaultBaseUrl = QStringLiteral("http://127.0.0.1:11434");
const QString OllamaAiBackend::defaultModel = QStringLiteral("llama3.2");

OllamaAiBackend::OllamaAiBackend(std::shared_ptr<KestruneSecureStorage> storage,
                                 std::shared_ptr<HttpClient> client)
    : m_storage(std::move(storage))
    , m_client(std::move(client))
{}

QCoro::Task<QString> OllamaAiBackend::baseUrl()
{
    // The storage pointer is copied into the coroutine frame, so the read does not depend on this
    // object outliving the wait.
    auto storage = m_storage;
    const QString key = baseUrlKey;
    const std::optional<QString> stored = co_await storage->read(key);
    // A stored empty text stays empty: the default stands only for a key never written.
    const QString base = ai::trimBaseUrl(stored.value_or(defaultBaseUrl));
    co_return base;
}

QCoro::Task<QString> OllamaAiBackend::model()
{
    auto storage = m_storage;
    const QString key = modelKey;
    const std::optional<QString> stored = co_await storage->read(key);
    const QString model = stored.value_or(defaultModel).trimmed();
    co_return model;
}

QCoro::Task<bool> OllamaAiBackend::isAvailable()
{
    try {
        auto client = m_client;
        const QString base = co_await baseUrl();
        HttpRequest request;
        request.url = base + QStringLiteral("/api/tags");
        // Short limits keep an unreachable server from holding up the check.
        request.timeouts.send = 2s;
        request.timeouts.receive = 2s;
        co_await client->send(request);
        co_return true;
    } catch (const HttpClientException &e) {
        // A redirect that was not followed still says a server answers.
        const std::optional<int> status = e.statusCode();
        // A 302 gives true, a 404 gives false, and an error without a status, as when nothing
        // answered, gives false.
        co_return status &&*status < 400;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<AiCompletionResult> OllamaAiBackend::complete(AiCompletionRequest request)
{
    auto client = m_client;
    const QString base = co_await baseUrl();
    const QString model = co_await this->model();
    const Json messages = ai::chatMessages(request);

    HttpRequest first;
    first.method = "POST";
    first.url = base + QStringLiteral("/v1/chat/completions");
    first.json =
        Json{{"model", json::ss(model)}, {"messages", messages}, {"max_tokens", request.maxTokens}};
    first.timeouts.receive = 120s;

    AiCompletionResult result;
    result.backend = AiBackendKind::ollama;
    result.model = model;
    // C++ forbids co_await inside a catch handler, so the handler only sets this flag and the
    // second request is sent after the try block.
    bool fallBack = false;
    try {
        const HttpResponse reply = co_await client->send(first);
        result.text = ai::replyText(reply.body, {"choices", "[0]", "message", "content"});
    } catch (const HttpClientException &) {
        // Older servers lack the OpenAI-compatible endpoint; a reply of the wrong shape is
        // a real fault and is passed on.
        fallBack = true;
    }
    if (!fallBack)
        co_return result;

    HttpRequest second;
    second.method = "POST";
    second.url = base + QStringLiteral("/api/chat");
    // Ollama's own endpoint streams its answer in pieces by default; the parsing below needs one
    // whole JSON body.
    second.json = Json{{"model", json::ss(model)}, {"messages", messages}, {"stream", false}};
    second.timeouts.receive = 120s;
    // No handler here: a failure of the second request reaches the caller.
    const HttpResponse reply = co_await client->send(second);
    result.text = ai::replyText(reply.body, {"message", "content"});
    co_return result;
}

} // namespace kestrune
