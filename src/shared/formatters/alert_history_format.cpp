/*
 * Words one alert history entry as two texts. The label is chosen by comparing the action with
 * known strings, and the two actions whose text depends on the payload go to a helper. Each helper
 * falls back to a shorter phrase when the payload lacks usable details, so these actions still get
 * a label.
 */
#include "shared/formatters/alert_history_format.h"

#include "core/models/alert_model.h"
#include "shared/formatters/kestrune_date_time_format.h"
#include "shared/formatters/wording_rules.h"

namespace kestrune {

namespace {

QString suppressedLabel(const Json &payload)
{
    // Only a JSON true counts here and it outranks "until"; a string "true" or a number 1 falls
    // through to the date.
    const Json indefinite = json::member(payload, "indefinite");
    if (indefinite.is_boolean() && indefinite.get<bool>())
        return QStringLiteral("Suppressed indefinitely");
    if (const auto until = wording::textMember(payload, "until")) {
        // A date that does not parse is left out, giving plain "Suppressed".
        if (const auto at = DateTime::tryParse(*until))
            return QStringLiteral("Suppressed until ") +
                   KestruneDateTimeFormat::formatDateTime(*at);
    }
    return QStringLiteral("Suppressed");
}

QString priorityChangedLabel(const Json &payload)
{
    const auto from = wording::textMember(payload, "from");
    const auto to = wording::textMember(payload, "to");
    if (from && to)
        return QStringLiteral("Priority changed from ") + *from + QStringLiteral(" to ") + *to;
    return QStringLiteral("Priority changed");
}

} // namespace

QString AlertHistoryFormat::label(const AlertHistoryEntry &entry)
{
    const QString &action = entry.action;
    if (action == QLatin1String("raised"))
        return QStringLiteral("Alert raised");
    if (action == QLatin1String("acknowledged"))
        return QStringLiteral("Acknowledged");
    if (action == QLatin1String("suppressed"))
        return suppressedLabel(entry.payload);
    if (action == QLatin1String("converted"))
        return QStringLiteral("Converted");
    if (action == QLatin1String("resolved"))
        return QStringLiteral("Resolved automatically");
    if (action == QLatin1String("priority_changed"))
        return priorityChangedLabel(entry.payload);
    // Copied because replace edits in place and the entry is const.
    QString text = action;
    return text.replace(QLatin1Char('_'), QLatin1Char(' '));
}

QString AlertHistoryFormat::subtitle(const AlertHistoryEntry &entry)
{
    return KestruneDateTimeFormat::formatDateTime(entry.createdAt);
}

} // namespace kestrune
