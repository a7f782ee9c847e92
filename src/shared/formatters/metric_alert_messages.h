#pragma once

#include <QString>

namespace kestrune {

/// Wording of metric-threshold alerts and monitors, and the rewriting of raw alert titles.
class MetricAlertMessages
{
public:
    struct SummaryArgs
    {
        /// "gt", "gte", "lt" or "lte".
        QString comparison;
        QString metricKey;
        /// "critical", or anything else for the warning level.
        QString severity;
        double threshold = 0;
        double value = 0;
    };

    struct TitleArgs
    {
        QString comparison;
        QString metricKey;
        QString resourceName;
        double threshold = 0;
    };

    /// "Cpu Percent is 97.2, which is above the critical alert level of 90."
    static QString alertSummary(const SummaryArgs &args);
    /// "NAS: Cpu Percent is too high", or "NAS is offline" for an offline monitor.
    static QString alertTitle(const TitleArgs &args);
    /// The title rewritten in the wording above where the title and the stored summary allow
    /// it; otherwise the title unchanged.
    static QString normalizeTitle(const QString &title, const QString &summary);
    /// "Offline alert" for an offline monitor, else the humanised metric key.
    static QString monitorLabel(const QString &metricKey, const QString &comparison);
};

} // namespace kestrune
