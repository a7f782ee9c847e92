#include "core/runtime/runtime_websocket_client.h"

#include "core/common/async.h"
#include "core/common/json.h"
#include "core/events/app_event_bus.h"
#include "core/logging/kestrune_logger.h"
#include "core/runtime/runtime_answers.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <coroutine>

namespace kestrune {

namespace {

constexpr int maxDelaySeconds = 30;
constexpr int maxDelayExponent = 5;
/// How long a closing socket may wait for the peer's close reply before it is cut.
constexpr std::chrono::seconds closeGrace{5};

std::chrono::milliseconds realSeconds(int seconds)
{
    return std::chrono::seconds(seconds);
}

/// A header value must not be able to end its own line.
bool fitsInHeader(const QString &value)
{
    return std::none_of(value.begin(), value.end(),
                        [](QChar c) { return c == u'\r' || c == u'\n' || c == u'\0'; });
}

/// Lets a socket that is no longer ours finish closing on its own, then frees it.
void releaseSocket(QWebSocket *socket)
{
    if (!socket)
        return;
    if (socket->state() == QAbstractSocket::ConnectedState) {
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(closeGrace, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->close();
    } else {
        socket->abort();
        socket->deleteLater();
    }
}

} // namespace

QUrl buildRuntimeWebSocketUri(const RuntimeConfig &config)
{
    QUrl uri(config.url.trimmed());
    uri.setScheme(uri.scheme() == QLatin1String("https") ? QStringLiteral("wss")
                                                         : QStringLiteral("ws"));
    uri.setPath(QStringLiteral("/api/v1/ws/events"));
    uri.setQuery(QString());
    uri.setFragment(QString());
    return uri;
}

/// The end of one opening handshake: opened, or failed (error, closed, socket gone, or no
/// answer within the deadline: a peer that accepts and stays silent must not hold the
/// client forever). It listens from before `open` is called, because an invalid URL fails
/// inside `open`.
struct RuntimeWebSocketClient::OpenWait
{
    std::optional<bool> opened;
    std::coroutine_handle<> waiter;
    std::vector<QMetaObject::Connection> connections;

    static std::shared_ptr<OpenWait> watch(QWebSocket *socket, std::chrono::milliseconds deadline)
    {
        auto wait = std::make_shared<OpenWait>();
        std::weak_ptr<OpenWait> weak = wait;
        auto finish = [weak](bool ok) {
            if (auto w = weak.lock())
                w->finish(ok);
        };
        wait->connections = {
            QObject::connect(socket, &QWebSocket::connected, [finish] { finish(true); }),
            QObject::connect(socket, &QWebSocket::disconnected, [finish] { finish(false); }),
            QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                             [finish](QAbstractSocket::SocketError) { finish(false); }),
            QObject::connect(socket, &QObject::destroyed, [finish] { finish(false); }),
        };
        // A child of the socket: it goes with it.
        auto *timer = new QTimer(socket);
        timer->setSingleShot(true);
        wait->connections.push_back(
            QObject::connect(timer, &QTimer::timeout, [finish] { finish(false); }));
        timer->start(deadline);
        return wait;
    }

