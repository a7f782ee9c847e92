#pragma once

#include "core/database/sql/table.h"

#include <QHash>
#include <QSet>

namespace kestrune::sql {

/// Statements collected on the caller's side and run together in one transaction on the
/// worker: all of them take effect or none. Each record is checked as it is added, so a bad
/// record is refused before any SQL runs.
class Batch
{
public:
    template<class Tbl> void insert(const Tbl &table, const typename Tbl::CompanionType &record)
    {
        add(table.insertStatementFor(record), table.actualTableName());
    }

    template<class Tbl> void upsert(const Tbl &table, const typename Tbl::CompanionType &record)
    {
        add(table.upsertStatementFor(record), table.actualTableName());
    }

    /// An upsert that leaves a stored row alone when only `ignored` columns would change.
    template<class Tbl>
    void upsertIfChanged(const Tbl &table, const typename Tbl::CompanionType &record,
                         const QStringList &ignored = {})
    {
        add(table.upsertIfChangedStatementFor(record, ignored), table.actualTableName());
    }

    /// An update without present values adds nothing.
    template<class Tbl>
    void update(const Tbl &table, const typename Tbl::CompanionType &record,
                const std::optional<SqlExpr> &where)
    {
        if (auto statement = table.updateStatementFor(record, where))
            add(std::move(*statement), table.actualTableName());
    }

    void deleteWhere(const TableInfo &table, const std::optional<SqlExpr> &where)
    {
        add(deleteStatement(table, where), table.actualTableName());
    }

    /// A statement of its own; `updates` names the tables it writes.
    void customStatement(const QString &sql, const QList<SqlValue> &args = {},
                         const QSet<QString> &updates = {})
    {
        for (const QString &table : updates)
            noteTable(table);
        m_statements.append({sql, args});
    }

    /// Starts a group: for batchInOrder, the statements from here to the next group's start
    /// take effect together or not at all (a record with its dependent rows).
    void startGroup() { m_groupStarts.append(m_statements.size()); }
    /// Where each group starts, in order; empty when no group was started.
    const QList<qsizetype> &groupStarts() const { return m_groupStarts; }

    const QList<SqlStatement> &statements() const { return m_statements; }
    const QSet<QString> &tables() const { return m_tables; }
    /// The tables written by the first `count` statements.
    QSet<QString> tablesOfFirst(qsizetype count) const
    {
        QSet<QString> written;
        for (auto it = m_firstUse.cbegin(); it != m_firstUse.cend(); ++it) {
            if (it.value() < count)
                written.insert(it.key());
        }
        return written;
    }
    bool isEmpty() const { return m_statements.isEmpty(); }
    void reserve(qsizetype count) { m_statements.reserve(count); }

private:
    void add(SqlStatement statement, const QString &table)
    {
        // A batch is mostly runs of one table and one text: the last ones are compared before
        // anything is hashed.
        if (!table.isSharedWith(m_lastTable) && table != m_lastTable) {
            noteTable(table);
            m_lastTable = table;
        }
        // Statements of one kind share one text: a batch of 40,000 upserts held 40,000 copies
        // of the same few kilobytes.
        if (statement.sql.isSharedWith(m_lastText) || statement.sql == m_lastText) {
            statement.sql = m_lastText;
        } else {
            const auto known = m_texts.constFind(statement.sql);
            if (known != m_texts.constEnd())
                statement.sql = *known;
            else
                m_texts.insert(statement.sql);
            m_lastText = statement.sql;
        }
        m_statements.append(std::move(statement));
    }
    void noteTable(const QString &table)
    {
        if (!m_tables.contains(table)) {
            m_tables.insert(table);
            m_firstUse.insert(table, m_statements.size());
        }
    }

    QList<SqlStatement> m_statements;
    QSet<QString> m_texts;
    QString m_lastText;
    QString m_lastTable;
    QSet<QString> m_tables;
    // Index of the first statement that writes each table.
    QHash<QString, qsizetype> m_firstUse;
    QList<qsizetype> m_groupStarts;
};

} // namespace kestrune::sql
