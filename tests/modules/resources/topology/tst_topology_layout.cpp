/*
 * Checks a topology layout engine against fixed coordinates, against its own repeated runs and
 * against a second way of computing the same layout. Small builders make nodes and graphs, two
 * wrappers run the engine with one algorithm each, and the slots compare the offsets and content
 * size that come back. Layered results are simple sums of card sizes, gaps and margins, so they
 * are compared as plain numbers, while force-directed results are compared within a tolerance or
 * bit by bit. Further slots cover thread counts, quota parsing, progress and cancelling, hit
 * testing and the fit transform. Slots ending in _data supply the rows for the slot of the same
 * name.
 */
#include "test_main.h"
#include "topology_fixtures.h"

#include "core/platform/usable_cores.h"
#include "modules/resources/topology/topology_layout_engine.h"

#include <QtConcurrent/QtConcurrentRun>

#include <bit>
#include <cmath>
#include <thread>

#include <sched.h>

using namespace kestrune;
using namespace kestrune::test;

namespace {

// The label repeats the id, and child services get the id plus an index, so "h" with two services
// holds "h0" and "h1". The default layer 4 puts nodes made without a layer in one row.
TopologyNode node(const QString &id, int layer = 4, int childServices = 0)
{
    TopologyNode n;
    n.id = id;
    n.label = id;
    n.layer = layer;
    for (int i = 0; i < childServices; ++i)
        n.childServices.append({id + QString::number(i), id, false, std::nullopt});
    return n;
}

TopologyGraph graphOf(QList<TopologyNode> nodes, QList<TopologyEdge> edges = {})
{
    return {std::move(nodes), std::move(edges)};
}

TopologyLayout layered(const TopologyGraph &graph)
{
    return TopologyLayoutEngine().layout(graph, TopologyLayoutAlgorithm::layered);
}

TopologyLayout forced(const TopologyGraph &graph)
{
    return TopologyLayoutEngine().layout(graph, TopologyLayoutAlgorithm::forceDirected);
}

/// A graph of n nodes where each links to the next and every fifth to the first.
TopologyGraph ring(int n)
{
    TopologyGraph graph;
    // Ids are zero-padded to at least three digits: n000, n001 and so on.
    for (int i = 0; i < n; ++i)
        graph.nodes.append(node(QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0'))));
    // The chain stays open: the last node gets no link back from here. With n = 1 the loop adds
    // nothing, so the graph has a node and no edges.
    for (int i = 0; i + 1 < n; ++i)
        graph.edges.append({graph.nodes[i].id, graph.nodes[i + 1].id, u"member_of"_qs});
    // For n = 7 this adds one edge, n005 to n000, beside the six of the chain; for n = 60 it adds
    // eleven, from n005 to n055.
    for (int i = 5; i < n; i += 5)
        graph.edges.append({graph.nodes[i].id, graph.nodes[0].id, u"routes_to"_qs});
    return graph;
}

// Compares offsets by position in the list, then the content size. Ids, card sizes, edges and the
// algorithm are not compared, so both layouts should come from the same graph.
bool bitwiseEqual(const TopologyLayout &a, const TopologyLayout &b)
{
    if (a.nodes.size() != b.nodes.size())
        return false;
    // Comparing the bit patterns is stricter than ==: 0.0 and -0.0 count as different, and a NaN
    // equals only a NaN with the same bits.
    const auto same = [](double x, double y) {
        return std::bit_cast<quint64>(x) == std::bit_cast<quint64>(y);
    };
    for (qsizetype i = 0; i < a.nodes.size(); ++i) {
        if (!same(a.nodes[i].offset.x(), b.nodes[i].offset.x()) ||
            !same(a.nodes[i].offset.y(), b.nodes[i].offset.y()))
            return false;
    }
    return same(a.contentSize.width(), b.contentSize.width()) &&
           same(a.contentSize.height(), b.contentSize.height());
}

} // namespace

/// The layered and force-directed placements, hit testing and the fit transform.
class TestTopologyLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cardSizes()
    {
        // A card without services is 56 high; having services makes it 76. The count does not add
        // up: the cards with two and three services in later slots are 76 high as well.
        QCOMPARE(TopologyLayoutEngine::sizeForNode(node(u"a"_qs)), QSizeF(168, 56));
        QCOMPARE(TopologyLayoutEngine::sizeForNode(node(u"a"_qs, 4, 1)), QSizeF(168, 76));
    }

    void layeredGoldens()
    {
        const TopologyLayout empty = layered({});
        QVERIFY(empty.nodes.isEmpty());
        // With no rows, the width is the 640 minimum and the height is just the two margins of 32.
        QCOMPARE(empty.contentSize, QSizeF(640, 64));
        QCOMPARE(empty.algorithm, TopologyLayoutAlgorithm::layered);

        // A host and its provider.
        const TopologyGraph pair = graphOf({node(u"provider:p"_qs, 0), node(u"host"_qs, 4)},
                                           {{u"host"_qs, u"provider:p"_qs, u"provided_by"_qs}});
        const TopologyLayout two = layered(pair);
        // Each row adds its card height and a gap of 96, the last row included: 32 + (56 + 96) +
        // (56 + 96) + 32 = 368. Layers 0 and 4 become adjacent rows, so unused layers between them
        // take no space.
        QCOMPARE(two.contentSize, QSizeF(640, 368));
        // One card is centred in the minimum width: (640 - 168) / 2 = 236.
        QCOMPARE(two.nodes[0].offset, QPointF(236, 32));
        QCOMPARE(two.nodes[1].offset, QPointF(236, 184));
        QCOMPARE(two.nodes[1].size, QSizeF(168, 56));
        QCOMPARE(two.edges, pair.edges);

        const TopologyLayout three =
            layered(graphOf({node(u"a"_qs), node(u"b"_qs), node(u"c"_qs)}));
        // Three cards with gaps of 24 make a row of 3 * 168 + 2 * 24 = 552, which starts at (640 -
        // 552) / 2 = 44. The next cards follow at steps of 168 + 24 = 192.
        QCOMPARE(three.nodes[0].offset.x(), 44.0);
        QCOMPARE(three.nodes[1].offset.x(), 236.0);
        QCOMPARE(three.nodes[2].offset.x(), 428.0);
    }

    void layeredWideRowsAndTallCards()
    {
        // Four cards make a row of 744: the content is 808 wide and that row starts at 32;
        // the single card of layer 5 is centred in it.
        const TopologyLayout wide =
            layered(graphOf({node(u"h"_qs, 1, 2), node(u"a"_qs), node(u"b"_qs), node(u"c"_qs),
                             node(u"d"_qs), node(u"s"_qs, 5)}));
        QCOMPARE(wide.contentSize.width(), 808.0);
        QCOMPARE(wide.nodes[1].offset, QPointF(32, 32 + 76 + 96));
        QCOMPARE(wide.nodes[4].offset.x(), 32.0 + 3 * 192);
        // The row of a card with services is 76 high: the next row starts 172 below it.
        QCOMPARE(wide.nodes[0].offset, QPointF(320, 32));
        QCOMPARE(wide.nodes[0].size, QSizeF(168, 76));
        QCOMPARE(wide.nodes[5].offset, QPointF(320, 204 + 56 + 96));
        QCOMPARE(wide.contentSize.height(), 356.0 + 56 + 96 + 32);
    }

    void layeredKeepsGraphOrder()
    {
        // Layers out of order in the graph: the result still lists the graph's order.
        const TopologyLayout layout =
            layered(graphOf({node(u"low"_qs, 5), node(u"top"_qs, 0), node(u"mid"_qs, 4)}));
        QCOMPARE(layout.nodes[0].node.id, u"low"_qs);
        // Layer 5 is the third row here, two steps of 56 + 96 = 152 below the top margin.
        QCOMPARE(layout.nodes[0].offset.y(), 32.0 + 2 * 152);
        QCOMPARE(layout.nodes[1].offset.y(), 32.0);
    }

    void forceDirectedSmallCases()
    {
        // An edge without nodes must neither crash the run nor be dropped from the result. The
        // minimum content size is 640 by 480 here, unlike the layered minimum of 640 by 64.
        const TopologyLayout empty = forced(graphOf({}, {{u"a"_qs, u"b"_qs, u"x"_qs}}));
        QVERIFY(empty.nodes.isEmpty());
        QCOMPARE(empty.edges.size(), 1);
        QCOMPARE(empty.contentSize, QSizeF(640, 480));
        QCOMPARE(empty.algorithm, TopologyLayoutAlgorithm::forceDirected);

        const TopologyLayout one = forced(graphOf({node(u"a"_qs, 4, 3)}));
        QCOMPARE(one.nodes[0].offset, QPointF(32, 32));
        QCOMPARE(one.nodes[0].size, QSizeF(168, 76));
        QCOMPARE(one.contentSize, QSizeF(640, 480));

        // Two nodes and an edge stay symmetric: on one line, at the same distance each run.
        const TopologyLayout two =
            forced(graphOf({node(u"a"_qs), node(u"b"_qs)}, {{u"a"_qs, u"b"_qs, u"x"_qs}}));
        QVERIFY(std::abs(two.nodes[0].offset.x() - 192) < 1e-6);
        QVERIFY(std::abs(two.nodes[1].offset.x() - 32) < 1e-6);
        QVERIFY(std::abs(two.nodes[0].offset.y() - two.nodes[1].offset.y()) < 1e-9);
        QCOMPARE(two.contentSize, QSizeF(640, 480));
    }

    void forceDirectedGolden()
    {
        // Coordinates from an independent reference of the algorithm. A parallel edge pulls
        // twice; an edge to an id without a node is skipped.
        const TopologyGraph graph = graphOf(
            {node(u"n0"_qs), node(u"n1"_qs), node(u"n2"_qs), node(u"n3"_qs), node(u"n4"_qs)},
            {{u"n0"_qs, u"n1"_qs, u"a"_qs},
             {u"n1"_qs, u"n2"_qs, u"a"_qs},
             {u"n2"_qs, u"n0"_qs, u"a"_qs},
             {u"n3"_qs, u"gone"_qs, u"a"_qs},
             {u"n3"_qs, u"n1"_qs, u"a"_qs},
             {u"n0"_qs, u"n1"_qs, u"b"_qs}});
        const TopologyLayout layout = forced(graph);
        // The smallest x (n3) and the smallest y (n4) are both exactly 32: the finished drawing is
        // shifted so that its extremes sit on the margin.
        const QList<QPointF> expected = {{339.907757944, 1056.383377254},
                                         {192.098491178, 1037.740717138},
                                         {275.010676578, 1192.083231904},
                                         {32.000000000, 951.033320546},
                                         {679.665522619, 32.000000000}};
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QVERIFY2(std::abs(layout.nodes[i].offset.x() - expected[i].x()) < 1e-6,
                     qPrintable(QString::number(layout.nodes[i].offset.x(), 'f', 9)));
            QVERIFY2(std::abs(layout.nodes[i].offset.y() - expected[i].y()) < 1e-6,
                     qPrintable(QString::number(layout.nodes[i].offset.y(), 'f', 9)));
        }
        // The content ends one card and one margin past the furthest offsets: 679.665522619 + 168
        // + 32 in width, 1192.083231904 + 56 + 32 in height.
        QVERIFY(std::abs(layout.contentSize.width() - 879.665522619) < 1e-6);
        QVERIFY(std::abs(layout.contentSize.height() - 1280.083231904) < 1e-6);
    }

