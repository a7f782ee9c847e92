/*
 * Reads the start of a ranked resource list with four queries in one transaction: the counts per
 * rank, the ids of the first rows, then the full rows and the capability names for those ids. The
 * rank expression and the filter are built once and used by the first two queries, so counts and
 * order agree on what a rank is. The models are put back into the order of the ids at the end.
 */
#include "core/repositories/resource_list_head.h"

#include "core/database/model_mappers.h"

#include <algorithm>

namespace kestrune {

QCoro::Task<ResourceListHead> readResourceListHead(std::shared_ptr<AppDatabase> database,
                                                   std::optional<QString> contextId,
                                                   QStringList rankedTypes, int limit)
{
    // Points into the database. The shared_ptr parameter stays in the coroutine's frame until the
    // read has finished, which keeps this valid on the way.
    const AppDatabaseTables *tables = &database->tables();
    auto read = [tables, contextId, rankedTypes, limit](sql::SqlConnection &c) {
        const auto &table = tables->resources;
        QList<sql::SqlValue> rankArgs;
        QString rank = QStringLiteral("CASE ") + table.resourceType.quotedName();
        // Two ranked types give CASE type WHEN ? THEN 1 WHEN ? THEN 2 ELSE 0 END, so unlisted
        // types sort ahead of the listed ones. For a type listed twice the first match wins and
        // the later rank stays empty.
        for (qsizetype i = 0; i < rankedTypes.size(); ++i) {
            rank += QStringLiteral(" WHEN ? THEN ") + QString::number(i + 1);
            rankArgs.append(rankedTypes.at(i));
        }
        rank += QStringLiteral(" ELSE 0 END");
        if (rankedTypes.isEmpty())
            rank = QStringLiteral("0");
        QString where;
        QList<sql::SqlValue> whereArgs;
        if (contextId) {
            where =
                QStringLiteral(" WHERE ") + table.contextId.quotedName() + QStringLiteral(" = ?");
            whereArgs.append(*contextId);
        }
        const QString from =
            QStringLiteral(" FROM ") + sql::quoteIdentifier(table.actualTableName());
        // One transaction keeps the queries on the same state; a write in between could make the
        // counts disagree with the rows.
        return c.transaction([&] {
            ResourceListHead head;
            // One slot more than there are types, for rank 0. They start at zero because GROUP BY
            // returns no row for a rank without resources.
            head.rankCounts = QList<int>(rankedTypes.size() + 1, 0);
            // Placeholders bind by position: here the rank stands before the WHERE, so its
            // arguments go first, while in the id query it follows in the ORDER BY and the two
            // lists swap.
            const QList<sql::SqlRow> counts =
                c.select(QStringLiteral("SELECT ") + rank + QStringLiteral(", COUNT(*)") + from +
                             where + QStringLiteral(" GROUP BY 1"),
                         rankArgs + whereArgs);
            for (const sql::SqlRow &row : counts) {
                const qint64 at = row.at(0).integer();
                if (at >= 0 && at < head.rankCounts.size())
                    head.rankCounts[at] = int(row.at(1).integer());
            }
            // The ids first: the order needs the rank and name of every row, never its JSON.
            const QList<sql::SqlRow> first =
                c.select(QStringLiteral("SELECT ") + table.id.quotedName() + from + where +
                             QStringLiteral(" ORDER BY ") + rank + QStringLiteral(", lower(") +
                             table.name.quotedName() + QStringLiteral("), rowid LIMIT ?"),
                         whereArgs + rankArgs + QList<sql::SqlValue>{qint64(std::max(0, limit))});
            QStringList ids;
            for (const sql::SqlRow &row : first)
                ids.append(row.at(0).text());
            // A limit of 0 ends here with the counts filled in. So does a negative one, clamped
            // above because SQLite reads a negative LIMIT as no limit.
            if (ids.isEmpty())
                return head;
            const QList<db::Resource> rows = c.select(table, {.where = table.id.isIn(ids)});
            const QList<db::Capability> capabilityRows =
                c.select(tables->capabilities, {.where = tables->capabilities.resourceId.isIn(ids),
                                                .orderBy = {{QStringLiteral("resource_id")},
                                                            {QStringLiteral("capability_name")}}});
            QHash<QString, QStringList> names;
            for (const db::Capability &row : capabilityRows)
                names[row.resourceId].append(row.capabilityName);
            QList<ResourceModel> found;
            for (const db::Resource &row : rows)
                found.append(ModelMappers::toResource(row, names.value(row.id)));
            QHash<QString, qsizetype> at;
            for (qsizetype i = 0; i < found.size(); ++i)
                at.insert(found.at(i).id, i);
            for (const QString &id : std::as_const(ids)) {
                const auto position = at.constFind(id);
                if (position != at.cend())
                    head.resources.append(found.at(*position));
            }
            return head;
        });
    };
    ResourceListHead head = co_await database->run(std::move(read));
    co_return head;
}

} // namespace kestrune
