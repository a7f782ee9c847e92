#pragma once

#include "core/common/json.h"
#include "core/models/resource_metric_model.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrune {

/// The typed threshold texts of the scan page, by metric key.
using ThresholdInputs = QMap<QString, QString>;

/// A threshold text as a number: trimmed, then a decimal with optional sign, fraction and
/// exponent; anything else gives none.
std::optional<double> parseThreshold(const QString &text);
/// One rule object per ticked metric with at least one threshold, in selection order:
/// "metric_key", the thresholds that parse, and "comparison" "lt" for "online".
QList<Json> buildMonitoringRules(const ThresholdInputs &critical, const QStringList &selectedKeys,
                                 const ThresholdInputs &warning);
/// The message that stops a save, or none.
std::optional<QString> validateMonitoringSelection(const ThresholdInputs &critical,
                                                   const QStringList &selectedKeys,
                                                   const ThresholdInputs &warning);
/// Ticks "online" when the scan reported it, with a critical threshold of "1" when its field
/// is empty.
void applyAutomaticConnectivityMonitoring(ThresholdInputs &critical,
                                          const QList<ResourceMetricModel> &metrics,
                                          QStringList &selectedKeys);
/// One empty warning and critical input per metric key (a repeated key shares one pair).
void initializeThresholdControllers(ThresholdInputs &critical,
                                    const QList<ResourceMetricModel> &metrics,
                                    ThresholdInputs &warning);

} // namespace kestrune
