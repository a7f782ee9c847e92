#include "core/database/sql/sql_connection.h"

#include "core/database/sql/row_changes.h"
#include "core/database/sql/sqlite_memory.h"
#include "core/database/sql/temp_files_vfs.h"
#include "core/logging/kestrune_logger.h"
#include "core/storage/app_files_io.h"

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <cerrno>

#include <QVarLengthArray>
#include <unistd.h>

namespace kestrune::sql {

namespace {

/// How long a statement waits for a file another connection holds before it fails.
constexpr int busyTimeoutMs = 5000;

constexpr qsizetype kStatementCacheLimit = 128;

// Resets a statement when a run ends, so that it can be reused from the cache.
class ResetGuard
{
public:
    explicit ResetGuard(sqlite3_stmt *statement)
        : m_statement(statement)
    {}
    ~ResetGuard()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    ResetGuard(const ResetGuard &) = delete;
    ResetGuard &operator=(const ResetGuard &) = delete;

private:
    sqlite3_stmt *m_statement;
};

SqlValue columnValue(sqlite3_stmt *statement, int index)
{
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
        return SqlValue(qint64(sqlite3_column_int64(statement, index)));
    case SQLITE_FLOAT:
        return SqlValue(sqlite3_column_double(statement, index));
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, index));
        return SqlValue(QString::fromUtf8(text, sqlite3_column_bytes(statement, index)));
    }
    case SQLITE_BLOB: {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(statement, index));
        return SqlValue(QByteArray(data, sqlite3_column_bytes(statement, index)));
    }
    default:
        return SqlValue();
    }
}

// Functions of this kind take few arguments.
constexpr int kMaxPredicateArguments = 8;

using TextPredicate = std::function<bool(std::span<const QByteArrayView>)>;

void callTextPredicate(sqlite3_context *context, int count, sqlite3_value **values)
{
    QByteArrayView texts[kMaxPredicateArguments];
    if (count > kMaxPredicateArguments) {
        sqlite3_result_error(context, "too many arguments for a text predicate", -1);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const unsigned char *text = sqlite3_value_text(values[i]);
        if (!text) {
            sqlite3_result_null(context);
            return;
        }
        texts[i] =
            QByteArrayView(reinterpret_cast<const char *>(text), sqlite3_value_bytes(values[i]));
    }
    const auto &test = *static_cast<const TextPredicate *>(sqlite3_user_data(context));
    try {
        sqlite3_result_int(context,
                           test(std::span<const QByteArrayView>(texts, size_t(count))) ? 1 : 0);
    } catch (...) {
        sqlite3_result_error(context, "text predicate failed", -1);
    }
}

using TextFunction = std::function<QByteArray(QByteArrayView)>;

void callTextFunction(sqlite3_context *context, int, sqlite3_value **values)
{
    const unsigned char *text = sqlite3_value_text(values[0]);
    if (!text) {
        sqlite3_result_null(context);
        return;
    }
    const auto &map = *static_cast<const TextFunction *>(sqlite3_user_data(context));
    try {
        const QByteArray result = map(
            QByteArrayView(reinterpret_cast<const char *>(text), sqlite3_value_bytes(values[0])));
        sqlite3_result_text(context, result.constData(), int(result.size()), SQLITE_TRANSIENT);
    } catch (...) {
        sqlite3_result_error(context, "text function failed", -1);
    }
}

// The UTF-8 of one run's texts, back to back in one buffer (on the stack for a usual row), held
// until the run ends: its ResetGuard clears the bindings before they go, so SQLite needs no copy
// of its own. A copy, and an allocation, per text were a good part of the layer's cost of a row.
class HeldTexts
{
public:
    // Room for every text of the run, made once: the buffer must not move once a text is bound.
    void reserveFor(const QList<SqlValue> &args)
    {
        qsizetype room = 0;
        for (const SqlValue &value : args) {
            if (value.isText())
                room += m_encoder.requiredSpace(value.text().size());
        }
        m_bytes.resize(room);
        m_end = m_bytes.data();
    }

