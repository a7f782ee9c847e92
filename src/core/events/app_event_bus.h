#pragma once

#include "core/common/json.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrune {

/// The kinds of notice carried by the event bus.
enum class AppEventType {
    syncCompleted,
    alertRaised,
    resourceUpdated,
    localNetworkScanCompleted,
    localNetworkScanFailed,
};

/// One notice on the event bus.
struct AppEvent
{
    AppEventType type = AppEventType::syncCompleted;
    Json data = Json::object();

    bool operator==(const AppEvent &) const = default;
};

namespace detail {
struct AppEventListener
{
    std::function<void(const AppEvent &)> onEvent;
    std::function<void()> onDone;
    QPointer<QObject> context;
    bool hasContext = false;
    bool active = true;

    bool isLive() const { return active && (!hasContext || context); }
};
} // namespace detail

/// A listener's place on the bus; the listener stays subscribed while this lives.
class [[nodiscard]] AppEventSubscription
{
public:
    AppEventSubscription() = default;
    AppEventSubscription(AppEventSubscription &&other) noexcept;
    AppEventSubscription &operator=(AppEventSubscription &&other) noexcept;
    AppEventSubscription(const AppEventSubscription &) = delete;
    AppEventSubscription &operator=(const AppEventSubscription &) = delete;
    ~AppEventSubscription();

    /// Stops delivery at once, including of events already published but not yet delivered.
    void cancel();
    /// False once cancelled, once the stream ended, or once the context object is gone.
    bool isActive() const;

private:
    friend class AppEventBus;
    explicit AppEventSubscription(std::shared_ptr<detail::AppEventListener> listener);

    std::shared_ptr<detail::AppEventListener> m_listener;
};

/// In-process broadcast of AppEvents. Delivery is deferred to the event loop, never nested
/// in publish, and reaches exactly the listeners subscribed when the event was published,
/// in publish order.
class AppEventBus : public QObject
{
    Q_OBJECT
public:
    explicit AppEventBus(QObject *parent = nullptr);
    ~AppEventBus() override;

    /// Queues the event for every listener subscribed now; does nothing once disposed.
    void publish(AppEvent event);

    /// Subscribes a listener. With a context object, delivery stops when that object is
    /// destroyed. onDone is called once when the stream ends (after dispose and after every
    /// event queued before it).
    AppEventSubscription subscribe(std::function<void(const AppEvent &)> onEvent,
                                   QObject *context = nullptr, std::function<void()> onDone = {});

    /// Ends the stream: current listeners receive the end after the events already queued,
    /// and later publications are ignored.
    void dispose();
    bool isDisposed() const { return m_disposed; }

private:
    using ListenerPtr = std::shared_ptr<detail::AppEventListener>;
    /// An event, or the end of the stream when there is none, with its recipients.
    struct Delivery
    {
        std::optional<AppEvent> event;
        std::vector<ListenerPtr> recipients;
    };

    std::vector<ListenerPtr> liveListeners();
    void enqueue(Delivery delivery);
    void deliverPending();

    std::vector<ListenerPtr> m_listeners;
    std::deque<Delivery> m_pending;
    bool m_scheduled = false;
    bool m_disposed = false;
};

} // namespace kestrune