    void finish(bool ok)
    {
        if (opened)
            return;
        opened = ok;
        for (const auto &c : connections)
            QObject::disconnect(c);
        connections.clear();
        auto handle = std::exchange(waiter, {});
        if (!handle)
            return;
        if (ok) {
            // At once: messages that arrived with the handshake reply are emitted right
            // after `connected`, and the attempt must be listening by then.
            handle.resume();
        } else {
            // Later: a failure is often caused by our own close, in the middle of a
            // connect or disconnect that must not be re-entered.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        }
    }

    auto operator co_await()
    {
        struct Awaiter
        {
            OpenWait *self;
            bool await_ready() const noexcept { return self->opened.has_value(); }
            void await_suspend(std::coroutine_handle<> h) { self->waiter = h; }
            bool await_resume() const noexcept { return self->opened.value_or(false); }
        };
        return Awaiter{this};
    }
};

RuntimeWebSocketClient::RuntimeWebSocketClient(std::shared_ptr<AppEventBus> bus,
                                               DelayScale delayScale,
                                               std::chrono::milliseconds handshakeTimeout)
    : m_bus(std::move(bus))
    , m_reconnectTimer(std::make_unique<QTimer>())
    , m_delayScale(delayScale ? std::move(delayScale) : DelayScale(realSeconds))
    , m_handshakeTimeout(handshakeTimeout)
{
    m_reconnectTimer->setSingleShot(true);
    QObject::connect(m_reconnectTimer.get(), &QTimer::timeout, [this] {
        if (auto self = weak_from_this().lock())
            detach(self->attempt());
    });
}

RuntimeWebSocketClient::~RuntimeWebSocketClient()
{
    m_reconnectTimer->stop();
    for (const auto &c : m_subscription)
        QObject::disconnect(c);
    if (QWebSocket *socket = m_socket) {
        socket->abort();
        socket->deleteLater();
    }
}

bool RuntimeWebSocketClient::isArmed() const
{
    return !m_disposed && m_config && m_config->isConfigured();
}

bool RuntimeWebSocketClient::isOpen() const
{
    return m_socket && !m_subscription.empty() &&
           m_socket->state() == QAbstractSocket::ConnectedState;
}

QCoro::Task<> RuntimeWebSocketClient::connect(RuntimeConfig config)
{
    auto self = shared_from_this();
    if (!config.isConfigured())
        co_return;
    m_disposed = false;
    m_config = std::move(config);
    m_attempt = 0;
    ++m_generation;
    m_reconnectTimer->stop();
    co_await attempt();
}

QCoro::Task<> RuntimeWebSocketClient::disconnect()
{
    auto self = shared_from_this();
    m_disposed = true;
    m_config.reset();
    ++m_generation;
    m_reconnectTimer->stop();
    closeSocket();
    co_return;
}

QCoro::Task<> RuntimeWebSocketClient::attempt()
{
    auto self = shared_from_this();
    if (!isArmed())
        co_return;
    const quint64 generation = m_generation;
    closeSocket();

    const RuntimeConfig config = *m_config;
    QNetworkRequest request(buildRuntimeWebSocketUri(config));
    // The token goes out exactly as configured, unlike the REST headers.
    const QString token = config.authToken.value_or(QString());
    if (!token.isEmpty()) {
        if (!fitsInHeader(token)) {
            // It would smuggle extra header lines into the handshake; such a token can
            // never authenticate, so this counts as a failed attempt.
            scheduleReconnect();
            co_return;
        }
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    }

    QPointer<QWebSocket> socket = new QWebSocket();
    m_socket = socket;
    const auto wait = OpenWait::watch(socket, m_handshakeTimeout);
    socket->open(request);
    const bool opened = co_await *wait;

    if (m_disposed || generation != m_generation) {
        // A newer connect or a disconnect came during the handshake: give up quietly.
        if (m_socket == socket)
            m_socket = nullptr;
        releaseSocket(socket);
        co_return;
    }
    if (!opened || !socket) {
        if (m_socket == socket)
            m_socket = nullptr;
        releaseSocket(socket);
        scheduleReconnect();
        co_return;
    }

    m_attempt = 0;
    RuntimeAnswers::note();
    // Binary messages are not listened to: they publish nothing.
    m_subscription = {
        QObject::connect(socket, &QWebSocket::textMessageReceived,
                         [this](const QString &text) { handleMessage(text); }),
        QObject::connect(socket, &QWebSocket::disconnected, [this] { scheduleReconnect(); }),
        QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                         [this](QAbstractSocket::SocketError) { scheduleReconnect(); }),
    };
}

void RuntimeWebSocketClient::scheduleReconnect()
{
    if (!isArmed())
        return;
    closeSocket();
    if (!isArmed())
        return;
    m_reconnectTimer->stop();
    const int seconds = std::min(maxDelaySeconds, 1 << std::min(m_attempt, maxDelayExponent));
    ++m_attempt;
    m_reconnectTimer->start(m_delayScale(seconds));
}

void RuntimeWebSocketClient::closeSocket()
{
    for (const auto &c : m_subscription)
        QObject::disconnect(c);
    m_subscription.clear();
    releaseSocket(std::exchange(m_socket, nullptr));
}

void RuntimeWebSocketClient::handleMessage(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const std::optional<Json> message = json::tryParse(bytes);
    if (!message && json::exceedsNesting(bytes)) {
        kestruneLogger().warning(QStringLiteral("Ignored an event message: ") +
                                 json::nestingTooDeepText());
        return;
    }
    if (!message || !message->is_object())
        return;
    m_bus->publish(AppEvent{AppEventType::resourceUpdated, *message});

    const auto type = message->find("type");
    if (type == message->end() || !type->is_string() || type->get<std::string>() != "alert.raised")
        return;
    const auto data = message->find("data");
    if (data == message->end() || data->is_null())
        m_bus->publish(AppEvent{AppEventType::alertRaised, *message});
    else if (data->is_object())
        m_bus->publish(AppEvent{AppEventType::alertRaised, *data});
}

} // namespace kestrune
