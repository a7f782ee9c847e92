#include "core/models/enums.h"

namespace kestrune {

namespace {

template<class E, std::size_t N>
E lookup(const std::array<E, N> &values, const std::optional<QString> &text, E fallback)
{
    if (!text)
        return fallback;
    for (const E value : values) {
        if (name(value) == *text)
            return value;
    }
    return fallback;
}

} // namespace

QString name(ProviderStatus value)
{
    switch (value) {
    case ProviderStatus::unconfigured:
        return QStringLiteral("unconfigured");
    case ProviderStatus::configured:
        return QStringLiteral("configured");
    case ProviderStatus::connecting:
        return QStringLiteral("connecting");
    case ProviderStatus::connected:
        return QStringLiteral("connected");
    case ProviderStatus::syncing:
        return QStringLiteral("syncing");
    case ProviderStatus::degraded:
        return QStringLiteral("degraded");
    case ProviderStatus::disconnected:
        return QStringLiteral("disconnected");
    case ProviderStatus::error:
        return QStringLiteral("error");
    }
    return {};
}

QString name(EventSeverity value)
{
    switch (value) {
    case EventSeverity::debug:
        return QStringLiteral("debug");
    case EventSeverity::info:
        return QStringLiteral("info");
    case EventSeverity::warning:
        return QStringLiteral("warning");
    case EventSeverity::error:
        return QStringLiteral("error");
    case EventSeverity::critical:
        return QStringLiteral("critical");
    }
    return {};
}

QString name(ResourceCategory value)
{
    switch (value) {
    case ResourceCategory::device:
        return QStringLiteral("device");
    case ResourceCategory::service:
        return QStringLiteral("service");
    case ResourceCategory::information:
        return QStringLiteral("information");
    case ResourceCategory::workflow:
        return QStringLiteral("workflow");
    }
    return {};
}

QString name(AlertSeverity value)
{
    switch (value) {
    case AlertSeverity::critical:
        return QStringLiteral("critical");
    case AlertSeverity::high:
        return QStringLiteral("high");
    case AlertSeverity::medium:
        return QStringLiteral("medium");
    case AlertSeverity::low:
        return QStringLiteral("low");
    case AlertSeverity::informational:
        return QStringLiteral("informational");
    }
    return {};
}

QString name(AlertStatus value)
{
    switch (value) {
    case AlertStatus::open:
        return QStringLiteral("open");
    case AlertStatus::acknowledged:
        return QStringLiteral("acknowledged");
    case AlertStatus::suppressed:
        return QStringLiteral("suppressed");
    case AlertStatus::resolved:
        return QStringLiteral("resolved");
    }
    return {};
}

QString name(ResourceHealthStatus value)
{
    switch (value) {
    case ResourceHealthStatus::healthy:
        return QStringLiteral("healthy");
    case ResourceHealthStatus::degraded:
        return QStringLiteral("degraded");
    case ResourceHealthStatus::unhealthy:
        return QStringLiteral("unhealthy");
    case ResourceHealthStatus::unknown:
        return QStringLiteral("unknown");
    }
    return {};
}

template<> ProviderStatus fromName<ProviderStatus>(const std::optional<QString> &name)
{
    return lookup(allProviderStatuses(), name, ProviderStatus::unconfigured);
}

template<> EventSeverity fromName<EventSeverity>(const std::optional<QString> &name)
{
    return lookup(allEventSeverities(), name, EventSeverity::info);
}

template<> ResourceCategory fromName<ResourceCategory>(const std::optional<QString> &name)
{
    return lookup(allResourceCategories(), name, ResourceCategory::device);
}

template<> AlertSeverity fromName<AlertSeverity>(const std::optional<QString> &name)
{
    return lookup(allAlertSeverities(), name, AlertSeverity::informational);
}

template<> AlertStatus fromName<AlertStatus>(const std::optional<QString> &name)
{
    return lookup(allAlertStatuses(), name, AlertStatus::open);
}

template<> ResourceHealthStatus fromName<ResourceHealthStatus>(const std::optional<QString> &name)
{
    return lookup(allResourceHealthStatuses(), name, ResourceHealthStatus::unknown);
}

} // namespace kestrune
