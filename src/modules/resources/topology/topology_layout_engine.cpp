#include "modules/resources/topology/topology_layout_engine.h"

#include "core/platform/usable_cores.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

namespace kestrune {

namespace {

constexpr double kMargin = 32;
constexpr double kMinContentWidth = 640;

// Layered layout.
constexpr double kColumnGap = 24;
constexpr double kRowGap = 96;

// Force-directed layout: the ideal distance k is the same for every graph (k² = 22000).
constexpr double kSquared = 22000;
constexpr int kIterations = TopologyLayoutEngine::kForceSteps;
constexpr double kMaxStep = 10;
constexpr double kMinDistance = 0.01;
constexpr double kMinDistanceSquared = kMinDistance * kMinDistance;
// Partial sums of the repulsion on one node: enough to keep the adds of a vector unit busy.
constexpr size_t kLanes = 4;
constexpr double kEmptyWidth = 640;
constexpr double kMinForceHeight = 480;

} // namespace

QSizeF TopologyLayoutEngine::sizeForNode(const TopologyNode &node)
{
    return {kCardWidth, node.childServices.isEmpty() ? kCardHeight : kCardHeightWithServices};
}

TopologyLayout TopologyLayoutEngine::layout(const TopologyGraph &graph,
                                            TopologyLayoutAlgorithm algorithm,
                                            TopologyLayoutControl *control) const
{
    return algorithm == TopologyLayoutAlgorithm::forceDirected ? forceDirected(graph, control, true)
                                                               : layered(graph);
}

TopologyLayout TopologyLayoutEngine::layered(const TopologyGraph &graph) const
{
    // Rows by layer number; inside a row the graph order (lower-case label order).
    std::map<int, std::vector<qsizetype>> rows;
    for (qsizetype i = 0; i < graph.nodes.size(); ++i)
        rows[graph.nodes.at(i).layer].push_back(i);

    const auto rowWidth = [](size_t count) {
        return double(count) * kCardWidth + double(count > 0 ? count - 1 : 0) * kColumnGap;
    };
    double widest = 0;
    for (const auto &[layer, members] : rows)
        widest = std::max(widest, rowWidth(members.size()));
    const double contentWidth = std::max(widest + 2 * kMargin, kMinContentWidth);

    TopologyLayout result;
    result.nodes.resize(graph.nodes.size());
    double y = kMargin;
    for (const auto &[layer, members] : rows) {
        const double left = (contentWidth - rowWidth(members.size())) / 2;
        double rowHeight = 0;
        for (size_t column = 0; column < members.size(); ++column) {
            const TopologyNode &node = graph.nodes.at(members[column]);
            const QSizeF size = sizeForNode(node);
            rowHeight = std::max(rowHeight, size.height());
            result.nodes[members[column]] = {
                node, QPointF(left + double(column) * (kCardWidth + kColumnGap), y), size};
        }
        y += rowHeight + kRowGap;
    }
    result.edges = graph.edges;
    result.edgeNodes = graph.edgeNodes;
    result.contentSize = QSizeF(contentWidth, y + kMargin);
    result.algorithm = TopologyLayoutAlgorithm::layered;
    return result;
}

namespace {

/// The simulation's state: positions, displacements by graph index, and the edges resolved to
/// index pairs.
struct ForceState
{
    size_t n = 0;
    std::vector<double> x, y, dispX, dispY;
    std::vector<std::pair<size_t, size_t>> springs;
};

ForceState startForces(const TopologyGraph &graph)
{
    ForceState s;
    const size_t n = size_t(graph.nodes.size());
    s.n = n;
    s.x.resize(n);
    s.y.resize(n);
    s.dispX.resize(n);
    s.dispY.resize(n);
    // Edges with an end that has no node are skipped (the first node of an id wins).
    QHash<QString, size_t> indexById;
    indexById.reserve(qsizetype(n));
    for (size_t i = 0; i < n; ++i)
        if (!indexById.contains(graph.nodes.at(qsizetype(i)).id))
            indexById.insert(graph.nodes.at(qsizetype(i)).id, i);
    s.springs.reserve(size_t(graph.edges.size()));
    for (const TopologyEdge &edge : graph.edges) {
        const auto source = indexById.constFind(edge.sourceId);
        const auto target = indexById.constFind(edge.targetId);
        if (source != indexById.constEnd() && target != indexById.constEnd())
            s.springs.emplace_back(*source, *target);
    }
    for (size_t i = 0; i < n; ++i) {
        const double theta = double(i) * (2 * std::numbers::pi) / double(n);
        s.x[i] = 360 + 220 * std::cos(theta);
        s.y[i] = 280 + 180 * std::sin(theta);
    }
    return s;
}

/// One pair's push, a − b = (dx, dy): into a's sums and out of b's. The one step of both
/// repulsion loops, so they make the same bits.
[[gnu::always_inline]] inline void pushPair(double dx, double dy, double &sumX, double &sumY,
                                            double &bX, double &bY)
{
    const double scale = kSquared / std::max(dx * dx + dy * dy, kMinDistanceSquared);
    const double fx = dx * scale;
    const double fy = dy * scale;
    sumX += fx;
    sumY += fy;
    bX -= fx;
    bY -= fy;
}

/// Repulsion over every pair: d / dist * (k² / dist) is d * k² / dist², which needs no square
/// root. Each pair is computed once and pushes both nodes. The pushes on a from the nodes after
/// it are summed in kLanes interleaved partial sums (b modulo kLanes), added in lane order after
/// those from the nodes before it, which are added one by one in node order: a fixed order, so
/// the result is the same on every run.
void repelPairwise(ForceState &s)
{
    const size_t n = s.n;
    std::vector<double> &x = s.x, &y = s.y, &dispX = s.dispX, &dispY = s.dispY;
    for (size_t a = 0; a < n; ++a) {
        const double ax = x[a];
        const double ay = y[a];
        std::array<double, kLanes> sumX{};
        std::array<double, kLanes> sumY{};
        const auto push = [&](size_t b, size_t lane) {
            pushPair(ax - x[b], ay - y[b], sumX[lane], sumY[lane], dispX[b], dispY[b]);
        };
        size_t b = a + 1;
        for (; b + kLanes <= n; b += kLanes) {
            for (size_t lane = 0; lane < kLanes; ++lane)
                push(b + lane, lane);
        }
        for (size_t lane = 0; b < n; ++b, ++lane)
            push(b, lane);
        for (size_t lane = 0; lane < kLanes; ++lane) {
            dispX[a] += sumX[lane];
            dispY[a] += sumY[lane];
        }
    }
}

/// Attraction along the edges (parallel edges pull once each), then each node moves.
void attractAndMove(ForceState &s, int iteration)
{
    const double k = std::sqrt(kSquared);
    std::vector<double> &x = s.x, &y = s.y, &dispX = s.dispX, &dispY = s.dispY;
    for (const auto &[source, target] : s.springs) {
        const double dx = x[source] - x[target];
        const double dy = y[source] - y[target];
        const double dist = std::max(std::sqrt(dx * dx + dy * dy), kMinDistance);
        const double force = dist * dist / k;
        const double fx = dx / dist * force;
        const double fy = dy / dist * force;
        dispX[source] -= fx;
        dispY[source] -= fy;
        dispX[target] += fx;
        dispY[target] += fy;
    }
    // The step limit grows with the iterations (there is no cooling).
    const double limit = double(iteration + 1) / kIterations * kMaxStep;
    for (size_t i = 0; i < s.n; ++i) {
        const double length =
            std::max(std::sqrt(dispX[i] * dispX[i] + dispY[i] * dispY[i]), kMinDistance);
        const double scale = std::min(length, limit) / length;
        x[i] += dispX[i] * scale;
        y[i] += dispY[i] * scale;
    }
}

/// The pushes between node a (at ax, ay) and the nodes b0 … b1 − 1, b0 a multiple of kLanes:
/// b's lane (b modulo kLanes) of a's partial sums, and b's own displacement. Built also for AVX2,
/// where a lane is one element of a vector: the same operations in the same order, so the same
/// bits (no fused multiply-add here). Clang, the one compiler the build takes (g++ before 13
/// stops at configure), vectorises the AVX2 clone as written; g++ 12 left it scalar, and the
/// spread layout of 17,000 nodes then took 1.2 to 2x the CPU of one thread.
#ifdef KESTRUNE_LAYOUT_NO_AVX2
// The test build of the vector path's fallback: the default target alone.
void
#else
__attribute__((target_clones("avx2", "default"))) void
#endif
pushBlock(double ax, double ay, const double *__restrict x, const double *__restrict y,
          double *__restrict colX, double *__restrict colY, size_t b0, size_t b1,
          double *__restrict sumX, double *__restrict sumY)
{
    const auto push = [&](size_t b, size_t t) {
        pushPair(ax - x[b], ay - y[b], sumX[t], sumY[t], colX[b], colY[b]);
    };
    size_t b = b0;
    for (; b + kLanes <= b1; b += kLanes) {
        for (size_t t = 0; t < kLanes; ++t)
            push(b + t, t);
    }
    for (size_t t = 0; b < b1; ++b, ++t)
        push(b, t);
}

/// The repulsion of repelPairwise with its pairs in square tiles of a block of nodes by a
/// block, spread over threads. Every sum gets its terms in the same order as there: the pushes
/// on b from the nodes before it come block after block (tile (A, B) after (A − 1, B)), and a
/// lane of a's partial sums takes its terms block after block (tile (A, B) after (A, B − 1)).
/// Tiles that do not wait on each other run side by side (a wavefront over the anti-diagonals).
/// Inside a tile the four nodes of b's lanes are pushed together, which vectorises without
/// reordering any sum.
class TiledRepulsion
{
public:
    TiledRepulsion(ForceState &s, int threads)
        : m_s(s)
        , m_block(blockSize(s.n))
        , m_blocks((s.n + m_block - 1) / m_block)
        , m_rowX(s.n * kLanes)
        , m_rowY(s.n * kLanes)
        , m_threads(std::max(1, threads))
    {}

