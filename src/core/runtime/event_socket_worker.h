#pragma once

#include "core/events/app_event_bus.h"

#include <QMutex>
#include <QNetworkRequest>
#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

class QWebSocket;

namespace kestrune::detail {

/// The events that one message of the daemon publishes, in order: none for a message that is
/// not a JSON object.
std::vector<AppEvent> eventsOfDaemonMessage(const QString &text);

/// Where the socket's thread leaves the events it parsed, each with the socket it came from,
/// for the UI thread to take in batches. It holds a bounded amount: a daemon that sends faster
/// than the console publishes would otherwise grow it without end. Messages beyond the bounds
/// are dropped and tallied; a pull fetches what they reported.
struct EventInbox
{
    struct Item
    {
        quint64 socket = 0;
        AppEvent event;
        /// The length of the message's text, on its first event only (0 on the second).
        qsizetype characters = 0;
    };

    /// The messages dropped since the UI thread last took the tally.
    struct Dropped
    {
        std::size_t messages = 0;
        qsizetype characters = 0;
        /// By the message's "type"; past `maxTypes` distinct ones, under "other types".
        std::map<QString, std::size_t> byType;
        std::chrono::steady_clock::time_point since;

        static constexpr std::size_t maxTypes = 8;
    };

    static constexpr std::size_t maxMessages = 50'000;
    static constexpr qsizetype maxCharacters = 16 * 1024 * 1024;

    /// Holds the message's events when both bounds allow it, else tallies it as dropped.
    /// False when it was dropped. Called with the mutex held.
    bool offer(quint64 socket, std::vector<AppEvent> events, qsizetype characters);
    /// Takes the front item, keeping the bounds' counts. Called with the mutex held.
    Item take();

    QMutex mutex;
    std::deque<Item> items;
    /// The messages held and the length of their texts.
    std::size_t messages = 0;
    qsizetype characters = 0;
    Dropped dropped;
    /// Every message dropped since the inbox was made.
    std::size_t droppedEver = 0;
    /// Whether the UI thread has been told of items it has not taken yet: the socket's thread
    /// wakes it only once for any number of messages.
    bool woken = false;
};

/// Owns the event sockets on a thread of their own: opens them, waits for their handshake,
/// parses their messages into the inbox and closes them. Every call runs on its thread;
/// what it reports goes through the callbacks, which are called on that thread too.
class EventSocketWorker : public QObject
{
public:
    struct Callbacks
    {
        /// The handshake of a socket ended: opened, or failed (the socket is gone then).
        std::function<void(quint64 socket, bool opened)> handshakeEnded;
        /// An open socket dropped or failed.
        std::function<void(quint64 socket)> ended;
        /// The inbox has items and the UI thread was not woken yet.
        std::function<void()> wake;
    };

    EventSocketWorker(std::shared_ptr<EventInbox> inbox, Callbacks callbacks);
    ~EventSocketWorker() override;

    void open(quint64 socket, const QNetworkRequest &request, std::chrono::milliseconds deadline);
    /// Stops listening to a socket and lets it close; a handshake still under way fails.
    void release(quint64 socket);

private:
    struct Channel
    {
        QWebSocket *socket = nullptr;
        bool decided = false;
        std::vector<QMetaObject::Connection> connections;
    };

    void finishHandshake(quint64 id, bool opened);
    void listen(quint64 id, Channel &channel);
    void receive(quint64 id, const QString &text);
    void forget(quint64 id);

    std::shared_ptr<EventInbox> m_inbox;
    Callbacks m_callbacks;
    std::unordered_map<quint64, Channel> m_channels;
};

} // namespace kestrune::detail