    // The text's UTF-8, valid until this object goes.
    QByteArrayView utf8(const QString &text)
    {
        char *const begin = m_end;
        m_encoder.resetState();
        m_end = m_encoder.appendToBuffer(begin, text);
        if (!m_encoder.hasError())
            return QByteArrayView(begin, m_end - begin);
        // A lone surrogate: written as QString::toUtf8 writes it, as before.
        m_end = begin;
        m_odd.append(text.toUtf8());
        return m_odd.last();
    }

private:
    QStringEncoder m_encoder{QStringConverter::Utf8, QStringConverter::Flag::Stateless};
    QVarLengthArray<char, 2048> m_bytes;
    char *m_end = nullptr;
    QVarLengthArray<QByteArray, 1> m_odd;
};

// Binds the values; gives SQLite's error, if any. The texts are kept in `held`; with `copy`
// SQLite takes copies of its own, for a statement whose bindings outlive them. Blobs are read
// from the values.
int bindValues(sqlite3_stmt *statement, const QList<SqlValue> &args, const QString &sql,
               HeldTexts &held, bool copy = false)
{
    if (sqlite3_bind_parameter_count(statement) != args.size()) {
        throw ArgumentError(QStringLiteral("Statement takes %1 values, %2 given: %3")
                                .arg(sqlite3_bind_parameter_count(statement))
                                .arg(args.size())
                                .arg(sql));
    }
    held.reserveFor(args);
    const auto keep = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const SqlValue &value = args.at(i);
        const int index = int(i) + 1;
        int rc = SQLITE_OK;
        switch (value.type()) {
        case SqlValue::Type::null:
            rc = sqlite3_bind_null(statement, index);
            break;
        case SqlValue::Type::integer:
            rc = sqlite3_bind_int64(statement, index, value.integer());
            break;
        case SqlValue::Type::real:
            rc = sqlite3_bind_double(statement, index, value.real());
            break;
        case SqlValue::Type::text: {
            const QByteArrayView utf8 = held.utf8(value.text());
            rc = sqlite3_bind_text64(statement, index, utf8.data(), sqlite3_uint64(utf8.size()),
                                     keep, SQLITE_UTF8);
            break;
        }
        case SqlValue::Type::blob:
            rc = sqlite3_bind_blob64(statement, index, value.blob().constData(),
                                     sqlite3_uint64(value.blob().size()), keep);
            break;
        }
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

// Binds values that are in SQLite's form already: nothing is converted or copied.
int bindValues(sqlite3_stmt *statement, const BoundValues &values, qsizetype begin, qsizetype end,
               const QString &sql)
{
    if (sqlite3_bind_parameter_count(statement) != end - begin) {
        throw ArgumentError(QStringLiteral("Statement takes %1 values, %2 given: %3")
                                .arg(sqlite3_bind_parameter_count(statement))
                                .arg(end - begin)
                                .arg(sql));
    }
    for (qsizetype i = begin; i < end; ++i) {
        const BoundValues::Slot &value = values.at(i);
        const int index = int(i - begin) + 1;
        int rc = SQLITE_OK;
        switch (value.type) {
        case SqlValue::Type::null:
            rc = sqlite3_bind_null(statement, index);
            break;
        case SqlValue::Type::integer:
            rc = sqlite3_bind_int64(statement, index, value.integer);
            break;
        case SqlValue::Type::real:
            rc = sqlite3_bind_double(statement, index, value.real);
            break;
        case SqlValue::Type::text:
            rc = sqlite3_bind_text64(statement, index, value.bytes, sqlite3_uint64(value.size),
                                     SQLITE_STATIC, SQLITE_UTF8);
            break;
        case SqlValue::Type::blob:
            rc = sqlite3_bind_blob64(statement, index, value.bytes, sqlite3_uint64(value.size),
                                     SQLITE_STATIC);
            break;
        }
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

} // namespace

std::unique_ptr<SqlConnection> SqlConnection::open(const QString &path)
{
    detail::configureSqliteMemory();
    sqlite3 *handle = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    // Its temporary files beside it: the system's temporary folder may sit on another disk,
    // full while the store's has room.
    const char *vfs = detail::tempFilesVfsFor(QFileInfo(path).absolutePath());
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &handle, flags, vfs);
    if (rc != SQLITE_OK) {
        const QString message =
            QString::fromUtf8(handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
        const int code = handle ? sqlite3_extended_errcode(handle) : rc;
        const int systemErrno = handle ? sqlite3_system_errno(handle) : 0;
        sqlite3_close_v2(handle);
        throw SqliteException(code, message + QStringLiteral(" (") + path + QLatin1Char(')'), {},
                              systemErrno);
    }
    sqlite3_extended_result_codes(handle, 1);
    // The store holds the home's inventory: the owner's only, an older file tightened too. The
    // journal files SQLite makes later take the database file's permissions.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        appfiles::restrictToOwner(path + suffix);
    // First of all: even switching the journal mode needs the file, and another connection
    // holding it for a moment must make us wait, not fail with "database is locked".
    sqlite3_busy_timeout(handle, busyTimeoutMs);
    std::unique_ptr<SqlConnection> connection(new SqlConnection(handle));
    // Readers do not block the writer, and a commit does not wait for the disk each time.
    connection->select(QStringLiteral("PRAGMA journal_mode = WAL"));
    connection->execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
    // More pages kept than the default 2 MiB, held only once read: a large home's search index
    // (read by row id for the candidates of a search) up to 32 MiB, and the connection's own
    // search indexes in its TEMP schema up to 32 MiB, stay in memory instead of costing a read
    // of the file per page. Both are bounds: a store that keeps growing under a steady stream
    // of events costs at most these two.
    connection->execute(QStringLiteral("PRAGMA main.cache_size = -32768"));
    connection->execute(QStringLiteral("PRAGMA temp.cache_size = -32768"));
    detail::attachRowChanges(*connection, handle);
    return connection;
}

SqlConnection::SqlConnection(sqlite3 *handle)
    : m_handle(handle)
{}

SqlConnection::~SqlConnection()
{
    detail::detachRowChanges(*this, m_handle);
    for (sqlite3_stmt *statement : std::as_const(m_cache))
        sqlite3_finalize(statement);
    sqlite3_close_v2(m_handle);
}

sqlite3_stmt *SqlConnection::prepare(const QString &sql)
{
    // The statements of a batch usually share one text, and a loop's statements have equal
    // ones: comparing with the last is cheaper than hashing the text again.
    if (m_lastStatement && (sql.isSharedWith(m_lastSql) || sql == m_lastSql))
        return m_lastStatement;
    if (sqlite3_stmt *cached = m_cache.value(sql)) {
        m_lastSql = sql;
        m_lastStatement = cached;
        return cached;
    }
    if (m_cache.size() >= kStatementCacheLimit) {
        for (sqlite3_stmt *statement : std::as_const(m_cache))
            sqlite3_finalize(statement);
        m_cache.clear();
        m_lastStatement = nullptr;
    }
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v3(m_handle, text.constData(), int(text.size()),
                                      SQLITE_PREPARE_PERSISTENT, &statement, &tail);
    if (rc != SQLITE_OK)
        throwError(rc, sql);
    if (!statement)
        throw ArgumentError(QStringLiteral("Empty SQL statement"));
    if (tail && !QByteArray(tail).trimmed().isEmpty()) {
        sqlite3_finalize(statement);
        throw ArgumentError(QStringLiteral("One SQL statement at a time: ") + sql);
    }
    m_cache.insert(sql, statement);
    m_lastSql = sql;
    m_lastStatement = statement;
    return statement;
}

void SqlConnection::bindAll(sqlite3_stmt *statement, const QList<SqlValue> &args,
                            const QString &sql)
{
    // The held texts die here: SQLite gets its own copies.
    HeldTexts held;
    const int rc = bindValues(statement, args, sql, held, true);
    if (rc != SQLITE_OK)
        throwError(rc, sql);
}

void SqlConnection::execute(const SqlStatement &statement)
{
    // Before the guard: it clears the bindings, then the texts go.
    HeldTexts held;
    sqlite3_stmt *prepared = prepare(statement.sql);
    ResetGuard guard(prepared);
    if (const int rc = bindValues(prepared, statement.args, statement.sql, held); rc != SQLITE_OK)
        throwError(rc, statement.sql);
    int rc;
    while ((rc = sqlite3_step(prepared)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        throwError(rc, statement.sql);
}

void SqlConnection::execute(const QString &sql, const BoundValues &values, qsizetype begin,
                            qsizetype end)
{
    sqlite3_stmt *prepared = prepare(sql);
    ResetGuard guard(prepared);
    if (const int rc = bindValues(prepared, values, begin, end, sql); rc != SQLITE_OK)
        throwError(rc, sql);
    int rc;
    while ((rc = sqlite3_step(prepared)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        throwError(rc, sql);
}

void SqlConnection::execute(const QString &sql, const QList<SqlValue> &args)
{
    execute(SqlStatement{sql, args});
}

QList<SqlRow> SqlConnection::select(const SqlStatement &statement)
{
    // Before the guard: it clears the bindings, then the texts go.
    HeldTexts held;
    sqlite3_stmt *prepared = prepare(statement.sql);
    ResetGuard guard(prepared);
    if (const int rc = bindValues(prepared, statement.args, statement.sql, held); rc != SQLITE_OK)
        throwError(rc, statement.sql);
    const int count = sqlite3_column_count(prepared);
    QStringList labels;
    labels.reserve(count);
    for (int i = 0; i < count; ++i)
        labels.append(QString::fromUtf8(sqlite3_column_name(prepared, i)));
    QList<SqlRow> rows;
    int rc;
    while ((rc = sqlite3_step(prepared)) == SQLITE_ROW) {
        QList<SqlValue> values;
        values.reserve(count);
        for (int i = 0; i < count; ++i)
            values.append(columnValue(prepared, i));
        rows.append(SqlRow(labels, std::move(values)));
    }
    if (rc != SQLITE_DONE)
        throwError(rc, statement.sql);
    return rows;
}

QList<SqlRow> SqlConnection::select(const QString &sql, const QList<SqlValue> &args)
{
    return select(SqlStatement{sql, args});
}

void SqlConnection::selectEach(const SqlStatement &statement,
                               const std::function<void(const SqlRowView &)> &visit)
{
    // Before the guard: it clears the bindings, then the texts go.
    HeldTexts held;
    sqlite3_stmt *prepared = prepare(statement.sql);
    ResetGuard guard(prepared);
    if (const int rc = bindValues(prepared, statement.args, statement.sql, held); rc != SQLITE_OK)
        throwError(rc, statement.sql);
    const SqlRowView row(prepared);
    int rc;
    while ((rc = sqlite3_step(prepared)) == SQLITE_ROW)
        visit(row);
    if (rc != SQLITE_DONE)
        throwError(rc, statement.sql);
}

bool SqlRowView::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 SqlRowView::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

QByteArrayView SqlRowView::text(int column) const
{
    // The text first, then its size: the order SQLite asks for when it converts.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return QByteArrayView(data, data ? sqlite3_column_bytes(m_statement, column) : 0);
}

QByteArrayView SqlRowView::blob(int column) const
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
    return QByteArrayView(data, data ? sqlite3_column_bytes(m_statement, column) : 0);
}

qint64 SqlConnection::changes() const
{
    return sqlite3_changes64(m_handle);
}

qint64 SqlConnection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_handle);
}

int SqlConnection::userVersion()
{
    const QList<SqlRow> rows = select(QStringLiteral("PRAGMA user_version"));
    return rows.isEmpty() ? 0 : int(rows.first().at(0).integer());
}

void SqlConnection::setUserVersion(int version)
{
    // A pragma takes no bound parameter; the number is ours.
    execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

bool SqlConnection::inTransaction() const
{
    return !m_changedBeforeTransaction.empty();
}

void SqlConnection::begin()
{
    const size_t depth = m_changedBeforeTransaction.size();
    execute(depth == 0 ? QStringLiteral("BEGIN") : QStringLiteral("SAVEPOINT s%1").arg(depth));
    m_changedBeforeTransaction.push_back(m_changed);
}

void SqlConnection::commit()
{
    const size_t depth = m_changedBeforeTransaction.size() - 1;
    execute(depth == 0 ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE s%1").arg(depth));
    m_changedBeforeTransaction.pop_back();
}

void SqlConnection::rollback()
{
    const size_t depth = m_changedBeforeTransaction.size() - 1;
    m_changed = m_changedBeforeTransaction.back();
    m_changedBeforeTransaction.pop_back();
    // SQLite may have rolled back on its own already (e.g. a full disk): nothing to report.
    try {
        if (depth == 0) {
            if (!sqlite3_get_autocommit(m_handle))
                execute(QStringLiteral("ROLLBACK"));
        } else {
            execute(QStringLiteral("ROLLBACK TO s%1").arg(depth));
            execute(QStringLiteral("RELEASE s%1").arg(depth));
        }
    } catch (...) {
    }
}

void SqlConnection::markTableChanged(const QString &table)
{
    m_changed.insert(table);
}

void SqlConnection::markTablesChanged(const QSet<QString> &tables)
{
    m_changed.unite(tables);
}

QSet<QString> SqlConnection::takeChangedTables()
{
    return std::exchange(m_changed, {});
}

qint64 SqlConnection::deleteWhere(const TableInfo &table, const std::optional<SqlExpr> &where)
{
    execute(deleteStatement(table, where));
    markTableChanged(table.actualTableName());
    return changes();
}

bool SqlConnection::tableExists(const QString &table)
{
    return !select(QStringLiteral(
                       "SELECT 1 AS ok FROM sqlite_master WHERE type = 'table' AND name = ?"),
                   {table})
                .isEmpty();
}

void SqlConnection::registerTextPredicate(const QString &name, int arguments,
                                          std::function<bool(std::span<const QByteArrayView>)> test)
{
    if (m_predicates.contains(name))
        return;
    if (arguments < -1 || arguments > kMaxPredicateArguments)
        throw ArgumentError(QStringLiteral("A text predicate takes -1 (any) to 8 arguments"));
    auto *held = new TextPredicate(std::move(test));
    // SQLite owns the test from here on, also when the registration fails.
    const int rc = sqlite3_create_function_v2(
        m_handle, name.toUtf8().constData(), arguments,
        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, held, callTextPredicate, nullptr,
        nullptr, [](void *data) { delete static_cast<TextPredicate *>(data); });
    if (rc != SQLITE_OK)
        throwError(rc, name);
    m_predicates.insert(name);
}

void SqlConnection::interrupt()
{
    sqlite3_interrupt(m_handle);
}

void SqlConnection::registerTextFunction(const QString &name,
                                         std::function<QByteArray(QByteArrayView)> map)
{
    if (m_predicates.contains(name))
        return;
    auto *held = new TextFunction(std::move(map));
    const int rc = sqlite3_create_function_v2(
        m_handle, name.toUtf8().constData(), 1,
        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, held, callTextFunction, nullptr,
        nullptr, [](void *data) { delete static_cast<TextFunction *>(data); });
    if (rc != SQLITE_OK)
        throwError(rc, name);
    m_predicates.insert(name);
}

void SqlConnection::throwError(int code, const QString &sql) const
{
    const int extended = sqlite3_extended_errcode(m_handle);
    QString message = QString::fromUtf8(sqlite3_errmsg(m_handle));
    if (message.isEmpty())
        message = QString::fromUtf8(sqlite3_errstr(code));
    int systemErrno = sqlite3_system_errno(m_handle);
    const int primary = code & 0xff;
    if (primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR || primary == SQLITE_READONLY) {
        // A journal file that cannot be made in a read-only folder leaves no telling errno
        // behind (SQLite tries other ways first): ask the folder itself.
        const char *file = sqlite3_db_filename(m_handle, "main");
        if (file && *file) {
            const QByteArray folder =
                QFile::encodeName(QFileInfo(QFile::decodeName(QByteArray(file))).absolutePath());
            if (::access(folder.constData(), W_OK) != 0 && (errno == EROFS || errno == EACCES))
                systemErrno = errno;
        }
    }
    SqliteException error(extended != 0 ? extended : code, message, sql, systemErrno);
    QString where;
    if (error.isDiskFull()) {
        // The store and its temporary files share its folder's disk: that is the one to clear.
        const char *file = sqlite3_db_filename(m_handle, "main");
        if (file && *file) {
            const QString folder = QFileInfo(QFile::decodeName(QByteArray(file))).absolutePath();
            error.setFolder(folder);
            where = QStringLiteral(", on the disk that holds ") + folder;
        }
    }
    // A constraint is the caller's to handle; anything else is worth the statement in the log,
    // where a page never shows it.
    if (!error.isConstraintViolation()) {
        kestruneLogger().warning(QStringLiteral("Store error %1 (%2%3) in: %4")
                                     .arg(error.extendedCode())
                                     .arg(message, where, sql));
    }
    throw error;
}

void SqlConnection::throwTooMany()
{
    throw StateError(QStringLiteral("Too many elements"));
}

} // namespace kestrune::sql
