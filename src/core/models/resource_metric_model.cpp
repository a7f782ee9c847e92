/*
 * Reads one metric from the daemon's JSON and formats it for display, with the key standing in for
 * a missing label.
 */
#include "core/models/resource_metric_model.h"

namespace kestrune {

ResourceMetricModel ResourceMetricModel::fromJson(const Json &json)
{
    ResourceMetricModel metric;
    const std::optional<QString> key = json::optionalString(json, "key");
    metric.key = key.value_or(QString());
    metric.label = json::optionalString(json, "label").value_or(metric.key);
    metric.unit = json::optionalString(json, "unit");
    metric.value = json::numberRule(json::member(json, "value"));
    metric.valueType = json::optionalString(json, "value_type").value_or(QStringLiteral("number"));
    return metric;
}

QString ResourceMetricModel::displayValue() const
{
    if (!value)
        return QStringLiteral("\u2014");
    // Either sign of a percentage is enough: 41.26 with unit "%" gives "41.3 %", and with type
    // "percent" but no unit it gives "41.3".
    const bool percent = valueType == QLatin1String("percent") || unit == QStringLiteral("%");
    QString text = QString::number(*value, 'f', percent ? 1 : 2);
    if (unit && !unit->isEmpty())
        text += QLatin1Char(' ') + *unit;
    return text;
}

} // namespace kestrune
