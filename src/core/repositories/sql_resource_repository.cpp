#include "core/repositories/sql_resource_repository.h"

#include "core/database/model_mappers.h"
#include "core/database/sql/row_changes.h"
#include "core/database/sql/statements.h"
#include "core/database/tables/resource_pull_digest.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>

namespace kestrune {

namespace {

QCoro::Task<QStringList> capabilityNames(std::shared_ptr<AppDatabase> database, QString resourceId)
{
    const auto &table = database->capabilities();
    const sql::SelectOptions options{.where = table.resourceId.equals(resourceId)};
    const QList<db::Capability> rows = co_await database->select(table, options);
    QStringList names;
    names.reserve(rows.size());
    for (const db::Capability &row : rows)
        names.append(row.capabilityName);
    co_return names;
}

} // namespace

namespace {

// A few filters are in use at a time (the scope's context, now and then a provider).
constexpr qsizetype kMaxSnapshots = 4;
// Bound values per statement, however many rows are asked for.
constexpr qsizetype kChunk = 500;

qint64 readDataVersion(sql::SqlConnection &c)
{
    return c.select(QStringLiteral("PRAGMA data_version")).first().at(0).integer();
}

QString snapshotKey(const std::optional<QString> &providerId,
                    const std::optional<QString> &contextId)
{
    const auto part = [](const std::optional<QString> &value) {
        return value ? QLatin1Char('=') + *value : QStringLiteral("*");
    };
    return part(providerId) + QChar(0x1F) + part(contextId);
}

// Each resource with its capability names, in the order a read of one resource's capabilities
// gives (through the primary key). `between` (when set) is called between parts of a large
// mapping.
QList<ResourceModel> mapResources(const QList<db::Resource> &rows,
                                  const QHash<QString, QStringList> &names,
                                  const std::function<void()> &between = {})
{
    QList<ResourceModel> resources(rows.size());
    ResourceModel *const out = resources.data();
    constexpr qsizetype kMapChunk = 1000;
    const auto mapChunk = [&rows, &names, out](qsizetype from) {
        const qsizetype to = std::min(from + kMapChunk, rows.size());
        for (qsizetype i = from; i < to; ++i)
            out[i] = ModelMappers::toResource(rows.at(i), names.value(rows.at(i).id));
    };
    // Parsing each row's JSON is most of a large read: spread over the pool, this thread
    // taking part (so it ends even when the pool is busy).
    // In parts of a few chunks a thread, so that `between` comes every few milliseconds.
    const qsizetype part =
        kMapChunk * 4 * std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    for (qsizetype start = 0; start < rows.size(); start += part) {
        QList<qsizetype> chunks;
        for (qsizetype from = start; from < std::min(start + part, rows.size()); from += kMapChunk)
            chunks.append(from);
        if (chunks.size() > 1)
            QtConcurrent::blockingMap(chunks, mapChunk);
        else
            mapChunk(start);
        if (between && start + part < rows.size())
            between();
    }
    return resources;
}

QList<ResourceModel> mapResources(const QList<db::Resource> &rows,
                                  const QList<db::Capability> &capabilityRows)
{
    QHash<QString, QStringList> names;
    for (const db::Capability &row : capabilityRows)
        names[row.resourceId].append(row.capabilityName);
    return mapResources(rows, names);
}

const QList<sql::OrderingTerm> kCapabilityOrder{{QStringLiteral("resource_id")},
                                                {QStringLiteral("capability_name")}};

template<typename T> QList<sql::SqlValue> valuesOf(const T *first, qsizetype count)
{
    QList<sql::SqlValue> values;
    values.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        values.append(sql::SqlValue(first[i]));
    return values;
}

std::atomic<quint64> readerCount{0};

} // namespace

/// The lists getAll read, kept on the store's worker (every job runs there, one at a time, so
/// nothing here is shared between threads). A write of any path of this connection (ours, the
/// pull's, raw statements) is reported row by row by SQLite, so the next read patches the kept
/// lists with the rows it touched instead of reading and decoding every resource again; a
/// commit of another connection (a second console window) moves the file's data version and
/// starts over.
struct SqlResourceRepository::Snapshots
{
    struct Filter
    {
        std::optional<QString> providerId;
        std::optional<QString> contextId;

