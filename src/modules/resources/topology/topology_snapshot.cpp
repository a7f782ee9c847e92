#include "modules/resources/topology/topology_snapshot.h"

#include "core/database/app_database.h"
#include "core/database/sql/statements.h"
#include "core/database/sql/table.h"

#include <functional>
#include <stdexcept>

namespace kestrune {

namespace {

/// A text column's value; NULL fails the read, as the table's rows do.
QString requiredText(const sql::SqlRowView &row, int at, const sql::ColumnInfo &column)
{
    if (row.isNull(at))
        sql::detail::throwMissingValue(column, column.name, true);
    const QByteArrayView text = row.text(at);
    return QString::fromUtf8(text.data(), text.size());
}

/// Every relationship row, by the table's own select, each row decoded straight from the
/// statement: a large home has tens of thousands, and a general row of values for each one
/// took most of the read.
std::function<QList<db::ResourceRelationship>(sql::SqlConnection &)>
relationshipRows(const db::ResourceRelationshipsTable *table)
{
    return [table](sql::SqlConnection &c) {
        const sql::SqlStatement statement = sql::selectStatement(*table);
        const QList<sql::ColumnInfo> &columns = table->columnList();
        const auto at = [&](const sql::ColumnInfo &wanted) {
            for (qsizetype i = 0; i < columns.size(); ++i) {
                if (columns.at(i).name == wanted.name)
                    return int(i);
            }
            throw std::logic_error("a relationship column is not selected");
        };
        const int source = at(table->sourceId);
        const int target = at(table->targetId);
        const int type = at(table->relationshipType);
        QList<db::ResourceRelationship> rows;
        c.selectEach(statement, [&](const sql::SqlRowView &row) {
            rows.append({requiredText(row, source, table->sourceId),
                         requiredText(row, target, table->targetId),
                         requiredText(row, type, table->relationshipType)});
        });
        return rows;
    };
}

} // namespace

QCoro::Task<TopologySnapshot> loadTopologySnapshot(std::shared_ptr<AppDatabase> database,
                                                   QCoro::Task<QList<ProviderModel>> providers,
                                                   QCoro::Task<QList<ResourceModel>> resources)
{
    // All three are under way before the first wait.
    QCoro::Task<QList<db::ResourceRelationship>> relationships =
        database->run(relationshipRows(&database->resourceRelationships()));
    TopologySnapshot snapshot;
    snapshot.resources = co_await std::move(resources);
    snapshot.relationships = co_await std::move(relationships);
    snapshot.providers = co_await std::move(providers);
    co_return snapshot;
}

} // namespace kestrune
