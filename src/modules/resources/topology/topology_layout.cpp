/*
 * Geometry queries on an already placed graph: which card lies under a point, which cards each
 * edge joins, and the transform that fits the drawing into a viewport.
 */
#include "modules/resources/topology/topology_layout.h"

#include <QHash>

#include <algorithm>

namespace kestrune {

// The result points into nodes, so it dangles once that list is changed or destroyed.
const TopologyLayoutNode *TopologyLayout::hitTest(QPointF point) const
{
    for (auto it = nodes.crbegin(); it != nodes.crend(); ++it) {
        // Half-open: QRectF::contains would count the right and bottom edges in.
        const QRectF r = it->rect();
        if (point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() &&
            point.y() < r.bottom())
            return &*it;
    }
    return nullptr;
}

std::vector<TopologyEdgeNodes> TopologyLayout::resolvedEdgeNodes() const
{
    // Only the counts are compared; the stored indices are taken as they are.
    if (edgeNodes.size() == size_t(edges.size()))
        return edgeNodes;
    QHash<QString, int> byId;
    byId.reserve(nodes.size());
    for (qsizetype i = 0; i < nodes.size(); ++i)
        byId.insert(nodes.at(i).node.id, int(i));
    std::vector<TopologyEdgeNodes> resolved;
    resolved.reserve(size_t(edges.size()));
    // An end without a card becomes -1, so entries stay aligned with edges.
    for (const TopologyEdge &edge : edges)
        resolved.push_back({byId.value(edge.sourceId, -1), byId.value(edge.targetId, -1)});
    return resolved;
}

QTransform topologyFitTransform(QSizeF content, QSizeF viewport)
{
    const double w = content.width();
    const double h = content.height();
    const double W = viewport.width();
    const double H = viewport.height();
    if (W <= 0 || H <= 0 || w <= 0 || h <= 0)
        return {};
    // Content 1000 x 400 in a 580 x 480 viewport gives min(0.5, 1, 1) = 0.5. The inner max keeps
    // the scale positive for viewports of 80 or less.
    const double scale = std::min({std::max(W - 80, 1.0) / w, std::max(H - 80, 1.0) / h, 1.0});
    // Applied to a point in reverse: centre the content on the origin, scale, move to the
    // viewport's centre.
    QTransform transform;
    transform.translate(W / 2, H / 2);
    transform.scale(scale, scale);
    transform.translate(-w / 2, -h / 2);
    return transform;
}

} // namespace kestrune
