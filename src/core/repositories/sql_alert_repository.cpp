#include "core/repositories/sql_alert_repository.h"

#include "core/database/model_mappers.h"

#include <algorithm>

namespace kestrune {

namespace {

QCoro::Task<QList<AlertModel>> selectAlerts(std::shared_ptr<AppDatabase> database,
                                            sql::SelectOptions options)
{
    // Mapped on the worker: each alert's history JSON parsed where the caller resumes held the
    // UI thread.
    QList<AlertModel> alerts = co_await database->selectMapped(
        database->alerts(), std::move(options), &ModelMappers::toAlert);
    co_return alerts;
}

/// Open as a read shows it: every status but the closed ones the console knows.
sql::SqlExpr openCondition(const db::AlertsTable &table)
{
    sql::SqlExpr condition{QStringLiteral("IFNULL(") + table.status.quotedName() +
                               QStringLiteral(", '') NOT IN ("),
                           {}};
    for (const AlertStatus status : allAlertStatuses()) {
        if (status == AlertStatus::open)
            continue;
        condition.sql += condition.args.isEmpty() ? QStringLiteral("?") : QStringLiteral(", ?");
        condition.args.append(name(status));
    }
    condition.sql += QLatin1Char(')');
    return condition;
}

/// The severities in their declared order, most severe first; an unknown one last, with the
/// least severe, as a read shows it.
QString severityRank(const db::AlertsTable &table, QList<sql::SqlValue> &args)
{
    QString rank = QStringLiteral("CASE ") + table.severity.quotedName();
    int position = 0;
    for (const AlertSeverity severity : allAlertSeverities()) {
        rank += QStringLiteral(" WHEN ? THEN ") + QString::number(position++);
        args.append(name(severity));
    }
    return rank + QStringLiteral(" ELSE ") + QString::number(int(allAlertSeverities().size()) - 1) +
           QStringLiteral(" END");
}

QCoro::Task<int> countOpen(std::shared_ptr<AppDatabase> database, QStringList contextIds)
{
    if (contextIds.isEmpty())
        co_return 0;
    const auto &table = database->alerts();
    const sql::SqlExpr where = openCondition(table) && table.contextId.isIn(contextIds);
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM ") +
                        sql::quoteIdentifier(table.actualTableName()) + QStringLiteral(" WHERE ") +
                        where.sql;
    auto counting = database->customSelect(sql, where.args);
    const QList<sql::SqlRow> rows = co_await counting;
    co_return rows.isEmpty() ? 0 : int(rows.first().at(0).integer());
}

} // namespace

SqlAlertRepository::SqlAlertRepository(std::shared_ptr<AppDatabase> database)
    : m_db(std::move(database))
{}

QCoro::Task<QList<AlertModel>> SqlAlertRepository::getAll(std::optional<QString> contextId)
{
    const auto &table = m_db->alerts();
    sql::SelectOptions options{.orderBy = {table.createdAt.desc()}};
    if (contextId)
        options.where = table.contextId.equals(*contextId);
    return selectAlerts(m_db, std::move(options));
}

WatchPtr<QList<AlertModel>> SqlAlertRepository::watchAll()
{
    auto database = m_db;
    return std::make_shared<Watch<QList<AlertModel>>>(
        database, QSet<QString>{database->alerts().actualTableName()},
        [database] { return selectAlerts(database, {}); });
}

WatchPtr<int> SqlAlertRepository::watchOpenCount(QStringList contextIds)
{
    auto database = m_db;
    // Counted by the store: mapping every alert to count them held a large list several
    // times over after each pull.
    return std::make_shared<Watch<int>>(
        database, QSet<QString>{database->alerts().actualTableName()},
        [database, contextIds] { return countOpen(database, contextIds); });
}

QCoro::Task<OpenAlerts> SqlAlertRepository::getOpen(std::optional<QString> contextId, int limit)
{
    const auto database = m_db;
    const auto &table = database->alerts();
    sql::SqlExpr where = openCondition(table);
    if (contextId)
        where = where && table.contextId.equals(*contextId);
    const QString from = QStringLiteral(" FROM ") + sql::quoteIdentifier(table.actualTableName()) +
                         QStringLiteral(" WHERE ") + where.sql;
    QList<sql::SqlValue> firstArgs = where.args;
    const QString order = severityRank(table, firstArgs);
    firstArgs.append(qint64(std::max(limit, 0)));
    const QString firstIds = QStringLiteral("SELECT ") + table.id.quotedName() + from +
                             QStringLiteral(" ORDER BY ") + order + QStringLiteral(", ") +
                             table.createdAt.quotedName() + QStringLiteral(" DESC LIMIT ?");
    // All issued at once, so the worker answers them back to back: a read issued only once an
    // earlier one had answered would queue behind whatever was sent to the worker meanwhile.
    auto counting = database->customSelect(QStringLiteral("SELECT COUNT(*)") + from, where.args);
    auto choosing = database->customSelect(firstIds, firstArgs);
    sql::SelectOptions firstRows{
        .where = sql::SqlExpr{table.id.quotedName() + QStringLiteral(" IN (") + firstIds +
                                  QLatin1Char(')'),
                              firstArgs}};
    auto reading = selectAlerts(database, std::move(firstRows));
    const QList<sql::SqlRow> counted = co_await counting;
    const QList<sql::SqlRow> chosen = co_await choosing;
    const QList<AlertModel> rows = co_await reading;

    OpenAlerts open;
    open.count = counted.isEmpty() ? 0 : int(counted.first().at(0).integer());
    open.first.reserve(chosen.size());
    for (const sql::SqlRow &row : chosen) {
        const QString id = row.at(0).text();
        const auto found = std::find_if(rows.cbegin(), rows.cend(),
                                        [&](const AlertModel &a) { return a.id == id; });
        if (found != rows.cend())
            open.first.append(*found);
    }
    co_return open;
}

QCoro::Task<> SqlAlertRepository::upsert(AlertModel alert)
{
    const auto database = m_db;
    const auto written = ModelMappers::fromAlert(alert);
    co_await database->upsert(database->alerts(), written);
}

QCoro::Task<> SqlAlertRepository::upsertAll(QList<AlertModel> alerts)
{
    const auto database = m_db;
    // A record refused while building ends the list there, as it would end a loop of upserts.
    const std::function<void(sql::Batch &)> build = [&](sql::Batch &batch) {
        for (const AlertModel &alert : alerts)
            batch.upsertIfChanged(database->alerts(), ModelMappers::fromAlert(alert));
    };
    auto writeTask = database->batchInOrder(build);
    co_await writeTask;
}

QCoro::Task<> SqlAlertRepository::remove(QString id)
{
    const auto database = m_db;
    const auto &table = database->alerts();
    const std::optional<sql::SqlExpr> condition = table.id.equals(id);
    co_await database->deleteWhere(table, condition);
}

} // namespace kestrune
