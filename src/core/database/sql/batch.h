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
        add(*table.bindWrite(record, Tbl::WriteKind::insert, m_values), &table.actualTableName());
    }

    template<class Tbl> void upsert(const Tbl &table, const typename Tbl::CompanionType &record)
    {
        add(*table.bindWrite(record, Tbl::WriteKind::upsert, m_values), &table.actualTableName());
    }

    /// An upsert that leaves a stored row alone when only `ignored` columns would change.
    template<class Tbl>
    void upsertIfChanged(const Tbl &table, const typename Tbl::CompanionType &record,
                         const QStringList &ignored = {})
    {
        const BoundValues::Mark start = m_values.mark();
        quint64 mask = 0;
        const QString &sql = *table.bindWrite(record, Tbl::WriteKind::upsert, m_values, &mask);
        try {
            add(sql + table.changedCondition(mask, ignored), &table.actualTableName());
        } catch (...) {
            m_values.rollBack(start);
            throw;
        }
    }

    /// An update without present values adds nothing.
    template<class Tbl>
    void update(const Tbl &table, const typename Tbl::CompanionType &record,
                const std::optional<SqlExpr> &where)
    {
        const BoundValues::Mark start = m_values.mark();
        const QString *sql = table.bindWrite(record, Tbl::WriteKind::update, m_values);
        if (!sql)
            return;
        if (!where) {
            add(*sql, &table.actualTableName());
            return;
        }
        try {
            for (const SqlValue &value : where->args)
                m_values.append(value);
            add(*sql + QStringLiteral(" WHERE ") + where->sql, &table.actualTableName());
        } catch (...) {
            m_values.rollBack(start);
            throw;
        }
    }

    void deleteWhere(const TableInfo &table, const std::optional<SqlExpr> &where)
    {
        addStatement(deleteStatement(table, where), &table.actualTableName());
    }

    /// A statement of its own; `updates` names the tables it writes.
    void customStatement(const QString &sql, const QList<SqlValue> &args = {},
                         const QSet<QString> &updates = {})
    {
        for (const QString &table : updates)
            noteTable(table);
        addStatement(SqlStatement{sql, args}, nullptr);
    }

    /// Starts a group: for batchInOrder, the statements from here to the next group's start
    /// take effect together or not at all (a record with its dependent rows).
    void startGroup() { m_groupStarts.append(size()); }
    /// Where each group starts, in order; empty when no group was started.
    const QList<qsizetype> &groupStarts() const { return m_groupStarts; }

    qsizetype size() const { return qsizetype(m_entries.size()); }
    /// The text of a statement; statements of one text share it.
    const QString &sqlAt(qsizetype index) const { return m_texts.at(m_entries[size_t(index)].text); }
    /// Every statement's values, in order: statement `index` has those from
    /// valuesBegin(index) to valuesEnd(index).
    const BoundValues &values() const { return m_values; }
    qsizetype valuesBegin(qsizetype index) const
    {
        return index == 0 ? 0 : m_entries[size_t(index) - 1].valuesEnd;
    }
    qsizetype valuesEnd(qsizetype index) const { return m_entries[size_t(index)].valuesEnd; }
    /// A statement with its values as SqlValues again, for messages and tests.
    SqlStatement statementAt(qsizetype index) const
    {
        SqlStatement statement{sqlAt(index), {}};
        for (qsizetype i = valuesBegin(index); i < valuesEnd(index); ++i)
            statement.args.append(m_values.value(i));
        return statement;
    }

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
    bool isEmpty() const { return m_entries.empty(); }
    void reserve(qsizetype count) { m_entries.reserve(size_t(count)); }

private:
    struct Entry
    {
        qsizetype text;      // in m_texts
        qsizetype valuesEnd; // in m_values; the statement's values start where the last ended
    };

    void addStatement(const SqlStatement &statement, const QString *table)
    {
        const BoundValues::Mark start = m_values.mark();
        try {
            for (const SqlValue &value : statement.args)
                m_values.append(value);
            add(statement.sql, table);
        } catch (...) {
            m_values.rollBack(start);
            throw;
        }
    }

    // Adds a statement whose values are in m_values already.
    void add(const QString &sql, const QString *table)
    {
        // A batch is mostly runs of one table and one text: the last ones are compared before
        // anything is hashed.
        if (table && !table->isSharedWith(m_lastTable) && *table != m_lastTable) {
            noteTable(*table);
            m_lastTable = *table;
        }
        // Statements of one kind share one text: a batch of 40,000 upserts held 40,000 copies
        // of the same few kilobytes.
        // (After a move the texts are gone and the index with them.)
        if (m_lastText < 0 || m_lastText >= m_texts.size() ||
            !(sql.isSharedWith(m_texts.at(m_lastText)) || sql == m_texts.at(m_lastText))) {
            const auto known = m_textIndex.constFind(sql);
            if (known != m_textIndex.constEnd()) {
                m_lastText = *known;
            } else {
                m_lastText = m_texts.size();
                m_texts.append(sql);
                m_textIndex.insert(sql, m_lastText);
            }
        }
        m_entries.push_back(Entry{m_lastText, m_values.size()});
    }
    void noteTable(const QString &table)
    {
        if (!m_tables.contains(table)) {
            m_tables.insert(table);
            m_firstUse.insert(table, size());
        }
    }

    std::vector<Entry> m_entries;
    BoundValues m_values;
    QList<QString> m_texts;
    QHash<QString, qsizetype> m_textIndex;
    qsizetype m_lastText = -1;
    QString m_lastTable;
    QSet<QString> m_tables;
    // Index of the first statement that writes each table.
    QHash<QString, qsizetype> m_firstUse;
    QList<qsizetype> m_groupStarts;
};

} // namespace kestrune::sql
