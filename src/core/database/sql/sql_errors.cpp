#include "core/database/sql/sql_errors.h"

namespace kestrune::sql {

namespace {
constexpr int kSqliteConstraint = 19;
}

SqliteException::SqliteException(int extendedCode, QString message, QString statement)
    : KestruneException(std::move(message))
    , m_extendedCode(extendedCode)
    , m_statement(std::move(statement))
{}

bool SqliteException::isConstraintViolation() const
{
    return primaryCode() == kSqliteConstraint;
}

QString SqliteException::textForm() const
{
    QString text = QStringLiteral("SqliteException(%1): %2").arg(m_extendedCode).arg(message());
    if (!m_statement.isEmpty())
        text += QStringLiteral("\n  Causing statement: ") + m_statement;
    return text;
}

} // namespace kestrune::sql
