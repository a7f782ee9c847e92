#pragma once

#include "core/container/container.h"
#include "core/events/app_event_bus_provider.h"
#include "core/runtime/runtime_config.h"

#include <QCoro/QCoroTask>
#include <QUrl>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QThread;
class QTimer;

namespace kestrune {

class AppEventBus;

namespace detail {
class EventSocketWorker;
struct EventInbox;
} // namespace detail

/// The daemon's event stream for a configuration: "ws" (or "wss" for an https URL) at
/// "/api/v1/ws/events", keeping user information, host and port, without query.
QUrl buildRuntimeWebSocketUri(const RuntimeConfig &config);

/// Keeps one event WebSocket to the daemon open, reconnects on a back-off schedule and
/// republishes every message on the event bus. Create it with std::make_shared.
///
/// The socket lives on a thread of its own, which reads and parses the messages; the UI
/// thread publishes what it parsed, in order, at most `eventsPerBatch` events a frame, so a
/// burst of messages never holds the UI thread for long.
class RuntimeWebSocketClient : public std::enable_shared_from_this<RuntimeWebSocketClient>
{
public:
    /// Turns a reconnect delay given in seconds into the time actually waited; tests scale
    /// it down.
    using DelayScale = std::function<std::chrono::milliseconds(int seconds)>;

    /// How long an opening handshake may take before the attempt counts as failed.
    static constexpr std::chrono::milliseconds defaultHandshakeTimeout{std::chrono::seconds(10)};
    /// The most events published in one go while more wait, and the pause between batches.
    static constexpr int eventsPerBatch = 2000;
    static constexpr std::chrono::milliseconds batchInterval{16};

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

    /// Called on this thread after the log has said which messages the socket's thread dropped
    /// because the console fell behind: a pull then fetches what they reported.
    void setOnEventsDropped(std::function<void()> onDropped);
    /// Messages dropped since the client was made; safe from any thread.
    std::size_t droppedMessages() const;
    /// Reconnects scheduled since the last successful open (or connect).
    int reconnectAttempt() const { return m_attempt; }

private:
    struct OpenWait;

    QCoro::Task<> attempt();
    void scheduleReconnect();
    void closeSocket();
    bool isArmed() const;
    /// Runs `call` on the socket's thread.
    void onSocketThread(std::function<void(detail::EventSocketWorker &)> call);
    void handshakeEnded(quint64 socket, bool opened);
    void socketEnded(quint64 socket);
    void publishBatch();

    std::shared_ptr<AppEventBus> m_bus;
    /// The UI thread's end of what the socket's thread reports: what is queued for it never
    /// runs once it is gone.
    std::unique_ptr<QObject> m_receiver;
    std::unique_ptr<QThread> m_thread;
    detail::EventSocketWorker *m_worker = nullptr;
    std::shared_ptr<detail::EventInbox> m_inbox;
    std::unique_ptr<QTimer> m_batchTimer;
    /// Sockets are numbered; 0 is none.
    quint64 m_lastSocket = 0;
    /// The socket being opened or open, and the open one whose end schedules a reconnect.
    quint64 m_socket = 0;
    quint64 m_openSocket = 0;
    /// The sockets whose messages are published, oldest first: the current one and older
    /// ones whose messages may still wait in the inbox.
    std::vector<quint64> m_published;
    /// The handshakes under way.
    std::map<quint64, std::shared_ptr<OpenWait>> m_handshakes;
    /// Whether the inbox's next item is from a socket whose handshake is still under way.
    bool m_batchWaits = false;
    std::unique_ptr<QTimer> m_reconnectTimer;
    std::optional<RuntimeConfig> m_config;
    std::function<void()> m_onEventsDropped;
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
