#pragma once

#include <QString>

#include <optional>
#include <string_view>

#include "core/common/json.h"

/// Rules shared by every piece of wording: how numbers and raw keys read in a sentence.
namespace kestrune::wording {

/// A whole number without decimals ("5"), any other with exactly one ("72.5", "20.0").
QString number(double value);

/// "cpu_percent" -> "Cpu Percent"; a "." stays ("disk.used_pct" -> "Disk.used Pct").
QString humanizeKey(const QString &key);

/// As humanizeKey, but a "." also separates words ("switch.on" -> "Switch On").
QString humanizeEventKey(const QString &key);

/// A member that is a JSON text, else none (no error).
std::optional<QString> textMember(const Json &object, std::string_view key);

} // namespace kestrune::wording
