#include "core/models/alert_suppress_duration.h"

#include <chrono>

namespace kestrune {

QString name(AlertSuppressDuration value)
{
    switch (value) {
    case AlertSuppressDuration::fiveMinutes:
        return QStringLiteral("fiveMinutes");
    case AlertSuppressDuration::fifteenMinutes:
        return QStringLiteral("fifteenMinutes");
    case AlertSuppressDuration::thirtyMinutes:
        return QStringLiteral("thirtyMinutes");
    case AlertSuppressDuration::oneHour:
        return QStringLiteral("oneHour");
    case AlertSuppressDuration::indefinitely:
        return QStringLiteral("indefinitely");
    case AlertSuppressDuration::custom:
        return QStringLiteral("custom");
    }
    return {};
}

QString label(AlertSuppressDuration value)
{
    switch (value) {
    case AlertSuppressDuration::fiveMinutes:
        return QStringLiteral("5 minutes");
    case AlertSuppressDuration::fifteenMinutes:
        return QStringLiteral("15 minutes");
    case AlertSuppressDuration::thirtyMinutes:
        return QStringLiteral("30 minutes");
    case AlertSuppressDuration::oneHour:
        return QStringLiteral("1 hour");
    case AlertSuppressDuration::indefinitely:
        return QStringLiteral("Indefinitely");
    case AlertSuppressDuration::custom:
        return QStringLiteral("Custom");
    }
    return {};
}

std::optional<Micros> duration(AlertSuppressDuration value)
{
    using std::chrono::seconds;
    switch (value) {
    case AlertSuppressDuration::fiveMinutes:
        return seconds(300);
    case AlertSuppressDuration::fifteenMinutes:
        return seconds(900);
    case AlertSuppressDuration::thirtyMinutes:
        return seconds(1800);
    case AlertSuppressDuration::oneHour:
        return seconds(3600);
    case AlertSuppressDuration::indefinitely:
    case AlertSuppressDuration::custom:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<DateTime> resolveUntil(AlertSuppressDuration value, const DateTime &from)
{
    const std::optional<Micros> span = duration(value);
    if (!span)
        return std::nullopt;
    return from.add(*span);
}

} // namespace kestrune
