#pragma once

#include "core/runtime/runtime_config.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

namespace kestrune {

/// Loads the configuration and, when it is configured, synchronises with the daemon before a
/// page reads its store. False when `page` is gone meanwhile: it has nothing left to load, and
/// the container its backend reads may be gone with it.
QCoro::Task<bool> syncWhenConfigured(QPointer<QObject> page,
                                     std::function<QCoro::Task<RuntimeConfig>()> loadConfig,
                                     std::function<QCoro::Task<>(RuntimeConfig)> sync);

} // namespace kestrune
