#include "shared/widgets/alert_suppress.h"

#include "shared/formatters/kestrune_date_time_format.h"

#include <QDateTime>

namespace kestrune {

QString alertBadgeText(int count)
{
    if (count < 1)
        return {};
    if (count >= 100)
        return QStringLiteral("99+");
    return QString::number(count);
}

std::optional<DateTime> resolveSuppressUntil(const DateTime &now, QDate date, int hour, int minute,
                                             const QTimeZone &zone)
{
    const QDateTime picked(date, QTime(hour, minute), zone);
    if (!picked.isValid())
        return std::nullopt;
    const DateTime until =
        DateTime::fromMillisecondsSinceEpoch(picked.toMSecsSinceEpoch(), /*isUtc=*/true);
    if (until.microsecondsSinceEpoch() <= now.microsecondsSinceEpoch())
        return std::nullopt;
    return until;
}

QString describeSuppressUntil(bool indefinite, const std::optional<DateTime> &until)
{
    if (indefinite)
        return QStringLiteral("indefinitely");
    if (!until)
        return QStringLiteral("now");
    return QStringLiteral("until ") + KestruneDateTimeFormat::formatDateTime(*until);
}

} // namespace kestrune
