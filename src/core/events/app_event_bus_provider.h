#pragma once

#include "core/container/container.h"
#include "core/events/app_event_bus.h"

#include <memory>

namespace kestrune {

/// The one event bus of the process; it does not depend on the signed-in user.
inline const Provider<std::shared_ptr<AppEventBus>> appEventBusProvider{
    "appEventBusProvider", [](Ref &ref) {
        auto bus = std::make_shared<AppEventBus>();
        ref.onDispose([bus] { bus->dispose(); });
        return bus;
    }};

} // namespace kestrune