    /// Runs the whole simulation; false when cancelled.
    bool run(TopologyLayoutControl *control)
    {
        // A tile starts as soon as the tiles before it in its row and its column are done, on
        // whichever thread is free: no thread waits for a whole anti-diagonal, so one that the
        // system holds back delays only what depends on its tile.
        const size_t m = m_blocks;
        const auto index = [m](size_t a, size_t b) { return a * m - a * (a - 1) / 2 + (b - a); };
        std::vector<int> waiting(m * (m + 1) / 2);
        std::deque<std::pair<size_t, size_t>> ready;
        size_t remaining = 0;
        int iteration = 0;
        bool stop = false;
        std::mutex mutex;
        std::condition_variable wake;
        const auto startIteration = [&] {
            for (size_t a = 0; a < m; ++a) {
                for (size_t b = a; b < m; ++b)
                    waiting[index(a, b)] = (a > 0 ? 1 : 0) + (b > a ? 1 : 0);
            }
            remaining = waiting.size();
            ready.emplace_back(0, 0);
            clear();
        };
        startIteration();
        const auto work = [&] {
            std::unique_lock lock(mutex);
            for (;;) {
                wake.wait(lock, [&] { return stop || !ready.empty(); });
                if (stop)
                    return;
                const auto [a, b] = ready.front();
                ready.pop_front();
                lock.unlock();
                tile(a, b);
                lock.lock();
                if (a + 1 <= b && --waiting[index(a + 1, b)] == 0)
                    ready.emplace_back(a + 1, b);
                if (b + 1 < m && --waiting[index(a, b + 1)] == 0)
                    ready.emplace_back(a, b + 1);
                if (--remaining == 0) {
                    finishIteration(iteration);
                    ++iteration;
                    if (control)
                        control->steps.store(iteration, std::memory_order_relaxed);
                    if (iteration == kIterations || (control && control->cancelled.load())) {
                        stop = true;
                        wake.notify_all();
                        return;
                    }
                    startIteration();
                }
                // This thread takes one tile itself; another wakes for each further one.
                for (size_t more = ready.size(); more > 1; --more)
                    wake.notify_one();
            }
        };
        {
            std::vector<std::jthread> helpers;
            helpers.reserve(size_t(m_threads - 1));
            for (int t = 1; t < m_threads; ++t)
                helpers.emplace_back(work);
            work();
        }
        return iteration == kIterations;
    }

private:
    /// Blocks of a multiple of kLanes nodes (so a lane is b modulo kLanes in every tile): a few
    /// dozen blocks for a large graph, each tile enough work to outweigh handing it out.
    static size_t blockSize(size_t n)
    {
        const size_t target = (n / 64 + kLanes - 1) / kLanes * kLanes;
        return std::clamp<size_t>(target, 64, 256);
    }

