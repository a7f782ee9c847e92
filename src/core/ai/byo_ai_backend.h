#pragma once

#include "core/ai/ai_types.h"

#include <memory>

namespace kestrune {

class HttpClient;
class KestruneSecureStorage;

/// A cloud model provider reached with the user's own API key: Anthropic's Messages API for
/// "anthropic", OpenAI-style chat completions for every other provider. Settings are read from
/// secure storage at every call; the key goes only into its request header.
class ByoAiBackend : public AiBackend
{
public:
    static const QString providerKey;
    static const QString apiKeyKey;
    static const QString modelKey;
    static const QString baseUrlKey;
    /// What OpenRouter is told about the calling application.
    static const QString openRouterReferer;

    ByoAiBackend(std::shared_ptr<KestruneSecureStorage> storage,
                 std::shared_ptr<HttpClient> client);

    /// Whether a non-blank key is stored.
    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<AiCompletionResult> complete(AiCompletionRequest request) override;

    /// The provider's default model and base URL.
    static QString defaultModel(const QString &provider);
    static QString defaultBaseUrl(const QString &provider);

private:
    QCoro::Task<QString> provider();
    QCoro::Task<QString> model(QString provider);
    QCoro::Task<QString> baseUrl(QString provider);

    std::shared_ptr<KestruneSecureStorage> m_storage;
    std::shared_ptr<HttpClient> m_client;
};

} // namespace kestrune