        bool matches(const ResourceModel &r) const
        {
            return (!providerId || r.providerId == *providerId) &&
                   (!contextId || r.contextId == *contextId);
        }
    };
    struct List
    {
        Filter filter;
        QList<ResourceModel> resources;
    };

    const AppDatabaseTables *tables;
    QString reader;
    // -1 until the first read; the file's data version the lists were read or patched at.
    qint64 dataVersion = -1;
    QHash<QString, List> lists;
    // Row id to resource id of the resources (and their capability rows) the lists were read
    // from: a deleted row can no longer be read to learn whose it was.
    QHash<qint64, QString> resourceIds;
    QHash<qint64, QString> capabilityOwners;

    QList<ResourceModel> listFor(sql::SqlConnection &c, const Filter &filter, const QString &key)
    {
        try {
            bringUpToDate(c);
            const auto kept = lists.constFind(key);
            if (kept != lists.cend())
                return kept->resources;
            QList<ResourceModel> resources = readList(c, filter);
            if (lists.size() >= kMaxSnapshots)
                lists.clear();
            lists.insert(key, {filter, resources});
            return resources;
        } catch (...) {
            // The changes taken are lost with what failed: read everything next time.
            forget();
            throw;
        }
    }

    void forget()
    {
        dataVersion = -1;
        lists.clear();
        resourceIds.clear();
        capabilityOwners.clear();
    }

    QString resourcesTable() const { return tables->resources.actualTableName(); }
    QString capabilitiesTable() const { return tables->capabilities.actualTableName(); }

    void bringUpToDate(sql::SqlConnection &c)
    {
        const qint64 version = readDataVersion(c);
        sql::watchRowChanges(c, reader, {resourcesTable(), capabilitiesTable()});
        const sql::RowChanges changedResources = sql::takeRowChanges(c, reader, resourcesTable());
        const sql::RowChanges changedCapabilities =
            sql::takeRowChanges(c, reader, capabilitiesTable());
        if (version != dataVersion || changedResources.everything ||
            changedCapabilities.everything) {
            forget();
            dataVersion = version;
            return;
        }
        if (lists.isEmpty()) {
            resourceIds.clear();
            capabilityOwners.clear();
            return;
        }
        if (changedResources.isEmpty() && changedCapabilities.isEmpty())
            return;
        QSet<QString> touched;
        collectOwners(c, changedResources.rowids, resourcesTable(), tables->resources.id,
                      resourceIds, touched);
        collectOwners(c, changedCapabilities.rowids, capabilitiesTable(),
                      tables->capabilities.resourceId, capabilityOwners, touched);
        // Most of the home changed (a first pull): a whole read costs less than patching.
        if (touched.size() > std::max<qsizetype>(kChunk, resourceIds.size() / 2)) {
            lists.clear();
            return;
        }
        patch(c, touched);
    }

    // The resources whose rows `rowids` were or are now: what the map knew of each, and who
    // holds it now.
    template<typename Column>
    void collectOwners(sql::SqlConnection &c, const std::vector<qint64> &rowids,
                       const QString &table, const Column &owner, QHash<qint64, QString> &known,
                       QSet<QString> &touched)
    {
        for (const qint64 rowid : rowids) {
            const auto found = known.find(rowid);
            if (found == known.end())
                continue;
            touched.insert(*found);
            known.erase(found);
        }
        const QString head = QStringLiteral("SELECT rowid, ") + owner.quotedName() +
                             QStringLiteral(" FROM ") + sql::quoteIdentifier(table) +
                             QStringLiteral(" WHERE rowid IN (");
        for (size_t at = 0; at < rowids.size(); at += kChunk) {
            c.passWaitingReads();
            const qsizetype count = qsizetype(std::min(rowids.size() - at, size_t(kChunk)));
            const QList<sql::SqlRow> rows =
                c.select(head + sql::placeholders(count) + QLatin1Char(')'),
                         valuesOf(rowids.data() + at, count));
            for (const sql::SqlRow &row : rows) {
                const QString id = row.at(1).text();
                known.insert(row.at(0).integer(), id);
                touched.insert(id);
            }
        }
    }

