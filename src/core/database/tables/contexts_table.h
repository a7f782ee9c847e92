#pragma once

#include "core/database/sql/table.h"

namespace kestrune::db {

/// One row of `contexts`. The contexts ("personal", "work") seeded into every store.
struct Context
{
    QString id;
    std::optional<QString> parentId;
    QString type;
    QString name;
    QString metadataJson;
    DateTime createdAt;
    DateTime updatedAt;

    KESTRUNE_SQL_ROW_RECORD(Context)
};

/// Insert/update record of `contexts`: each column absent, or present with a value.
struct ContextsCompanion
{
    sql::Value<QString> id;
    sql::Value<std::optional<QString>> parentId;
    sql::Value<QString> type;
    sql::Value<QString> name;
    sql::Value<QString> metadataJson;
    sql::Value<DateTime> createdAt;
    sql::Value<DateTime> updatedAt;
    sql::Value<qint64> rowid;

    /// The insert form: the required columns as plain values, the others optional.
    static ContextsCompanion insert(QString id, QString type, QString name, QString metadataJson,
                                    DateTime createdAt, DateTime updatedAt,
                                    sql::Value<std::optional<QString>> parentId = {});

    KESTRUNE_SQL_COMPANION(ContextsCompanion)
};

/// Description of `contexts` with its columns by field name.
class ContextsTable : public sql::Table<Context, ContextsCompanion>
{
public:
    explicit ContextsTable(const QString &alias = {});

    sql::Column<QString> id;
    sql::Column<std::optional<QString>> parentId;
    sql::Column<QString> type;
    sql::Column<QString> name;
    sql::Column<QString> metadataJson;
    sql::Column<DateTime> createdAt;
    sql::Column<DateTime> updatedAt;
};

size_t qHash(const Context &row, size_t seed = 0);

} // namespace kestrune::db
