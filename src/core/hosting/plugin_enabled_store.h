#pragma once

#include "core/container/container.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

namespace kestrune {

/// Which of the daemon's plugins the user has disabled ("plugin-preferences.json"). Keeps
/// nothing in memory: every call reads the file again. On a fresh install the shipped
/// provider plugins start disabled.
class PluginEnabledStore
{
public:
    static QCoro::Task<QString> storagePath();

    /// The disabled ids, in order of first appearance. The first read on a machine writes the
    /// first-run defaults; a damaged file is moved aside (appfiles::readStoredText) and
    /// replaced by nothing disabled.
    QCoro::Task<QStringList> loadDisabled() const;
    /// Trims the id (a blank one is an ArgumentError) and saves the set, also when nothing
    /// changed.
    QCoro::Task<> setEnabled(QString id, bool enabled) const;
    /// The id exactly as given is not disabled.
    QCoro::Task<bool> isEnabled(QString id) const;
    /// Enables a disabled plugin; true when it was disabled, false (and nothing written) when
    /// it was not.
    QCoro::Task<bool> ensureEnabled(QString id) const;

private:
    QCoro::Task<QStringList> initializeDefaults() const;
    QCoro::Task<> saveDisabled(QStringList disabled) const;
};

inline const Provider<std::shared_ptr<const PluginEnabledStore>> pluginEnabledStoreProvider{
    "pluginEnabledStoreProvider", [](Ref &) {
        static const auto store = std::make_shared<const PluginEnabledStore>();
        return store;
    }};

} // namespace kestrune
