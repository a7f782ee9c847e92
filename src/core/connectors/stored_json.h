#pragma once

#include "core/common/json.h"

#include <QString>

#include <optional>

namespace kestrune::connectors {

/// A stored JSON object; none when the text is absent, blank, malformed or not an object.
std::optional<Json> storedObject(const std::optional<QString> &text);
/// A member as text: absent or null gives empty text, another kind its text form.
QString memberText(const Json &object, std::string_view key);

} // namespace kestrune::connectors
