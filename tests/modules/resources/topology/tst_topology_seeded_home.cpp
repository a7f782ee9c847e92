#include "await.h"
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

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace kestrune;
using namespace kestrune::test;

namespace {

/// The test daemon on an ephemeral loopback port, stopped with the test.
class SeededDaemon
{
public:
    ~SeededDaemon()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    /// The daemon's base URL once it listens.
    QCoro::Task<QString> start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"KESTRUNE_TEST_PORT"_qs, u"0"_qs);
        env.insert(u"KESTRUNE_AUTH_TOKEN"_qs, installation::developmentToken());
        env.insert(u"KESTRUNE_DATA_DIR"_qs, m_data.path());
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(QStringLiteral(KESTRUNE_TEST_DAEMON_DIR));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStandardPaths::findExecutable(u"node"_qs), {u"runtime/dist/index.js"_qs});
        static const QRegularExpression listening(u"listening on (http://[0-9.]+:[0-9]+)"_qs);
        QString output;
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            co_await delay(std::chrono::milliseconds(50));
            output += QString::fromUtf8(m_process.readAll());
            const QRegularExpressionMatch match = listening.match(output);
            if (match.hasMatch())
                co_return match.captured(1);
        }
        throw std::runtime_error("test daemon did not start: " + output.toStdString());
    }

private:
    QTemporaryDir m_data;
    QProcess m_process;
};

} // namespace

/// The topology of the test daemon's seeded home, pulled into a real store as the console does.
class TestTopologySeededHome : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void graphOfTheSeededHome()
    {
        SeededDaemon daemon;
        const QString url = await(daemon.start());

        QTemporaryDir dir;
        auto db = std::make_shared<AppDatabase>(
            sql::DatabaseLocation::file(dir.filePath(u"user.sqlite"_qs)));
        auto providers = std::make_shared<SqlProviderRepository>(db);
        auto resources = std::make_shared<SqlResourceRepository>(db);
        RuntimeSyncService sync(
            std::make_shared<RuntimeApiClient>(createHttpClient()), db, providers, resources,
            std::make_shared<SqlEventRepository>(db), std::make_shared<SqlAlertRepository>(db),
            std::make_shared<SyncCursorService>(db), std::make_shared<AppEventBus>(),
            std::make_shared<SearchIndexService>(db),
            std::make_shared<EventRetentionService>(db,
                                                    std::make_shared<SqlSettingsRepository>(db)));
        await(sync.syncAll(RuntimeConfig{true, url, installation::developmentToken()}));

        TopologySnapshot snapshot = await(loadTopologySnapshot(
            db, providers->getAll(), resources->getAll(std::nullopt, u"personal"_qs)));
        QVERIFY(!snapshot.providers.isEmpty());
        QVERIFY(!snapshot.resources.isEmpty());
        QVERIFY(!snapshot.relationships.isEmpty());
        const qsizetype providerCount = snapshot.providers.size();
        const qsizetype resourceCount = snapshot.resources.size();

        TopologyPipeline pipeline(std::move(snapshot), std::nullopt);
        const auto data = await(pipeline.viewData(TopologyLayoutAlgorithm::layered));
        const TopologyGraph &graph = data->graph;
        // A node per provider and per resource; providers on top and the layers in order.
        QCOMPARE(graph.nodes.size(), providerCount + resourceCount);
        QVERIFY(graph.nodes.first().id.startsWith(u"provider:"_qs));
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
        QVERIFY(graph.nodeById(u"switch-kettle-plug"_qs)->unhealthy);
        QVERIFY(data->layout.contentSize.width() > 0 && data->layout.contentSize.height() > 0);

        // Focused on the kettle plug: a smaller graph that keeps it.
        TopologyPipeline focused(pipeline.snapshot(), u"switch-kettle-plug"_qs);
        const auto around = await(focused.viewData(TopologyLayoutAlgorithm::forceDirected));
        QVERIFY(around->graph.nodeById(u"switch-kettle-plug"_qs));
        QVERIFY(around->graph.nodes.size() < graph.nodes.size());
    }
};

KESTRUNE_TEST(TestTopologySeededHome)
#include "tst_topology_seeded_home.moc"
