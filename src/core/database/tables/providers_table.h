#pragma once

#include "core/database/sql/table.h"

namespace kestrune::db {

/// One row of `providers`. Providers mirrored from the daemon.
struct Provider
{
    QString id;
    QString pluginId;
    QString name;
    QString type;
    QString status;
    std::optional<DateTime> lastSync;
    DateTime createdAt;
    DateTime updatedAt;

    KESTRUNE_SQL_ROW_RECORD(Provider)
};

/// Insert/update record of `providers`: each column absent, or present with a value.
struct ProvidersCompanion
{
    sql::Value<QString> id;
    sql::Value<QString> pluginId;
    sql::Value<QString> name;
    sql::Value<QString> type;
    sql::Value<QString> status;
    sql::Value<std::optional<DateTime>> lastSync;
    sql::Value<DateTime> createdAt;
    sql::Value<DateTime> updatedAt;
    sql::Value<qint64> rowid;

    /// The insert form: the required columns as plain values, the others optional.
    static ProvidersCompanion insert(QString id, QString name, QString type, QString status,
                                     DateTime createdAt, DateTime updatedAt,
                                     sql::Value<QString> pluginId = {},
                                     sql::Value<std::optional<DateTime>> lastSync = {});

    KESTRUNE_SQL_COMPANION(ProvidersCompanion)
};

/// Description of `providers` with its columns by field name.
class ProvidersTable : public sql::Table<Provider, ProvidersCompanion>
{
public:
    explicit ProvidersTable(const QString &alias = {});

    sql::Column<QString> id;
    sql::Column<QString> pluginId;
    sql::Column<QString> name;
    sql::Column<QString> type;
    sql::Column<QString> status;
    sql::Column<std::optional<DateTime>> lastSync;
    sql::Column<DateTime> createdAt;
    sql::Column<DateTime> updatedAt;
};

size_t qHash(const Provider &row, size_t seed = 0);

} // namespace kestrune::db
