#pragma once

#include <QString>

#include <optional>

namespace kestrune {

/// An alert summary ready to show: one sentence, and the summary object pretty-printed for
/// the raw-details view.
struct AlertSummaryDisplay
{
    QString text;
    /// Two-space indented JSON; none when the summary was not a JSON object.
    std::optional<QString> rawJson;

    bool operator==(const AlertSummaryDisplay &) const = default;
};

/// Turns the summary an alert carries (plain text, or the JSON object that the daemon writes
/// for health and metric alerts) into the sentence operators read.
class AlertSummaryFormat
{
public:
    /// Never fails: a summary that cannot be worded is shown as it came.
    static AlertSummaryDisplay format(const QString &summary);
};

} // namespace kestrune
