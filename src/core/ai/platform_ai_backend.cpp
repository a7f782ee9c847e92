/*
 * Covers the on-device model where no host implements it: the channel rejects each call, and the
 * backend reports itself unavailable and refuses to complete before the channel is used.
 */
#include "core/ai/platform_ai_backend.h"

#include "core/common/errors.h"

namespace kestrune {

AiPlatformChannel::~AiPlatformChannel() = default;

const QString NoHostAiPlatformChannel::channelName =
    QStringLiteral("com.kestrune.kestruneClient/ai_platform");

QCoro::Task<Json> NoHostAiPlatformChannel::invokeMethod(QString method, Json)
{
    throw PlatformException(QStringLiteral("MissingPluginException"),
                            QStringLiteral("No implementation found for method %1 on channel %2")
                                .arg(method, channelName));
    // Not reached, but a function is a coroutine only if it contains a co_ keyword; without it the
    // throw would leave the call itself instead of being stored in the task.
    co_return Json();
}

const QString PlatformAiBackend::unavailableMessage = QStringLiteral(
    "On-device AI is not available on this platform/device. Configure Ollama or BYO keys in "
    "Settings → AI.");

PlatformAiBackend::PlatformAiBackend(std::shared_ptr<AiPlatformChannel> channel)
    : m_channel(std::move(channel))
{}

QCoro::Task<bool> PlatformAiBackend::isAvailable()
{
    co_return false;
}

QCoro::Task<AiCompletionResult> PlatformAiBackend::complete(AiCompletionRequest request)
{
    // Checked here too, so a direct call fails with readable advice rather than the channel's
    // exception.
    const bool available = co_await isAvailable();
    if (!available)
        throw StateError(unavailableMessage);
    auto channel = m_channel;
    const Json arguments{{"prompt", json::ss(request.prompt)},
                         {"system", request.system ? Json(json::ss(*request.system)) : Json()},
                         {"max_tokens", request.maxTokens}};
    const QString method = QStringLiteral("complete");
    const Json answer = co_await channel->invokeMethod(method, arguments);
    AiCompletionResult result;
    // An answer that is not a string becomes empty text, not an error.
    result.text = answer.is_string() ? json::qs(answer.get<std::string>()) : QString();
    result.backend = AiBackendKind::platform;
    result.model = QStringLiteral("on-device");
    co_return result;
}

} // namespace kestrune
