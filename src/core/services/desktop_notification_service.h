#pragma once

#include "core/container/container.h"
#include "core/events/app_event_bus.h"
#include "core/platform/desktop_notifier.h"

#include <QString>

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

/// Shows a desktop notification for every raised alert on the bus whose context notifies.
/// Nothing it does reaches a page: failures are printed to the console.
class DesktopNotificationService
{
public:
    using ContextTest = std::function<bool(const QString &contextId)>;

    /// Subscribes at once and starts initialising the facility without waiting for it.
    DesktopNotificationService(std::shared_ptr<AppEventBus> bus, ContextTest isContextEnabled,
                               std::shared_ptr<DesktopNotifier> notifier);
    ~DesktopNotificationService();

    /// Stops listening; the facility stays initialised.
    void dispose();

    bool isInitialized() const { return *m_initialized; }

private:
    void onEvent(const AppEvent &event);

    std::shared_ptr<AppEventBus> m_bus;
    ContextTest m_isContextEnabled;
    std::shared_ptr<DesktopNotifier> m_notifier;
    std::shared_ptr<bool> m_initialized = std::make_shared<bool>(false);
    AppEventSubscription m_subscription;
};

/// Rebuilt, with a new subscription and a new initialisation, whenever the notifying
/// contexts change; the application root keeps it alive for the life of the program.
extern const Provider<std::shared_ptr<DesktopNotificationService>>
    desktopNotificationServiceProvider;

} // namespace kestrune
