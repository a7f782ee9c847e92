#pragma once

#include "core/database/app_database.h"

#include "await.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace kestrune::test {

/// A fresh per-user database file in a temporary folder, closed at the end.
struct DatabaseFixture
{
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db = std::make_shared<AppDatabase>(
        sql::DatabaseLocation::file(dir.filePath(QStringLiteral("kestrune_test.sqlite"))));

    ~DatabaseFixture()
    {
        if (!db->isClosed())
            await(db->close());
    }

    /// Returns once every job issued before, and what their callers issued after each of
    /// those came back (up to `rounds` steps), has come back: a select a write set off is over.
    void drain(int rounds = 3)
    {
        for (int i = 0; i < rounds; ++i)
            await(db->customSelect(QStringLiteral("SELECT 1")));
    }

    /// The rows of a query, each as its values' debug texts joined by "|".
    QStringList rows(const QString &sql)
    {
        QStringList rows;
        for (const sql::SqlRow &row : await(db->customSelect(sql))) {
            QStringList values;
            for (qsizetype i = 0; i < row.size(); ++i)
                values.append(row.at(i).toDebugText());
            rows.append(values.join(QLatin1Char('|')));
        }
        return rows;
    }

    /// Number of rows of a table, straight from SQLite.
    qint64 count(const QString &table, const QString &where = QStringLiteral("1"))
    {
        const QList<sql::SqlRow> rows =
            await(db->customSelect(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table +
                                   QStringLiteral(" WHERE ") + where));
        return rows.first().value(QStringLiteral("n")).integer();
    }
};

} // namespace kestrune::test
