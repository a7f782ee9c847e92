/*
 * Words alert counts and suppression times, and turns a picked local day and time into a moment in
 * UTC. The free functions hold the rules, while KestruneAlertControls translates between QML's
 * values and theirs. A custom end goes through suppressUntil first, and its result can be handed
 * to describe as it is, including the empty value for a refused time.
 */
#include "shared/widgets/alert_suppress.h"

#include "core/models/alert_suppress_duration.h"
#include "shared/formatters/alert_summary_format.h"
#include "shared/formatters/kestrune_date_time_format.h"

#include <QDateTime>

namespace kestrune {

QString alertBadgeText(int count)
{
    if (count < 1)
        return {};
    // 99 is still shown as a number; 100 is the first count to become "99+".
    if (count >= 100)
        return QStringLiteral("99+");
    return QString::number(count);
}

std::optional<DateTime> resolveSuppressUntil(const DateTime &now, QDate date, int hour, int minute,
                                             const QTimeZone &zone)
{
    const QDateTime picked(date, QTime(hour, minute), zone);
    // Catches a day such as 30 February or an hour of 24.
    if (!picked.isValid())
        return std::nullopt;
    const DateTime until =
        DateTime::fromMillisecondsSinceEpoch(picked.toMSecsSinceEpoch(), /*isUtc=*/true);
    // An end equal to now is refused too, since it would suppress nothing.
    if (until.microsecondsSinceEpoch() <= now.microsecondsSinceEpoch())
        return std::nullopt;
    return until;
}

QString describeSuppressUntil(bool indefinite, const std::optional<DateTime> &until)
{
    // Tested first, so an end passed along with indefinite is ignored.
    if (indefinite)
        return QStringLiteral("indefinitely");
    if (!until)
        return QStringLiteral("now");
    return QStringLiteral("until ") + KestruneDateTimeFormat::formatDateTime(*until);
}

QStringList KestruneAlertControls::suppressLabels()
{
    QStringList labels;
    for (const AlertSuppressDuration value : allAlertSuppressDurations())
        labels.append(label(value));
    return labels;
}

int KestruneAlertControls::customChoice()
{
    // Serves as an index into suppressLabels, so the list of durations must keep the order of the
    // enum's values.
    return int(AlertSuppressDuration::custom);
}

QVariantMap KestruneAlertControls::summary(const QString &summary)
{
    const AlertSummaryDisplay display = AlertSummaryFormat::format(summary);
    return {{QStringLiteral("text"), display.text},
            {QStringLiteral("raw"), display.rawJson.value_or(QString())}};
}

QVariant KestruneAlertControls::suppressUntil(const QDateTime &now, int year, int month, int day,
                                              int hour, int minute)
{
    const DateTime from = DateTime::fromMillisecondsSinceEpoch(now.toMSecsSinceEpoch(), true);
    const std::optional<DateTime> until = resolveSuppressUntil(
        from, QDate(year, month, day), hour, minute, QTimeZone::systemTimeZone());
    if (!until)
        return {};
    // The division loses nothing, because until was built from whole milliseconds.
    return QDateTime::fromMSecsSinceEpoch(until->microsecondsSinceEpoch() / 1000,
                                          QTimeZone::utc());
}

QString KestruneAlertControls::describe(bool indefinite, const QVariant &until)
{
    std::optional<DateTime> end;
    // Undefined, null and values that are no date all leave end empty, which is worded as "now"
    // unless indefinite is set.
    if (until.isValid() && !until.isNull() && until.toDateTime().isValid())
        end = DateTime::fromMillisecondsSinceEpoch(until.toDateTime().toMSecsSinceEpoch(), true);
    return describeSuppressUntil(indefinite, end);
}

} // namespace kestrune
