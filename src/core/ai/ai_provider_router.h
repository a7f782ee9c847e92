#pragma once

#include "core/ai/ai_types.h"
#include "core/container/container.h"

#include <QList>
#include <QPair>

#include <array>
#include <memory>

namespace kestrune {

class HttpClient;
class KestruneSecureStorage;

/// The backends' availability in routing order.
using AiAvailability = QList<QPair<AiBackendKind, bool>>;

/// Sends a prompt to the first backend that says it is available, in the order platform,
/// Ollama, cloud; a backend's failure is remembered and the next one is tried.
class AiProviderRouter
{
public:
    static const QString noBackendMessage;

    /// The product's three backends, each over its own secure store and HTTP client.
    AiProviderRouter();
    /// The same backends over given stores and clients (tests).
    AiProviderRouter(std::function<std::shared_ptr<KestruneSecureStorage>()> makeStorage,
                     std::function<std::shared_ptr<HttpClient>()> makeClient);
    /// Any three backends, in routing order.
    AiProviderRouter(std::shared_ptr<AiBackend> platform, std::shared_ptr<AiBackend> ollama,
                     std::shared_ptr<AiBackend> byo);

    /// Fails with a StateError naming the last failure, or noBackendMessage when none failed.
    QCoro::Task<AiCompletionResult> complete(AiCompletionRequest request);
    /// Asks each backend in turn, one after another.
    QCoro::Task<AiAvailability> availability();

    std::shared_ptr<AiBackend> backend(AiBackendKind kind) const;

private:
    std::array<std::shared_ptr<AiBackend>, 3> m_backends;
};

/// The one router of the console; the assistant page and its settings share it.
inline const Provider<std::shared_ptr<AiProviderRouter>> aiProviderRouterProvider{
    "aiProviderRouterProvider", [](Ref &) { return std::make_shared<AiProviderRouter>(); }};

} // namespace kestrune
