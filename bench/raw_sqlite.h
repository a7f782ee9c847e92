#pragma once

// The floor the store's writes are compared with: the same statements through SQLite's C API,
// on a connection opened as the store opens its own, with values bound as they are.
#include "core/database/sql/sql_value.h"
#include "core/database/sql/statements.h"

#include <QElapsedTimer>
#include <QString>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kestrune::bench {

/// One statement's values as the C API takes them, made before the clock runs.
struct RawRow
{
    int statement = 0; // which of the run's statements
    std::vector<sql::SqlValue::Type> kinds;
    std::vector<std::string> texts;
    std::vector<qint64> integers;
};

inline RawRow rawRow(const sql::SqlStatement &statement, int which = 0)
{
    RawRow row;
    row.statement = which;
    for (const sql::SqlValue &value : statement.args) {
        row.kinds.push_back(value.type());
        row.texts.push_back(value.type() == sql::SqlValue::Type::text   ? value.text().toStdString()
                            : value.type() == sql::SqlValue::Type::blob ? value.blob().toStdString()
                                                                        : std::string());
        row.integers.push_back(value.type() == sql::SqlValue::Type::integer ? value.integer() : 0);
    }
    return row;
}

inline void rawCheck(int rc, sqlite3 *db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

/// Runs the rows in one transaction on a new connection to the file; gives the nanoseconds from
/// BEGIN to COMMIT (opening the file and setting its pragmas are outside).
inline qint64 rawRun(const QString &path, const std::vector<QByteArray> &statements,
                     const std::vector<RawRow> &rows)
{
    sqlite3 *db = nullptr;
    rawCheck(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    for (const char *pragma :
         {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL",
          "PRAGMA main.cache_size = -32768", "PRAGMA temp.cache_size = -131072"})
        rawCheck(sqlite3_exec(db, pragma, nullptr, nullptr, nullptr), db);
    QElapsedTimer timer;
    timer.start();
    rawCheck(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    std::vector<sqlite3_stmt *> prepared;
    for (const QByteArray &sql : statements) {
        sqlite3_stmt *statement = nullptr;
        rawCheck(sqlite3_prepare_v3(db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &statement, nullptr),
                 db);
        prepared.push_back(statement);
    }
    for (const RawRow &row : rows) {
        sqlite3_stmt *statement = prepared[size_t(row.statement)];
        for (size_t i = 0; i < row.kinds.size(); ++i) {
            const int index = int(i) + 1;
            switch (row.kinds[i]) {
            case sql::SqlValue::Type::text:
                sqlite3_bind_text(statement, index, row.texts[i].data(), int(row.texts[i].size()),
                                  SQLITE_STATIC);
                break;
            case sql::SqlValue::Type::integer:
                sqlite3_bind_int64(statement, index, row.integers[i]);
                break;
            case sql::SqlValue::Type::blob:
                sqlite3_bind_blob(statement, index, row.texts[i].data(), int(row.texts[i].size()),
                                  SQLITE_STATIC);
                break;
            default:
                sqlite3_bind_null(statement, index);
                break;
            }
        }
        rawCheck(sqlite3_step(statement), db);
        sqlite3_reset(statement);
    }
    for (sqlite3_stmt *statement : prepared)
        sqlite3_finalize(statement);
    rawCheck(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    const qint64 ns = timer.nsecsElapsed();
    sqlite3_close_v2(db);
    return ns;
}

/// The load averages, for every figure printed.
inline void printLoad(const char *prefix = "  ")
{
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("%sload average %.1f %.1f %.1f\n", prefix, load[0], load[1], load[2]);
}

} // namespace kestrune::bench
