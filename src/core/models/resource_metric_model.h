#pragma once

#include <QString>

#include <optional>

#include "core/common/json.h"

namespace kestrune {

/// One reading of a resource as the daemon reports it when the resource is scanned.
struct ResourceMetricModel
{
    /// Empty when the daemon gives none.
    QString key;
    QString label;
    /// For example "%".
    std::optional<QString> unit;
    std::optional<double> value;
    /// "number" unless the daemon says otherwise (for example "percent").
    QString valueType = QStringLiteral("number");

    bool operator==(const ResourceMetricModel &) const = default;

    /// A present non-text value at a text key throws TypeError; "value" never fails (a number
    /// or numeric text, anything else gives none).
    static ResourceMetricModel fromJson(const Json &json);

    /// The value in fixed-point (1 decimal for percentages, else 2) followed by the unit, or
    /// "—" without a value.
    QString displayValue() const;
};

} // namespace kestrune
