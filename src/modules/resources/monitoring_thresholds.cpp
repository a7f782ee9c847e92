/*
 * Turns the threshold texts typed per metric into rule objects, with parseThreshold deciding
 * throughout what counts as a number. The input maps are first filled with one empty entry per
 * metric; the connectivity default relies on those entries. Validation refuses a selected metric
 * without a usable threshold, whereas building leaves such a metric out without a message.
 */
#include "modules/resources/monitoring_thresholds.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace kestrune {

std::optional<double> parseThreshold(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    // A text can fit the pattern and still be too large for a double, such as "1e999"; it counts
    // as no number.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QList<Json> buildMonitoringRules(const ThresholdInputs &critical, const QStringList &selectedKeys,
                                 const ThresholdInputs &warning)
{
    QList<Json> rules;
    for (const QString &key : selectedKeys) {
        // A key missing from a map reads as an empty text, which parses to none, the same as an
        // untouched field.
        const std::optional<double> warn = parseThreshold(warning.value(key));
        const std::optional<double> crit = parseThreshold(critical.value(key));
        if (!warn && !crit)
            continue;
        Json rule = Json::object();
        rule["metric_key"] = json::ss(key);
        if (warn)
            rule["warning_threshold"] = *warn;
        if (crit)
            rule["critical_threshold"] = *crit;
        if (key == QLatin1String("online"))
            rule["comparison"] = "lt";
        rules << rule;
    }
    return rules;
}

std::optional<QString> validateMonitoringSelection(const ThresholdInputs &critical,
                                                   const QStringList &selectedKeys,
                                                   const ThresholdInputs &warning)
{
    if (selectedKeys.isEmpty())
        return QStringLiteral("Select at least one metric to monitor.");
    for (const QString &key : selectedKeys) {
        if (!parseThreshold(warning.value(key)) && !parseThreshold(critical.value(key)))
            return QStringLiteral("Set a warning or critical threshold for each selected metric.");
    }
    return std::nullopt;
}

void applyAutomaticConnectivityMonitoring(ThresholdInputs &critical,
                                          const QList<ResourceMetricModel> &metrics,
                                          QStringList &selectedKeys)
{
    const QString online = QStringLiteral("online");
    const bool reported = std::any_of(metrics.begin(), metrics.end(),
                                      [&online](const auto &m) { return m.key == online; });
    if (!reported)
        return;
    if (!selectedKeys.contains(online))
        selectedKeys << online;
    // A typed text is kept, even one that does not parse. Without an entry for "online" nothing is
    // filled in, so initializeThresholdControllers has to run first. With the "lt" comparison from
    // buildMonitoringRules, a threshold of 1 is breached by an offline state of 0 and not by an
    // online state of 1.
    if (critical.contains(online) && critical.value(online).trimmed().isEmpty())
        critical.insert(online, QStringLiteral("1"));
}

void initializeThresholdControllers(ThresholdInputs &critical,
                                    const QList<ResourceMetricModel> &metrics,
                                    ThresholdInputs &warning)
{
    critical.clear();
    warning.clear();
    for (const ResourceMetricModel &metric : metrics) {
        critical.insert(metric.key, QString());
        warning.insert(metric.key, QString());
    }
}

} // namespace kestrune
