#pragma once

#include <QString>

#include <array>
#include <optional>

namespace kestrune {

/// Connection status of a provider.
enum class ProviderStatus {
    unconfigured,
    configured,
    connecting,
    connected,
    syncing,
    degraded,
    disconnected,
    error,
};

/// Severity of an event.
enum class EventSeverity {
    debug,
    info,
    warning,
    error,
    critical,
};

/// Kind of resource.
enum class ResourceCategory {
    device,
    service,
    information,
    workflow,
};

/// Severity of an alert, which is also its priority (most urgent first).
enum class AlertSeverity {
    critical,
    high,
    medium,
    low,
    informational,
};

/// Triage status of an alert.
enum class AlertStatus {
    open,
    acknowledged,
    suppressed,
    resolved,
};

/// Health verdict of a resource.
enum class ResourceHealthStatus {
    healthy,
    degraded,
    unhealthy,
    unknown,
};

constexpr std::array<ProviderStatus, 8> allProviderStatuses()
{
    using enum ProviderStatus;
    return {unconfigured, configured, connecting,   connected,
            syncing,      degraded,   disconnected, error};
}

constexpr std::array<EventSeverity, 5> allEventSeverities()
{
    using enum EventSeverity;
    return {debug, info, warning, error, critical};
}

constexpr std::array<ResourceCategory, 4> allResourceCategories()
{
    using enum ResourceCategory;
    return {device, service, information, workflow};
}

constexpr std::array<AlertSeverity, 5> allAlertSeverities()
{
    using enum AlertSeverity;
    return {critical, high, medium, low, informational};
}

constexpr std::array<AlertStatus, 4> allAlertStatuses()
{
    using enum AlertStatus;
    return {open, acknowledged, suppressed, resolved};
}

constexpr std::array<ResourceHealthStatus, 4> allResourceHealthStatuses()
{
    using enum ResourceHealthStatus;
    return {healthy, degraded, unhealthy, unknown};
}

/// The stored and wire form of a value: its name in lower camel case.
QString name(ProviderStatus value);
QString name(EventSeverity value);
QString name(ResourceCategory value);
QString name(AlertSeverity value);
QString name(AlertStatus value);
QString name(ResourceHealthStatus value);

/// The value whose name equals the text exactly (case-sensitive, no trimming); no text or no
/// match gives the enumeration's fallback. Never throws. Use as fromName<AlertStatus>(text).
template<class E> E fromName(const std::optional<QString> &name);

template<> ProviderStatus fromName<ProviderStatus>(const std::optional<QString> &name);
template<> EventSeverity fromName<EventSeverity>(const std::optional<QString> &name);
template<> ResourceCategory fromName<ResourceCategory>(const std::optional<QString> &name);
template<> AlertSeverity fromName<AlertSeverity>(const std::optional<QString> &name);
template<> AlertStatus fromName<AlertStatus>(const std::optional<QString> &name);
template<> ResourceHealthStatus fromName<ResourceHealthStatus>(const std::optional<QString> &name);

} // namespace kestrune
