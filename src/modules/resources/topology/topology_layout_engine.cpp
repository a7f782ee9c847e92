#include "modules/resources/topology/topology_layout_engine.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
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
constexpr int kIterations = 120;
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
                                            TopologyLayoutAlgorithm algorithm) const
{
    return algorithm == TopologyLayoutAlgorithm::forceDirected ? forceDirected(graph)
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
    result.contentSize = QSizeF(contentWidth, y + kMargin);
    result.algorithm = TopologyLayoutAlgorithm::layered;
    return result;
}

TopologyLayout TopologyLayoutEngine::forceDirected(const TopologyGraph &graph) const
{
    TopologyLayout result;
    result.edges = graph.edges;
    result.algorithm = TopologyLayoutAlgorithm::forceDirected;
    const size_t n = size_t(graph.nodes.size());
    if (n == 0) {
        result.contentSize = QSizeF(kEmptyWidth, kMinForceHeight);
        return result;
    }

    // Positions and displacements by graph index; edges resolved to index pairs once, skipping
    // those with an end that has no node (the first node of an id wins).
    std::vector<double> x(n), y(n), dispX(n), dispY(n);
    QHash<QString, size_t> indexById;
    indexById.reserve(qsizetype(n));
    for (size_t i = 0; i < n; ++i)
        if (!indexById.contains(graph.nodes.at(qsizetype(i)).id))
            indexById.insert(graph.nodes.at(qsizetype(i)).id, i);
    std::vector<std::pair<size_t, size_t>> springs;
    springs.reserve(size_t(graph.edges.size()));
    for (const TopologyEdge &edge : graph.edges) {
        const auto source = indexById.constFind(edge.sourceId);
        const auto target = indexById.constFind(edge.targetId);
        if (source != indexById.constEnd() && target != indexById.constEnd())
            springs.emplace_back(*source, *target);
    }

    const double k = std::sqrt(kSquared);
    for (size_t i = 0; i < n; ++i) {
        const double theta = double(i) * (2 * std::numbers::pi) / double(n);
        x[i] = 360 + 220 * std::cos(theta);
        y[i] = 280 + 180 * std::sin(theta);
    }

    for (int iteration = 0; iteration < kIterations; ++iteration) {
        std::fill(dispX.begin(), dispX.end(), 0.0);
        std::fill(dispY.begin(), dispY.end(), 0.0);

        // Repulsion over every pair: d / dist * (k² / dist) is d * k² / dist², which needs no
        // square root. The pushes on a are summed in kLanes interleaved partial sums (b modulo
        // kLanes) and added in lane order: a fixed order, so the result is the same on every
        // run, and the loop vectorises.
        for (size_t a = 0; a < n; ++a) {
            const double ax = x[a];
            const double ay = y[a];
            std::array<double, kLanes> sumX{};
            std::array<double, kLanes> sumY{};
            const auto push = [&](size_t b, size_t lane) {
                const double dx = ax - x[b];
                const double dy = ay - y[b];
                const double scale = kSquared / std::max(dx * dx + dy * dy, kMinDistanceSquared);
                const double fx = dx * scale;
                const double fy = dy * scale;
                sumX[lane] += fx;
                sumY[lane] += fy;
                dispX[b] -= fx;
                dispY[b] -= fy;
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

        // Attraction along the edges; parallel edges pull once each.
        for (const auto &[source, target] : springs) {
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
        for (size_t i = 0; i < n; ++i) {
            const double length =
                std::max(std::sqrt(dispX[i] * dispX[i] + dispY[i] * dispY[i]), kMinDistance);
            const double scale = std::min(length, limit) / length;
            x[i] += dispX[i] * scale;
            y[i] += dispY[i] * scale;
        }
    }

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
