#pragma once

#include "core/common/errors.h"
#include "core/database/sql/sql_errors.h"
#include "core/database/sql/statements.h"

#include <QHash>
#include <QHashFunctions>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace kestrune::sql {

/// One finding of the checks before a write: the field (camel case) and what is wrong.
struct FieldReport
{
    QString field;
    QString reason;
};

namespace detail {

template<typename T> struct FieldOps
{
    using Traits = FieldTraits<T>;
    static constexpr bool nullable = false;
    static SqlValue toSql(const T &value) { return Traits::toSql(value); }
    static T fromSql(const SqlValue &value) { return Traits::fromSql(value); }
    static QString text(const T &value) { return Traits::text(value); }
    static Json json(const T &value) { return Traits::json(value); }
};

template<typename T> struct FieldOps<std::optional<T>>
{
    using Traits = FieldTraits<T>;
    static constexpr bool nullable = true;
    static SqlValue toSql(const std::optional<T> &value)
    {
        return value ? Traits::toSql(*value) : SqlValue();
    }
    static std::optional<T> fromSql(const SqlValue &value)
    {
        if (value.isNull())
            return std::nullopt;
        return Traits::fromSql(value);
    }
    static QString text(const std::optional<T> &value)
    {
        return value ? Traits::text(*value) : QStringLiteral("null");
    }
    static Json json(const std::optional<T> &value)
    {
        return value ? Traits::json(*value) : Json(nullptr);
    }
};

inline size_t hashField(const QString &value, size_t seed)
{
    return qHash(value, seed);
}
inline size_t hashField(qint64 value, size_t seed)
{
    return qHash(value, seed);
}
inline size_t hashField(const DateTime &value, size_t seed)
{
    return qHash(value.microsecondsSinceEpoch(), seed) ^ (value.isUtc() ? 1u : 0u);
}
template<typename T> size_t hashField(const std::optional<T> &value, size_t seed)
{
    return value ? hashField(*value, seed) : seed ^ 0x9e3779b9u;
}

[[noreturn]] void throwMissingValue(const ColumnInfo &column, const QString &label, bool isNull);

} // namespace detail

