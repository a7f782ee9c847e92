#pragma once

#include <QString>

#include <array>
#include <optional>

#include "core/common/date_time.h"

namespace kestrune {

/// The choices of the alert suppression menu, in menu order.
enum class AlertSuppressDuration {
    fiveMinutes,
    fifteenMinutes,
    thirtyMinutes,
    oneHour,
    /// A suppression without end.
    indefinitely,
    /// The user picks the end time.
    custom,
};

constexpr std::array<AlertSuppressDuration, 6> allAlertSuppressDurations()
{
    using enum AlertSuppressDuration;
    return {fiveMinutes, fifteenMinutes, thirtyMinutes, oneHour, indefinitely, custom};
}

/// The value's name ("fiveMinutes", ...).
QString name(AlertSuppressDuration value);
/// The menu label ("5 minutes", ..., "Indefinitely", "Custom").
QString label(AlertSuppressDuration value);
/// The fixed duration; none for indefinitely and custom.
std::optional<Micros> duration(AlertSuppressDuration value);
/// from plus the duration, in from's zone; none when the value has no fixed duration.
std::optional<DateTime> resolveUntil(AlertSuppressDuration value, const DateTime &from);

} // namespace kestrune