    void layoutsAreBitwiseRepeatable()
    {
        const TopologyGraph graph = ring(60);
        const TopologyLayout first = forced(graph);
        QVERIFY(bitwiseEqual(first, forced(graph)));
        // The same on a worker thread, where the view runs it.
        QFuture<TopologyLayout> other = QtConcurrent::run([graph] { return forced(graph); });
        // result() blocks until the worker has finished. The task holds its own copy of the graph,
        // so it shares nothing with this thread.
        QVERIFY(bitwiseEqual(first, other.result()));
        QVERIFY(bitwiseEqual(layered(graph), layered(graph)));
    }

    void spreadLayoutMatchesThePairwiseSums_data()
    {
        QTest::addColumn<int>("nodes");
        // One block; a lane tail; two blocks; many blocks with a short last one; enough nodes
        // for the work to go over threads.
        QTest::newRow("1") << 1;
        QTest::newRow("7") << 7;
        QTest::newRow("33") << 33;
        QTest::newRow("301") << 301;
        QTest::newRow("1030 over threads") << 1030;
    }

    void spreadLayoutMatchesThePairwiseSums()
    {
        QFETCH(int, nodes);
        const TopologyGraph graph = ring(nodes);
        const TopologyLayout spread = forced(graph);
        // Floating-point sums depend on the order of their terms, so a tolerance could hide a
        // different grouping across blocks or threads. Equal bits show that splitting the work
        // leaves the result unchanged.
        QVERIFY(bitwiseEqual(spread, TopologyLayoutEngine::forceDirectedOnOneThread(graph)));
        QCOMPARE(spread.nodes.size(), nodes);
    }

