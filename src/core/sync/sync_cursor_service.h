#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "core/container/container.h"

namespace kestrune {

class AppDatabase;

/// The pull synchronisation's cursor: the "global" row of sync_cursors.
class SyncCursorService
{
public:
    explicit SyncCursorService(std::shared_ptr<AppDatabase> database);

    /// The stored cursor, or none before the first successful pull.
    QCoro::Task<std::optional<QString>> getCursor() const;
    /// Stores the cursor with the current UTC time as the time of the write.
    QCoro::Task<> setCursor(QString cursor) const;

    static QString entityType() { return QStringLiteral("global"); }

private:
    std::shared_ptr<AppDatabase> m_database;
};

extern const Provider<std::shared_ptr<SyncCursorService>> syncCursorServiceProvider;

} // namespace kestrune
