#include "core/runtime/event_socket_worker.h"

#include "core/common/json.h"
#include "core/logging/kestrune_logger.h"

#include <QMutexLocker>
#include <QTimer>
#include <QWebSocket>

namespace kestrune::detail {

namespace {

/// How long a closing socket may wait for the peer's close reply before it is cut.
constexpr std::chrono::seconds closeGrace{5};

/// Lets a socket that is no longer ours finish closing on its own, then frees it.
void releaseEventSocket(QWebSocket *socket)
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

std::vector<AppEvent> eventsOfDaemonMessage(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::optional<Json> message = json::tryParse(bytes);
    if (!message && json::exceedsNesting(bytes)) {
        kestruneLogger().warning(QStringLiteral("Ignored an event message: ") +
                                 json::nestingTooDeepText());
        return {};
    }
    if (!message || !message->is_object())
        return {};
    std::optional<Json> alert;
    const auto type = message->find("type");
    if (type != message->end() && type->is_string() && type->get<std::string>() == "alert.raised") {
        const auto data = message->find("data");
        // Null is a "data" that is not an object, not a missing one.
        if (data == message->end())
            alert = *message;
        else if (data->is_object())
            alert = *data;
    }
    std::vector<AppEvent> events;
    events.reserve(alert ? 2 : 1);
    events.push_back({AppEventType::resourceUpdated, std::move(*message)});
    if (alert)
        events.push_back({AppEventType::alertRaised, std::move(*alert)});
    return events;
}

bool EventInbox::offer(quint64 socket, std::vector<AppEvent> events, qsizetype length)
{
    if (!events.empty() && messages < maxMessages && characters + length <= maxCharacters) {
        ++messages;
        characters += length;
        qsizetype first = length;
        for (AppEvent &event : events)
            items.push_back({socket, std::move(event), std::exchange(first, 0)});
        return true;
    }
    if (dropped.messages == 0)
        dropped.since = std::chrono::steady_clock::now();
    ++dropped.messages;
    ++droppedEver;
    dropped.characters += length;
    QString type = QStringLiteral("unread, too long");
    if (!events.empty()) {
        const Json &message = events.front().data;
        const auto found = message.find("type");
        type = found != message.end() && found->is_string()
                   ? QString::fromStdString(found->get<std::string>()).left(64)
                   : QStringLiteral("without a type");
    }
    // A daemon inventing a type per message must not grow the tally instead.
    if (!dropped.byType.contains(type) && dropped.byType.size() >= Dropped::maxTypes)
        type = QStringLiteral("other types");
    ++dropped.byType[type];
    return false;
}

EventInbox::Item EventInbox::take()
{
    Item item = std::move(items.front());
    items.pop_front();
    if (item.characters > 0) {
        --messages;
        characters -= item.characters;
    }
    return item;
}

EventSocketWorker::EventSocketWorker(std::shared_ptr<EventInbox> inbox, Callbacks callbacks)
    : m_inbox(std::move(inbox))
    , m_callbacks(std::move(callbacks))
{}

EventSocketWorker::~EventSocketWorker()
{
    for (auto &[id, channel] : m_channels) {
        for (const auto &c : channel.connections)
            QObject::disconnect(c);
        // The sockets are children: they go with this object.
        channel.socket->abort();
    }
}

void EventSocketWorker::open(quint64 id, const QNetworkRequest &request,
                             std::chrono::milliseconds deadline)
{
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    Channel &channel = m_channels[id];
    channel.socket = socket;
    // Listening from before `open`: an invalid URL fails inside it. A peer that accepts and
    // stays silent fails at the deadline.
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    channel.connections = {
        QObject::connect(socket, &QWebSocket::connected, this,
                         [this, id] { finishHandshake(id, true); }),
        QObject::connect(socket, &QWebSocket::disconnected, this,
                         [this, id] { finishHandshake(id, false); }),
        QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                         [this, id](QAbstractSocket::SocketError) { finishHandshake(id, false); }),
        QObject::connect(timer, &QTimer::timeout, this, [this, id] { finishHandshake(id, false); }),
    };
    timer->start(deadline);
    socket->open(request);
}

void EventSocketWorker::finishHandshake(quint64 id, bool opened)
{
    const auto it = m_channels.find(id);
    if (it == m_channels.end() || it->second.decided)
        return;
    Channel &channel = it->second;
    channel.decided = true;
    for (const auto &c : channel.connections)
        QObject::disconnect(c);
    channel.connections.clear();
    if (opened) {
        // At once: messages that came with the handshake reply are emitted right after
        // `connected`.
        listen(id, channel);
    } else {
        forget(id);
    }
    m_callbacks.handshakeEnded(id, opened);
}

void EventSocketWorker::listen(quint64 id, Channel &channel)
{
    QWebSocket *socket = channel.socket;
    const auto end = [this, id] {
        const auto it = m_channels.find(id);
        if (it == m_channels.end())
            return;
        for (const auto &c : it->second.connections)
            QObject::disconnect(c);
        it->second.connections.clear();
        m_callbacks.ended(id);
    };
    // Binary messages are not listened to: they publish nothing.
    channel.connections = {
        QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                         [this, id](const QString &text) { receive(id, text); }),
        QObject::connect(socket, &QWebSocket::disconnected, this, end),
        QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                         [end](QAbstractSocket::SocketError) { end(); }),
    };
}

void EventSocketWorker::receive(quint64 id, const QString &text)
{
    // A message that could never be held is not parsed either.
    std::vector<AppEvent> events;
    if (text.size() <= EventInbox::maxCharacters) {
        events = eventsOfDaemonMessage(text);
        if (events.empty())
            return;
    }
    bool wake = false;
    {
        QMutexLocker lock(&m_inbox->mutex);
        // Dropped messages wake the UI thread too: it reports them once it has caught up.
        m_inbox->offer(id, std::move(events), text.size());
        wake = !std::exchange(m_inbox->woken, true);
    }
    if (wake)
        m_callbacks.wake();
}

void EventSocketWorker::release(quint64 id)
{
    const auto it = m_channels.find(id);
    if (it == m_channels.end())
        return;
    if (!it->second.decided) {
        finishHandshake(id, false);
        return;
    }
    forget(id);
}

void EventSocketWorker::forget(quint64 id)
{
    const auto it = m_channels.find(id);
    if (it == m_channels.end())
        return;
    for (const auto &c : it->second.connections)
        QObject::disconnect(c);
    QWebSocket *socket = it->second.socket;
    m_channels.erase(it);
    releaseEventSocket(socket);
}

} // namespace kestrune::detail