    // The spread layout runs one thread per core the process may use, not per core of the
    // machine: on two allowed cores, two threads.
    void forceLayoutThreadsFollowTheAllowedCores()
    {
        // A graph of 100 nodes stays on one thread however many cores there are.
        QCOMPARE(TopologyLayoutEngine::forceThreads(100), 1);
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        QCOMPARE(sched_getaffinity(0, sizeof allowed, &allowed), 0);
        cpu_set_t two;
        CPU_ZERO(&two);
        // Takes the first two cores already allowed, so {0, 2, 5} gives {0, 2}. Picking cores
        // outside the allowed set could make the call that sets the affinity fail. With a single
        // allowed core the set holds just that one.
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &two);
                ++taken;
            }
        }
        int threads = 0;
        int cores = 0;
        // On a thread of its own: the affinity set is the calling thread's.
        std::thread([&] {
            // On failure both counters stay 0 and the check on cores after the join fails the
            // test. The join also makes it sound to capture locals by reference and read them
            // afterwards.
            if (sched_setaffinity(0, sizeof two, &two) != 0)
                return;
            cores = CPU_COUNT(&two);
            threads = TopologyLayoutEngine::forceThreads(4000);
        }).join();
        QVERIFY(cores > 0);
        // This is an upper bound, so fewer threads than cores also pass.
        QVERIFY2(threads >= 1 && threads <= cores, qPrintable(QString::number(threads)));
    }

    void cgroupQuotaInCores_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("cores");
        QTest::newRow("no quota") << QByteArray("max 100000") << 0;
        QTest::newRow("two cores") << QByteArray("200000 100000\n") << 2;
        // 150000 / 100000 is 1.5 cores, which becomes 2; in the next row 0.2 becomes 1, so a quota
        // never yields zero cores.
        QTest::newRow("a part of a core rounds up") << QByteArray("150000 100000") << 2;
        QTest::newRow("under one core") << QByteArray("20000 100000") << 1;
        QTest::newRow("unreadable") << QByteArray("lots") << 0;
        QTest::newRow("empty") << QByteArray() << 0;
    }

    void cgroupQuotaInCores()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, cores);
        // A missing value is read as 0, which is how the rows for no quota, unreadable and empty
        // input state their expectation.
        QCOMPARE(coresOfCpuMax(line).value_or(0), cores);
    }

    void forceDirectedReportsStepsAndStops()
    {
        const TopologyGraph graph = ring(40);
        TopologyLayoutControl control;
        // The control is optional: the same graph is laid out without one first.
        QVERIFY(!forced(graph).nodes.isEmpty());
        TopologyLayoutEngine().layout(graph, TopologyLayoutAlgorithm::forceDirected, &control);
        QCOMPARE(control.steps.load(), TopologyLayoutEngine::kForceSteps);

        // Stopped: it ends after the step under way, with nothing to show.
        TopologyLayoutControl stopped;
        // Set before the run starts, so the count of 1 below shows that the flag is acted on only
        // once a step has been counted.
        stopped.cancelled = true;
        const TopologyLayout none =
            TopologyLayoutEngine().layout(graph, TopologyLayoutAlgorithm::forceDirected, &stopped);
        QVERIFY(none.nodes.isEmpty());
        QCOMPARE(stopped.steps.load(), 1);
    }

    void hitTest()
    {
        TopologyLayout layout;
        layout.nodes = {{node(u"under"_qs), QPointF(0, 0), QSizeF(168, 56)},
                        {node(u"over"_qs), QPointF(100, 20), QSizeF(168, 56)}};
        const auto hit = [&](double x, double y) {
            const TopologyLayoutNode *found = layout.hitTest(QPointF(x, y));
            // A miss becomes a null string, which the checks below compare with QString().
            return found ? found->node.id : QString();
        };
        // The point lies in both cards, as they overlap from x 100 to 168 and y 20 to 56. The
        // later node in the list wins.
        QCOMPARE(hit(120, 30), u"over"_qs);
        QCOMPARE(hit(10, 10), u"under"_qs);
        QCOMPARE(hit(0, 0), u"under"_qs);
        // Right and bottom edges are outside.
        QCOMPARE(hit(268, 30), QString());
        // 56 is the bottom edge of the first card, and the second starts only at x 100.
        QCOMPARE(hit(50, 56), QString());
        QCOMPARE(hit(500, 500), QString());
    }

    void fitTransform_data()
    {
        QTest::addColumn<QSizeF>("content");
        QTest::addColumn<QSizeF>("viewport");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("origin");
        // The scale is capped at 1: (1200 - 80) / 640 would be 1.75. The origin is then half the
        // spare room, (1200 - 640) / 2 = 280 and (900 - 480) / 2 = 210.
        QTest::newRow("fits: centred")
            << QSizeF(640, 480) << QSizeF(1200, 900) << 1.0 << QPointF(280, 210);
        // A margin of 40 on each side leaves 920 of the 1000, and 920 / 2000 = 0.46. The height
        // would allow more, so the width decides.
        QTest::newRow("shrunk") << QSizeF(2000, 500) << QSizeF(1000, 800) << 0.46
                                << QPointF(40, 400 - 0.46 * 250);
        // The margins exceed the viewport, 60 - 80 = -20, so the room is held at 1 and the scale
        // stays positive. The content shrinks to 1 by 0.75 and is centred on (30, 30).
        QTest::newRow("tiny viewport")
            << QSizeF(640, 480) << QSizeF(60, 60) << 1.0 / 640 << QPointF(30 - 0.5, 30 - 0.375);
        // A side of zero or less, in viewport or content, gives scale 1 and no shift instead of a
        // division or a negative scale.
        QTest::newRow("empty viewport") << QSizeF(640, 480) << QSizeF(0, 600) << 1.0 << QPointF();
        QTest::newRow("negative content")
            << QSizeF(-1, 480) << QSizeF(800, 600) << 1.0 << QPointF();
    }
    void fitTransform()
    {
        QFETCH(QSizeF, content);
        QFETCH(QSizeF, viewport);
        QFETCH(double, scale);
        QFETCH(QPointF, origin);
        const QTransform t = topologyFitTransform(content, viewport);
        QVERIFY(std::abs(t.m11() - scale) < 1e-12);
        QVERIFY(std::abs(t.m22() - scale) < 1e-12);
        // Mapping the content's origin yields the translation alone, whatever the scale.
        const QPointF mapped = t.map(QPointF(0, 0));
        QVERIFY2(std::abs(mapped.x() - origin.x()) < 1e-9 &&
                     std::abs(mapped.y() - origin.y()) < 1e-9,
                 qPrintable(u"%1,%2"_qs.arg(mapped.x()).arg(mapped.y())));
    }
};

// The moc include has to follow the class, because the generated code needs the full definition of
// a Q_OBJECT class that lives in a source file.
KESTRUNE_TEST(TestTopologyLayout)
#include "tst_topology_layout.moc"
