/*
 * Answers each storage operation from a map, in a coroutine that counts the call before it throws
 * the preset error or completes.
 */
#include "in_memory_secure_storage.h"

namespace kestrune::test {

void InMemorySecureStorage::setAllErrors(std::exception_ptr error)
{
    m_readError = error;
    m_writeError = error;
    m_deleteError = error;
}

QCoro::Task<std::optional<QString>> InMemorySecureStorage::read(QString key)
{
    ++m_reads;
    // The task holds the thrown error until the caller awaits it.
    if (m_readError)
        std::rethrow_exception(m_readError);
    const auto it = m_contents.constFind(key);
    if (it == m_contents.cend())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> InMemorySecureStorage::write(QString key, QString value)
{
    ++m_writes;
    if (m_writeError)
        std::rethrow_exception(m_writeError);
    // A dropped write still counts and succeeds, and an older value stays readable.
    if (!m_dropWrites)
        m_contents.insert(key, value);
    co_return;
}

QCoro::Task<> InMemorySecureStorage::remove(QString key)
{
    ++m_deletes;
    if (m_deleteError)
        std::rethrow_exception(m_deleteError);
    m_contents.remove(key);
    co_return;
}

} // namespace kestrune::test
