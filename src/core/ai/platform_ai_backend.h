#pragma once

#include "core/ai/ai_types.h"

#include <memory>

namespace kestrune {

/// The native side of the on-device model: method calls with JSON arguments.
class AiPlatformChannel
{
public:
    virtual ~AiPlatformChannel();
    /// The host's answer to one call; fails when the host cannot take it.
    virtual QCoro::Task<Json> invokeMethod(QString method, Json arguments) = 0;
};

/// The channel of a desktop build: no host listens, every call fails.
class NoHostAiPlatformChannel : public AiPlatformChannel
{
public:
    static const QString channelName;
    QCoro::Task<Json> invokeMethod(QString method, Json arguments) override;
};

/// The on-device model. This build ships none, so it always reports itself unavailable and
/// routing never reaches its channel.
class PlatformAiBackend : public AiBackend
{
public:
    static const QString unavailableMessage;

    explicit PlatformAiBackend(
        std::shared_ptr<AiPlatformChannel> channel = std::make_shared<NoHostAiPlatformChannel>());

    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<AiCompletionResult> complete(AiCompletionRequest request) override;

private:
    std::shared_ptr<AiPlatformChannel> m_channel;
};

} // namespace kestrune