    void clear()
    {
        std::fill(m_s.dispX.begin(), m_s.dispX.end(), 0.0);
        std::fill(m_s.dispY.begin(), m_s.dispY.end(), 0.0);
        std::fill(m_rowX.begin(), m_rowX.end(), 0.0);
        std::fill(m_rowY.begin(), m_rowY.end(), 0.0);
    }

    void finishIteration(int iteration)
    {
        for (size_t a = 0; a < m_s.n; ++a) {
            for (size_t lane = 0; lane < kLanes; ++lane) {
                m_s.dispX[a] += m_rowX[a * kLanes + lane];
                m_s.dispY[a] += m_rowY[a * kLanes + lane];
            }
        }
        attractAndMove(m_s, iteration);
    }

    void tile(size_t blockA, size_t blockB)
    {
        const size_t a0 = blockA * m_block;
        const size_t a1 = std::min(a0 + m_block, m_s.n);
        const size_t b0 = blockB * m_block;
        const size_t b1 = std::min(b0 + m_block, m_s.n);
        const double *x = m_s.x.data();
        const double *y = m_s.y.data();
        double *colX = m_s.dispX.data();
        double *colY = m_s.dispY.data();
        for (size_t a = a0; a < a1; ++a) {
            const double ax = x[a];
            const double ay = y[a];
            double *rowX = &m_rowX[a * kLanes];
            double *rowY = &m_rowY[a * kLanes];
            const auto push = [&](size_t b, double &sumX, double &sumY) {
                const double dx = ax - x[b];
                const double dy = ay - y[b];
                const double scale = kSquared / std::max(dx * dx + dy * dy, kMinDistanceSquared);
                const double fx = dx * scale;
                const double fy = dy * scale;
                sumX += fx;
                sumY += fy;
                colX[b] -= fx;
                colY[b] -= fy;
            };
            if (blockA == blockB) {
                for (size_t b = a + 1; b < b1; ++b) {
                    const size_t lane = (b - a - 1) % kLanes;
                    push(b, rowX[lane], rowY[lane]);
                }
                continue;
            }
            // b0 is a multiple of kLanes: b0 + j·kLanes + t is in lane (t + shift) mod kLanes.
            const size_t shift = (b0 + kLanes * kLanes - a - 1) % kLanes;
            std::array<double, kLanes> sumX;
            std::array<double, kLanes> sumY;
            for (size_t t = 0; t < kLanes; ++t) {
                sumX[t] = rowX[(t + shift) % kLanes];
                sumY[t] = rowY[(t + shift) % kLanes];
            }
            pushBlock(ax, ay, x, y, colX, colY, b0, b1, sumX.data(), sumY.data());
            for (size_t t = 0; t < kLanes; ++t) {
                rowX[(t + shift) % kLanes] = sumX[t];
                rowY[(t + shift) % kLanes] = sumY[t];
            }
        }
    }

