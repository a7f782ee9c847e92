#pragma once

#include "core/container/container.h"

namespace kestrune {

/// Open alerts in the visible contexts of the active user; 0 with nobody signed in. Follows
/// every change of the alerts and of the visible set.
extern const StreamProvider<int> openAlertCountProvider;

} // namespace kestrune
