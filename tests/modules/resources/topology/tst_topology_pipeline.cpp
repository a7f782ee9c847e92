#include "await.h"
#include "test_main.h"
#include "topology_fixtures.h"

#include "core/common/errors.h"
#include "core/database/app_database.h"
#include "core/repositories/sql_provider_repository.h"
#include "core/repositories/sql_resource_repository.h"
#include "modules/resources/topology/topology_pipeline.h"

#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

using namespace kestrune;
using namespace kestrune::test;

namespace {

TopologySnapshot smallHome()
{
    TopologySnapshot snapshot;
    snapshot.providers = {topologyProvider(u"net"_qs, u"Network"_qs, u"local.network"_qs)};
    snapshot.resources = {topologyResource(u"host"_qs, u"network.host"_qs, u"net"_qs),
                          topologyResource(u"web"_qs, u"network.service"_qs, u"net"_qs),
                          topologyResource(u"cam"_qs, u"camera"_qs, u"net"_qs)};
    snapshot.relationships = {relationship(u"web"_qs, u"host"_qs),
                              relationship(u"cam"_qs, u"host"_qs, u"member_of"_qs)};
    return snapshot;
}

/// Holds every thread of the global pool until let go: what is handed to the pool meanwhile
/// waits there, seen undone.
class HeldPool
{
public:
    HeldPool()
    {
        for (int i = 0; i < m_threads; ++i)
            QThreadPool::globalInstance()->start([gate = m_gate] { gate->acquire(); });
    }
    ~HeldPool() { letGo(); }
    void letGo() { m_gate->release(std::exchange(m_threads, 0)); }

private:
    // Shared with the holds that start after it went.
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>();
    int m_threads = QThreadPool::globalInstance()->maxThreadCount();
};

QCoro::Task<QList<ProviderModel>> failingProviders()
{
    co_await nextTick();
    throw StateError(u"providers unavailable"_qs);
}

} // namespace

