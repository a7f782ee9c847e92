/*
 * Turns an alert's summary string into a display sentence plus indented JSON. Text that does not
 * parse to a JSON object is passed back unchanged; an object goes through a chain of checks that
 * picks its own message, health wording, metric wording or a generic list of its members. The
 * wording helpers let exceptions from wrongly typed members escape, and the public entry point
 * catches them and returns the original summary.
 */
#include "shared/formatters/alert_summary_format.h"

#include "core/common/json.h"
#include "shared/formatters/metric_alert_messages.h"
#include "shared/formatters/wording_rules.h"

#include <QHash>
#include <QStringList>

namespace kestrune {

namespace {

const QString kNoDetails = QStringLiteral("No additional details.");

QString healthText(const Json &object)
{
    // A missing reason becomes "unknown", which is not in the table and so ends in the "Health
    // issue: " fallback.
    const QString reason =
        json::optionalString(object, "reason").value_or(QStringLiteral("unknown"));
    static const QHash<QString, QString> texts = {
        {QStringLiteral("offline"), QStringLiteral("This device is not responding.")},
        {QStringLiteral("container_missing"), QStringLiteral("The container no longer exists.")},
        {QStringLiteral("container_unhealthy"),
         QStringLiteral("The container failed its health check.")},
        {QStringLiteral("container_stopped"), QStringLiteral("The container is stopped.")},
        {QStringLiteral("container_restarting"), QStringLiteral("The container is restarting.")},
        {QStringLiteral("provider_disconnected"), QStringLiteral("The provider is disconnected.")},
        {QStringLiteral("service_disconnected"), QStringLiteral("The service is disconnected.")},
        {QStringLiteral("no_health_signals"), QStringLiteral("No health signals are available.")},
    };
    const auto it = texts.constFind(reason);
    if (it != texts.constEnd())
        return *it;
    return QStringLiteral("Health issue: ") + wording::humanizeKey(reason) + QLatin1Char('.');
}

QString metricThresholdText(const Json &object)
{
    // The three texts are read before the numbers, so a key of the wrong kind always makes
    // the summary unreadable.
    const QString metricKey =
        json::optionalString(object, "metric_key").value_or(QStringLiteral("metric"));
    const QString comparison =
        json::optionalString(object, "comparison").value_or(QStringLiteral("gte"));
    const QString severity =
        json::optionalString(object, "severity").value_or(QStringLiteral("warning"));
    const Json value = json::member(object, "current_value");
    const Json threshold = json::member(object, "threshold");
    // Both must be JSON numbers. If either is a string such as "90", the sentence names just the
    // metric, without comparison or severity.
    if (value.is_number() && threshold.is_number()) {
        return MetricAlertMessages::alertSummary({.comparison = comparison,
                                                  .metricKey = metricKey,
                                                  .severity = severity,
                                                  .threshold = threshold.get<double>(),
                                                  .value = value.get<double>()});
    }
    return wording::humanizeKey(metricKey) + QStringLiteral(" alert triggered.");
}

QString valueText(const Json &value)
{
    if (value.is_null())
        return QStringLiteral("unknown");
    if (value.is_number())
        return wording::number(value.get<double>());
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("yes") : QStringLiteral("no");
    if (value.is_string())
        return json::qs(value.get_ref<const std::string &>());
    // Nested containers become compact JSON so that the entry stays within the one-sentence
    // summary.
    if (value.is_object() || value.is_array())
        return json::compact(value);
    return json::textForm(value);
}

QString genericText(const Json &object)
{
    if (object.empty())
        return kNoDetails;
    // Tried in this order; null members are passed over, and the first text that is not blank
    // becomes the whole summary.
    for (const char *key : {"message", "description", "detail"}) {
        const Json value = json::member(object, key);
        if (value.is_null())
            continue;
        if (value.is_string()) {
            const QString text = json::qs(value.get_ref<const std::string &>()).trimmed();
            if (!text.isEmpty())
                return text;
        }
        // The first non-null member decides, even when unusable: {"description": 5, "detail": "x"}
        // stops at "description", and both then appear in the list below.
        break;
    }
    QStringList entries;
    for (const auto &[key, value] : object.items()) {
        // Skipped members still leave the object non-empty, so {"type": "x"} ends with no entries
        // and reads "Alert details recorded."
        if (key == "type" || key == "state")
            continue;
        entries << wording::humanizeKey(json::qs(key)) + QStringLiteral(": ") + valueText(value);
    }
    if (entries.isEmpty())
        return QStringLiteral("Alert details recorded.");
    return entries.join(QStringLiteral(" · "));
}

QString mapText(const Json &object)
{
    // Read before the message, so a type of the wrong kind sends the summary back as it came even
    // when a message is present.
    const std::optional<QString> type = json::optionalString(object, "type");
    // A message that is not blank wins over the health and metric wording, whatever the type says.
    if (const auto message = wording::textMember(object, "message")) {
        const QString trimmed = message->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    if (type && *type == QLatin1String("resource.health"))
        return healthText(object);
    // Recognises a health object without the type, by a textual reason next to a state object.
    if (wording::textMember(object, "reason") && json::member(object, "state").is_object())
        return healthText(object);
    // Presence alone selects the metric wording; the kind of the value is checked inside.
    if (object.contains("metric_key"))
        return metricThresholdText(object);
    return genericText(object);
}

} // namespace

AlertSummaryDisplay AlertSummaryFormat::format(const QString &summary)
{
    const QString trimmed = summary.trimmed();
    if (trimmed.isEmpty())
        return {kNoDetails, std::nullopt};
    const std::optional<Json> decoded = json::tryParse(trimmed.toUtf8());
    // Valid JSON that is not an object, such as 42 or an array, also counts as plain text. The
    // untrimmed summary is returned.
    if (!decoded || !decoded->is_object())
        return {summary, std::nullopt};
    try {
        // Both parts are built inside the try, so a throw discards the indented JSON along with
        // the sentence.
        return {mapText(*decoded), json::indented(*decoded)};
    } catch (const std::exception &) {
        // A key the wording reads holds the wrong kind of value: show the summary as it came.
        return {summary, std::nullopt};
    }
}

} // namespace kestrune
