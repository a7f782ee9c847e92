#pragma once

#include "core/common/errors.h"

namespace kestrune::sql {

/// A failure reported by SQLite itself (constraint, busy, missing table, ...).
class SqliteException : public KestruneException
{
public:
    SqliteException(int extendedCode, QString message, QString statement = {}, int systemErrno = 0);

    /// SQLite's extended result code (e.g. 2067 for a UNIQUE constraint).
    int extendedCode() const { return m_extendedCode; }
    /// SQLite's primary result code (e.g. 19 for any constraint).
    int primaryCode() const { return m_extendedCode & 0xff; }
    bool isConstraintViolation() const;
    /// The SQL text that failed (bound values are never part of it).
    const QString &statement() const { return m_statement; }
    /// The operating system's error behind an I/O failure (ENOSPC, EROFS...), 0 when none.
    int systemErrno() const { return m_systemErrno; }
    /// Whether the failure is a full disk (SQLite's own code, or the system's).
    bool isDiskFull() const;
    /// The folder whose disk the store writes to (its temporary files included), named when
    /// that disk is full.
    void setFolder(QString folder) { m_folder = std::move(folder); }
    QString textForm() const override;

private:
    int m_extendedCode;
    QString m_statement;
    int m_systemErrno;
    QString m_folder;
};

/// A record refused before any SQL ran: a required column is absent, or a NOT NULL column is
/// given a null.
class InvalidDataException : public KestruneException
{
public:
    using KestruneException::KestruneException;
};

/// An operation that the store does not support ("Unsupported operation: " + message).
class UnsupportedError : public KestruneException
{
public:
    using KestruneException::KestruneException;
    QString textForm() const override
    {
        return QStringLiteral("Unsupported operation: ") + message();
    }
};

} // namespace kestrune::sql
