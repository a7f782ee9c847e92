/*
 * Reads the daemon's JSON for one control into typed fields and renders the control's current
 * value as text. ResourceControlModel::fromJson builds each option through
 * ResourceControlOptionModel::fromJson, and both take "value" through optionalValue, so an
 * explicit null ends up the same as an absent key. displayValue works later from the stored value
 * and unit alone.
 */
#include "core/models/resource_control_model.h"

namespace kestrune {

namespace {

std::optional<Json> optionalValue(const Json &json, std::string_view key)
{
    Json value = json::member(json, key);
    if (value.is_null())
        return std::nullopt;
    return value;
}

} // namespace

ResourceControlOptionModel ResourceControlOptionModel::fromJson(const Json &json)
{
    ResourceControlOptionModel option;
    option.value = optionalValue(json, "value");
    const std::optional<QString> label = json::optionalString(json, "label");
    // Only an absent label falls back to the value; a label sent as empty text stays empty.
    option.label = label ? *label : json::textForm(option.value.value_or(Json()));
    return option;
}

ResourceControlModel ResourceControlModel::fromJson(const Json &json)
{
    ResourceControlModel control;
    const Json options = json::member(json, "options");
    if (options.is_array()) {
        for (const Json &item : options) {
            // Items of another kind are skipped, so ["a", {"value": 1}] gives one option.
            if (item.is_object())
                control.options.append(ResourceControlOptionModel::fromJson(item));
        }
    }
    control.key = json::optionalString(json, "key").value_or(QString());
    // The key has to be read first, since it stands in for a missing label.
    control.label = json::optionalString(json, "label").value_or(control.key);
    control.value = optionalValue(json, "value");
    control.valueType = json::optionalString(json, "value_type").value_or(QStringLiteral("json"));
    // Only the literal true: "true" or 1 from a sloppy provider must not make a control settable.
    const Json writable = json::member(json, "writable");
    control.writable = writable.is_boolean() && writable.get<bool>();
    control.unit = json::optionalString(json, "unit");
    control.min = json::numberRule(json::member(json, "min"));
    control.max = json::numberRule(json::member(json, "max"));
    control.step = json::numberRule(json::member(json, "step"));
    control.commandKey = json::optionalString(json, "command_key");
    return control;
}

QString ResourceControlModel::displayValue() const
{
    if (!value || value->is_null())
        return QStringLiteral("\u2014");
    if (value->is_boolean())
        return value->get<bool>() ? QStringLiteral("On") : QStringLiteral("Off");
    // Booleans must be handled before this test, which would otherwise give them their text form
    // instead of On or Off.
    if (!value->is_number())
        return json::textForm(*value);
    QString text;
    // An integer 21 keeps its digits, while 21.5 becomes "21.50".
    if (value->is_number_integer() || value->is_number_unsigned())
        text = json::textForm(*value);
    else
        text = QString::number(value->get<double>(), 'f', 2);
    if (unit && !unit->isEmpty())
        text += QLatin1Char(' ') + *unit;
    return text;
}

} // namespace kestrune
