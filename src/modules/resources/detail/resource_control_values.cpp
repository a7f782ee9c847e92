/*
 * Maps a control's declared type, range, step and value to an editor, to the texts and numbers
 * that editor shows, and back to the JSON that is sent. controlEditor() makes the choice;
 * hasRange() is shared by it, the full-width test and the slider steps, so these agree on what a
 * slider is. The slider readout and the number field both pass through coerceNumber(), and enum
 * options are matched by text form in both directions. Nothing here keeps state between calls
 * apart from one compiled pattern.
 */
#include "modules/resources/detail/resource_control_values.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace kestrune {

namespace {

// Strictly smaller: with minimum and maximum both 0 there is nothing to slide over, and a writable
// number gets the number field.
bool hasRange(const ResourceControlModel &control)
{
    return control.min && control.max && *control.min < *control.max;
}

} // namespace

ControlEditor controlEditor(const ResourceControlModel &control)
{
    // Checked before the type, so a read-only boolean shows its value and no switch.
    if (!control.writable)
        return ControlEditor::readOnly;
    // Value types are matched exactly: "Boolean" or "bool" is not a switch.
    const QString &type = control.valueType;
    if (type == QLatin1String("boolean"))
        return ControlEditor::toggle;
    if (type == QLatin1String("enum"))
        return ControlEditor::dropDown;
    if (type == QLatin1String("number"))
        return hasRange(control) ? ControlEditor::slider : ControlEditor::numberField;
    if (type == QLatin1String("string"))
        return ControlEditor::text;
    return ControlEditor::applyCurrent;
}

QString controlEditorName(ControlEditor editor)
{
    switch (editor) {
    case ControlEditor::toggle:
        return QStringLiteral("toggle");
    case ControlEditor::dropDown:
        return QStringLiteral("dropDown");
    case ControlEditor::slider:
        return QStringLiteral("slider");
    case ControlEditor::numberField:
        return QStringLiteral("numberField");
    case ControlEditor::text:
        return QStringLiteral("text");
    case ControlEditor::applyCurrent:
        return QStringLiteral("applyCurrent");
    case ControlEditor::readOnly:
        break;
    }
    return QStringLiteral("readOnly");
}

bool usesFullWidthEditor(const ResourceControlModel &control)
{
    // The same test that leads controlEditor() to a slider; change the two together.
    return control.writable && control.valueType == QLatin1String("number") && hasRange(control);
}

QString enumOptionKey(const ResourceControlOptionModel &option)
{
    return json::textForm(option.value.value_or(Json()));
}

std::optional<QString> selectedEnumValue(const ResourceControlModel &control)
{
    if (control.options.isEmpty())
        return std::nullopt;
    const QString current = json::textForm(control.value.value_or(Json()));
    for (const ResourceControlOptionModel &option : control.options) {
        // Text forms are compared, not JSON values, so the value and the option may differ in JSON
        // type and still match.
        if (enumOptionKey(option) == current)
            return current;
    }
    return enumOptionKey(control.options.first());
}

Json enumValueForKey(const ResourceControlModel &control, const QString &key)
{
    if (control.options.isEmpty())
        return Json();
    for (const ResourceControlOptionModel &option : control.options) {
        if (enumOptionKey(option) == key)
            return option.value.value_or(Json());
    }
    return control.options.first().value.value_or(Json());
}

QString formatReadonlyValue(const ResourceControlModel &control)
{
    if (control.valueType != QLatin1String("json"))
        return control.displayValue();
    try {
        return json::indented(control.value.value_or(Json()));
    } catch (...) {
        // Text that is not valid UTF-8 cannot be encoded.
        return control.displayValue();
    }
}

Json coerceNumber(const ResourceControlModel &control, double x)
{
    const bool wholeSteps = control.step && *control.step >= 1;
    // With step 1, 21.0 becomes the integer 21 and 21.5 stays real; with step 0.5 or none, 21.0
    // stays real too. Below the bound a double holds whole numbers exactly and the cast fits
    // qint64.
    if (wholeSteps && std::isfinite(x) && x == std::trunc(x) && std::abs(x) < 9.0e15)
        return Json(static_cast<qint64>(x));
    return Json(x);
}

std::optional<double> numericValue(const ResourceControlModel &control)
{
    if (control.value && control.value->is_number())
        return control.value->get<double>();
    if (control.value && control.value->is_string()) {
        bool ok = false;
        const double parsed =
            json::qs(control.value->get_ref<const std::string &>()).trimmed().toDouble(&ok);
        // Only text can end in none: " 21.5 " gives 21.5, "on" gives none.
        if (!ok)
            return std::nullopt;
        return parsed;
    }
    return control.min.value_or(0.0);
}

QString textValue(const ResourceControlModel &control)
{
    if (!control.value || control.value->is_null())
        return {};
    return json::textForm(*control.value);
}

int sliderDivisions(const ResourceControlModel &control)
{
    if (!control.step || *control.step <= 0 || !hasRange(control))
        return 0;
    // The guard above keeps a zero step out of this division. 0 to 100 in steps of 5 gives 20; 0
    // to 1000 in steps of 1 is cut to 200; a step wider than the range still gives 1. Clamping
    // before the cast keeps huge counts within int.
    const double steps = std::round((*control.max - *control.min) / *control.step);
    return static_cast<int>(std::clamp(steps, 1.0, 200.0));
}

int sliderLabelDecimals(const ResourceControlModel &control)
{
    return control.step && *control.step < 1 ? 1 : 0;
}

QString sliderReadout(const ResourceControlModel &control, double current)
{
    return json::textForm(coerceNumber(control, current)) + control.unit.value_or(QString());
}

QString filterNumberInput(const QString &text)
{
    // Each part is optional, so this matches any text, if only with nothing: "12.5kg" keeps 12.5,
    // "1.2.3" keeps 1.2, "abc" keeps nothing, and a lone minus stays so that typing can go on.
    static const QRegularExpression leading(QStringLiteral("^-?\\d*\\.?\\d*"));
    // \d would take any script's digits; the field keeps ASCII ones only.
    const QRegularExpressionMatch match = leading.match(
        text, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    QString kept = match.hasMatch() ? match.captured(0) : QString();
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const QChar c = kept.at(i);
        if (c.isDigit() && (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return kept.left(i);
    }
    return kept;
}

std::optional<Json> numberFieldValue(const ResourceControlModel &control, const QString &text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    const double parsed = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(parsed))
        return std::nullopt;
    return coerceNumber(control, parsed);
}

Json deviceSetParams(const ResourceControlModel &control, const Json &value)
{
    const QString code = control.commandKey.value_or(control.key);
    Json params = Json::object();
    params["code"] = json::ss(code);
    params["value"] = value;
    return params;
}

} // namespace kestrune
