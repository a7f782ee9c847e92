#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "core/common/json.h"

namespace kestrune {

/// One enumerated choice of a control.
struct ResourceControlOptionModel
{
    /// The value to send; none when the daemon gave none (or null).
    std::optional<Json> value;
    QString label;

    bool operator==(const ResourceControlOptionModel &) const = default;

    /// "label" absent gives the text form of "value" ("null" when that is absent too). A
    /// present non-text "label" throws TypeError.
    static ResourceControlOptionModel fromJson(const Json &json);
};

/// One readable or writable control of a resource as the daemon reports it.
struct ResourceControlModel
{
    /// Empty when the daemon gives none.
    QString key;
    QString label;
    /// Current value exactly as the daemon sent it; none when absent or null.
    std::optional<Json> value;
    /// "json" unless the daemon says otherwise.
    QString valueType = QStringLiteral("json");
    bool writable = false;
    std::optional<QString> unit;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> step;
    QList<ResourceControlOptionModel> options;
    /// Command code sent when the control is set; `key` is used when there is none.
    std::optional<QString> commandKey;

    bool operator==(const ResourceControlModel &) const = default;

    /// A present non-text value at a text key throws TypeError; numbers, "writable" and
    /// non-object options never fail.
    static ResourceControlModel fromJson(const Json &json);

    /// "On"/"Off" for a boolean, the text form of other non-numbers, digits for an integer or
    /// two decimals for a real followed by the unit; "—" without a value.
    QString displayValue() const;
};

} // namespace kestrune
