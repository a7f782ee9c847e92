/*
 * Maps event severities onto the alert scale and returns the alert severity's name.
 */
#include "shared/formatters/event_severity_badge.h"

namespace kestrune {

QString eventBadgeSeverity(EventSeverity severity)
{
    switch (severity) {
    case EventSeverity::critical:
        return name(AlertSeverity::critical);
    case EventSeverity::error:
        return name(AlertSeverity::high);
    case EventSeverity::warning:
        return name(AlertSeverity::medium);
    case EventSeverity::info:
    case EventSeverity::debug:
        break;
    }
    // Info and debug land here, as would a value outside the listed cases.
    return name(AlertSeverity::informational);
}

} // namespace kestrune
