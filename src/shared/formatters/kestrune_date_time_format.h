#pragma once

#include <QString>

#include "core/common/date_time.h"

namespace kestrune {

/// A point in time as the lists show it, in US English whatever the system's locale:
/// "Today at 3:07 PM", "Yesterday at ...", "Mar 5 at ..." or "Mar 5, 2023 at ...".
class KestruneDateTimeFormat
{
public:
    /// Judged against the current time of the process clock.
    static QString formatDateTime(const DateTime &time);
    /// Judged against the given current time; both are read in the local time zone.
    static QString formatDateTime(const DateTime &time, const DateTime &now);
};

} // namespace kestrune
