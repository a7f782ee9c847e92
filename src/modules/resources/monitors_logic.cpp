/*
 * Turns the daemon's rules and the stored resources into sorted rows for the monitors panel.
 * monitorRows keeps the metric-threshold rules, finds each one's resource by id, then derives a
 * display name and a health from the resource's state. Health comes from comparing the state value
 * with the critical and then the warning threshold. sortedMonitors reorders finished rows by a
 * chosen column and leaves its input as it was.
 */
#include "modules/resources/monitors_logic.h"

#include "modules/resources/monitoring_thresholds.h"
#include "shared/formatters/metric_alert_messages.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace kestrune {

namespace {

const QString separator = QStringLiteral(" \u00b7 ");

} // namespace

QString monitorHealthLabel(MonitorHealth health)
{
    switch (health) {
    case MonitorHealth::ok:
        return QStringLiteral("OK");
    case MonitorHealth::warn:
        return QStringLiteral("Warning");
    case MonitorHealth::crit:
        return QStringLiteral("Critical");
    case MonitorHealth::disabled:
        return QStringLiteral("Disabled");
    case MonitorHealth::unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

// sortedMonitors subtracts these ranks to order the state column, so a lower number comes first
// when ascending.
int monitorHealthRank(MonitorHealth health)
{
    switch (health) {
    case MonitorHealth::crit:
        return 0;
    case MonitorHealth::warn:
        return 1;
    case MonitorHealth::unknown:
        return 2;
    case MonitorHealth::ok:
        return 3;
    case MonitorHealth::disabled:
        break;
    }
    return 4;
}

std::optional<QColor> monitorHealthColor(MonitorHealth health)
{
    switch (health) {
    case MonitorHealth::ok:
        return QColor(0xFF43A047u);
    case MonitorHealth::warn:
        return QColor(0xFFFDD835u);
    case MonitorHealth::crit:
        return QColor(0xFFE53935u);
    default:
        return std::nullopt;
    }
}

// The bound itself counts only for the inclusive comparisons: 90 against a threshold of 90
// breaches "gte" and "lte" but not "gt" or "lt".
bool compareMetric(const QString &comparison, double value, double threshold)
{
    if (std::isnan(value) || std::isnan(threshold))
        return false;
    if (comparison == QLatin1String("gt"))
        return value > threshold;
    if (comparison == QLatin1String("lt"))
        return value < threshold;
    if (comparison == QLatin1String("lte"))
        return value <= threshold;
    return value >= threshold;
}

// Null, booleans and other JSON kinds give none, which makes evaluateMonitorHealth skip that
// threshold. Texts follow the same rules as the threshold fields, so " 80 " reads as 80.
std::optional<double> monitorNumber(const Json &value)
{
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isnan(number) ? std::nullopt : std::optional<double>(number);
    }
    if (value.is_string())
        return parseThreshold(json::qs(value.get<std::string>()));
    return std::nullopt;
}

std::optional<double> monitorMetricValue(const std::optional<ResourceModel> &resource,
                                         const QString &metricKey)
{
    if (!resource || !resource->state.is_object())
        return std::nullopt;
    const auto it = resource->state.find(json::ss(metricKey));
    if (it == resource->state.end())
        return std::nullopt;
    // Booleans become numbers so that a state such as "online" can be held against a numeric
    // threshold. A text gives none even if it spells a number, unlike a threshold in
    // monitorNumber.
    if (it->is_boolean())
        return it->get<bool>() ? 1.0 : 0.0;
    if (it->is_number())
        return it->get<double>();
    return std::nullopt;
}

// Disabled wins over everything, and a missing value gives unknown before any threshold is read.
// Critical is tested before warning because a value may breach both: with "gte", warning 80 and
// critical 90, 95 is critical, 85 is a warning and 50 is ok. A value with no usable threshold is
// ok as well.
MonitorHealth evaluateMonitorHealth(const QString &comparison, const Json &criticalThreshold,
                                    bool enabled, const QString &metricKey,
                                    const std::optional<ResourceModel> &resource,
                                    const Json &warningThreshold)
{
    if (!enabled)
        return MonitorHealth::disabled;
    const std::optional<double> value = monitorMetricValue(resource, metricKey);
    if (!value)
        return MonitorHealth::unknown;
    const std::optional<double> critical = monitorNumber(criticalThreshold);
    if (critical && compareMetric(comparison, *value, *critical))
        return MonitorHealth::crit;
    const std::optional<double> warning = monitorNumber(warningThreshold);
    if (warning && compareMetric(comparison, *value, *warning))
        return MonitorHealth::warn;
    return MonitorHealth::ok;
}

// "online" reads as 1 or 0, so only a lower-than comparison watches for the resource going
// offline. The threshold itself is not looked at.
bool isOfflineMonitor(const QString &metricKey, const QString &comparison)
{
    return metricKey == QLatin1String("online") &&
           (comparison == QLatin1String("lt") || comparison == QLatin1String("lte"));
}

QString monitorDisplayName(const QString &comparison, const QString &metricKey,
                           const QString &ruleName, const std::optional<QString> &resourceName)
{
    if (isOfflineMonitor(metricKey, comparison))
        return MetricAlertMessages::monitorLabel(metricKey, comparison);
    // Cutting off the known resource name keeps separators inside the rest: for resource "Router",
    // "Router · disk · used" leaves "disk · used". The offline case above has already returned,
    // whatever the rule is called.
    if (resourceName && ruleName.startsWith(*resourceName + separator))
        return MetricAlertMessages::monitorLabel(
            ruleName.mid(resourceName->size() + separator.size()), comparison);
    // Reached when the name does not start with the present resource name, for example after a
    // rename or when no resource was found. Only the part after the last separator is kept, so
    // "Old · cpu" leaves "cpu".
    const qsizetype last = ruleName.lastIndexOf(separator);
    if (last >= 0)
        return MetricAlertMessages::monitorLabel(ruleName.mid(last + separator.size()), comparison);
    // monitorRows uses the metric key as the name of a rule that has none, so such a rule still
    // gets a readable label. Other names are shown as they are.
    if (ruleName == metricKey)
        return MetricAlertMessages::monitorLabel(metricKey, comparison);
    return ruleName;
}

QList<MonitorRow> monitorRows(const QList<Json> &rules, const QList<ResourceModel> &resources)
{
    // Indexed by id so that each rule finds its resource without a search through the list. If an
    // id occurs twice, the later resource replaces the earlier one.
    QHash<QString, ResourceModel> byId;
    for (const ResourceModel &resource : resources)
        byId.insert(resource.id, resource);

    QList<MonitorRow> rows;
    for (const Json &rule : rules) {
        if (!rule.is_object())
            continue;
        const auto definitionIt = rule.find("definition");
        if (definitionIt == rule.end() || !definitionIt->is_object())
            continue;
        const Json &definition = *definitionIt;
        const auto type = definition.find("type");
        // A type that is not a string simply compares unequal, so the rule is skipped and the rest
        // of the list goes on.
        if (type == definition.end() || *type != "metric_threshold")
            continue;
        MonitorRow row;
        const std::optional<QString> metricKey = json::optionalString(definition, "metric_key");
        const QString metric = metricKey.value_or(QStringLiteral("metric"));
        const QString comparison =
            json::optionalString(definition, "comparison").value_or(QStringLiteral("gte"));
        row.id = json::optionalString(rule, "id").value_or(QString());
        row.name = json::optionalString(rule, "name").value_or(metric);
        const auto enabled = rule.find("enabled");
        // A missing or non-boolean flag counts as off, and the row then shows as disabled.
        row.enabled = enabled != rule.end() && enabled->is_boolean() && enabled->get<bool>();
        row.contextId = json::optionalString(rule, "context_id");
        row.resourceId = json::optionalString(definition, "resource_id");
        row.definition = definition;
        std::optional<ResourceModel> resource;
        // If the id is absent or matches no resource, the row is still listed, without a resource
        // name; when enabled, its health is unknown.
        if (row.resourceId && byId.contains(*row.resourceId)) {
            resource = byId.value(*row.resourceId);
            row.resourceName = resource->name;
        }
        // Needs the row's name and resource name, so both are set before this call. The sort below
        // uses the result in turn.
        row.displayName = monitorDisplayName(comparison, metric, row.name, row.resourceName);
        row.health = evaluateMonitorHealth(
            comparison, json::member(definition, "critical_threshold"), row.enabled, metric,
            resource, json::member(definition, "warning_threshold"));
        rows << row;
    }
    // Rows without a resource name compare as empty text and so come first. Rows equal in both
    // names keep the order of the rules.
    std::stable_sort(rows.begin(), rows.end(), [](const MonitorRow &a, const MonitorRow &b) {
        const QString an = a.resourceName.value_or(QString());
        const QString bn = b.resourceName.value_or(QString());
        if (an != bn)
            return an < bn;
        return a.displayName < b.displayName;
    });
    return rows;
}

QList<MonitorRow> sortedMonitors(const QList<MonitorRow> &rows, MonitorSortColumn column,
                                 bool ascending)
{
    if (column == MonitorSortColumn::none)
        return rows;
    const auto compare = [column](const MonitorRow &a, const MonitorRow &b) {
        switch (column) {
        case MonitorSortColumn::state:
            return monitorHealthRank(a.health) - monitorHealthRank(b.health);
        case MonitorSortColumn::resource:
            return QString::compare(a.resourceName.value_or(QString()),
                                    b.resourceName.value_or(QString()));
        case MonitorSortColumn::monitor:
        case MonitorSortColumn::none:
            break;
        }
        // Reached for the monitor column; none has already returned above.
        return QString::compare(a.displayName, b.displayName);
    };
    QList<MonitorRow> sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&compare, ascending](const MonitorRow &a, const MonitorRow &b) {
                         const int order = compare(a, b);
                         // Descending order tests the opposite sign instead of reversing the
                         // sorted list, so rows that compare equal keep their incoming order in
                         // both directions. Both tests are strict, as the sort requires: equal
                         // rows must not count as less than each other.
                         return ascending ? order < 0 : order > 0;
                     });
    return sorted;
}

} // namespace kestrune