/// The store read of a snapshot, and filter-build-layout off the UI thread with its cache.
class TestTopologyPipeline : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadsTheSnapshotFromTheStore()
    {
        QTemporaryDir dir;
        auto db = std::make_shared<AppDatabase>(
            sql::DatabaseLocation::file(dir.filePath(u"user.sqlite"_qs)));
        auto providers = std::make_shared<SqlProviderRepository>(db);
        auto resources = std::make_shared<SqlResourceRepository>(db);
        const TopologySnapshot home = smallHome();
        await(providers->upsertAll(home.providers));
        await(resources->upsertAll(home.resources));
        sql::Batch batch;
        for (const db::ResourceRelationship &row : home.relationships)
            batch.insert(db->resourceRelationships(),
                         db::ResourceRelationshipsCompanion::insert(row.sourceId, row.targetId,
                                                                    row.relationshipType));
        await(db->batch(std::move(batch)));

        const TopologySnapshot loaded =
            await(loadTopologySnapshot(db, providers->getAll(), resources->getAll()));
        QCOMPARE(loaded.relationships, home.relationships);
        // Read as the table's own select reads them, row for row.
        QCOMPARE(loaded.relationships, await(db->select(db->resourceRelationships())));
        QCOMPARE(loaded.providers.size(), 1);
        QCOMPARE(loaded.resources.size(), 3);

        // One failing list fails the whole load with its error.
        try {
            await(loadTopologySnapshot(db, failingProviders(), resources->getAll()));
            QFAIL("the load should have failed");
        } catch (const StateError &error) {
            QCOMPARE(error.message(), u"providers unavailable"_qs);
        }
        await(db->close());

        // A store that cannot be opened fails the load too.
        auto broken = std::make_shared<AppDatabase>(sql::DatabaseLocation::file(dir.path()));
        QVERIFY_THROWS_EXCEPTION(
            std::exception,
            await(loadTopologySnapshot(broken, providers->getAll(), resources->getAll())));
    }

    void computesOffTheUiThreadAndCaches()
    {
        TopologyPipeline pipeline(smallHome(), std::nullopt);
        QCOMPARE(pipeline.filterOptions().resourceTypes.size(), 3);
        QCOMPARE(pipeline.cachedViewData(TopologyLayoutAlgorithm::layered), nullptr);

        const auto first = await(pipeline.viewData(TopologyLayoutAlgorithm::layered));
        QCOMPARE(first->filterGeneration, quint64(0));
        const TopologyViewData direct = TopologyPipeline::compute(
            pipeline.snapshot(), std::nullopt, {}, TopologyLayoutAlgorithm::layered);
        QCOMPARE(first->graph, direct.graph);
        QCOMPARE(first->layout, direct.layout);
        QCOMPARE(nodeIds(first->graph), (QStringList{u"provider:net"_qs, u"cam"_qs, u"host"_qs}));

        // The same generation and algorithm: the very same result, also without waiting.
        QCOMPARE(await(pipeline.viewData(TopologyLayoutAlgorithm::layered)), first);
        QCOMPARE(pipeline.cachedViewData(TopologyLayoutAlgorithm::layered), first);
        QCOMPARE(pipeline.cachedViewData(TopologyLayoutAlgorithm::forceDirected), nullptr);
        const auto force = await(pipeline.viewData(TopologyLayoutAlgorithm::forceDirected));
        QCOMPARE(force->layout.algorithm, TopologyLayoutAlgorithm::forceDirected);
        QCOMPARE(force->graph, first->graph);
    }

    void aNewFilterIsANewGeneration()
    {
        TopologyPipeline pipeline(smallHome(), std::nullopt);
        const auto before = await(pipeline.viewData(TopologyLayoutAlgorithm::layered));

        // Asked for, then overtaken by a filter change: stopped, or marked as old when it was
        // done first.
        QCoro::Task<std::shared_ptr<const TopologyViewData>> pending =
            pipeline.viewData(TopologyLayoutAlgorithm::forceDirected);
        pipeline.setFilter(TopologyFilterState().copyWith(std::nullopt, std::nullopt,
                                                          QSet{TopologyResourceCategory::node}));
        QCOMPARE(pipeline.filterGeneration(), quint64(1));
        QCOMPARE(pipeline.cachedViewData(TopologyLayoutAlgorithm::layered), nullptr);
        const auto old = await(std::move(pending));
        QVERIFY(!old || old->filterGeneration == 0);

        const auto after = await(pipeline.viewData(TopologyLayoutAlgorithm::layered));
        QCOMPARE(after->filterGeneration, quint64(1));
        // Nodes only: the service is gone and the host lists none.
        QVERIFY(before->graph.nodeById(u"web"_qs) == nullptr);
        QVERIFY(after->graph.nodeById(u"web"_qs) == nullptr);
        QVERIFY(after->graph.nodeById(u"host"_qs)->childServices.isEmpty());

        // An equal filter still starts a new generation (the view refits on it).
        pipeline.setFilter(pipeline.filter());
        QCOMPARE(pipeline.filterGeneration(), quint64(2));
        QCOMPARE(await(pipeline.viewData(TopologyLayoutAlgorithm::layered))->filterGeneration,
                 quint64(2));
    }

    void resultOutlivesThePipeline()
    {
        auto pipeline = std::make_unique<TopologyPipeline>(smallHome(), u"cam"_qs);
        QCoro::Task<std::shared_ptr<const TopologyViewData>> pending =
            pipeline->viewData(TopologyLayoutAlgorithm::forceDirected);
        // Done before the pipeline went, or stopped with it.
        QTRY_VERIFY(!pipeline->progress(TopologyLayoutAlgorithm::forceDirected));
        pipeline.reset();
        const auto data = await(std::move(pending));
        // Focused on the camera: it, its host (one hop) and the provider.
        QCOMPARE(nodeIds(data->graph), (QStringList{u"provider:net"_qs, u"cam"_qs, u"host"_qs}));
        QCOMPARE(data->layout.nodes.size(), 3);
    }

    void aViewLetGoOnTheUiThreadIsFreedOnThePool_data()
    {
        QTest::addColumn<bool>("pageLast");
        // The user goes while the page shows: the keeper's reference went first.
        QTest::newRow("the page lets go last") << true;
        QTest::newRow("the keeper lets go last") << false;
    }

    void aViewLetGoOnTheUiThreadIsFreedOnThePool()
    {
        // Freeing a large home's snapshot and view takes tens of milliseconds: whoever holds
        // them last, the UI thread only hands them to the pool. Copies of their lists show
        // when they are freed: a copy is shared until its origin goes.
        QFETCH(bool, pageLast);
        const auto keeper = std::make_shared<TopologyViewKeeper>();
        auto pipeline = std::make_unique<TopologyPipeline>(smallHome(), std::nullopt, keeper);
        auto data = await(pipeline->viewData(TopologyLayoutAlgorithm::layered));
        pipeline->keep(data);
        QVERIFY(keeper->view());
        const QList<TopologyNode> nodes = data->graph.nodes;
        const QList<ResourceModel> resources = keeper->view()->snapshot->resources;
        const QList<ProviderModel> providers = keeper->view()->filterOptions.providers;
        data.reset();
        if (pageLast)
            keeper->forget();
        else
            pipeline.reset();
        QThreadPool::globalInstance()->waitForDone();

        HeldPool held;
        if (pageLast)
            pipeline.reset();
        else
            keeper->forget();
        QVERIFY(!nodes.isDetached());
        QVERIFY(!resources.isDetached());
        // The page's own filter choices go with it; the kept view's wait for the pool.
        QCOMPARE(providers.isDetached(), pageLast);
        held.letGo();
        QTRY_VERIFY(nodes.isDetached() && resources.isDetached() && providers.isDetached());
    }

    void aLongLayoutStopsWhenNobodyWantsIt_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("the other algorithm chosen") << 0;
        QTest::newRow("a new filter") << 1;
        QTest::newRow("the page gone") << 2;
    }

    void aLongLayoutStopsWhenNobodyWantsIt()
    {
        QFETCH(int, how);
        // Thousands of nodes: the force-directed layout takes many seconds in a debug build.
        TopologySnapshot snapshot;
        snapshot.providers = {topologyProvider(u"net"_qs, u"Network"_qs, u"local.network"_qs)};
        for (int i = 0; i < 4000; ++i)
            snapshot.resources.append(
                topologyResource(QStringLiteral("h%1").arg(i), u"network.host"_qs, u"net"_qs));
        auto pipeline = std::make_unique<TopologyPipeline>(std::move(snapshot), std::nullopt);
        QCoro::Task<std::shared_ptr<const TopologyViewData>> pending =
            pipeline->viewData(TopologyLayoutAlgorithm::forceDirected);
        QTRY_VERIFY_WITH_TIMEOUT(pipeline->progress(TopologyLayoutAlgorithm::forceDirected) > 0.0,
                                 60000);
        QVERIFY(*pipeline->progress(TopologyLayoutAlgorithm::forceDirected) < 1);
        if (how == 0)
            pipeline->cancel(TopologyLayoutAlgorithm::forceDirected);
        else if (how == 1)
            pipeline->setFilter(pipeline->filter());
        else
            pipeline.reset();
        QCOMPARE(await(std::move(pending)), nullptr);
        if (pipeline) {
            QVERIFY(!pipeline->progress(TopologyLayoutAlgorithm::forceDirected));
            QCOMPARE(pipeline->cachedViewData(TopologyLayoutAlgorithm::forceDirected), nullptr);
        }
    }
};

KESTRUNE_TEST(TestTopologyPipeline)
#include "tst_topology_pipeline.moc"
