#pragma once

#include "core/models/resource_model.h"

#include <optional>

namespace kestrune {

/// The zoom level of a stored camera as a short label ("2.5x"); none when its state has no
/// usable zoom value.
std::optional<QString> cameraZoomLabel(const ResourceModel &resource);

} // namespace kestrune
