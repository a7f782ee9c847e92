/*
 * Binds each repository interface to its SQL class, so code that reads a provider here depends on
 * the interface alone. The providers share one shape: the builder takes the database from
 * appDatabaseProvider and passes it to a new repository, handed out as a shared_ptr. All of them
 * stand on that one database provider and none depends on another repository.
 */
#pragma once

#include "core/container/container.h"
#include "core/database/app_database_provider.h"
#include "core/repositories/sql_alert_repository.h"
#include "core/repositories/sql_area_repository.h"
#include "core/repositories/sql_event_repository.h"
#include "core/repositories/sql_favorite_repository.h"
#include "core/repositories/sql_provider_repository.h"
#include "core/repositories/sql_resource_repository.h"
#include "core/repositories/sql_scene_repository.h"
#include "core/repositories/sql_settings_repository.h"

#include <memory>

namespace kestrune {

// Each repository follows the active user's database: a change of user rebuilds it over the
// new file on its next read.

inline const Provider<std::shared_ptr<SettingsRepository>> settingsRepositoryProvider{
    "settingsRepositoryProvider", [](Ref &ref) -> std::shared_ptr<SettingsRepository> {
        // Watching registers the dependency that the rebuild rests on; a database obtained without
        // it would leave the repository on the earlier user's file.
        return std::make_shared<SqlSettingsRepository>(ref.watch(appDatabaseProvider));
    }};

inline const Provider<std::shared_ptr<ResourceRepository>> resourceRepositoryProvider{
    "resourceRepositoryProvider", [](Ref &ref) -> std::shared_ptr<ResourceRepository> {
        return std::make_shared<SqlResourceRepository>(ref.watch(appDatabaseProvider));
    }};

// `inline` makes this one object across all source files that include the header, where a plain
// const would give each file its own.
inline const Provider<std::shared_ptr<ProviderRepository>> providerRepositoryProvider{
    "providerRepositoryProvider", [](Ref &ref) -> std::shared_ptr<ProviderRepository> {
        return std::make_shared<SqlProviderRepository>(ref.watch(appDatabaseProvider));
    }};

// A pointer kept from an earlier read still leads to the earlier database, which
// SqlAlertRepository holds in m_db, so code that outlives a change of user has to read the
// provider again.
inline const Provider<std::shared_ptr<AlertRepository>> alertRepositoryProvider{
    "alertRepositoryProvider", [](Ref &ref) -> std::shared_ptr<AlertRepository> {
        return std::make_shared<SqlAlertRepository>(ref.watch(appDatabaseProvider));
    }};

inline const Provider<std::shared_ptr<EventRepository>> eventRepositoryProvider{
    "eventRepositoryProvider", [](Ref &ref) -> std::shared_ptr<EventRepository> {
        return std::make_shared<SqlEventRepository>(ref.watch(appDatabaseProvider));
    }};

inline const Provider<std::shared_ptr<AreaRepository>> areaRepositoryProvider{
    "areaRepositoryProvider", [](Ref &ref) -> std::shared_ptr<AreaRepository> {
        return std::make_shared<SqlAreaRepository>(ref.watch(appDatabaseProvider));
    }};

inline const Provider<std::shared_ptr<SceneRepository>> sceneRepositoryProvider{
    "sceneRepositoryProvider", [](Ref &ref) -> std::shared_ptr<SceneRepository> {
        return std::make_shared<SqlSceneRepository>(ref.watch(appDatabaseProvider));
    }};

inline const Provider<std::shared_ptr<FavoriteRepository>> favoriteRepositoryProvider{
    "favoriteRepositoryProvider", [](Ref &ref) -> std::shared_ptr<FavoriteRepository> {
        return std::make_shared<SqlFavoriteRepository>(ref.watch(appDatabaseProvider));
    }};

} // namespace kestrune
