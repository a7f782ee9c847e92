#pragma once

#include "core/database/sql/sql_database.h"
#include "core/database/tables/action_queue_table.h"
#include "core/database/tables/alerts_table.h"
#include "core/database/tables/areas_table.h"
#include "core/database/tables/audit_log_table.h"
#include "core/database/tables/capabilities_table.h"
#include "core/database/tables/contexts_table.h"
#include "core/database/tables/dashboard_layouts_table.h"
#include "core/database/tables/dashboard_widgets_table.h"
#include "core/database/tables/events_table.h"
#include "core/database/tables/favorites_table.h"
#include "core/database/tables/migration_state_table.h"
#include "core/database/tables/on_call_schedules_table.h"
#include "core/database/tables/playbooks_table.h"
#include "core/database/tables/presence_states_table.h"
#include "core/database/tables/providers_table.h"
#include "core/database/tables/resource_areas_table.h"
#include "core/database/tables/resource_relationships_table.h"
#include "core/database/tables/resources_table.h"
#include "core/database/tables/scenes_table.h"
#include "core/database/tables/search_index_table.h"
#include "core/database/tables/settings_table.h"
#include "core/database/tables/sync_cursors_table.h"

namespace kestrune {

/// The 22 table descriptions of the per-user store, in schema order.
struct AppDatabaseTables
{
    db::MigrationStateTable migrationState;
    db::ContextsTable contexts;
    db::ProvidersTable providers;
    db::ResourcesTable resources;
    db::CapabilitiesTable capabilities;
    db::EventsTable events;
    db::AlertsTable alerts;
    db::ResourceRelationshipsTable resourceRelationships;
    db::AreasTable areas;
    db::ResourceAreasTable resourceAreas;
    db::ScenesTable scenes;
    db::SettingsTable settings;
    db::FavoritesTable favorites;
    db::SyncCursorsTable syncCursors;
    db::ActionQueueTable actionQueue;
    db::DashboardLayoutsTable dashboardLayouts;
    db::DashboardWidgetsTable dashboardWidgets;
    db::PlaybooksTable playbooks;
    db::OnCallSchedulesTable onCallSchedules;
    db::PresenceStatesTable presenceStates;
    db::AuditLogTable auditLog;
    db::SearchIndexTable searchIndex;

    /// Every table in schema order (the order in which a new file creates them).
    QList<const sql::TableInfo *> all() const;
};

/// One user's private database: the 22 tables at schema version 10, created, upgraded and
/// repaired when the file is first used. Constructing it does not touch the file.
class AppDatabase : public sql::SqlDatabase
{
    Q_OBJECT

public:
    static constexpr int kSchemaVersion = 10;

    explicit AppDatabase(sql::DatabaseLocation location, QObject *parent = nullptr);

    const AppDatabaseTables &tables() const { return *m_tables; }

    const db::MigrationStateTable &migrationState() const { return m_tables->migrationState; }
    const db::ContextsTable &contexts() const { return m_tables->contexts; }
    const db::ProvidersTable &providers() const { return m_tables->providers; }
    const db::ResourcesTable &resources() const { return m_tables->resources; }
    const db::CapabilitiesTable &capabilities() const { return m_tables->capabilities; }
    const db::EventsTable &events() const { return m_tables->events; }
    const db::AlertsTable &alerts() const { return m_tables->alerts; }
    const db::ResourceRelationshipsTable &resourceRelationships() const
    {
        return m_tables->resourceRelationships;
    }
    const db::AreasTable &areas() const { return m_tables->areas; }
    const db::ResourceAreasTable &resourceAreas() const { return m_tables->resourceAreas; }
    const db::ScenesTable &scenes() const { return m_tables->scenes; }
    const db::SettingsTable &settings() const { return m_tables->settings; }
    const db::FavoritesTable &favorites() const { return m_tables->favorites; }
    const db::SyncCursorsTable &syncCursors() const { return m_tables->syncCursors; }
    const db::ActionQueueTable &actionQueue() const { return m_tables->actionQueue; }
    const db::DashboardLayoutsTable &dashboardLayouts() const { return m_tables->dashboardLayouts; }
    const db::DashboardWidgetsTable &dashboardWidgets() const { return m_tables->dashboardWidgets; }
    const db::PlaybooksTable &playbooks() const { return m_tables->playbooks; }
    const db::OnCallSchedulesTable &onCallSchedules() const { return m_tables->onCallSchedules; }
    const db::PresenceStatesTable &presenceStates() const { return m_tables->presenceStates; }
    const db::AuditLogTable &auditLog() const { return m_tables->auditLog; }
    const db::SearchIndexTable &searchIndex() const { return m_tables->searchIndex; }

    /// Opens the store; when its file could not be read and was set aside for a new one, what
    /// to tell the user about it (plain text naming the copy), once.
    QCoro::Task<std::optional<QString>> takeSetAsideNotice();

private:
    AppDatabase(sql::DatabaseLocation location, std::shared_ptr<const AppDatabaseTables> tables,
                QObject *parent);

    // Shared with the migration hooks on the worker thread.
    std::shared_ptr<const AppDatabaseTables> m_tables;
};

} // namespace kestrune
