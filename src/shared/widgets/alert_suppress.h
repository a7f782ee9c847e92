#pragma once

#include "core/common/date_time.h"

#include <QDate>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace kestrune {

/// The text of the bell's badge: none below 1, the count up to 99, "99+" from 100.
QString alertBadgeText(int count);

/// The end of a custom suppression: the picked day and time read in `zone`, in UTC; none when
/// that moment is not after `now` (the picker then asks for a time in the future).
std::optional<DateTime> resolveSuppressUntil(const DateTime &now, QDate date, int hour, int minute,
                                             const QTimeZone &zone);

/// "indefinitely", "now", or "until " + the end as the lists show a time.
QString describeSuppressUntil(bool indefinite, const std::optional<DateTime> &until);

} // namespace kestrune
