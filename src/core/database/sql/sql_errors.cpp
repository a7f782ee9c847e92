#include "core/database/sql/sql_errors.h"

#include <cerrno>

namespace kestrune::sql {

namespace {
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteFull = 13;
constexpr int kSqliteConstraint = 19;
} // namespace

SqliteException::SqliteException(int extendedCode, QString message, QString statement,
                                 int systemErrno)
    : KestruneException(std::move(message))
    , m_extendedCode(extendedCode)
    , m_statement(std::move(statement))
    , m_systemErrno(systemErrno)
{}

bool SqliteException::isConstraintViolation() const
{
    return primaryCode() == kSqliteConstraint;
}

bool SqliteException::isDiskFull() const
{
    return primaryCode() == kSqliteFull || m_systemErrno == ENOSPC || m_systemErrno == EDQUOT;
}

QString SqliteException::textForm() const
{
    // What a person can act on; the statement is for the log (see SqlConnection).
    // SQLite reports a full disk or a read-only folder under several codes (an I/O error of
    // its shared-memory file, a file it cannot open); the system's error tells which.
    if (isDiskFull()) {
        return m_folder.isEmpty()
                   ? QStringLiteral("The disk is full: the change was not saved.")
                   : QStringLiteral("The disk that holds %1 is full: the change was not saved.")
                         .arg(m_folder);
    }
    if (primaryCode() == kSqliteReadOnly || m_systemErrno == EROFS || m_systemErrno == EACCES ||
        m_systemErrno == EPERM)
        return QStringLiteral("The data folder is read-only: the change was not saved.");
    return QStringLiteral("SqliteException(%1): %2").arg(m_extendedCode).arg(message());
}

} // namespace kestrune::sql
