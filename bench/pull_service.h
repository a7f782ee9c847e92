/*
 * Builds a RuntimeSyncService whose repositories and its cursor, search index and retention
 * services all work on one AppDatabase, so a benchmark supplies just the store and, if it wants
 * one, an event bus.
 */
#pragma once

// The pull over a store as the console wires it, for the benchmarks that pull.

#include "core/database/app_database.h"
#include "core/events/app_event_bus.h"
#include "core/repositories/sql_alert_repository.h"
#include "core/repositories/sql_event_repository.h"
#include "core/repositories/sql_provider_repository.h"
#include "core/repositories/sql_resource_repository.h"
#include "core/repositories/sql_settings_repository.h"
#include "core/runtime/runtime_api_client.h"
#include "core/search/search_index_service.h"
#include "core/sync/event_retention_service.h"
#include "core/sync/runtime_sync_service.h"
#include "core/sync/sync_cursor_service.h"

#include <memory>

namespace kestrune::bench {

// The default bus is made anew on each call that omits it, so two services share events only when
// the caller passes both the same one.
inline std::unique_ptr<RuntimeSyncService>
pullServiceFor(const std::shared_ptr<AppDatabase> &db,
               std::shared_ptr<AppEventBus> bus = std::make_shared<AppEventBus>())
{
    // `db` is passed on unmoved because many arguments here need it and their evaluation order is
    // unspecified; `bus` is used once, so it can be moved.
    return std::make_unique<RuntimeSyncService>(
        std::make_shared<RuntimeApiClient>(createHttpClient()), db,
        std::make_shared<SqlProviderRepository>(db), std::make_shared<SqlResourceRepository>(db),
        std::make_shared<SqlEventRepository>(db), std::make_shared<SqlAlertRepository>(db),
        std::make_shared<SyncCursorService>(db), std::move(bus),
        std::make_shared<SearchIndexService>(db),
        std::make_shared<EventRetentionService>(db, std::make_shared<SqlSettingsRepository>(db)));
}

} // namespace kestrune::bench