    // Reads the touched resources anew and puts them in place in each list: replaced where the
    // list holds them and they still match its filter, removed where they are gone or no longer
    // match, added at the end where they now match. A list no touched resource is in stays as
    // it is (and shared with whoever holds it).
    void patch(sql::SqlConnection &c, const QSet<QString> &touched)
    {
        const QStringList ids(touched.cbegin(), touched.cend());
        const QList<ResourceModel> fresh = readRows(c, ids);
        QHash<QString, qsizetype> freshAt;
        for (qsizetype i = 0; i < fresh.size(); ++i)
            freshAt.insert(fresh.at(i).id, i);
        for (List &list : lists) {
            const QList<ResourceModel> &held = std::as_const(list.resources);
            QList<qsizetype> at;
            for (qsizetype i = 0; i < held.size(); ++i) {
                if (touched.contains(held.at(i).id))
                    at.append(i);
            }
            QSet<QString> placed;
            const bool anyNew = std::any_of(fresh.cbegin(), fresh.cend(),
                                            [&](const auto &r) { return list.filter.matches(r); });
            if (at.isEmpty() && !anyNew)
                continue;
            // Backwards, so that a removal leaves the positions still to visit as they were.
            for (qsizetype k = at.size() - 1; k >= 0; --k) {
                const qsizetype i = at.at(k);
                const auto found = freshAt.constFind(held.at(i).id);
                if (found != freshAt.cend() && list.filter.matches(fresh.at(*found))) {
                    placed.insert(fresh.at(*found).id);
                    list.resources[i] = fresh.at(*found);
                } else {
                    list.resources.removeAt(i);
                }
            }
            for (const ResourceModel &r : fresh) {
                if (!placed.contains(r.id) && list.filter.matches(r))
                    list.resources.append(r);
            }
        }
    }

    QList<ResourceModel> readList(sql::SqlConnection &c, const Filter &filter)
    {
        const auto &table = tables->resources;
        std::optional<sql::SqlExpr> where;
        if (filter.providerId)
            where = table.providerId.equals(*filter.providerId);
        if (filter.contextId) {
            const sql::SqlExpr inContext = table.contextId.equals(*filter.contextId);
            where = where ? *where && inContext : inContext;
        }
        // One snapshot of the file for the rows and their capabilities. Searches typed meanwhile
        // pass between its steps.
        const auto pass = [&c] { c.passWaitingReads(); };
        return c.transaction([&] {
            const QList<db::Resource> rows = selectWithRowids(c, where);
            pass();
            const QString capabilitiesSql =
                QStringLiteral("SELECT rowid, ") + tables->capabilities.resourceId.quotedName() +
                QStringLiteral(", ") + tables->capabilities.capabilityName.quotedName() +
                QStringLiteral(" FROM ") + sql::quoteIdentifier(capabilitiesTable()) +
                QStringLiteral(" ORDER BY ") + tables->capabilities.resourceId.quotedName() +
                QStringLiteral(", ") + tables->capabilities.capabilityName.quotedName();
            QHash<QString, QStringList> names;
            c.selectEach({capabilitiesSql, {}}, [&](const sql::SqlRowView &row) {
                const QByteArrayView owner = row.text(1);
                const QByteArrayView name = row.text(2);
                const QString ownerId = QString::fromUtf8(owner.data(), owner.size());
                capabilityOwners.insert(row.integer(0), ownerId);
                names[ownerId].append(QString::fromUtf8(name.data(), name.size()));
            });
            pass();
            return mapResources(rows, names, pass);
        });
    }

    // The rows of `ids` (all rows matching `where` when no ids are given), with their row ids
    // noted.
    QList<db::Resource> selectWithRowids(sql::SqlConnection &c,
                                         const std::optional<sql::SqlExpr> &where)
    {
        sql::SqlStatement statement = sql::selectStatement(tables->resources, {.where = where});
        const qsizetype from = statement.sql.indexOf(QStringLiteral(" FROM "));
        statement.sql.insert(from, QStringLiteral(", rowid"));
        const QList<sql::SqlRow> raw = c.select(statement);
        QList<db::Resource> rows = tables->resources.buildRows(raw);
        for (qsizetype i = 0; i < rows.size(); ++i)
            resourceIds.insert(raw.at(i).at(raw.at(i).size() - 1).integer(), rows.at(i).id);
        return rows;
    }

