#include "core/runtime/runtime_websocket_client.h"

#include "core/common/async.h"
#include "core/events/app_event_bus.h"
#include "core/logging/kestrune_logger.h"
#include "core/runtime/runtime_answers.h"

#include "core/runtime/event_socket_worker.h"

#include <QMutexLocker>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <coroutine>

namespace kestrune {

namespace {

constexpr int maxDelaySeconds = 30;
constexpr std::chrono::seconds dropReportInterval{10};
constexpr int maxDelayExponent = 5;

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

void logDropped(const detail::EventInbox::Dropped &dropped)
{
    QStringList types;
    for (const auto &[type, count] : dropped.byType)
        types << type + QStringLiteral(" ") + QString::number(count);
    // The daemon's own type names go last: nothing is substituted into them.
    kestruneLogger().warning(
        QStringLiteral("The console fell behind the daemon's events and dropped %1 messages "
                       "(%2 characters): %3. A pull fetches what they reported.")
            .arg(dropped.messages)
            .arg(dropped.characters)
            .arg(types.join(QStringLiteral(", "))));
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

/// The end of one opening handshake, as the socket's thread reports it.
struct RuntimeWebSocketClient::OpenWait
{
    std::optional<bool> opened;
    std::coroutine_handle<> waiter;

    void finish(bool ok)
    {
        if (opened)
            return;
        opened = ok;
        if (auto handle = std::exchange(waiter, {}))
            handle.resume();
    }

    // Its own awaiter, so awaiting it builds nothing inside the co_await.
    bool await_ready() const noexcept { return opened.has_value(); }
    void await_suspend(std::coroutine_handle<> h) { waiter = h; }
    bool await_resume() const noexcept { return opened.value_or(false); }
};

RuntimeWebSocketClient::RuntimeWebSocketClient(std::shared_ptr<AppEventBus> bus,
                                               DelayScale delayScale,
                                               std::chrono::milliseconds handshakeTimeout)
    : m_bus(std::move(bus))
    , m_receiver(std::make_unique<QObject>())
    , m_thread(std::make_unique<QThread>())
    , m_inbox(std::make_shared<detail::EventInbox>())
    , m_batchTimer(std::make_unique<QTimer>())
    , m_reconnectTimer(std::make_unique<QTimer>())
    , m_delayScale(delayScale ? std::move(delayScale) : DelayScale(realSeconds))
    , m_handshakeTimeout(handshakeTimeout)
{
    m_reconnectTimer->setSingleShot(true);
    QObject::connect(m_reconnectTimer.get(), &QTimer::timeout, [this] {
        if (auto self = weak_from_this().lock())
            detach(self->attempt());
    });
    m_batchTimer->setSingleShot(true);
    QObject::connect(m_batchTimer.get(), &QTimer::timeout, [this] { publishBatch(); });

    // What the socket's thread reports runs here on the UI thread; the receiver goes before
    // the rest of the client, and with it whatever is still queued.
    QObject *receiver = m_receiver.get();
    const auto toUiThread = [receiver](auto call) {
        QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
    };
    detail::EventSocketWorker::Callbacks callbacks{
        .handshakeEnded =
            [this, toUiThread](quint64 socket, bool opened) {
                toUiThread([this, socket, opened] { handshakeEnded(socket, opened); });
            },
        .ended = [this, toUiThread](
                     quint64 socket) { toUiThread([this, socket] { socketEnded(socket); }); },
        .wake = [this, toUiThread] { toUiThread([this] { publishBatch(); }); },
    };
    m_worker = new detail::EventSocketWorker(m_inbox, std::move(callbacks));
    m_worker->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->setObjectName(QStringLiteral("Kestrune events"));
    m_thread->start();
}

RuntimeWebSocketClient::~RuntimeWebSocketClient()
{
    m_reconnectTimer->stop();
    m_batchTimer->stop();
    // The worker and its sockets are freed on their thread as it ends.
    m_thread->quit();
    m_thread->wait();
    m_receiver.reset();
}

void RuntimeWebSocketClient::onSocketThread(std::function<void(detail::EventSocketWorker &)> call)
{
    detail::EventSocketWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, call = std::move(call)] { call(*worker); }, Qt::QueuedConnection);
}

bool RuntimeWebSocketClient::isArmed() const
{
    return !m_disposed && m_config && m_config->isConfigured();
}

bool RuntimeWebSocketClient::isOpen() const
{
    return m_openSocket != 0;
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
    // What the closed sockets sent and is not published yet was meant for this session.
    m_published.clear();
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

    const quint64 socket = ++m_lastSocket;
    m_socket = socket;
    const auto wait = std::make_shared<OpenWait>();
    m_handshakes[socket] = wait;
    onSocketThread([socket, request, timeout = m_handshakeTimeout](detail::EventSocketWorker &w) {
        w.open(socket, request, timeout);
    });
    const bool opened = co_await *wait;

    if (m_disposed || generation != m_generation) {
        // A newer connect or a disconnect came during the handshake: give up quietly.
        if (m_socket == socket)
            closeSocket();
        else if (opened)
            onSocketThread([socket](detail::EventSocketWorker &w) { w.release(socket); });
        co_return;
    }
    if (m_socket != socket) {
        // Closed meanwhile by whoever runs now.
        if (opened)
            onSocketThread([socket](detail::EventSocketWorker &w) { w.release(socket); });
        co_return;
    }
    if (!opened) {
        m_socket = 0;
        scheduleReconnect();
        co_return;
    }

    m_attempt = 0;
    RuntimeAnswers::note();
    m_openSocket = socket;
    m_published.push_back(socket);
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
    const quint64 socket = std::exchange(m_socket, 0);
    m_openSocket = 0;
    if (socket != 0)
        onSocketThread([socket](detail::EventSocketWorker &w) { w.release(socket); });
}

void RuntimeWebSocketClient::handshakeEnded(quint64 socket, bool opened)
{
    // The attempt it resumes may hold the last reference to this client.
    const auto self = weak_from_this().lock();
    const auto it = m_handshakes.find(socket);
    if (it == m_handshakes.end())
        return;
    const std::shared_ptr<OpenWait> wait = it->second;
    m_handshakes.erase(it);
    wait->finish(opened);
    if (std::exchange(m_batchWaits, false))
        publishBatch();
}

void RuntimeWebSocketClient::socketEnded(quint64 socket)
{
    if (socket != 0 && socket == m_openSocket)
        scheduleReconnect();
}

void RuntimeWebSocketClient::publishBatch()
{
    std::vector<detail::EventInbox::Item> batch;
    detail::EventInbox::Dropped dropped;
    bool more = false;
    {
        QMutexLocker lock(&m_inbox->mutex);
        auto &items = m_inbox->items;
        const auto count = std::min<std::size_t>(items.size(), eventsPerBatch);
        batch.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            // The messages a socket sends with its handshake reply wait until the handshake's
            // end has been heard here.
            if (m_handshakes.contains(items.front().socket)) {
                m_batchWaits = true;
                break;
            }
            batch.push_back(m_inbox->take());
        }
        more = !items.empty() && !m_batchWaits;
        // Left set while more wait: the timer comes back for them, not the socket's thread.
        m_inbox->woken = !items.empty();
        // Told once caught up, or every so often while the daemon keeps the inbox full.
        auto &tally = m_inbox->dropped;
        if (tally.messages > 0 &&
            (items.empty() || std::chrono::steady_clock::now() - tally.since >= dropReportInterval))
            dropped = std::exchange(tally, {});
    }
    for (detail::EventInbox::Item &item : batch) {
        if (std::ranges::find(m_published, item.socket) != m_published.end())
            m_bus->publish(std::move(item.event));
    }
    if (dropped.messages > 0) {
        logDropped(dropped);
        if (m_onEventsDropped)
            m_onEventsDropped();
    }
    // Items come in order of their sockets: those older than the last one seen are done.
    if (!batch.empty()) {
        const quint64 last = batch.back().socket;
        std::erase_if(m_published, [last](quint64 s) { return s < last; });
    }
    if (more)
        m_batchTimer->start(batchInterval);
}

void RuntimeWebSocketClient::setOnEventsDropped(std::function<void()> onDropped)
{
    m_onEventsDropped = std::move(onDropped);
}

std::size_t RuntimeWebSocketClient::droppedMessages() const
{
    QMutexLocker lock(&m_inbox->mutex);
    return m_inbox->droppedEver;
}

} // namespace kestrune
