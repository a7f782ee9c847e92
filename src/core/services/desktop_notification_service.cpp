/*
 * Turns raised alerts from the event bus into desktop notifications and limits how many appear
 * within one time window. onEvent() filters the alerts and shows them until the window's limit is
 * reached; further ones are counted, and the storm timer reports them in one summary. The window
 * start, shown count and held-back count belong together: userChanged() clears them, while
 * dispose() first reports what was held back. Notifications run in detached coroutines that log
 * their failures instead of passing them on.
 */
#include "core/services/desktop_notification_service.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/database/app_database_provider.h"
#include "core/events/app_event_bus_provider.h"
#include "core/services/alert_contexts.h"

#include <QDebug>
#include <QTimer>

namespace kestrune {

namespace {

/// The text at `key`: none when missing or null; throws for any other kind of value.
std::optional<QString> optionalText(const Json &data, const char *key)
{
    const auto it = data.find(key);
    if (it == data.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw TypeError(QStringLiteral("\"%1\" is not text").arg(QLatin1String(key)));
    return QString::fromStdString(it->get<std::string>());
}

// Owns its share of the notifier and the flag, so it can finish after the service is gone. The
// flag turns true only when initialize() succeeds; after a failure it stays false and onEvent()
// shows nothing.
QCoro::Task<> initializeNotifier(std::shared_ptr<DesktopNotifier> notifier,
                                 std::shared_ptr<bool> initialized)
{
    try {
        co_await notifier->initialize();
        *initialized = true;
    } catch (...) {
        qInfo().noquote() << QStringLiteral("Kestrune notification init skipped: ") +
                                 errorText(std::current_exception());
    }
}

QCoro::Task<> showNotification(std::shared_ptr<DesktopNotifier> notifier, QString title,
                               QString body)
{
    try {
        const quint32 id = notificationIdFor(title, body);
        co_await notifier->show(id, title, body);
    } catch (...) {
        qInfo().noquote() << QStringLiteral("Kestrune notification failed: ") +
                                 errorText(std::current_exception());
    }
}

class SystemStormTimer : public StormTimer
{
public:
    SystemStormTimer()
    {
        m_timer.setSingleShot(true);
        // The connection ends with m_timer, a member of this object, so the captured pointer
        // cannot outlive it.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_onTimeout)
                m_onTimeout();
        });
    }
    std::chrono::milliseconds now() const override
    {
        // A steady clock keeps the window's length right when the system time is changed.
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
    void start(std::chrono::milliseconds delay, std::function<void()> onTimeout) override
    {
        m_onTimeout = std::move(onTimeout);
        m_timer.start(delay);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_onTimeout;
};

} // namespace

std::unique_ptr<StormTimer> StormTimer::system()
{
    return std::make_unique<SystemStormTimer>();
}

quint32 stableTextHash(const QString &text)
{
    // This is 32-bit FNV-1a over the UTF-8 bytes. Unlike qHash() it has no per-process seed, so a
    // text gives the same value in each run; the multiplication wraps modulo 2^32 by design of the
    // unsigned type.
    quint32 hash = 2166136261u;
    for (const char byte : text.toUtf8()) {
        // Without the cast, a byte above 0x7f would be sign-extended where char is signed and
        // would flip the upper 24 bits too.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 16777619u;
    }
    return hash;
}

quint32 notificationIdFor(const QString &title, const QString &body)
{
    return stableTextHash(title) ^ stableTextHash(body);
}

std::optional<AlertNotification> AlertNotification::fromEventData(const Json &data)
{
    if (!data.is_object())
        return std::nullopt;
    try {
        // All four fields are read before any is chosen, so one of the wrong type rejects the
        // alert, even a numeric "contextId" beside a good "context_id".
        const std::optional<QString> snake = optionalText(data, "context_id");
        const std::optional<QString> camel = optionalText(data, "contextId");
        const std::optional<QString> title = optionalText(data, "title");
        const std::optional<QString> summary = optionalText(data, "summary");
        AlertNotification result;
        // Only a missing or null field falls through to the next choice; an empty text counts as
        // present and is kept.
        result.contextId = snake ? *snake : camel ? *camel : QStringLiteral("personal");
        result.title = title ? *title : QStringLiteral("Kestrune Alert");
        result.body = summary.value_or(QString());
        return result;
    } catch (const TypeError &) {
        return std::nullopt;
    }
}

DesktopNotificationService::DesktopNotificationService(std::shared_ptr<AppEventBus> bus,
                                                       ContextTest isContextEnabled,
                                                       std::shared_ptr<DesktopNotifier> notifier,
                                                       std::unique_ptr<StormTimer> stormTimer)
    : m_bus(std::move(bus))
    , m_isContextEnabled(std::move(isContextEnabled))
    , m_notifier(std::move(notifier))
    , m_stormTimer(stormTimer ? std::move(stormTimer) : StormTimer::system())
{
    subscribe();
    detach(initializeNotifier(m_notifier, m_initialized));
}

void DesktopNotificationService::subscribe()
{
    // Deliveries stop when the subscription is cancelled, at the latest in the destructor.
    if (m_bus)
        m_subscription = m_bus->subscribe([this](const AppEvent &event) { onEvent(event); });
}

void DesktopNotificationService::userChanged()
{
    // The held-back count came from the previous user's alerts, so it is dropped here without a
    // summary, unlike in dispose().
    m_stormTimer->stop();
    m_heldBack = 0;
    m_windowStart.reset();
    m_shownInWindow = 0;
    // Cancelling drops the deliveries still queued for this listener.
    m_subscription.cancel();
    subscribe();
}

DesktopNotificationService::~DesktopNotificationService()
{
    dispose();
}

void DesktopNotificationService::dispose()
{
    // Stopped first so the timer cannot call back into a service that is going away. A second
    // call, as from the destructor after the provider's disposal, finds a held-back count of zero
    // and shows nothing more.
    m_stormTimer->stop();
    // Alerts held back in a storm are not dropped with the service.
    showSummary();
    m_subscription.cancel();
}

void DesktopNotificationService::onEvent(const AppEvent &event)
{
    if (event.type != AppEventType::alertRaised)
        return;
    const std::optional<AlertNotification> alert = AlertNotification::fromEventData(event.data);
    if (!alert)
        return;
    if (!m_isContextEnabled || !m_isContextEnabled(alert->contextId))
        return;
    // Alerts that arrive before the notifier is ready are dropped, not queued, and do not count
    // towards the window.
    if (!*m_initialized)
        return;
    const std::chrono::milliseconds now = m_stormTimer->now();
    if (!m_windowStart || now - *m_windowStart >= m_stormWindow) {
        m_windowStart = now;
        m_shownInWindow = 0;
    }
    if (m_shownInWindow < m_stormLimit) {
        ++m_shownInWindow;
        detach(showNotification(m_notifier, alert->title, alert->body));
        return;
    }
    // A storm: one summary when the window ends instead of a notification per alert.
    ++m_heldBack;
    if (!m_stormTimer->isActive()) {
        // The timer runs for the rest of the window. With a limit of 2 and a window of 1000 ms,
        // alerts at 0 and 100 ms are shown, one at 300 ms starts the timer for 700 ms, and one at
        // 400 ms is just counted; the summary then reports 2 more alerts.
        const std::chrono::milliseconds elapsed = now - *m_windowStart;
        m_stormTimer->start(std::max(std::chrono::milliseconds(0), m_stormWindow - elapsed),
                            [this] { showSummary(); });
    }
}

void DesktopNotificationService::showSummary()
{
    const int count = std::exchange(m_heldBack, 0);
    if (count == 0)
        return;
    // The summary opens a new window of its own.
    m_windowStart = m_stormTimer->now();
    // The summary takes one place of the new window, so with a limit of 2 a single further alert
    // is shown before holding back starts again.
    m_shownInWindow = 1;
    const QString body = count == 1 ? QStringLiteral("1 more alert was raised.")
                                    : QStringLiteral("%1 more alerts were raised.").arg(count);
    detach(showNotification(m_notifier, QStringLiteral("Kestrune Alerts"), body));
}

void DesktopNotificationService::setStormLimit(int limit, std::chrono::milliseconds window)
{
    // At least one alert per window gets through, so an alert is held back only after another
    // notification. A timer already running keeps its old delay.
    m_stormLimit = std::max(1, limit);
    m_stormWindow = window;
}

const Provider<std::shared_ptr<DesktopNotificationService>> desktopNotificationServiceProvider{
    "desktopNotificationServiceProvider", [](Ref &ref) {
        const QStringList contexts = ref.watch(alertNotificationContextsProvider);
        auto bus = ref.watch(appEventBusProvider);
        auto notifier = ref.watch(desktopNotifierProvider);
        // The test owns a copy of the list, so this service judges alerts by the same contexts for
        // its whole life.
        auto service = std::make_shared<DesktopNotificationService>(
            bus, [contexts](const QString &context) { return contexts.contains(context); },
            notifier);
        ref.onDispose([service] { service->dispose(); });
        // The listener holds no share of the service, so it does not keep it alive and does
        // nothing once it is gone.
        std::weak_ptr<DesktopNotificationService> weak = service;
        ref.listen(activeUserIdProvider, [weak](const std::optional<QString> &) {
            if (auto alive = weak.lock())
                alive->userChanged();
        });
        return service;
    }};

} // namespace kestrune
