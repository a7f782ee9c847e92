/*
 * Collects a table's columns and keys and renders them as SQL text. Subclasses fill the
 * description while they are constructed, and the order of the addColumn calls becomes the column
 * order in the statement. Keys are stored as lists of SQL names rather than pointers into the
 * column list, so a copy under another alias can take them over unchanged.
 */
#include "core/database/sql/table_info.h"

namespace kestrune::sql {

QString ColumnInfo::definition() const
{
    QString text = quotedName() + QLatin1Char(' ') + sqlTypeName(kind);
    text += nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL");
    // SQLite accepts AUTOINCREMENT only directly after PRIMARY KEY in a column definition, so the
    // key is declared here and createStatement leaves out its own key clause.
    if (autoIncrement)
        text += QStringLiteral(" PRIMARY KEY AUTOINCREMENT");
    // Tests whether a default was given, not what it is: a default of 0 or of an empty string is
    // still written.
    if (defaultValue)
        text += QStringLiteral(" DEFAULT ") + defaultValue->toSqlLiteral();
    return text;
}

TableInfo::TableInfo(QString name, QString alias)
    : m_name(std::move(name))
    , m_alias(std::move(alias))
{}

// The pointer leads into m_columns, so a later addColumn can leave it dangling. The comparison is
// case-sensitive.
const ColumnInfo *TableInfo::columnByName(const QString &name) const
{
    for (const ColumnInfo &column : m_columns) {
        if (column.name == name)
            return &column;
    }
    return nullptr;
}

const ColumnInfo *TableInfo::columnByField(const QString &fieldName) const
{
    for (const ColumnInfo &column : m_columns) {
        if (column.fieldName == fieldName)
            return &column;
    }
    return nullptr;
}

QString TableInfo::createStatement() const
{
    QString text = QStringLiteral("CREATE TABLE IF NOT EXISTS ") + quoteIdentifier(m_name) +
                   QStringLiteral(" (");
    bool hasAutoIncrement = false;
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        if (i > 0)
            text += QStringLiteral(", ");
        text += m_columns.at(i).definition();
        hasAutoIncrement = hasAutoIncrement || m_columns.at(i).autoIncrement;
    }
    auto keyList = [](const QStringList &columns) {
        QStringList quoted;
        for (const QString &column : columns)
            quoted.append(quoteIdentifier(column));
        return quoted.join(QStringLiteral(", "));
    };
    // An auto-incrementing column has already declared the key, and SQLite rejects a second
    // PRIMARY KEY in one table. Otherwise a key over several columns becomes one clause that lists
    // them in key order.
    if (!m_primaryKey.isEmpty() && !hasAutoIncrement)
        text += QStringLiteral(", PRIMARY KEY (") + keyList(m_primaryKey) + QLatin1Char(')');
    for (const QStringList &unique : m_uniqueKeys)
        text += QStringLiteral(", UNIQUE (") + keyList(unique) + QLatin1Char(')');
    text += QStringLiteral(");");
    return text;
}

TableInfo TableInfo::withAlias(const QString &alias) const
{
    TableInfo copy(m_name, alias);
    copy.m_columns = m_columns;
    // The copied columns still carry the table name they were added under. An empty alias brings
    // them back to the table's own name.
    for (ColumnInfo &column : copy.m_columns)
        column.tableName = copy.aliasedName();
    copy.m_primaryKey = m_primaryKey;
    copy.m_uniqueKeys = m_uniqueKeys;
    return copy;
}

ColumnInfo TableInfo::addColumn(const QString &name, ColumnKind kind, bool nullable,
                                ColumnOptions options)
{
    ColumnInfo column;
    column.name = name;
    column.fieldName = fieldNameOf(name);
    column.tableName = aliasedName();
    column.kind = kind;
    column.nullable = nullable;
    column.defaultValue = std::move(options.defaultValue);
    column.autoIncrement = options.autoIncrement;
    m_columns.append(column);
    // The caller gets its own copy, so changing it afterwards does not alter the stored column or
    // the creation statement.
    return column;
}

void TableInfo::setPrimaryKey(std::initializer_list<const char *> columns)
{
    // A second call replaces the key, whereas each addUniqueKey call adds another one.
    m_primaryKey.clear();
    for (const char *column : columns)
        m_primaryKey.append(QString::fromLatin1(column));
}

void TableInfo::addUniqueKey(std::initializer_list<const char *> columns)
{
    QStringList key;
    for (const char *column : columns)
        key.append(QString::fromLatin1(column));
    m_uniqueKeys.append(key);
}

QString fieldNameOf(const QString &columnName)
{
    QString field;
    field.reserve(columnName.size());
    bool upper = false;
    for (const QChar c : columnName) {
        // An underscore is dropped and only marks the next character for upper case. Several in a
        // row therefore act as one, a trailing one vanishes, and a leading one gives "_id" ->
        // "Id".
        if (c == QLatin1Char('_')) {
            upper = true;
            continue;
        }
        field += upper ? c.toUpper() : c;
        upper = false;
    }
    return field;
}

} // namespace kestrune::sql
