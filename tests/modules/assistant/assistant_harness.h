#pragma once

#include "core/ai/ai_provider_router.h"
#include "core/ai/byo_ai_backend.h"
#include "core/ai/ollama_ai_backend.h"
#include "core/container/container.h"
#include "core/database/app_database_provider.h"
#include "core/runtime/http_client.h"
#include "modules/assistant/assistant_backend.h"

#include "assistant_stand_ins.h"
#include "in_memory_secure_storage.h"
#include "temp_data_dir.h"

#include <memory>

namespace kestrune::test {

/// Secure storage that records the order of its reads and writes.
class RecordingSecureStorage : public InMemorySecureStorage
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        log << QStringLiteral("read ") + key;
        return InMemorySecureStorage::read(key);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        log << QStringLiteral("write ") + key;
        return InMemorySecureStorage::write(key, value);
    }

    QStringList log;
};

/// The assistant's production backend over a real user database in a temporary directory,
/// with the router's two servers as stand-ins on 127.0.0.1. Nothing is configured at first:
/// the stored Ollama base URL points at a closed port until useLocalServer().
class AssistantHarness
{
public:
    AssistantHarness()
    {
        auto secure = storage;
        // The default Ollama address must never reach a real server on this machine.
        secure->contents().insert(OllamaAiBackend::baseUrlKey,
                                  QStringLiteral("http://127.0.0.1:9"));
        router = std::make_shared<AiProviderRouter>([secure] { return secure; },
                                                    [] { return createHttpClient(); });
        container.overrideWithValue(aiProviderRouterProvider, router);
        container.notifier(activeUserIdProvider)->set(QStringLiteral("u1"));
        backend = AssistantBackend::fromContainer(container);
        backend.secureStorage = [secure] { return secure; };
    }

    void useLocalServer()
    {
        storage->contents().insert(OllamaAiBackend::baseUrlKey, local.baseUrl().toString());
    }
    void useCloud(const QString &provider = QStringLiteral("openai"))
    {
        storage->contents().insert(ByoAiBackend::providerKey, provider);
        storage->contents().insert(ByoAiBackend::apiKeyKey, cloud.apiKey());
        storage->contents().insert(ByoAiBackend::baseUrlKey, cloud.baseUrl().toString());
    }

    TempDataDir home;
    LocalModelServerStandIn local;
    CloudModelStandIn cloud;
    std::shared_ptr<RecordingSecureStorage> storage = std::make_shared<RecordingSecureStorage>();
    std::shared_ptr<AiProviderRouter> router;
    // After the servers and storage, so that it ends first.
    Container container;
    AssistantBackend backend;
};

} // namespace kestrune::test
