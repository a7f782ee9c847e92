#pragma once

#include "core/models/provider_model.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace kestrune {

class Container;

/// Ties a provider kind to its built-in daemon plugin: enabled before a provider is set up,
/// unloaded when it is disconnected, and the whole provider deactivated. Holds no state; the
/// container is the calling view's.
class ProviderService
{
public:
    /// True when the kind's built-in plugin was disabled and is now enabled (the daemon has
    /// then been restarted).
    static QCoro::Task<bool> ensureBundledPluginEnabled(Container &container, QString type);
    /// Disables the kind's built-in plugin and restarts the daemon, when it was enabled.
    static QCoro::Task<> unloadBundledPlugin(Container &container, QString type);
    /// Daemon link, local resources, local provider row, plugin, then a synchronisation when
    /// the connection is configured; stops at the first step that fails.
    static QCoro::Task<> deactivate(Container &container, ProviderModel provider);
};

} // namespace kestrune
