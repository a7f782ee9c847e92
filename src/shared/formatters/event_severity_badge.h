#pragma once

#include "core/models/enums.h"

#include <QString>

namespace kestrune {

/// The severity badge an event shows (badges take alert severities): critical stays critical,
/// error is high, warning medium, info and debug informational.
QString eventBadgeSeverity(EventSeverity severity);

} // namespace kestrune
