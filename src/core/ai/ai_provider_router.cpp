/*
 * Holds three backends in a fixed order and hands a prompt to each in turn until one answers. A
 * backend is passed over when it reports itself unavailable or when it throws, and a caller sees
 * an exception only after the last one has been tried. The settings query walks the same array but
 * only asks for availability.
 */
#include "core/ai/ai_provider_router.h"

#include "core/ai/byo_ai_backend.h"
#include "core/ai/ollama_ai_backend.h"
#include "core/ai/platform_ai_backend.h"
#include "core/common/errors.h"
#include "core/runtime/http_client.h"
#include "core/storage/secure_storage.h"

namespace kestrune {

const QString AiProviderRouter::noBackendMessage = QStringLiteral(
    "No AI backend available. Enable on-device AI, Ollama, or BYO keys in Settings → AI.");

AiProviderRouter::AiProviderRouter()
    : AiProviderRouter(&createKestruneSecureStorage, [] { return createHttpClient(); })
{}

// Each factory runs twice, once per backend, so the two share a store or client only if the
// factory returns the same one again.
AiProviderRouter::AiProviderRouter(
    std::function<std::shared_ptr<KestruneSecureStorage>()> makeStorage,
    std::function<std::shared_ptr<HttpClient>()> makeClient)
    : AiProviderRouter(std::make_shared<PlatformAiBackend>(),
                       std::make_shared<OllamaAiBackend>(makeStorage(), makeClient()),
                       std::make_shared<ByoAiBackend>(makeStorage(), makeClient()))
{}

AiProviderRouter::AiProviderRouter(std::shared_ptr<AiBackend> platform,
                                   std::shared_ptr<AiBackend> ollama,
                                   std::shared_ptr<AiBackend> byo)
    : m_backends{std::move(platform), std::move(ollama), std::move(byo)}
{}

std::shared_ptr<AiBackend> AiProviderRouter::backend(AiBackendKind kind) const
{
    // The enumerator is the array index, so the order of AiBackendKind and of the constructor's
    // arguments must stay the same.
    return m_backends[static_cast<size_t>(kind)];
}

QCoro::Task<AiCompletionResult> AiProviderRouter::complete(AiCompletionRequest request)
{
    // The copied pointers live in the coroutine's frame and keep the backends alive across each
    // suspension.
    const auto backends = m_backends;
    std::exception_ptr remembered;
    for (const std::shared_ptr<AiBackend> &backend : backends) {
        try {
            const bool available = co_await backend->isAvailable();
            if (available) {
                AiCompletionResult result = co_await backend->complete(request);
                co_return result;
            }
        } catch (...) {
            // A later failure replaces an earlier one; an unavailable backend leaves no trace
            // here.
            remembered = std::current_exception();
        }
    }
    throw StateError(remembered ? errorText(remembered) : noBackendMessage);
}

QCoro::Task<AiAvailability> AiProviderRouter::availability()
{
    const auto backends = m_backends;
    AiAvailability result;
    for (size_t i = 0; i < backends.size(); ++i) {
        const bool available = co_await backends[i]->isAvailable();
        result.append({static_cast<AiBackendKind>(i), available});
    }
    co_return result;
}

} // namespace kestrune
