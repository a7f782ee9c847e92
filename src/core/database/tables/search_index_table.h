#pragma once

#include "core/database/sql/table.h"

namespace kestrune::db {

/// One row of `search_index`. Index of the global search, one row per entity.
struct SearchIndexData
{
    QString entityType;
    QString entityId;
    QString contextId;
    QString title;
    QString body;

    KESTRUNE_SQL_ROW_RECORD(SearchIndexData)
};

/// Insert/update record of `search_index`: each column absent, or present with a value.
struct SearchIndexCompanion
{
    sql::Value<QString> entityType;
    sql::Value<QString> entityId;
    sql::Value<QString> contextId;
    sql::Value<QString> title;
    sql::Value<QString> body;
    sql::Value<qint64> rowid;

    /// The insert form: the required columns as plain values, the others optional.
    static SearchIndexCompanion insert(QString entityType, QString entityId, QString contextId,
                                       QString title, sql::Value<QString> body = {});

    KESTRUNE_SQL_COMPANION(SearchIndexCompanion)
};

/// Description of `search_index` with its columns by field name.
class SearchIndexTable : public sql::Table<SearchIndexData, SearchIndexCompanion>
{
public:
    explicit SearchIndexTable(const QString &alias = {});

    sql::Column<QString> entityType;
    sql::Column<QString> entityId;
    sql::Column<QString> contextId;
    sql::Column<QString> title;
    sql::Column<QString> body;
};

size_t qHash(const SearchIndexData &row, size_t seed = 0);

} // namespace kestrune::db
