/*
 * Turns counts, edges and services of the topology into short display texts. The functions keep no
 * state, so the same input gives the same text.
 */
#include "modules/resources/topology/topology_view_bars.h"

namespace kestrune::topology_view {

QString algorithmShortName(TopologyLayoutAlgorithm algorithm)
{
    return algorithm == TopologyLayoutAlgorithm::forceDirected ? u"Force"_qs : u"Layered"_qs;
}

QString toolbarSummary(qsizetype nodeCount, qsizetype edgeCount, TopologyLayoutAlgorithm algorithm)
{
    return QString::number(nodeCount) + u" nodes · "_qs + QString::number(edgeCount) +
           u" connections · "_qs + algorithmShortName(algorithm) + u" layout"_qs;
}

QString filterHint(bool magnify)
{
    return magnify ? u"Magnify is on — move the pointer to zoom the area under the cursor."_qs
                   : u"Hover a node to highlight connections and edge labels."_qs;
}

QString connectionsText(const TopologyNode &node, const TopologyGraph &graph)
{
    QStringList entries;
    for (const TopologyEdge &edge : graph.edges) {
        // Stops the scan once the bar is full, so the entries are the first matches in the graph's
        // edge order.
        if (entries.size() == kBarConnections)
            break;
        if (edge.sourceId != node.id && edge.targetId != node.id)
            continue;
        // An edge from the node to itself takes the first branch and lists the node's own label.
        const QString otherId = edge.sourceId == node.id ? edge.targetId : edge.sourceId;
        const TopologyNode *other = graph.nodeById(otherId);
        entries << relationshipLabel(edge.relationshipType) + u" → "_qs +
                       (other ? other->label : otherId);
    }
    return entries.join(u" · "_qs);
}

QString serviceLine(const TopologyChildService &service)
{
    // Tests whether a port is present, not its value.
    if (!service.port)
        return service.name;
    return service.name + u" :"_qs + QString::number(*service.port);
}

QString moreServicesText(qsizetype count, qsizetype shown)
{
    // With 11 services and 8 shown the text is "and 3 more"; with 8 and 8 it is empty.
    if (count <= shown)
        return {};
    return u"and "_qs + QString::number(count - shown) + u" more"_qs;
}

} // namespace kestrune::topology_view
