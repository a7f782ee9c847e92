#pragma once

#include "core/container/container.h"
#include "core/events/app_event_bus_provider.h"
#include "core/runtime/runtime_config.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;
class QWebSocket;
class QNetworkRequest;

namespace kestrune {

class AppEventBus;

/// The daemon's event stream for a configuration: "ws" (or "wss" for an https URL) at
/// "/api/v1/ws/events", keeping user information, host and port, without query.
QUrl buildRuntimeWebSocketUri(const RuntimeConfig &config);

/// Keeps one event WebSocket to the daemon open, reconnects on a back-off schedule and
/// republishes every message on the event bus. Create it with std::make_shared.
class RuntimeWebSocketClient : public std::enable_shared_from_this<RuntimeWebSocketClient>
{
public:
    /// Turns a reconnect delay given in seconds into the time actually waited; tests scale
    /// it down.
    using DelayScale = std::function<std::chrono::milliseconds(int seconds)>;

    /// How long an opening handshake may take before the attempt counts as failed.
    static constexpr std::chrono::milliseconds defaultHandshakeTimeout{std::chrono::seconds(10)};

    explicit RuntimeWebSocketClient(
        std::shared_ptr<AppEventBus> bus, DelayScale delayScale = {},
        std::chrono::milliseconds handshakeTimeout = defaultHandshakeTimeout);
    ~RuntimeWebSocketClient();
    RuntimeWebSocketClient(const RuntimeWebSocketClient &) = delete;
    RuntimeWebSocketClient &operator=(const RuntimeWebSocketClient &) = delete;

    /// Arms the client with a complete configuration and runs one attempt; returns when it
    /// opened the socket or failed (a failure only schedules a reconnect). An incomplete
    /// configuration changes nothing.
    QCoro::Task<> connect(RuntimeConfig config);
    /// Disarms the client: no reconnect follows until the next connect.
    QCoro::Task<> disconnect();

    /// Whether a socket has completed its handshake and is open.
    bool isOpen() const;
    /// Reconnects scheduled since the last successful open (or connect).
    int reconnectAttempt() const { return m_attempt; }

private:
    struct OpenWait;

    QCoro::Task<> attempt();
    void scheduleReconnect();
    void closeSocket();
    void handleMessage(const QString &text);
    bool isArmed() const;

    std::shared_ptr<AppEventBus> m_bus;
    QPointer<QWebSocket> m_socket;
    /// The listeners on the open socket's messages and end.
    std::vector<QMetaObject::Connection> m_subscription;
    std::unique_ptr<QTimer> m_reconnectTimer;
    std::optional<RuntimeConfig> m_config;
    int m_attempt = 0;
    bool m_disposed = false;
    /// Bumped by every connect and disconnect: an attempt started under an older value has
    /// been superseded.
    quint64 m_generation = 0;
    DelayScale m_delayScale;
    std::chrono::milliseconds m_handshakeTimeout;
};

/// The event WebSocket client, built once; it does not depend on the signed-in user.
inline const Provider<std::shared_ptr<RuntimeWebSocketClient>> runtimeWebSocketClientProvider{
    "runtimeWebSocketClientProvider", [](Ref &ref) {
        auto client = std::make_shared<RuntimeWebSocketClient>(ref.watch(appEventBusProvider));
        ref.onDispose([client] { detach(client->disconnect()); });
        return client;
    }};

} // namespace kestrune
