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
        QCOMPARE(snapshot.providers.size(), 5);
        QCOMPARE(snapshot.resources.size(), 15);
        QCOMPARE(snapshot.relationships.size(), 8);

        TopologyPipeline pipeline(std::move(snapshot), std::nullopt);
        const auto data = await(pipeline.viewData(TopologyLayoutAlgorithm::layered));
        const TopologyGraph &graph = data->graph;
        // Five providers on top, the two network services at the bottom, everything else
        // between; a "provided_by" edge per resource and one per relationship row.
        QCOMPARE(graph.nodes.size(), 20);
        QCOMPARE(graph.edges.size(), 15 + 8);
        QCOMPARE(graph.nodes.first().id, u"provider:prov-docker"_qs);
        QCOMPARE(graph.nodes.last().id, u"net-router"_qs);
        QCOMPARE(graph.nodeById(u"net-jellyfin-web"_qs)->layer, 5);
        QCOMPARE(graph.nodeById(u"host-pve-01"_qs)->layer, 4);
        // Offline, degraded and unhealthy resources; a healthy one.
        QVERIFY(graph.nodeById(u"switch-kettle-plug"_qs)->unhealthy);
        QVERIFY(graph.nodeById(u"host-pve-01"_qs)->unhealthy);
        QVERIFY(graph.nodeById(u"net-jellyfin-web"_qs)->unhealthy);
        QVERIFY(!graph.nodeById(u"container-mosquitto"_qs)->unhealthy);
        QCOMPARE(relationshipLabel(graph.edges.last().relationshipType), u"served by"_qs);
        // Three rows: providers, the devices and containers, the services.
        QCOMPARE(data->layout.contentSize.height(), 32.0 + 3 * (56 + 96) + 32);
        QCOMPARE(data->layout.contentSize.width(), 13 * 168 + 12 * 24 + 64.0);

        // Focused on the host: its containers, what they serve and manage, and their providers.
        TopologyPipeline focused(pipeline.snapshot(), u"host-pve-01"_qs);
        const auto around = await(focused.viewData(TopologyLayoutAlgorithm::forceDirected));
        QCOMPARE(around->graph.nodes.size(), 9 + 4);
        QVERIFY(!around->graph.nodeById(u"switch-kettle-plug"_qs));
        QVERIFY(around->graph.nodeById(u"net-jellyfin-web"_qs));
        QVERIFY(!around->graph.nodeById(u"provider:prov-tuya"_qs));
    }
};

KESTRUNE_TEST(TestTopologySeededHome)
#include "tst_topology_seeded_home.moc"
