#pragma once

#include "core/database/app_database.h"

#include "await.h"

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

    /// Number of rows of a table, straight from SQLite.
    qint64 count(const QString &table, const QString &where = QStringLiteral("1"))
    {
        const QList<sql::SqlRow> rows = await(db->customSelect(
            QStringLiteral("SELECT COUNT(*) AS n FROM ") + table + QStringLiteral(" WHERE ") +
            where));
        return rows.first().value(QStringLiteral("n")).integer();
    }
};

} // namespace kestrune::test
