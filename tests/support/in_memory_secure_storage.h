#pragma once

#include "core/storage/secure_storage.h"

#include <QMap>

#include <exception>

namespace kestrune::test {

/// Secure storage held in memory. It can be told to fail each kind of operation with a given
/// exception, or to drop writes silently (a keychain that accepts and forgets).
class InMemorySecureStorage : public KestruneSecureStorage
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    /// The stored values; tests seed and inspect them directly.
    QMap<QString, QString> &contents() { return m_contents; }
    const QMap<QString, QString> &contents() const { return m_contents; }

    /// A null exception clears the failure.
    void setReadError(std::exception_ptr error) { m_readError = std::move(error); }
    void setWriteError(std::exception_ptr error) { m_writeError = std::move(error); }
    void setDeleteError(std::exception_ptr error) { m_deleteError = std::move(error); }
    /// Every operation fails with the error.
    void setAllErrors(std::exception_ptr error);
    void setDropWrites(bool drop) { m_dropWrites = drop; }

    int readCount() const { return m_reads; }
    int writeCount() const { return m_writes; }
    int deleteCount() const { return m_deletes; }

private:
    QMap<QString, QString> m_contents;
    std::exception_ptr m_readError;
    std::exception_ptr m_writeError;
    std::exception_ptr m_deleteError;
    bool m_dropWrites = false;
    int m_reads = 0;
    int m_writes = 0;
    int m_deletes = 0;
};

} // namespace kestrune::test
