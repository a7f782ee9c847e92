#pragma once

#include "core/common/json.h"
#include "core/models/resource_control_model.h"

#include <QString>

#include <optional>

// What a control row shows and sends: the editor a control gets, the texts it starts from and
// the value each editor produces. Pure functions, so every rule is tested without a window.

namespace kestrune {

/// The editor of one control row.
enum class ControlEditor {
    /// A writable "boolean".
    toggle,
    /// A writable "enum": a drop-down over its options.
    dropDown,
    /// A writable "number" with a range: a slider.
    slider,
    /// A writable "number" without a usable range: a number field with "Apply".
    numberField,
    /// A writable "string": a text field with "Apply".
    text,
    /// A writable control of any other type: its value with "Apply current".
    applyCurrent,
    /// Not writable: its value only.
    readOnly,
};

ControlEditor controlEditor(const ResourceControlModel &control);
/// "toggle", "dropDown", ... as the QML rows switch on them.
QString controlEditorName(ControlEditor editor);

/// Writable numbers with minimum < maximum put their slider under the label.
bool usesFullWidthEditor(const ResourceControlModel &control);

/// The drop-down key shown: the value's text form when an option has it, else the first
/// option's; none without options.
std::optional<QString> selectedEnumValue(const ResourceControlModel &control);
/// The value of the first option whose key is `key`, else of the first option (in its own JSON
/// type); null without options.
Json enumValueForKey(const ResourceControlModel &control, const QString &key);
/// The key of an option's value (its text form; "null" for none).
QString enumOptionKey(const ResourceControlOptionModel &option);

/// JSON indented by two blanks for "json" controls, else the control's display value.
QString formatReadonlyValue(const ResourceControlModel &control);

/// An integer when the step is at least 1 and x is whole, else the real number x.
Json coerceNumber(const ResourceControlModel &control, double x);
/// A number as a real, a numeric text parsed (none when it does not parse), anything else the
/// minimum or 0.
std::optional<double> numericValue(const ResourceControlModel &control);
/// The text the field editors start from: empty for none, else the value's text form.
QString textValue(const ResourceControlModel &control);

/// Slider steps: (max - min) / step rounded, clamped to 1..200; 0 for a continuous slider.
int sliderDivisions(const ResourceControlModel &control);
/// Decimals of the slider's value label: 1 when the step is below 1, else 0.
int sliderLabelDecimals(const ResourceControlModel &control);
/// The readout beside the slider: the text form of the coerced value, then the unit.
QString sliderReadout(const ResourceControlModel &control, double current);

/// The leading part of `text` that a number field keeps: an optional minus sign, digits, an
/// optional point and digits.
QString filterNumberInput(const QString &text);
/// What "Apply" of a number field sends: the coerced number, or none when the trimmed text
/// does not parse.
std::optional<Json> numberFieldValue(const ResourceControlModel &control, const QString &text);

/// The parameters of "device.set": the command key (else the key) and the value.
Json deviceSetParams(const ResourceControlModel &control, const Json &value);

} // namespace kestrune
