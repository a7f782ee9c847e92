#pragma once

#include "core/ai/ai_types.h"

#include <memory>

namespace kestrune {

class HttpClient;
class KestruneSecureStorage;

/// An Ollama server on this machine or the LAN, over plain HTTP: the OpenAI-compatible chat
/// endpoint first, the server's own chat endpoint when the first fails over HTTP. Settings are
/// read from secure storage at every call.
class OllamaAiBackend : public AiBackend
{
public:
    static const QString baseUrlKey;
    static const QString modelKey;
    static const QString defaultBaseUrl;
    static const QString defaultModel;

    OllamaAiBackend(std::shared_ptr<KestruneSecureStorage> storage,
                    std::shared_ptr<HttpClient> client);

    /// The stored base URL (the default only when none is stored), trimmed, one trailing "/"
    /// removed.
    QCoro::Task<QString> baseUrl();
    /// The stored model ("llama3.2" when none is stored), trimmed.
    QCoro::Task<QString> model();

    /// Whether the server lists its models; never fails.
    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<AiCompletionResult> complete(AiCompletionRequest request) override;

private:
    std::shared_ptr<KestruneSecureStorage> m_storage;
    std::shared_ptr<HttpClient> m_client;
};

} // namespace kestrune
