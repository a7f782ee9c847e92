#pragma once

#include <QString>

#include <optional>

namespace kestrune {

/// A line of the kiosk command line, resolved.
struct KioskCommand
{
    enum class Kind { None, ShowDisabled, HideDisabled, Unknown };
    Kind kind = Kind::None;
    /// The snack-bar text, or none.
    std::optional<QString> message;

    /// Trims, cuts one leading ":", trims again and lower-cases before matching; an unknown
    /// command repeats the input as typed, trimmed.
    static KioskCommand parse(const QString &input);
};

} // namespace kestrune