    // The resources among `ids`, with their capabilities.
    QList<ResourceModel> readRows(sql::SqlConnection &c, const QStringList &ids)
    {
        QList<db::Resource> rows;
        QHash<QString, QStringList> names;
        const auto &capabilities = tables->capabilities;
        const QString capabilitiesHead =
            QStringLiteral("SELECT rowid, ") + capabilities.resourceId.quotedName() +
            QStringLiteral(", ") + capabilities.capabilityName.quotedName() +
            QStringLiteral(" FROM ") + sql::quoteIdentifier(capabilitiesTable()) +
            QStringLiteral(" WHERE ") + capabilities.resourceId.quotedName() +
            QStringLiteral(" IN (");
        const QString capabilitiesTail =
            QStringLiteral(") ORDER BY ") + capabilities.resourceId.quotedName() +
            QStringLiteral(", ") + capabilities.capabilityName.quotedName();
        c.transaction([&] {
            for (qsizetype at = 0; at < ids.size(); at += kChunk) {
                // Searches typed meanwhile pass between the chunks.
                c.passWaitingReads();
                const QStringList chunk = ids.mid(at, kChunk);
                rows += selectWithRowids(c, tables->resources.id.isIn(chunk));
                const QList<sql::SqlRow> owned =
                    c.select(capabilitiesHead + sql::placeholders(chunk.size()) + capabilitiesTail,
                             valuesOf(chunk.constData(), chunk.size()));
                for (const sql::SqlRow &row : owned) {
                    capabilityOwners.insert(row.at(0).integer(), row.at(1).text());
                    names[row.at(1).text()].append(row.at(2).text());
                }
            }
        });
        return mapResources(rows, names, [&c] { c.passWaitingReads(); });
    }
};

SqlResourceRepository::SqlResourceRepository(std::shared_ptr<AppDatabase> database)
    : m_db(std::move(database))
    , m_snapshots(std::make_shared<Snapshots>())
{
    m_snapshots->tables = &m_db->tables();
    m_snapshots->reader = QStringLiteral("resource_lists_%1").arg(++readerCount);
}

SqlResourceRepository::~SqlResourceRepository() = default;

QCoro::Task<QList<ResourceModel>> SqlResourceRepository::getAll(std::optional<QString> providerId,
                                                                std::optional<QString> contextId)
{
    const auto database = m_db;
    const Snapshots::Filter filter{providerId, contextId};
    const QString key = snapshotKey(providerId, contextId);
    // One job: the kept lists brought up to date (or the rows, every capability in one read
    // and the mapping, which parses each row's JSON) all on the worker; a read per resource
    // cost a thread hop each, and mapping 100k rows held the UI thread.
    auto read = [snapshots = m_snapshots, filter, key](sql::SqlConnection &c) {
        return snapshots->listFor(c, filter, key);
    };
    QList<ResourceModel> resources = co_await database->run(std::move(read));
    co_return resources;
}

QCoro::Task<std::optional<ResourceModel>> SqlResourceRepository::getById(QString id)
{
    const auto database = m_db;
    const auto &table = database->resources();
    const sql::SelectOptions options{.where = table.id.equals(id)};
    const std::optional<db::Resource> row = co_await database->selectOne(table, options);
    if (!row)
        co_return std::nullopt;
    QStringList capabilities = co_await capabilityNames(database, row->id);
    std::optional<ResourceModel> resource = ModelMappers::toResource(*row, std::move(capabilities));
    co_return resource;
}

QCoro::Task<QList<ResourceModel>> SqlResourceRepository::getByIds(QStringList ids)
{
    const auto database = m_db;
    ids.removeDuplicates();
    if (ids.isEmpty())
        co_return QList<ResourceModel>{};
    const AppDatabaseTables *tables = &database->tables();
    auto read = [tables, ids](sql::SqlConnection &c) {
        QList<db::Resource> rows;
        QList<db::Capability> capabilityRows;
        for (qsizetype at = 0; at < ids.size(); at += kChunk) {
            const QStringList chunk = ids.mid(at, kChunk);
            rows += c.select(tables->resources, {.where = tables->resources.id.isIn(chunk)});
            capabilityRows += c.select(tables->capabilities,
                                       {.where = tables->capabilities.resourceId.isIn(chunk),
                                        .orderBy = kCapabilityOrder});
        }
        return mapResources(rows, capabilityRows);
    };
    QList<ResourceModel> resources = co_await database->run(std::move(read));
    co_return resources;
}

QCoro::Task<> SqlResourceRepository::upsert(ResourceModel resource)
{
    const auto database = m_db;
    // One transaction: a capability refused (a duplicate) must not leave the row half written.
    const auto &capabilities = database->capabilities();
    sql::Batch batch;
    batch.upsert(database->resources(), ModelMappers::fromResource(resource));
    batch.deleteWhere(capabilities, capabilities.resourceId.equals(resource.id));
    for (const QString &name : resource.capabilities)
        batch.insert(capabilities, db::CapabilitiesCompanion::insert(resource.id, name));
    auto writeTask = database->batch(std::move(batch));
    co_await writeTask;
}

QCoro::Task<> SqlResourceRepository::upsertAll(QList<ResourceModel> resources)
{
    const auto database = m_db;
    const auto &table = database->resources();
    const auto &capabilities = database->capabilities();
    // An unchanged pull rewrote every row before: the stored lists are read once so that only
    // the resources whose capabilities changed get the delete and inserts.
    const QString storedSql =
        QStringLiteral("SELECT ") + capabilities.resourceId.quotedName() + QStringLiteral(", ") +
        capabilities.capabilityName.quotedName() + QStringLiteral(" FROM ") +
        sql::quoteIdentifier(capabilities.actualTableName()) + QStringLiteral(" ORDER BY rowid");
    auto storedTask = database->customSelect(storedSql);
    const QList<sql::SqlRow> storedRows = co_await storedTask;
    QHash<QString, QStringList> stored;
    for (const sql::SqlRow &row : storedRows)
        stored[row.at(0).text()].append(row.at(1).text());
    const QStringList pullTimes = {table.createdAt.name, table.updatedAt.name};
    // A row whose capabilities change here must not pass for as pulled: the trigger that
    // empties its digest watches the row alone.
    const QString forgetDigest =
        QStringLiteral("UPDATE ") + sql::quoteIdentifier(table.actualTableName()) +
        QStringLiteral(" SET ") + sql::quoteIdentifier(db::resourcePullDigestColumn()) +
        QStringLiteral(" = NULL WHERE ") + table.id.quotedName() + QStringLiteral(" = ?");

    // The same statements as upsert() gives each resource, so that the rows come out alike.
    // A record refused while building ends the list there, as it would end a loop of upserts.
    const std::function<void(sql::Batch &)> build = [&](sql::Batch &batch) {
        for (const ResourceModel &resource : resources) {
            // Each resource with its capabilities is written whole or not at all.
            batch.startGroup();
            batch.upsertIfChanged(table, ModelMappers::fromResource(resource), pullTimes);
            const auto found = stored.constFind(resource.id);
            if (found != stored.constEnd() && *found == resource.capabilities)
                continue;
            batch.deleteWhere(capabilities, capabilities.resourceId.equals(resource.id));
            for (const QString &name : resource.capabilities)
                batch.insert(capabilities, db::CapabilitiesCompanion::insert(resource.id, name));
            batch.customStatement(forgetDigest, {resource.id}, {table.actualTableName()});
        }
    };
    auto writeTask = database->batchInOrder(build);
    co_await writeTask;
}

namespace {

QString quotedList(const QStringList &names, const QString &prefix = {})
{
    QString text;
    for (const QString &name : names) {
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        text += prefix + sql::quoteIdentifier(name);
    }
    return text;
}

} // namespace

ResourcePullWriter::ResourcePullWriter(sql::SqlConnection &connection,
                                       const AppDatabaseTables &tables)
    : m_connection(connection)
    , m_tables(tables)
{
    const auto &resources = tables.resources;
    const auto &capabilities = tables.capabilities;
    const QString resourcesName = sql::quoteIdentifier(resources.actualTableName());
    const QString capabilitiesName = sql::quoteIdentifier(capabilities.actualTableName());
    const QString digest = db::resourcePullDigestColumn();

    // The upsert upsertAll gives a row, plus the digest. A stored row is left alone when
    // neither its columns (but the times) nor its digest would change; when only the digest
    // would, it alone is written and the row keeps its times.
    QStringList columns;
    for (const sql::ColumnInfo &column : resources.columnList())
        columns.append(column.name);
    const QStringList times{resources.createdAt.name, resources.updatedAt.name};
    QStringList compared;
    for (const QString &column : std::as_const(columns)) {
        if (!times.contains(column))
            compared.append(column);
    }
    const QString excluded = sql::quoteIdentifier(QStringLiteral("excluded")) + QLatin1Char('.');
    const QString contentChanged = QLatin1Char('(') + quotedList(compared) +
                                   QStringLiteral(") IS NOT (") + quotedList(compared, excluded) +
                                   QLatin1Char(')');
    QString set;
    for (const QString &column : std::as_const(compared)) {
        if (resources.primaryKey().contains(column))
            continue;
        set += sql::quoteIdentifier(column) + QStringLiteral(" = ") + excluded +
               sql::quoteIdentifier(column) + QStringLiteral(", ");
    }
    for (const QString &column : times) {
        const QString quoted = sql::quoteIdentifier(column);
        set += quoted + QStringLiteral(" = CASE WHEN ") + contentChanged +
               QStringLiteral(" THEN ") + excluded + quoted + QStringLiteral(" ELSE ") + quoted +
               QStringLiteral(" END, ");
    }
    set += sql::quoteIdentifier(digest) + QStringLiteral(" = ") + excluded +
           sql::quoteIdentifier(digest);
    m_upsertSql = QStringLiteral("INSERT INTO ") + resourcesName + QStringLiteral(" (") +
                  quotedList(columns + QStringList{digest}) + QStringLiteral(") VALUES (") +
                  sql::placeholders(columns.size() + 1) + QStringLiteral(") ON CONFLICT(") +
                  quotedList(resources.primaryKey()) + QStringLiteral(") DO UPDATE SET ") + set +
                  QStringLiteral(" WHERE (") + quotedList(compared + QStringList{digest}) +
                  QStringLiteral(") IS NOT (") +
                  quotedList(compared + QStringList{digest}, excluded) + QLatin1Char(')');
    m_insertCapabilitySql =
        QStringLiteral("INSERT INTO ") + capabilitiesName + QStringLiteral(" (") +
        quotedList({capabilities.resourceId.name, capabilities.capabilityName.name}) +
        QStringLiteral(") VALUES (?, ?)");
    // In the order upsertAll compares them (as written).
    m_storedCapabilitiesSql = QStringLiteral("SELECT ") + capabilities.capabilityName.quotedName() +
                              QStringLiteral(" FROM ") + capabilitiesName +
                              QStringLiteral(" WHERE ") + capabilities.resourceId.quotedName() +
                              QStringLiteral(" = ? ORDER BY rowid");
    m_forgetDigestSql = QStringLiteral("UPDATE ") + resourcesName + QStringLiteral(" SET ") +
                        sql::quoteIdentifier(digest) + QStringLiteral(" = NULL WHERE ") +
                        resources.id.quotedName() + QStringLiteral(" = ?");

    // A first pull has nothing to compare with: it skips a read per resource.
    m_anyStoredCapability = !connection
                                 .select(QStringLiteral("SELECT 1 FROM ") + capabilitiesName +
                                         QStringLiteral(" LIMIT 1"))
                                 .isEmpty();
    connection.selectEach(
        {QStringLiteral("SELECT ") + resources.id.quotedName() + QStringLiteral(", ") +
             sql::quoteIdentifier(digest) + QStringLiteral(" FROM ") + resourcesName +
             QStringLiteral(" WHERE ") + sql::quoteIdentifier(digest) +
             QStringLiteral(" IS NOT NULL"),
         {}},
        [this](const sql::SqlRowView &row) {
            if (const auto stored = TextDigest::fromBytes(row.blob(1))) {
                const QByteArrayView id = row.text(0);
                m_storedDigests.insert(*stored, QString::fromUtf8(id.data(), id.size()));
            }
        });
}

bool ResourcePullWriter::keepsUnchanged(const TextDigest &digest)
{
    const auto found = m_storedDigests.constFind(digest);
    if (found == m_storedDigests.constEnd())
        return false;
    const qsizetype writtenBefore = m_written.size();
    m_written.insert(*found);
    return m_written.size() > writtenBefore;
}

sql::SqlStatement ResourcePullWriter::upsertFor(const ResourceModel &resource,
                                                const TextDigest &digest) const
{
    sql::SqlStatement upsert{m_upsertSql, {}};
    const sql::ColumnValues values =
        m_tables.resources.companionColumns(ModelMappers::fromResource(resource));
    upsert.args.reserve(values.size() + 1);
    for (const sql::ColumnValue &value : values)
        upsert.args.append(value.value);
    upsert.args.append(digest.toBytes());
    return upsert;
}

QList<sql::SqlStatement> ResourcePullWriter::statementsFor(const ResourceModel &resource,
                                                           const TextDigest &digest) const
{
    QList<sql::SqlStatement> statements{upsertFor(resource, digest)};
    for (const QString &name : resource.capabilities)
        statements.append({m_insertCapabilitySql, {resource.id, name}});
    return statements;
}

void ResourcePullWriter::write(const ResourceModel &resource, const TextDigest &digest)
{
    m_connection.execute(upsertFor(resource, digest));
    m_connection.markTableChanged(m_tables.resources.actualTableName());
    const qsizetype writtenBefore = m_written.size();
    m_written.insert(resource.id);
    try {
        writeCapabilities(resource, m_written.size() == writtenBefore);
    } catch (...) {
        // The row must not pass for written from this text: the next pull would keep it.
        try {
            m_connection.execute(m_forgetDigestSql, {resource.id});
        } catch (...) {
        }
        throw;
    }
}

void ResourcePullWriter::writeCapabilities(const ResourceModel &resource, bool repeated)
{
    const auto &capabilities = m_tables.capabilities;
    if (m_anyStoredCapability || repeated) {
        // Compared where SQLite holds them: an unchanged pull reads every resource's list, and
        // copying each into rows of values cost more than the comparison.
        const QStringList &names = resource.capabilities;
        qsizetype seen = 0;
        bool same = true;
        m_connection.selectEach(
            {m_storedCapabilitiesSql, {resource.id}}, [&](const sql::SqlRowView &row) {
                const QByteArrayView name = row.text(0);
                same = same && seen < names.size() &&
                       QAnyStringView::equal(QUtf8StringView(name.data(), name.size()),
                                             names.at(seen));
                ++seen;
            });
        if (same && seen == names.size())
            return;
        m_connection.deleteWhere(capabilities, capabilities.resourceId.equals(resource.id));
    }
    if (resource.capabilities.isEmpty())
        return;
    m_connection.markTableChanged(capabilities.actualTableName());
    for (const QString &name : resource.capabilities)
        m_connection.execute(sql::SqlStatement{m_insertCapabilitySql, {resource.id, name}});
}

void ResourcePullWriter::removeOthers()
{
    const auto &table = m_tables.resources;
    // The stored ids a page at a time, in key order: all of them at once took as much memory as
    // the set of written ones again.
    const QString id = table.id.quotedName();
    const QString from = QStringLiteral("SELECT ") + id + QStringLiteral(" FROM ") +
                         sql::quoteIdentifier(table.actualTableName());
    const QString order = QStringLiteral(" ORDER BY ") + id + QStringLiteral(" LIMIT 1000");
    const QString firstSql = from + order;
    const QString nextSql = from + QStringLiteral(" WHERE ") + id + QStringLiteral(" > ?") + order;
    std::optional<QString> after;
    while (true) {
        const QList<sql::SqlRow> page =
            after ? m_connection.select(nextSql, {*after}) : m_connection.select(firstSql);
        if (page.isEmpty())
            break;
        after = page.last().at(0).text();
        for (const sql::SqlRow &row : page) {
            const QString stored = row.at(0).text();
            if (m_written.contains(stored))
                continue;
            m_connection.deleteWhere(m_tables.capabilities,
                                     m_tables.capabilities.resourceId.equals(stored));
            m_connection.deleteWhere(m_tables.resourceAreas,
                                     m_tables.resourceAreas.resourceId.equals(stored));
            m_connection.deleteWhere(table, table.id.equals(stored));
        }
    }
}

QCoro::Task<> SqlResourceRepository::remove(QString id)
{
    const auto database = m_db;
    const auto &capabilities = database->capabilities();
    const std::optional<sql::SqlExpr> capabilitiesOf = capabilities.resourceId.equals(id);
    co_await database->deleteWhere(capabilities, capabilitiesOf);
    const auto &resourceAreas = database->resourceAreas();
    const std::optional<sql::SqlExpr> areasOf = resourceAreas.resourceId.equals(id);
    co_await database->deleteWhere(resourceAreas, areasOf);
    const auto &resources = database->resources();
    const std::optional<sql::SqlExpr> byId = resources.id.equals(id);
    co_await database->deleteWhere(resources, byId);
}

} // namespace kestrune