/// A table with its typed row record (Row) and insert/update record (Companion): builds rows
/// from result rows, column values from records, text and JSON forms, and checks records
/// before a write. Copies share the same field bindings.
template<class Row, class Companion> class Table : public TableInfo
{
public:
    using RowType = Row;
    using CompanionType = Companion;

    const QString &rowName() const { return m_codec->rowName; }
    const QString &companionName() const { return m_codec->companionName; }

    /// Builds a row record from a result row, reading each column under "prefix.name" when a
    /// prefix is given and under the bare name otherwise. NULL or a missing label in a NOT NULL
    /// column throws StateError (a nullable one stays empty); an unreadable timestamp throws
    /// FormatException.
    Row buildRow(const SqlRow &row, const QString &prefix = {}) const
    {
        Row record{};
        const auto &bindings = m_codec->bindings;
        for (qsizetype i = 0; i < bindings.size(); ++i) {
            const ColumnInfo &column = columnList().at(i);
            const QString label =
                prefix.isEmpty() ? column.name : prefix + QLatin1Char('.') + column.name;
            const SqlValue *value = row.find(label, prefix.isEmpty() ? i : -1);
            bindings.at(i).read(record, value, column, label);
        }
        return record;
    }

    QList<Row> buildRows(const QList<SqlRow> &rows) const
    {
        QList<Row> records;
        records.reserve(rows.size());
        for (const SqlRow &row : rows)
            records.append(buildRow(row));
        return records;
    }

    /// The row's values by column; with nullToAbsent an empty nullable field is left out.
    ColumnValues rowColumns(const Row &row, bool nullToAbsent = true) const
    {
        ColumnValues values;
        const auto &bindings = m_codec->bindings;
        for (qsizetype i = 0; i < bindings.size(); ++i) {
            SqlValue value = bindings.at(i).write(row);
            if (nullToAbsent && value.isNull())
                continue;
            values.append({columnList().at(i).name, std::move(value)});
        }
        return values;
    }

    /// The record's present values by column, in column order.
    ColumnValues companionColumns(const Companion &record) const
    {
        ColumnValues values;
        const auto &bindings = m_codec->bindings;
        for (qsizetype i = 0; i < bindings.size(); ++i) {
            std::optional<SqlValue> value = bindings.at(i).present(record);
            if (value)
                values.append({columnList().at(i).name, std::move(*value)});
        }
        return values;
    }

    /// The checks before a write; on insert, required columns must be present.
    QList<FieldReport> validate(const Companion &record, bool isInserting = false) const
    {
        QList<FieldReport> reports;
        const auto &bindings = m_codec->bindings;
        for (qsizetype i = 0; i < bindings.size(); ++i) {
            const ColumnInfo &column = columnList().at(i);
            const std::optional<SqlValue> value = bindings.at(i).present(record);
            if (!value) {
                if (isInserting && column.isRequired())
                    reports.append({column.fieldName, QStringLiteral("required but not present")});
            } else if (value->isNull() && !column.nullable) {
                reports.append({column.fieldName,
                                QStringLiteral("null for a column that is not nullable and has "
                                               "no default")});
            }
        }
        return reports;
    }

    /// Throws InvalidDataException naming the record and each finding, if there is any.
    void validateOrThrow(const Companion &record, bool isInserting) const
    {
        const QList<FieldReport> reports = validate(record, isInserting);
        if (reports.isEmpty())
            return;
        QString message = QStringLiteral("Invalid data: ") + companionText(record) +
                          QStringLiteral(" cannot be written:");
        for (const FieldReport &report : reports)
            message += QLatin1Char('\n') + report.field + QStringLiteral(": ") + report.reason;
        throw InvalidDataException(message);
    }

    /// The INSERT of a record after the checks before a write.
    SqlStatement insertStatementFor(const Companion &record) const
    {
        return *writeStatement(record, WriteKind::insert, std::nullopt);
    }

    /// The upsert on the primary key of a record after the checks before a write.
    SqlStatement upsertStatementFor(const Companion &record) const
    {
        return *writeStatement(record, WriteKind::upsert, std::nullopt);
    }

    /// The same upsert, except that a stored row whose present columns, other than `ignored`,
    /// already hold the record's values is left as it is: nothing is written for it.
    SqlStatement upsertIfChangedStatementFor(const Companion &record,
                                             const QStringList &ignored) const
    {
        quint64 mask = 0;
        SqlStatement statement = *writeStatement(record, WriteKind::upsert, std::nullopt, &mask);
        statement.sql += changedCondition(mask, ignored);
        return statement;
    }

    /// The UPDATE of the record's present columns where the condition holds, after the checks
    /// before an update; none when no column is present.
    std::optional<SqlStatement> updateStatementFor(const Companion &record,
                                                   const std::optional<SqlExpr> &where) const
    {
        return writeStatement(record, WriteKind::update, where);
    }

    enum class WriteKind : quint64 { insert = 1, upsert = 2, update = 3 };

    /// The record's present values written into `out` after the checks before a write (the
    /// same checks and the same values as the statements above); gives the statement's text,
    /// or none for an update without present values. A refused record leaves `out` as it was.
    /// The text lives as long as this table.
    const QString *bindWrite(const Companion &record, WriteKind kind, BoundValues &out,
                             quint64 *presentMask = nullptr) const
    {
        const auto &bindings = m_codec->bindings;
        const bool inserting = kind != WriteKind::update;
        const BoundValues::Mark start = out.mark();
        quint64 mask = 0;
        bool invalid = false;
        try {
            for (qsizetype i = 0; i < bindings.size(); ++i) {
                const Presence presence = bindings.at(i).bind(record, out);
                if (presence == Presence::absent) {
                    invalid = invalid || (inserting && columnList().at(i).isRequired());
                    continue;
                }
                invalid = invalid || (presence == Presence::null && !columnList().at(i).nullable);
                mask |= quint64(1) << i;
            }
        } catch (...) {
            out.rollBack(start);
            throw;
        }
        if (invalid) {
            try {
                validateOrThrow(record, inserting);
            } catch (...) {
                out.rollBack(start);
                throw;
            }
        }
        if (mask == 0 && kind == WriteKind::update)
            return nullptr;
        if (presentMask)
            *presentMask = mask;
        return &cachedSql(kind, mask);
    }

    /// " WHERE (a, b) IS NOT (excluded.a, excluded.b)" over the present columns not ignored,
    /// for the DO UPDATE of an upsert.
    QString changedCondition(quint64 mask, const QStringList &ignored) const
    {
        const QString key =
            QString::number(mask) + QLatin1Char(':') + ignored.join(QLatin1Char(','));
        {
            std::lock_guard lock(m_codec->mutex);
            const auto found = m_codec->conditionCache.constFind(key);
            if (found != m_codec->conditionCache.constEnd())
                return *found;
        }
        QString stored;
        QString incoming;
        for (qsizetype i = 0; i < columnList().size(); ++i) {
            const QString &name = columnList().at(i).name;
            if (!(mask & (quint64(1) << i)) || ignored.contains(name))
                continue;
            if (!stored.isEmpty()) {
                stored += QStringLiteral(", ");
                incoming += QStringLiteral(", ");
            }
            stored += quoteIdentifier(name);
            incoming += QStringLiteral("\"excluded\".") + quoteIdentifier(name);
        }
        const QString condition = stored.isEmpty() ? QStringLiteral(" WHERE false")
                                                   : QStringLiteral(" WHERE (") + stored +
                                                         QStringLiteral(") IS NOT (") + incoming +
                                                         QLatin1Char(')');
        std::lock_guard lock(m_codec->mutex);
        m_codec->conditionCache.insert(key, condition);
        return condition;
    }

    /// "Provider(id: p1, name: Hue, lastSync: null, ...)".
    QString rowText(const Row &row) const
    {
        QStringList parts;
        const auto &bindings = m_codec->bindings;
        for (qsizetype i = 0; i < bindings.size(); ++i)
            parts.append(columnList().at(i).fieldName + QStringLiteral(": ") +
                         bindings.at(i).text(row));
        return rowName() + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    }

    /// "ProvidersCompanion(id: Value(p1), name: Value.absent(), ..., rowid: Value.absent())".
    QString companionText(const Companion &record) const
    {
        QStringList parts;
        const auto &bindings = m_codec->bindings;
        for (qsizetype i = 0; i < bindings.size(); ++i)
            parts.append(columnList().at(i).fieldName + QStringLiteral(": ") +
                         bindings.at(i).companionText(record));
        if constexpr (requires { record.rowid; }) {
            parts.append(QStringLiteral("rowid: ") +
                         (record.rowid.present()
                              ? QStringLiteral("Value(%1)").arg(record.rowid.value())
                              : QStringLiteral("Value.absent()")));
        }
        return companionName() + QLatin1Char('(') + parts.join(QStringLiteral(", ")) +
               QLatin1Char(')');
    }

    /// Object keyed by field names; timestamps as integer milliseconds, empty fields as null.
    Json rowJson(const Row &row) const
    {
        Json object = Json::object();
        const auto &bindings = m_codec->bindings;
        for (qsizetype i = 0; i < bindings.size(); ++i)
            object[columnList().at(i).fieldName.toStdString()] = bindings.at(i).json(row);
        return object;
    }

    size_t rowHash(const Row &row, size_t seed = 0) const
    {
        size_t hash = seed;
        for (const auto &binding : m_codec->bindings)
            hash = hash * 31 + binding.hash(row, seed);
        return hash;
    }

protected:
    Table(QString name, QString rowName, QString companionName, QString alias)
        : TableInfo(std::move(name), std::move(alias))
        , m_codec(std::make_shared<Codec>())
    {
        m_codec->rowName = std::move(rowName);
        m_codec->companionName = std::move(companionName);
    }

    /// Declares the next column, bound to a row field and a record field of the same type.
    template<typename T>
    Column<T> column(const char *name, T Row::*rowField, Value<T> Companion::*companionField,
                     ColumnOptions options = {})
    {
        using Ops = detail::FieldOps<T>;
        Binding binding;
        binding.read = [rowField](Row &row, const SqlValue *value, const ColumnInfo &column,
                                  const QString &label) {
            if (!Ops::nullable && (!value || value->isNull()))
                detail::throwMissingValue(column, label, value != nullptr);
            if (value)
                row.*rowField = Ops::fromSql(*value);
        };
        binding.write = [rowField](const Row &row) { return Ops::toSql(row.*rowField); };
        binding.present = [companionField](const Companion &record) -> std::optional<SqlValue> {
            const Value<T> &value = record.*companionField;
            if (!value.present())
                return std::nullopt;
            return Ops::toSql(value.value());
        };
        binding.bind = [companionField](const Companion &record, BoundValues &out) {
            const Value<T> &value = record.*companionField;
            if (!value.present())
                return Presence::absent;
            if constexpr (Ops::nullable) {
                if (!value.value()) {
                    out.appendNull();
                    return Presence::null;
                }
                Ops::Traits::bind(*value.value(), out);
            } else {
                Ops::Traits::bind(value.value(), out);
            }
            return Presence::value;
        };
        binding.text = [rowField](const Row &row) { return Ops::text(row.*rowField); };
        binding.companionText = [companionField](const Companion &record) {
            const Value<T> &value = record.*companionField;
            return value.present() ? QStringLiteral("Value(%1)").arg(Ops::text(value.value()))
                                   : QStringLiteral("Value.absent()");
        };
        binding.json = [rowField](const Row &row) { return Ops::json(row.*rowField); };
        binding.hash = [rowField](const Row &row, size_t seed) {
            return detail::hashField(row.*rowField, seed);
        };
        m_codec->bindings.append(std::move(binding));
        return Column<T>(addColumn(QString::fromLatin1(name),
                                   FieldTraits<typename Column<T>::ValueType>::kind, Ops::nullable,
                                   std::move(options)));
    }

private:
    // One pass over the record: its present values in column order, the checks, and the
    // statement text, which is the same for every record with the same present columns.
    std::optional<SqlStatement> writeStatement(const Companion &record, WriteKind kind,
                                               const std::optional<SqlExpr> &where,
                                               quint64 *presentMask = nullptr) const
    {
        const auto &bindings = m_codec->bindings;
        const bool inserting = kind != WriteKind::update;
        SqlStatement statement;
        statement.args.reserve(bindings.size() + (where ? where->args.size() : 0));
        quint64 mask = 0;
        bool invalid = false;
        for (qsizetype i = 0; i < bindings.size(); ++i) {
            const ColumnInfo &column = columnList().at(i);
            std::optional<SqlValue> value = bindings.at(i).present(record);
            if (!value) {
                invalid = invalid || (inserting && column.isRequired());
                continue;
            }
            invalid = invalid || (value->isNull() && !column.nullable);
            mask |= quint64(1) << i;
            statement.args.append(std::move(*value));
        }
        if (invalid)
            validateOrThrow(record, inserting);
        if (mask == 0 && kind == WriteKind::update)
            return std::nullopt;
        if (presentMask)
            *presentMask = mask;
        statement.sql = cachedSql(kind, mask);
        if (where) {
            statement.sql += QStringLiteral(" WHERE ") + where->sql;
            statement.args.append(where->args);
        }
        return statement;
    }

    const QString &cachedSql(WriteKind kind, quint64 mask) const
    {
        const quint64 key = (quint64(kind) << 60) | mask;
        // A batch asks for one text row after row: the last one of each kind is read without
        // the lock (an entry neither moves nor goes while the table lives).
        std::atomic<const SqlEntry *> &last = m_codec->lastSql[size_t(kind)];
        if (const SqlEntry *entry = last.load(std::memory_order_acquire); entry && entry->key == key)
            return entry->sql;
        std::lock_guard lock(m_codec->mutex);
        std::shared_ptr<const SqlEntry> &entry = m_codec->sqlCache[key];
        if (!entry) {
            ColumnValues present;
            for (qsizetype i = 0; i < columnList().size(); ++i) {
                if (mask & (quint64(1) << i))
                    present.append({columnList().at(i).name, SqlValue()});
            }
            entry = std::make_shared<const SqlEntry>(SqlEntry{
                key, kind == WriteKind::insert   ? insertStatement(*this, present).sql
                     : kind == WriteKind::upsert ? upsertStatement(*this, present).sql
                                                 : updateStatement(*this, present, {}).sql});
        }
        last.store(entry.get(), std::memory_order_release);
        return entry->sql;
    }

    enum class Presence { absent, null, value };
    struct SqlEntry
    {
        quint64 key;
        QString sql;
    };
    struct Binding
    {
        std::function<void(Row &, const SqlValue *, const ColumnInfo &, const QString &)> read;
        std::function<SqlValue(const Row &)> write;
        std::function<std::optional<SqlValue>(const Companion &)> present;
        std::function<Presence(const Companion &, BoundValues &)> bind;
        std::function<QString(const Row &)> text;
        std::function<QString(const Companion &)> companionText;
        std::function<Json(const Row &)> json;
        std::function<size_t(const Row &, size_t)> hash;
    };
    struct Codec
    {
        QString rowName;
        QString companionName;
        QList<Binding> bindings;
        std::mutex mutex;
        QHash<quint64, std::shared_ptr<const SqlEntry>> sqlCache;
        // By write kind: the entry found last.
        std::atomic<const SqlEntry *> lastSql[4] = {};
        QHash<QString, QString> conditionCache;
    };

    std::shared_ptr<Codec> m_codec;
};

} // namespace kestrune::sql

