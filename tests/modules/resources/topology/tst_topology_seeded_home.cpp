/*
 * Runs the test daemon, synchronises its home into a SQLite file in a temporary directory, and
 * puts the stored rows through the topology pipeline. Each stage feeds the next: the daemon's
 * address goes into the sync, the sync fills the store, the store yields a snapshot, and the
 * pipeline turns that into a graph and a layout. Expected sizes come from the loaded snapshot, so
 * the checks are about the graph's structure and don't fix the number of seeded rows.
 */
#include "await.h"
#include "seeded_daemon.h"
#include "test_main.h"
#include "topology_fixtures.h"

#include "core/common/async.h"
#include "core/database/app_database.h"
#include "core/events/app_event_bus.h"
#include "core/repositories/sql_alert_repository.h"
#include "core/repositories/sql_event_repository.h"
#include "core/repositories/sql_provider_repository.h"
#include "core/repositories/sql_resource_repository.h"
#include "core/repositories/sql_settings_repository.h"
#include "core/runtime/installation_settings.h"
#include "core/runtime/runtime_api_client.h"
#include "core/search/search_index_service.h"
#include "core/sync/event_retention_service.h"
#include "core/sync/runtime_sync_service.h"
#include "core/sync/sync_cursor_service.h"
#include "modules/resources/topology/topology_pipeline.h"

#include <QTemporaryDir>

using namespace kestrune;
using namespace kestrune::test;

/// The topology of the test daemon's seeded home, pulled into a real store as the console does.
class TestTopologySeededHome : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void graphOfTheSeededHome()
    {
        SeededDaemon daemon{QStringLiteral(KESTRUNE_TEST_DAEMON_DIR)};
        const QString url = await(daemon.start());

        // Declared ahead of the database and everything sharing it: locals are destroyed in
        // reverse order, so the directory is removed after they go.
        QTemporaryDir dir;
        auto db = std::make_shared<AppDatabase>(
            sql::DatabaseLocation::file(dir.filePath(u"user.sqlite"_qs)));
        auto providers = std::make_shared<SqlProviderRepository>(db);
        auto resources = std::make_shared<SqlResourceRepository>(db);
        // Shares the database and both repositories with the reads below, so these see what the
        // sync stored.
        RuntimeSyncService sync(
            std::make_shared<RuntimeApiClient>(createHttpClient()), db, providers, resources,
            std::make_shared<SqlEventRepository>(db), std::make_shared<SqlAlertRepository>(db),
            std::make_shared<SyncCursorService>(db), std::make_shared<AppEventBus>(),
            std::make_shared<SearchIndexService>(db),
            std::make_shared<EventRetentionService>(db,
                                                    std::make_shared<SqlSettingsRepository>(db)));
        await(sync.syncAll(RuntimeConfig{true, url, installation::developmentToken()}));

        // The context narrows the resources, not the relationships, so a relationship may name a
        // resource that is absent from the snapshot.
        TopologySnapshot snapshot = await(loadTopologySnapshot(
            db, providers->getAll(), resources->getAll(std::nullopt, u"personal"_qs)));
        // Without these three checks an empty sync could pass unnoticed: with no resources, the
        // edge count below would only have to reach 0.
        QVERIFY(!snapshot.providers.isEmpty());
        QVERIFY(!snapshot.resources.isEmpty());
        QVERIFY(!snapshot.relationships.isEmpty());
        // Counted now, because the snapshot is moved into the pipeline next.
        const qsizetype providerCount = snapshot.providers.size();
        const qsizetype resourceCount = snapshot.resources.size();

        TopologyPipeline pipeline(std::move(snapshot), std::nullopt);
        const auto data = await(pipeline.viewData(TopologyLayoutAlgorithm::layered));
        const TopologyGraph &graph = data->graph;
        // A node per provider and per resource; providers on top and the layers in order.
        QCOMPARE(graph.nodes.size(), providerCount + resourceCount);
        QVERIFY(graph.nodes.first().id.startsWith(u"provider:"_qs));
        // Neighbours may share a layer: 0, 1, 1, 2 passes, while 0, 2, 1 fails at i = 2.
        for (qsizetype i = 1; i < graph.nodes.size(); ++i)
            QVERIFY(graph.nodes.at(i - 1).layer <= graph.nodes.at(i).layer);
        // Every edge joins two drawn nodes (rows naming resources of another context are
        // skipped), and every resource hangs below its provider.
        QVERIFY(graph.edges.size() >= resourceCount);
        for (const TopologyEdge &edge : graph.edges) {
            QVERIFY(graph.nodeById(edge.sourceId));
            QVERIFY(graph.nodeById(edge.targetId));
        }
        // The offline kettle plug is unhealthy; the layout covers every node.
        QVERIFY(graph.nodeById(u"switch-kettle-plug"_qs));
        // A missing node has already ended the test at the check before, so the pointer isn't null
        // here.
        QVERIFY(graph.nodeById(u"switch-kettle-plug"_qs)->unhealthy);
        QVERIFY(data->layout.contentSize.width() > 0 && data->layout.contentSize.height() > 0);

        // Focused on the kettle plug: a smaller graph that keeps it.
        TopologyPipeline focused(pipeline.snapshot(), u"switch-kettle-plug"_qs);
        // The algorithm affects the layout, not which nodes are in the graph, so the smaller count
        // below comes from the focus.
        const auto around = await(focused.viewData(TopologyLayoutAlgorithm::forceDirected));
        QVERIFY(around->graph.nodeById(u"switch-kettle-plug"_qs));
        QVERIFY(around->graph.nodes.size() < graph.nodes.size());
    }
};

KESTRUNE_TEST(TestTopologySeededHome)
#include "tst_topology_seeded_home.moc"
