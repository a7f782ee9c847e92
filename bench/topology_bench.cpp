// The topology engine at scale: the force-directed layout from 25 to 1,600 nodes, the layered
// layout up to 20,000 nodes, and a whole rebuild (store read, filter, build, layout) of homes of
// 100, 300 and 1,000 nodes. Prints the median of several runs of each.
#include "core/database/app_database.h"
#include "core/repositories/sql_provider_repository.h"
#include "core/repositories/sql_resource_repository.h"
#include "modules/resources/topology/topology_graph_builder.h"
#include "modules/resources/topology/topology_layout_engine.h"
#include "modules/resources/topology/topology_pipeline.h"

#include "await.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

using namespace kestrune;
using test::await;

namespace {

/// A home of n resources: a provider per 50, a router per 200, and groups of four: a host, a
/// container and a sensor on it, and a service nested in it (so about 3n/4 graph nodes).
struct Home
{
    QList<ProviderModel> providers;
    QList<ResourceModel> resources;
    QList<db::ResourceRelationship> relationships;
};

Home makeHome(int n)
{
    Home home;
    const DateTime at = DateTime::utc(2026, 1, 1);
    for (int p = 0; p < std::max(1, n / 50); ++p) {
        ProviderModel provider;
        provider.id = QStringLiteral("p%1").arg(p);
        provider.name = QStringLiteral("Provider %1").arg(p);
        provider.type = p % 2 ? u"local.network"_qs : u"docker.engine"_qs;
        provider.createdAt = provider.updatedAt = at;
        home.providers.append(provider);
    }
    QString host;
    QString router;
    for (int i = 0; i < n; ++i) {
        ResourceModel r;
        r.id = QStringLiteral("r%1").arg(i);
        r.providerId = home.providers.at(i % home.providers.size()).id;
        r.externalId = r.id;
        r.contextId = u"personal"_qs;
        r.name = QStringLiteral("Resource %1").arg(i);
        r.createdAt = r.updatedAt = at;
        if (i % 200 == 0) {
            r.type = u"network.router"_qs;
            router = r.id;
        } else if (i % 4 == 0) {
            r.type = u"network.host"_qs;
            host = r.id;
            home.relationships.append({r.id, router, u"routed_via"_qs});
        } else {
            static const QString types[] = {u"container"_qs, u"sensor"_qs, u"network.service"_qs};
            r.type = types[i % 4 - 1];
            r.state = Json{{"port", 8000 + i % 1000}};
            home.relationships.append({r.id, host.isEmpty() ? router : host, u"runs_on"_qs});
        }
        home.resources.append(r);
    }
    return home;
}

/// Nodes and edges for the layouts alone: each node linked to its predecessor, every seventh
/// also to a node far back, so the edges grow with the nodes as in a real home.
TopologyGraph makeGraph(int n)
{
    TopologyGraph graph;
    for (int i = 0; i < n; ++i) {
        TopologyNode node;
        node.id = QStringLiteral("n%1").arg(i);
        node.label = node.id;
        node.layer = i % 6;
        graph.nodes.append(node);
        if (i > 0)
            graph.edges.append({node.id, QStringLiteral("n%1").arg(i - 1), u"member_of"_qs});
        if (i % 7 == 0 && i > 0)
            graph.edges.append({node.id, QStringLiteral("n%1").arg(i / 3), u"runs_on"_qs});
    }
    return graph;
}

struct Timing
{
    double wallMs = 0;
    /// Time the process's threads ran: on a loaded machine the wall time also counts waiting for
    /// a core.
    double cpuMs = 0;
};

double threadCpuMs()
{
    timespec now{};
    // The whole process: the force-directed layout spreads over threads.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

/// The medians of the wall and CPU times of several runs.
Timing timed(int runs, const std::function<void()> &work)
{
    std::vector<double> walls;
    std::vector<double> cpus;
    QElapsedTimer timer;
    for (int i = 0; i < runs; ++i) {
        const double cpuStart = threadCpuMs();
        timer.start();
        work();
        walls.push_back(timer.nsecsElapsed() / 1e6);
        cpus.push_back(threadCpuMs() - cpuStart);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

double medianMs(int runs, const std::function<void()> &work)
{
    return timed(runs, work).wallMs;
}

void forceLayouts()
{
    std::printf("Force-directed layout (120 iterations; cpu: all threads)\n"
                "%8s %8s %10s %10s %14s\n",
                "nodes", "edges", "wall ms", "cpu ms", "cpu growth");
    const TopologyLayoutEngine engine;
    double previous = 0;
    for (int n : {25, 50, 100, 200, 400, 800, 1000, 1600}) {
        const TopologyGraph graph = makeGraph(n);
        const Timing t = timed(n >= 800 ? 3 : 9, [&] {
            engine.layout(graph, TopologyLayoutAlgorithm::forceDirected);
        });
        // Growth per doubling (1,000 is off the doubling ladder).
        const bool onLadder = n != 1000;
        std::printf("%8d %8lld %10.2f %10.2f", n, qlonglong(graph.edges.size()), t.wallMs, t.cpuMs);
        if (onLadder && previous > 0)
            std::printf(" %13.2fx", t.cpuMs / previous);
        std::printf("\n");
        if (onLadder)
            previous = t.cpuMs;
    }
}

void layeredLayouts()
{
    std::printf("\nLayered layout\n%8s %12s %14s\n", "nodes", "median ms", "us per node");
    const TopologyLayoutEngine engine;
    for (int n : {1000, 5000, 10000, 20000}) {
        const TopologyGraph graph = makeGraph(n);
        const double ms =
            medianMs(9, [&] { engine.layout(graph, TopologyLayoutAlgorithm::layered); });
        std::printf("%8d %12.2f %14.3f\n", n, ms, ms * 1000 / n);
    }
}

void rebuilds(const QString &folder)
{
    std::printf("\nWhole rebuild from the store (16 ms frame)\n%8s %10s %10s %12s %12s %12s\n",
                "nodes", "read ms", "filter ms", "build ms", "layered ms", "force ms");
    // About 100, 300 and 1,000 graph nodes.
    for (int n : {130, 390, 1300}) {
        const Home home = makeHome(n);
        auto db = std::make_shared<AppDatabase>(
            sql::DatabaseLocation::file(folder + QStringLiteral("/home%1.sqlite").arg(n)));
        auto providers = std::make_shared<SqlProviderRepository>(db);
        auto resources = std::make_shared<SqlResourceRepository>(db);
        await(providers->upsertAll(home.providers), std::chrono::minutes(5));
        await(resources->upsertAll(home.resources), std::chrono::minutes(5));
        sql::Batch batch;
        for (const db::ResourceRelationship &row : home.relationships)
            batch.insert(db->resourceRelationships(),
                         db::ResourceRelationshipsCompanion::insert(row.sourceId, row.targetId,
                                                                    row.relationshipType));
        await(db->batch(std::move(batch)), std::chrono::minutes(5));

        TopologySnapshot snapshot;
        const double readMs = medianMs(5, [&] {
            snapshot = await(loadTopologySnapshot(db, providers->getAll(), resources->getAll()));
        });
        // Services only: the filter that does the most (host expansion).
        const TopologyFilterState filter = TopologyFilterState().copyWith(
            std::nullopt, std::nullopt, QSet{TopologyResourceCategory::service});
        FilteredTopologyData filtered;
        const double filterMs = medianMs(9, [&] {
            filtered = applyTopologyFilters(filter, snapshot.relationships, snapshot.resources);
        });
        TopologyGraph graph;
        const double buildMs = medianMs(9, [&] {
            graph = TopologyGraphBuilder().build({}, std::nullopt, snapshot.providers,
                                                 snapshot.relationships, snapshot.resources);
        });
        const TopologyLayoutEngine engine;
        const double layeredMs =
            medianMs(9, [&] { engine.layout(graph, TopologyLayoutAlgorithm::layered); });
        const double forceMs =
            medianMs(3, [&] { engine.layout(graph, TopologyLayoutAlgorithm::forceDirected); });
        std::printf("%8lld %10.2f %10.2f %12.2f %12.2f %12.2f\n", qlonglong(graph.nodes.size()),
                    readMs, filterMs, buildMs, layeredMs, forceMs);
        await(db->close());
    }
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}

bool bitwiseEqual(const TopologyLayout &a, const TopologyLayout &b)
{
    if (a.nodes.size() != b.nodes.size())
        return false;
    for (qsizetype i = 0; i < a.nodes.size(); ++i) {
        const QPointF p = a.nodes[i].offset;
        const QPointF q = b.nodes[i].offset;
        if (std::memcmp(&p, &q, sizeof p) != 0)
            return false;
    }
    return true;
}

/// The force-directed layout of n nodes as the view runs it (spread over the cores) against the
/// same sums on one thread, pair by pair: the pairs interleaved so a change of load hits both,
/// each with the load average before it and a check that the positions are the same bits.
void forcePairs(int n, int pairs)
{
    const TopologyGraph graph = makeGraph(n);
    std::printf("Force-directed layout of %d nodes, %lld edges: spread over %d threads (the "
                "cores this process may use; the machine has %u) vs one thread\n",
                n, qlonglong(graph.edges.size()), TopologyLayoutEngine::forceThreads(n),
                std::thread::hardware_concurrency());
    std::printf("%5s %-10s %10s %10s %8s %9s %9s  %s\n", "pair", "how", "wall ms", "cpu ms",
                "bits", "speed-up", "cpu share", "load average before");
    for (int pair = 0; pair < pairs; ++pair) {
        TopologyLayout spread;
        TopologyLayout one;
        const QByteArray spreadLoad = loadAverage();
        const Timing s = timed(1, [&] {
            spread = TopologyLayoutEngine().layout(graph, TopologyLayoutAlgorithm::forceDirected);
        });
        const QByteArray oneLoad = loadAverage();
        const Timing o =
            timed(1, [&] { one = TopologyLayoutEngine::forceDirectedOnOneThread(graph); });
        const char *bits = bitwiseEqual(spread, one) ? "same" : "DIFFER";
        // Speed-up: one thread's wall time over the spread run's; CPU share: the spread run's
        // CPU time (all threads) over one thread's, what spreading costs in CPU.
        std::printf("%5d %-10s %10.0f %10.0f %8s %8.2fx %8.2fx  %s\n", pair + 1, "spread",
                    s.wallMs, s.cpuMs, bits, o.wallMs / s.wallMs, s.cpuMs / o.cpuMs,
                    spreadLoad.constData());
        std::printf("%5d %-10s %10.0f %10.0f %8s %9s %9s  %s\n", pair + 1, "one thread", o.wallMs,
                    o.cpuMs, bits, "", "", oneLoad.constData());
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // `topology_bench force [NODES] [PAIRS]`: the spread force-directed layout against one
    // thread (17,007 nodes is the graph of the seeded home at scale 500).
    if (argc > 1 && qstrcmp(argv[1], "force") == 0) {
        forcePairs(argc > 2 ? std::atoi(argv[2]) : 17007, argc > 3 ? std::atoi(argv[3]) : 2);
        return 0;
    }
    QTemporaryDir dir;
    forceLayouts();
    layeredLayouts();
    rebuilds(dir.path());
    return 0;
}
