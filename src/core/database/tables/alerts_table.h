/*
 * Declares the three views of an alert: the row as read, the companion as written, and the table
 * description that links them. The row holds a plain value for each column, while the companion
 * also records whether a column is given at all. A new column needs a member in each of the three
 * types and an entry in the table's constructor, plus a parameter if insert is to accept it.
 */
#pragma once

#include "core/database/sql/table.h"

namespace kestrune::db {

/// One row of `alerts`. Alerts mirrored from the daemon.
struct Alert
{
    QString id;
    QString contextId;
    QString providerId;
    // Empty stands for SQL NULL, here and in the other optional members.
    std::optional<QString> resourceId;
    QString severity;
    QString status;
    QString title;
    QString summary;
    std::optional<QString> sourceEventId;
    std::optional<QString> assignedTo;
    std::optional<DateTime> acknowledgedAt;
    std::optional<DateTime> suppressedUntil;
    // JSON text, kept as a string; the column's default is the empty list "[]".
    QString historyJson;
    DateTime createdAt;
    DateTime updatedAt;

    KESTRUNE_SQL_ROW_RECORD(Alert)
};

/// Insert/update record of `alerts`: each column absent, or present with a value.
struct AlertsCompanion
{
    sql::Value<QString> id;
    sql::Value<QString> contextId;
    sql::Value<QString> providerId;
    // Two layers with different meanings: an absent outer value leaves the column out of the
    // record, while a present one holding nullopt stands for NULL.
    sql::Value<std::optional<QString>> resourceId;
    sql::Value<QString> severity;
    sql::Value<QString> status;
    sql::Value<QString> title;
    sql::Value<QString> summary;
    sql::Value<std::optional<QString>> sourceEventId;
    sql::Value<std::optional<QString>> assignedTo;
    sql::Value<std::optional<DateTime>> acknowledgedAt;
    sql::Value<std::optional<DateTime>> suppressedUntil;
    sql::Value<QString> historyJson;
    sql::Value<DateTime> createdAt;
    sql::Value<DateTime> updatedAt;
    // Has no counterpart in Alert or among the columns of AlertsTable.
    sql::Value<qint64> rowid;

    /// The insert form: the required columns as plain values, the others optional.
    static AlertsCompanion insert(QString id, QString contextId, QString providerId,
                                  QString severity, QString status, QString title,
                                  DateTime createdAt, DateTime updatedAt,
                                  sql::Value<std::optional<QString>> resourceId = {},
                                  sql::Value<QString> summary = {},
                                  sql::Value<std::optional<QString>> sourceEventId = {},
                                  sql::Value<std::optional<QString>> assignedTo = {},
                                  sql::Value<std::optional<DateTime>> acknowledgedAt = {},
                                  sql::Value<std::optional<DateTime>> suppressedUntil = {},
                                  sql::Value<QString> historyJson = {});

    KESTRUNE_SQL_COMPANION(AlertsCompanion)
};

/// Description of `alerts` with its columns by field name.
class AlertsTable : public sql::Table<Alert, AlertsCompanion>
{
public:
    // With an empty alias the table goes by its own name.
    explicit AlertsTable(const QString &alias = {});

    // The declaration order of these members is the order in which the constructor initialises
    // them, so moving one changes the order of the column calls.
    sql::Column<QString> id;
    sql::Column<QString> contextId;
    sql::Column<QString> providerId;
    // Column unwraps the optional, so equals() and isIn() take a plain QString here; NULL is
    // matched with isNull() instead.
    sql::Column<std::optional<QString>> resourceId;
    sql::Column<QString> severity;
    sql::Column<QString> status;
    sql::Column<QString> title;
    sql::Column<QString> summary;
    sql::Column<std::optional<QString>> sourceEventId;
    sql::Column<std::optional<QString>> assignedTo;
    sql::Column<std::optional<DateTime>> acknowledgedAt;
    sql::Column<std::optional<DateTime>> suppressedUntil;
    sql::Column<QString> historyJson;
    sql::Column<DateTime> createdAt;
    sql::Column<DateTime> updatedAt;
};

size_t qHash(const Alert &row, size_t seed = 0);

} // namespace kestrune::db
