/*
 * Turns the type strings of nodes and edges into what is shown for them (a row, a text, an icon)
 * and finds a node by its id. The functions work on their own and share no state. The lookup
 * tables are built on first use and only read after that, and a type they do not list gets a
 * fallback, not an error.
 */
#include "modules/resources/topology/topology_graph.h"

#include <QHash>

namespace kestrune {

const TopologyNode *TopologyGraph::nodeById(const QString &id) const
{
    for (const TopologyNode &node : nodes) {
        if (node.id == id)
            return &node;
    }
    return nullptr;
}

int layerForResourceType(const QString &type)
{
    // The one prefix test: "network.subnet.x" counts as a subnet too, while the types below must
    // match exactly, so "network.router.x" falls through to 4.
    if (type.startsWith(u"network.subnet"))
        return 1;
    if (type == u"network.gateway" || type == u"network.router")
        return 2;
    if (type == u"network.switch")
        return 3;
    if (type == u"network.service" || type == u"network.application")
        return 5;
    return 4;
}

QString relationshipLabel(const QString &relationshipType)
{
    static const QHash<QString, QString> labels = {
        {u"member_of"_qs, u"member of"_qs},     {u"routed_via"_qs, u"via"_qs},
        {u"routes_to"_qs, u"routes to"_qs},     {u"runs_on"_qs, u"runs on"_qs},
        {u"provided_by"_qs, u"provided by"_qs},
    };
    const auto found = labels.constFind(relationshipType);
    if (found != labels.constEnd())
        return *found;
    // An unlisted type is shown with its underscores as spaces: "depends_on" reads "depends on".
    QString label = relationshipType;
    label.replace(QLatin1Char('_'), QLatin1Char(' '));
    return label;
}

QString iconForTopologyNode(const TopologyNode &node)
{
    static const QHash<QString, QString> providerIcons = {
        {u"docker.engine"_qs, u"view_in_ar"_qs},
        {u"local.network"_qs, u"lan"_qs},
        {u"tuya.smart"_qs, u"home"_qs},
        {u"homeassistant.core"_qs, u"home_max"_qs},
        {u"uptimekuma.monitor"_qs, u"monitor_heart"_qs},
        {u"proxmox.ve"_qs, u"dns"_qs},
    };
    static const QHash<QString, QString> resourceIcons = {
        {u"network.subnet"_qs, u"lan"_qs},
        {u"network.gateway"_qs, u"router"_qs},
        {u"network.router"_qs, u"router"_qs},
        {u"network.switch"_qs, u"device_hub"_qs},
        {u"network.host"_qs, u"computer"_qs},
        {u"network.service"_qs, u"miscellaneous_services"_qs},
        {u"network.application"_qs, u"apps"_qs},
        {u"container"_qs, u"view_in_ar"_qs},
        {u"virtual_machine"_qs, u"dns"_qs},
        {u"hypervisor_node"_qs, u"memory"_qs},
        {u"kubernetes_node"_qs, u"hub"_qs},
        {u"kubernetes_namespace"_qs, u"folder"_qs},
        {u"camera"_qs, u"videocam"_qs},
    };
    // The kind picks the table, so a provider's type is never looked up among the resources: an
    // unknown provider gets "hub", an unknown resource "devices_other".
    if (node.kind == TopologyNodeKind::provider)
        return providerIcons.value(node.type, u"hub"_qs);
    return resourceIcons.value(node.type, u"devices_other"_qs);
}

} // namespace kestrune
