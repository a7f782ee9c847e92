/*
 * Ties the columns of the alerts table to the members of its row and companion types, and builds
 * the companion for an insert. The constructor runs one column call per member, then names the
 * key. Columns with a default here, or an optional type in the header, are the ones that insert
 * lets a caller leave out.
 */
#include "core/database/tables/alerts_table.h"

namespace kestrune::db {

// The base is constructed before the column members, so the name and alias are in place when the
// column calls run.
AlertsTable::AlertsTable(const QString &alias)
    : Table(QStringLiteral("alerts"), QStringLiteral("Alert"), QStringLiteral("AlertsCompanion"),
            alias)
    , id(column("id", &Alert::id, &AlertsCompanion::id))
    , contextId(column("context_id", &Alert::contextId, &AlertsCompanion::contextId))
    , providerId(column("provider_id", &Alert::providerId, &AlertsCompanion::providerId))
    , resourceId(column("resource_id", &Alert::resourceId, &AlertsCompanion::resourceId))
    , severity(column("severity", &Alert::severity, &AlertsCompanion::severity))
    , status(column("status", &Alert::status, &AlertsCompanion::status))
    , title(column("title", &Alert::title, &AlertsCompanion::title))
    , summary(column("summary", &Alert::summary, &AlertsCompanion::summary,
                     sql::withDefault(QStringLiteral(""))))
    , sourceEventId(
          column("source_event_id", &Alert::sourceEventId, &AlertsCompanion::sourceEventId))
    , assignedTo(column("assigned_to", &Alert::assignedTo, &AlertsCompanion::assignedTo))
    , acknowledgedAt(
          column("acknowledged_at", &Alert::acknowledgedAt, &AlertsCompanion::acknowledgedAt))
    , suppressedUntil(
          column("suppressed_until", &Alert::suppressedUntil, &AlertsCompanion::suppressedUntil))
    , historyJson(column("history_json", &Alert::historyJson, &AlertsCompanion::historyJson,
                         sql::withDefault(QStringLiteral("[]"))))
    , createdAt(column("created_at", &Alert::createdAt, &AlertsCompanion::createdAt))
    , updatedAt(column("updated_at", &Alert::updatedAt, &AlertsCompanion::updatedAt))
{
    setPrimaryKey({"id"});
}

// The parameters do not follow the column order: the required ones come first because C++ allows
// default arguments only at the end. Several neighbours are plain strings, so the compiler will
// not notice two that are swapped.
AlertsCompanion AlertsCompanion::insert(
    QString id, QString contextId, QString providerId, QString severity, QString status,
    QString title, DateTime createdAt, DateTime updatedAt,
    sql::Value<std::optional<QString>> resourceId, sql::Value<QString> summary,
    sql::Value<std::optional<QString>> sourceEventId, sql::Value<std::optional<QString>> assignedTo,
    sql::Value<std::optional<DateTime>> acknowledgedAt,
    sql::Value<std::optional<DateTime>> suppressedUntil, sql::Value<QString> historyJson)
{
    // Each field starts out absent. rowid has no parameter and stays that way unless the caller
    // sets it on the result.
    AlertsCompanion record;
    record.id = std::move(id);
    record.contextId = std::move(contextId);
    record.providerId = std::move(providerId);
    record.resourceId = std::move(resourceId);
    record.severity = std::move(severity);
    record.status = std::move(status);
    record.title = std::move(title);
    // An omitted argument arrives as an absent value and is passed on as absent, not as an empty
    // string, which keeps it distinct from a summary deliberately set to "".
    record.summary = std::move(summary);
    record.sourceEventId = std::move(sourceEventId);
    record.assignedTo = std::move(assignedTo);
    record.acknowledgedAt = std::move(acknowledgedAt);
    record.suppressedUntil = std::move(suppressedUntil);
    record.historyJson = std::move(historyJson);
    record.createdAt = std::move(createdAt);
    record.updatedAt = std::move(updatedAt);
    return record;
}

KESTRUNE_SQL_RECORD_IMPL(Alert, AlertsCompanion, AlertsTable)

} // namespace kestrune::db
