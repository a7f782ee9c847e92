#pragma once

#include "core/common/json.h"
#include "core/models/resource_model.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace kestrune {

/// A monitor's present health, worked out locally from the stored resource.
enum class MonitorHealth { ok, warn, crit, unknown, disabled };

QString monitorHealthLabel(MonitorHealth health);
/// Critical first: critical 0, warning 1, unknown 2, ok 3, disabled 4.
int monitorHealthRank(MonitorHealth health);
/// The fixed colour of a health, or none for the theme's muted text colour.
std::optional<QColor> monitorHealthColor(MonitorHealth health);

/// One metric-threshold rule of the daemon, as the monitors panel shows it.
struct MonitorRow
{
    QString id;
    QString name;
    QString displayName;
    bool enabled = false;
    MonitorHealth health = MonitorHealth::unknown;
    std::optional<QString> contextId;
    std::optional<QString> resourceId;
    std::optional<QString> resourceName;
    /// Sent back unchanged when the monitor is enabled or disabled.
    Json definition = Json::object();

    bool operator==(const MonitorRow &) const = default;
};

/// Whether `value` breaches `threshold` under the comparison ("gt", "gte", "lt", "lte"; any
/// other text is "gte"). NaN never breaches.
bool compareMetric(const QString &comparison, double value, double threshold);
/// A JSON number, or a text that is a decimal number once trimmed; never NaN or infinity.
std::optional<double> monitorNumber(const Json &value);
/// The resource's state value under the key: a number, or 1/0 for a boolean.
std::optional<double> monitorMetricValue(const std::optional<ResourceModel> &resource,
                                         const QString &metricKey);
MonitorHealth evaluateMonitorHealth(const QString &comparison, const Json &criticalThreshold,
                                    bool enabled, const QString &metricKey,
                                    const std::optional<ResourceModel> &resource,
                                    const Json &warningThreshold);
bool isOfflineMonitor(const QString &metricKey, const QString &comparison);
QString monitorDisplayName(const QString &comparison, const QString &metricKey,
                           const QString &ruleName, const std::optional<QString> &resourceName);

/// The monitors among the daemon's rules, by resource name then display name. A text key of
/// the wrong JSON type fails the whole list (TypeError).
QList<MonitorRow> monitorRows(const QList<Json> &rules, const QList<ResourceModel> &resources);

enum class MonitorSortColumn { none, state, resource, monitor };
QList<MonitorRow> sortedMonitors(const QList<MonitorRow> &rows, MonitorSortColumn column,
                                 bool ascending);

} // namespace kestrune
