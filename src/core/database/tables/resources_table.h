#pragma once

#include "core/database/sql/table.h"

namespace kestrune::db {

/// One row of `resources`. Resources mirrored from the daemon; a provider holds each external id
/// once.
struct Resource
{
    QString id;
    QString providerId;
    QString externalId;
    QString contextId;
    QString name;
    QString resourceType;
    QString category;
    QString metadataJson;
    QString stateJson;
    QString healthStatus;
    QString healthSummaryJson;
    DateTime createdAt;
    DateTime updatedAt;

    KESTRUNE_SQL_ROW_RECORD(Resource)
};

/// Insert/update record of `resources`: each column absent, or present with a value.
struct ResourcesCompanion
{
    sql::Value<QString> id;
    sql::Value<QString> providerId;
    sql::Value<QString> externalId;
    sql::Value<QString> contextId;
    sql::Value<QString> name;
    sql::Value<QString> resourceType;
    sql::Value<QString> category;
    sql::Value<QString> metadataJson;
    sql::Value<QString> stateJson;
    sql::Value<QString> healthStatus;
    sql::Value<QString> healthSummaryJson;
    sql::Value<DateTime> createdAt;
    sql::Value<DateTime> updatedAt;
    sql::Value<qint64> rowid;

    /// The insert form: the required columns as plain values, the others optional.
    static ResourcesCompanion
    insert(QString id, QString providerId, QString externalId, QString name, QString resourceType,
           QString metadataJson, DateTime createdAt, DateTime updatedAt,
           sql::Value<QString> contextId = {}, sql::Value<QString> category = {},
           sql::Value<QString> stateJson = {}, sql::Value<QString> healthStatus = {},
           sql::Value<QString> healthSummaryJson = {});

    KESTRUNE_SQL_COMPANION(ResourcesCompanion)
};

/// Description of `resources` with its columns by field name.
class ResourcesTable : public sql::Table<Resource, ResourcesCompanion>
{
public:
    explicit ResourcesTable(const QString &alias = {});

    sql::Column<QString> id;
    sql::Column<QString> providerId;
    sql::Column<QString> externalId;
    sql::Column<QString> contextId;
    sql::Column<QString> name;
    sql::Column<QString> resourceType;
    sql::Column<QString> category;
    sql::Column<QString> metadataJson;
    sql::Column<QString> stateJson;
    sql::Column<QString> healthStatus;
    sql::Column<QString> healthSummaryJson;
    sql::Column<DateTime> createdAt;
    sql::Column<DateTime> updatedAt;
};

size_t qHash(const Resource &row, size_t seed = 0);

} // namespace kestrune::db
