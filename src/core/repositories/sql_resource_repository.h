#pragma once

#include "core/common/text_digest.h"
#include "core/database/app_database.h"
#include "core/repositories/resource_repository.h"

#include <memory>

namespace kestrune {

/// ResourceRepository over the user's database. getAll keeps its last lists until the
/// resources or their capabilities are written, so pages that open one after another share one
/// read of a large home; every other call reads the store anew.
class SqlResourceRepository : public ResourceRepository
{
public:
    explicit SqlResourceRepository(std::shared_ptr<AppDatabase> database);
    ~SqlResourceRepository() override;

    QCoro::Task<QList<ResourceModel>>
    getAll(std::optional<QString> providerId = std::nullopt,
           std::optional<QString> contextId = std::nullopt) override;
    QCoro::Task<std::optional<ResourceModel>> getById(QString id) override;
    QCoro::Task<QList<ResourceModel>> getByIds(QStringList ids) override;
    QCoro::Task<> upsert(ResourceModel resource) override;
    QCoro::Task<> upsertAll(QList<ResourceModel> resources) override;
    QCoro::Task<> remove(QString id) override;

private:
    struct Snapshots;

    std::shared_ptr<AppDatabase> m_db;
    std::shared_ptr<Snapshots> m_snapshots;
};

/// Writes a pull's resources one at a time inside the caller's transaction on the store's
/// worker: a stored row that would change in nothing but its times keeps them, and capability
/// rows are rewritten only when the list differs. Each row keeps the digest of the text it was
/// written from, so that an item whose text is unchanged since can be passed over unread.
class ResourcePullWriter
{
public:
    ResourcePullWriter(sql::SqlConnection &connection, const AppDatabaseTables &tables);

    /// Whether a stored row was written from a text with this digest and nothing has updated
    /// it since; it then counts as written by this pull. Never for a resource this writer has
    /// written already (a repeated id may have changed its row since).
    bool keepsUnchanged(const TextDigest &digest);
    /// Writes the resource mapped from the text with this digest.
    void write(const ResourceModel &resource, const TextDigest &digest);
    /// Removes every stored resource this writer did not write or keep, as remove() removes
    /// one.
    void removeOthers();

    /// The statements write() runs for a resource not stored yet: its upsert, then an insert
    /// per capability.
    QList<sql::SqlStatement> statementsFor(const ResourceModel &resource,
                                           const TextDigest &digest) const;

private:
    sql::SqlStatement upsertFor(const ResourceModel &resource, const TextDigest &digest) const;
    void writeCapabilities(const ResourceModel &resource, bool repeated);

    sql::SqlConnection &m_connection;
    const AppDatabaseTables &m_tables;
    // Statement texts made once: each row's statements share them.
    QString m_upsertSql;
    QString m_insertCapabilitySql;
    QString m_storedCapabilitiesSql;
    QString m_forgetDigestSql;
    bool m_anyStoredCapability = false;
    QHash<TextDigest, QString> m_storedDigests;
    QSet<QString> m_written;
};

} // namespace kestrune
