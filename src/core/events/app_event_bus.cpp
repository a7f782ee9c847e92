/*
 * Broadcasts events to listeners through a queue drained from the Qt event loop. Publishing pairs
 * an event with a snapshot of the live listeners, and a single queued call later delivers the
 * whole batch. Bus, queue and subscription share each listener object, so clearing its active flag
 * also affects deliveries already queued. The end of the stream travels through the same queue as
 * a delivery without an event, which keeps it behind earlier events.
 */
#include "core/events/app_event_bus.h"

#include "core/common/errors.h"

#include <QDebug>
#include <QMetaObject>

namespace kestrune {

AppEventSubscription::AppEventSubscription(std::shared_ptr<detail::AppEventListener> listener)
    : m_listener(std::move(listener))
{}

AppEventSubscription::AppEventSubscription(AppEventSubscription &&other) noexcept
    : m_listener(std::move(other.m_listener))
{}

AppEventSubscription &AppEventSubscription::operator=(AppEventSubscription &&other) noexcept
{
    // Without this check a self-move would cancel the subscription it is meant to keep.
    if (this != &other) {
        cancel();
        m_listener = std::move(other.m_listener);
    }
    return *this;
}

AppEventSubscription::~AppEventSubscription()
{
    cancel();
}

void AppEventSubscription::cancel()
{
    // Empty for a default-constructed, moved-from or already cancelled subscription, so repeated
    // calls do nothing. Cancelling does not trigger onDone.
    if (m_listener)
        m_listener->active = false;
    m_listener.reset();
}

bool AppEventSubscription::isActive() const
{
    return m_listener && m_listener->isLive();
}

AppEventBus::AppEventBus(QObject *parent)
    : QObject(parent)
{}

AppEventBus::~AppEventBus() = default;

// Drops dead listeners from the list first, then returns a copy, so later subscriptions do not
// alter a delivery already queued.
std::vector<AppEventBus::ListenerPtr> AppEventBus::liveListeners()
{
    std::erase_if(m_listeners, [](const ListenerPtr &l) { return !l->isLive(); });
    return m_listeners;
}

void AppEventBus::publish(AppEvent event)
{
    if (m_disposed)
        return;
    // The recipients are fixed now: a queued signal would reach whoever is connected at
    // delivery time instead.
    auto recipients = liveListeners();
    if (recipients.empty())
        return;
    enqueue({std::move(event), std::move(recipients)});
}

AppEventSubscription AppEventBus::subscribe(std::function<void(const AppEvent &)> onEvent,
                                            QObject *context, std::function<void()> onDone)
{
    auto listener = std::make_shared<detail::AppEventListener>();
    listener->onEvent = std::move(onEvent);
    listener->onDone = std::move(onDone);
    listener->context = context;
    // Recorded separately because the QPointer turns null when the context dies; a null pointer
    // alone could not tell that from a listener that never had one.
    listener->hasContext = context != nullptr;
    // After disposal the listener gets only the end of the stream, still through the event loop,
    // so onDone never runs inside subscribe.
    if (m_disposed)
        enqueue({std::nullopt, {listener}});
    else
        m_listeners.push_back(listener);
    return AppEventSubscription(listener);
}

void AppEventBus::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    auto recipients = liveListeners();
    m_listeners.clear();
    if (!recipients.empty())
        enqueue({std::nullopt, std::move(recipients)});
}

void AppEventBus::enqueue(Delivery delivery)
{
    m_pending.push_back(std::move(delivery));
    // One queued call drains everything pending, so further deliveries only join the queue.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &AppEventBus::deliverPending, Qt::QueuedConnection);
}

void AppEventBus::deliverPending()
{
    // Reset before any listener runs, so that an event published from a callback schedules a new
    // round instead of being left in the queue.
    m_scheduled = false;
    // Events published by listeners during this round wait for the next one, so a chain of
    // publications never starves the event loop.
    const std::deque<Delivery> batch = std::exchange(m_pending, {});
    // A callback may delete the bus. The batch is local and outlives it, but the loop stops as
    // soon as this pointer is null.
    QPointer<AppEventBus> self(this);
    for (const Delivery &delivery : batch) {
        for (const ListenerPtr &listener : delivery.recipients) {
            // Checked again at delivery, since an earlier callback in this batch may have
            // cancelled the listener or destroyed its context.
            if (!listener->isLive())
                continue;
            try {
                if (delivery.event) {
                    if (listener->onEvent)
                        listener->onEvent(*delivery.event);
                } else {
                    // Cleared before onDone, so isActive() is already false inside the callback.
                    listener->active = false;
                    if (listener->onDone)
                        listener->onDone();
                }
            } catch (...) {
                qWarning().noquote()
                    << "AppEventBus: listener failed:" << errorText(std::current_exception());
            }
            if (!self)
                return;
        }
    }
}

} // namespace kestrune
