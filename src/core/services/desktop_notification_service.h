#pragma once

#include "core/container/container.h"
#include "core/events/app_event_bus.h"
#include "core/platform/desktop_notifier.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

/// The 32-bit FNV-1a hash of the text's UTF-8 bytes: stable across runs and builds.
quint32 stableTextHash(const QString &text);
/// The id a notification is shown under: equal titles and bodies give equal ids, so a repeat
/// replaces the notification instead of stacking a copy.
quint32 notificationIdFor(const QString &title, const QString &body);

/// What a raised alert shows, read from its event data; none when a key the notification
/// reads holds something other than text (the event is then dropped).
struct AlertNotification
{
    QString contextId;
    QString title;
    QString body;

    static std::optional<AlertNotification> fromEventData(const Json &data);
};

/// The storm window's clock and its one timer. Tests pass one they move by hand.
class StormTimer
{
public:
    virtual ~StormTimer() = default;
    /// A monotonic time.
    virtual std::chrono::milliseconds now() const = 0;
    /// Calls `onTimeout` once after `delay`, replacing what was started before.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> onTimeout) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    /// The steady clock and a QTimer.
    static std::unique_ptr<StormTimer> system();
};

/// Shows a desktop notification for every raised alert on the bus whose context notifies.
/// A storm is throttled: past `stormLimit` notifications within `stormWindow`, later alerts
/// of the window are counted and shown as one summary when it ends, or at once when the
/// service is disposed first (a context toggled rebuilds it).
/// Nothing it does reaches a page: failures are printed to the console.
class DesktopNotificationService
{
public:
    static constexpr int defaultStormLimit = 5;
    static constexpr std::chrono::milliseconds defaultStormWindow{10000};

    using ContextTest = std::function<bool(const QString &contextId)>;

    /// Subscribes at once and starts initialising the facility without waiting for it.
    DesktopNotificationService(std::shared_ptr<AppEventBus> bus, ContextTest isContextEnabled,
                               std::shared_ptr<DesktopNotifier> notifier,
                               std::unique_ptr<StormTimer> stormTimer = StormTimer::system());
    ~DesktopNotificationService();

    /// Stops listening and shows the summary of alerts still held back; the facility stays
    /// initialised.
    void dispose();

    /// Forgets what the previous user's alerts left: held-back alerts (no summary), the storm
    /// window and alerts published but not delivered yet.
    void userChanged();

    bool isInitialized() const { return *m_initialized; }

    void setStormLimit(int limit, std::chrono::milliseconds window);

private:
    void subscribe();
    void onEvent(const AppEvent &event);
    void showSummary();

    std::shared_ptr<AppEventBus> m_bus;
    ContextTest m_isContextEnabled;
    std::shared_ptr<DesktopNotifier> m_notifier;
    std::shared_ptr<bool> m_initialized = std::make_shared<bool>(false);
    AppEventSubscription m_subscription;
    int m_stormLimit = defaultStormLimit;
    std::chrono::milliseconds m_stormWindow = defaultStormWindow;
    std::unique_ptr<StormTimer> m_stormTimer;
    std::optional<std::chrono::milliseconds> m_windowStart;
    int m_shownInWindow = 0;
    int m_heldBack = 0;
};

/// Rebuilt, with a new subscription and a new initialisation, whenever the notifying
/// contexts change; a change of user drops what the previous user's alerts left. The
/// application root keeps it alive for the life of the program.
extern const Provider<std::shared_ptr<DesktopNotificationService>>
    desktopNotificationServiceProvider;

} // namespace kestrune