    ForceState &m_s;
    size_t m_block;
    size_t m_blocks;
    /// Per node, its kLanes partial sums of the pushes from the nodes after it.
    std::vector<double> m_rowX, m_rowY;
    int m_threads;
};

/// From this many nodes the simulation is spread over threads: below it a step takes less
/// than starting them.
constexpr size_t kSpreadFrom = 1024;

} // namespace

TopologyLayout TopologyLayoutEngine::forceDirectedOnOneThread(const TopologyGraph &graph)
{
    return forceDirected(graph, nullptr, false);
}

int TopologyLayoutEngine::forceThreads(qsizetype nodes)
{
    return size_t(nodes) >= kSpreadFrom ? usableCores() : 1;
}

TopologyLayout TopologyLayoutEngine::forceDirected(const TopologyGraph &graph,
                                                   TopologyLayoutControl *control, bool spread)
{
    TopologyLayout result;
    result.edges = graph.edges;
    result.edgeNodes = graph.edgeNodes;
    result.algorithm = TopologyLayoutAlgorithm::forceDirected;
    const size_t n = size_t(graph.nodes.size());
    if (n == 0) {
        result.contentSize = QSizeF(kEmptyWidth, kMinForceHeight);
        return result;
    }

    ForceState s = startForces(graph);
    if (spread) {
        if (!TiledRepulsion(s, forceThreads(qsizetype(n))).run(control))
            return {};
    } else {
        for (int iteration = 0; iteration < kIterations; ++iteration) {
            std::fill(s.dispX.begin(), s.dispX.end(), 0.0);
            std::fill(s.dispY.begin(), s.dispY.end(), 0.0);
            repelPairwise(s);
            attractAndMove(s, iteration);
            if (control) {
                control->steps.store(iteration + 1, std::memory_order_relaxed);
                if (control->cancelled.load())
                    return {};
            }
        }
    }

    const std::vector<double> &x = s.x, &y = s.y;
    const double minX = *std::min_element(x.begin(), x.end());
    const double minY = *std::min_element(y.begin(), y.end());
    const double shiftX = kMargin - minX;
    const double shiftY = kMargin - minY;
    double right = 0;
    double bottom = 0;
    result.nodes.reserve(qsizetype(n));
    for (size_t i = 0; i < n; ++i) {
        const TopologyNode &node = graph.nodes.at(qsizetype(i));
        const QSizeF size = sizeForNode(node);
        const QPointF offset(x[i] + shiftX, y[i] + shiftY);
        right = std::max(right, offset.x() + size.width());
        bottom = std::max(bottom, offset.y() + size.height());
        result.nodes.append({node, offset, size});
    }
    result.contentSize = QSizeF(std::max(right + kMargin, kMinContentWidth),
                                std::max(bottom + kMargin, kMinForceHeight));
    return result;
}

} // namespace kestrune
