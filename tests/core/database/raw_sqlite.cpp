/*
 * Wraps one SQLite handle for tests: the constructor opens the file, exec runs scripts, rows
 * converts results to QVariant by storage class, and the destructor closes the handle. Failures to
 * open, prepare or execute become std::runtime_error with SQLite's message.
 */
#include "raw_sqlite.h"

#include "core/database/sql/sqlite_memory.h"

#include <sqlite3.h>

#include <stdexcept>

namespace kestrune::test {

RawSqlite::RawSqlite(const QString &path)
{
    // The process's SQLite set up as the console sets it up, whichever opens a file first.
    sql::detail::configureSqliteMemory();
    if (sqlite3_open(path.toUtf8().constData(), &m_handle) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(m_handle));
    // Waits up to five seconds for a lock held by another connection, such as the store under
    // test, before reporting busy.
    sqlite3_busy_timeout(m_handle, 5000);
}

RawSqlite::~RawSqlite()
{
    sqlite3_close(m_handle);
}

void RawSqlite::exec(const QString &script)
{
    char *error = nullptr;
    if (sqlite3_exec(m_handle, script.toUtf8().constData(), nullptr, nullptr, &error) !=
        SQLITE_OK) {
        // The text is copied first because SQLite allocated it and the next line frees it.
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

QList<QVariantList> RawSqlite::rows(const QString &sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_handle, sql.toUtf8().constData(), -1, &statement, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(m_handle));
    QList<QVariantList> result;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QVariantList row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_NULL:
                row.append(QVariant());
                break;
            case SQLITE_INTEGER:
                row.append(qlonglong(sqlite3_column_int64(statement, i)));
                break;
            case SQLITE_FLOAT:
                row.append(sqlite3_column_double(statement, i));
                break;
            // Text lands here, and so does a blob, which is read as UTF-8 text.
            default:
                row.append(QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(statement, i))));
            }
        }
        result.append(row);
    }
    // sqlite3_close refuses a connection that still has prepared statements, so this one has to go
    // first.
    sqlite3_finalize(statement);
    return result;
}

QVariant RawSqlite::scalar(const QString &sql)
{
    const QList<QVariantList> result = rows(sql);
    // No row and a stored NULL both give a null QVariant.
    return result.isEmpty() || result.first().isEmpty() ? QVariant() : result.first().first();
}

void writeFixture(const QString &path, const QString &script)
{
    // The temporary dies at the end of this statement, so the file is closed before the caller
    // opens it.
    RawSqlite(path).exec(script);
}

} // namespace kestrune::test
