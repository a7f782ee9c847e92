#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

struct sqlite3;

namespace kestrune::test {

/// A plain SQLite connection for tests: builds fixture files with raw SQL and reads files back
/// without going through the store's own layer.
class RawSqlite
{
public:
    explicit RawSqlite(const QString &path);
    ~RawSqlite();
    RawSqlite(const RawSqlite &) = delete;
    RawSqlite &operator=(const RawSqlite &) = delete;

    /// Runs one or more statements; fails the test run with an exception on error.
    void exec(const QString &script);
    /// Result rows; each value as QVariant (null, qlonglong, double or QString).
    QList<QVariantList> rows(const QString &sql);
    /// The first value of the first row.
    QVariant scalar(const QString &sql);

private:
    sqlite3 *m_handle = nullptr;
};

/// Runs a script against a file and closes it again.
void writeFixture(const QString &path, const QString &script);

} // namespace kestrune::test