/// Declares the shared members of a row record (inside the struct).
#define KESTRUNE_SQL_ROW_RECORD(Row)                                                               \
    bool operator==(const Row &) const = default;                                                  \
    /** Text form: the record's name and each field. */                                            \
    QString toString() const;                                                                      \
    /** JSON form keyed by field names. */                                                         \
    ::kestrune::Json toJson() const;                                                               \
    /** Column values; an empty nullable field is left out when nullToAbsent is set. */            \
    ::kestrune::sql::ColumnValues toColumns(bool nullToAbsent = true) const;

/// Declares the shared members of an insert/update record (inside the struct).
#define KESTRUNE_SQL_COMPANION(Companion)                                                          \
    bool operator==(const Companion &) const = default;                                            \
    /** Text form: the record's name and each field's present or absent value. */                  \
    QString toString() const;                                                                      \
    /** The present values by column. */                                                           \
    ::kestrune::sql::ColumnValues toColumns() const;

/// Defines the members declared above, over a shared instance of the table (in a .cpp).
#define KESTRUNE_SQL_RECORD_IMPL(Row, Companion, TableClass)                                       \
    namespace {                                                                                    \
    const TableClass &sharedTable##TableClass()                                                    \
    {                                                                                              \
        static const TableClass table;                                                             \
        return table;                                                                              \
    }                                                                                              \
    }                                                                                              \
    QString Row::toString() const                                                                  \
    {                                                                                              \
        return sharedTable##TableClass().rowText(*this);                                           \
    }                                                                                              \
    ::kestrune::Json Row::toJson() const                                                           \
    {                                                                                              \
        return sharedTable##TableClass().rowJson(*this);                                           \
    }                                                                                              \
    ::kestrune::sql::ColumnValues Row::toColumns(bool nullToAbsent) const                          \
    {                                                                                              \
        return sharedTable##TableClass().rowColumns(*this, nullToAbsent);                          \
    }                                                                                              \
    size_t qHash(const Row &row, size_t seed)                                                      \
    {                                                                                              \
        return sharedTable##TableClass().rowHash(row, seed);                                       \
    }                                                                                              \
    QString Companion::toString() const                                                            \
    {                                                                                              \
        return sharedTable##TableClass().companionText(*this);                                     \
    }                                                                                              \
    ::kestrune::sql::ColumnValues Companion::toColumns() const                                     \
    {                                                                                              \
        return sharedTable##TableClass().companionColumns(*this);                                  \
    }
