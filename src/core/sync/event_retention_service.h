#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "core/container/container.h"

namespace kestrune {

class AppDatabase;
class SettingsRepository;

/// Deletes events older than the user's retention ("event_retention_days").
class EventRetentionService
{
public:
    EventRetentionService(std::shared_ptr<AppDatabase> database,
                          std::shared_ptr<SettingsRepository> settings);

    /// Deletes the events created before now minus the retention; gives how many. A retention
    /// below one day turns pruning off (0).
    QCoro::Task<int> prune() const;

    static QString settingsKey() { return QStringLiteral("event_retention_days"); }
    /// Missing or unparsable gives 30.
    static int retentionDays(const std::optional<QString> &stored);

private:
    std::shared_ptr<AppDatabase> m_database;
    std::shared_ptr<SettingsRepository> m_settings;
};

extern const Provider<std::shared_ptr<EventRetentionService>> eventRetentionServiceProvider;

} // namespace kestrune
