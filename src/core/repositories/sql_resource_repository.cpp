#include "core/repositories/sql_resource_repository.h"

#include "core/database/model_mappers.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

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

struct SqlResourceRepository::Snapshots
{
    struct List
    {
        // The file's data version before the read: another connection's commit (a second
        // console window) moves it.
        qint64 dataVersion;
        QList<ResourceModel> resources;
    };
    // Moves with every write of ours to the tables a list is read from: a read that began
    // before the write finished may hold the old rows and is not kept.
    quint64 generation = 0;
    QHash<QString, List> lists;
    QMetaObject::Connection watching;
};

namespace {

// A few filters are in use at a time (the scope's context, now and then a provider).
constexpr qsizetype kMaxSnapshots = 4;

qint64 dataVersion(sql::SqlConnection &c)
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
// gives (through the primary key).
QList<ResourceModel> mapResources(const QList<db::Resource> &rows,
                                  const QList<db::Capability> &capabilityRows)
{
    QHash<QString, QStringList> names;
    for (const db::Capability &row : capabilityRows)
        names[row.resourceId].append(row.capabilityName);
    QList<ResourceModel> resources(rows.size());
    ResourceModel *const out = resources.data();
    constexpr qsizetype kChunk = 1000;
    const auto mapChunk = [&rows, &names, out](qsizetype from) {
        const qsizetype to = std::min(from + kChunk, rows.size());
        for (qsizetype i = from; i < to; ++i)
            out[i] = ModelMappers::toResource(rows.at(i), names.value(rows.at(i).id));
    };
    // Parsing each row's JSON is most of a large read: spread over the pool, this thread
    // taking part (so it ends even when the pool is busy).
    QList<qsizetype> chunks;
    for (qsizetype from = 0; from < rows.size(); from += kChunk)
        chunks.append(from);
    if (chunks.size() > 1)
        QtConcurrent::blockingMap(chunks, mapChunk);
    else if (!chunks.isEmpty())
        mapChunk(0);
    return resources;
}

const QList<sql::OrderingTerm> kCapabilityOrder{{QStringLiteral("resource_id")},
                                                {QStringLiteral("capability_name")}};

} // namespace

SqlResourceRepository::SqlResourceRepository(std::shared_ptr<AppDatabase> database)
    : m_db(std::move(database))
    , m_snapshots(std::make_shared<Snapshots>())
{
    const QSet<QString> tables{m_db->resources().actualTableName(),
                               m_db->capabilities().actualTableName()};
    const std::weak_ptr<Snapshots> weak = m_snapshots;
    m_snapshots->watching =
        QObject::connect(m_db.get(), &sql::SqlDatabase::tablesChanged, m_db.get(),
                         [weak, tables](const QSet<QString> &changed) {
                             const std::shared_ptr<Snapshots> snapshots = weak.lock();
                             if (!snapshots || !changed.intersects(tables))
                                 return;
                             ++snapshots->generation;
                             snapshots->lists.clear();
                         });
}

SqlResourceRepository::~SqlResourceRepository()
{
    QObject::disconnect(m_snapshots->watching);
}

QCoro::Task<QList<ResourceModel>> SqlResourceRepository::getAll(std::optional<QString> providerId,
                                                                std::optional<QString> contextId)
{
    const auto database = m_db;
    const std::shared_ptr<Snapshots> snapshots = m_snapshots;
    const QString key = snapshotKey(providerId, contextId);
    if (snapshots->lists.contains(key)) {
        const qint64 version = co_await database->run(&dataVersion);
        const auto kept = snapshots->lists.constFind(key);
        if (kept != snapshots->lists.cend() && kept->dataVersion == version)
            co_return kept->resources;
    }
    const quint64 generation = snapshots->generation;
    const auto &table = database->resources();
    std::optional<sql::SqlExpr> where;
    if (providerId)
        where = table.providerId.equals(*providerId);
    if (contextId) {
        const sql::SqlExpr inContext = table.contextId.equals(*contextId);
        if (where)
            where = *where && inContext;
        else
            where = inContext;
    }
    const sql::SelectOptions options{.where = where};
    const AppDatabaseTables *tables = &database->tables();
    // One job: the rows, every capability in one read, and the mapping (which parses each row's
    // JSON) all on the worker; a read per resource cost a thread hop each, and mapping 100k rows
    // held the UI thread.
    auto read = [tables, options](sql::SqlConnection &c) {
        // The version first: a commit elsewhere after it makes the list read again next time.
        const qint64 version = dataVersion(c);
        const QList<db::Resource> rows = c.select(tables->resources, options);
        const sql::SelectOptions all{.orderBy = kCapabilityOrder};
        return Snapshots::List{version, mapResources(rows, c.select(tables->capabilities, all))};
    };
    Snapshots::List list = co_await database->run(std::move(read));
    if (snapshots->generation == generation) {
        if (snapshots->lists.size() >= kMaxSnapshots)
            snapshots->lists.clear();
        snapshots->lists.insert(key, list);
    }
    co_return list.resources;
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
        // A bounded number of bound values per statement, however many ids are asked for.
        constexpr qsizetype kChunk = 500;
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
        }
    };
    auto writeTask = database->batchInOrder(build);
    co_await writeTask;
}

ResourcePullWriter::ResourcePullWriter(sql::SqlConnection &connection,
                                       const AppDatabaseTables &tables)
    : m_connection(connection)
    , m_tables(tables)
    , m_pullTimes{tables.resources.createdAt.name, tables.resources.updatedAt.name}
{
    const auto &capabilities = tables.capabilities;
    const QString table = sql::quoteIdentifier(capabilities.actualTableName());
    // In the order upsertAll compares them (as written).
    m_storedCapabilitiesSql = QStringLiteral("SELECT ") + capabilities.capabilityName.quotedName() +
                              QStringLiteral(" FROM ") + table + QStringLiteral(" WHERE ") +
                              capabilities.resourceId.quotedName() +
                              QStringLiteral(" = ? ORDER BY rowid");
    // A first pull has nothing to compare with: it skips a read per resource.
    m_anyStoredCapability =
        !connection.select(QStringLiteral("SELECT 1 FROM ") + table + QStringLiteral(" LIMIT 1"))
             .isEmpty();
}

void ResourcePullWriter::write(const ResourceModel &resource)
{
    const auto &table = m_tables.resources;
    const auto &capabilities = m_tables.capabilities;
    m_connection.execute(
        table.upsertIfChangedStatementFor(ModelMappers::fromResource(resource), m_pullTimes));
    m_connection.markTableChanged(table.actualTableName());
    const qsizetype writtenBefore = m_written.size();
    m_written.insert(resource.id);
    const bool repeated = m_written.size() == writtenBefore;
    if (m_anyStoredCapability || repeated) {
        // Compared where SQLite holds them: an unchanged pull reads every resource's list, and
        // copying each into rows of values cost more than the comparison.
        const QStringList &names = resource.capabilities;
        qsizetype seen = 0;
        bool same = true;
        m_connection.selectEach({m_storedCapabilitiesSql, {resource.id}},
                                [&](const sql::SqlRowView &row) {
                                    const QByteArrayView name = row.text(0);
                                    same = same && seen < names.size() &&
                                           QAnyStringView::equal(
                                               QUtf8StringView(name.data(), name.size()),
                                               names.at(seen));
                                    ++seen;
                                });
        if (same && seen == names.size())
            return;
        m_connection.deleteWhere(capabilities, capabilities.resourceId.equals(resource.id));
    }
    for (const QString &name : resource.capabilities)
        m_connection.insert(capabilities, db::CapabilitiesCompanion::insert(resource.id, name));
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
