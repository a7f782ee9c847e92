/*
 * Checks the small lookups that turn a type string into a layer number, an edge label or an icon
 * name, and the search for a node by id. The lookups are table driven, with rows for known types,
 * near misses and the fallback. They do not all match alike: a type with a suffix can keep its
 * layer and still lose its icon, so a change to one lookup should not be copied to another.
 */
#include "test_main.h"
#include "topology_fixtures.h"

#include "modules/resources/topology/topology_graph.h"

using namespace kestrune;

/// The lookup tables of the graph model: layers, edge labels and node icons.
class TestTopologyGraph : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A lower number is a higher layer. Any type without a rule of its own, such as camera, lands
    // on 4 beside hosts and containers.
    void layerForResourceType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("layer");
        QTest::newRow("subnet") << u"network.subnet"_qs << 1;
        // A subnet type may carry a suffix and still be layer 1.
        QTest::newRow("subnet with a suffix") << u"network.subnet.v6"_qs << 1;
        QTest::newRow("gateway") << u"network.gateway"_qs << 2;
        QTest::newRow("router") << u"network.router"_qs << 2;
        QTest::newRow("switch") << u"network.switch"_qs << 3;
        QTest::newRow("host") << u"network.host"_qs << 4;
        QTest::newRow("container") << u"container"_qs << 4;
        QTest::newRow("camera") << u"camera"_qs << 4;
        // Routers are matched whole, unlike subnets: "network.router2" misses layer 2 and falls
        // back to 4.
        QTest::newRow("router prefix only") << u"network.router2"_qs << 4;
        QTest::newRow("service") << u"network.service"_qs << 5;
        QTest::newRow("application") << u"network.application"_qs << 5;
    }
    void layerForResourceType()
    {
        QFETCH(QString, type);
        QFETCH(int, layer);
        // The namespace is needed: inside the class the plain name means this test slot, which
        // hides the function under test. The same goes for relationshipLabel below.
        QCOMPARE(kestrune::layerForResourceType(type), layer);
    }

    // The general rule swaps underscores for spaces. routed_via is the exception: it gives "via"
    // and not "routed via".
    void relationshipLabel_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("label");
        QTest::newRow("member_of") << u"member_of"_qs << u"member of"_qs;
        QTest::newRow("routed_via") << u"routed_via"_qs << u"via"_qs;
        QTest::newRow("routes_to") << u"routes_to"_qs << u"routes to"_qs;
        QTest::newRow("runs_on") << u"runs_on"_qs << u"runs on"_qs;
        QTest::newRow("provided_by") << u"provided_by"_qs << u"provided by"_qs;
        // The trailing underscore becomes a trailing space, so the result is not trimmed.
        QTest::newRow("every underscore") << u"backed_up_to_"_qs << u"backed up to "_qs;
        QTest::newRow("no underscore") << u"depends"_qs << u"depends"_qs;
    }
    void relationshipLabel()
    {
        QFETCH(QString, type);
        QFETCH(QString, label);
        QCOMPARE(kestrune::relationshipLabel(type), label);
    }

    // The node kind picks the set of rules before the type is looked at. Providers fall back to
    // "hub", resources to "devices_other".
    void icon_data()
    {
        QTest::addColumn<bool>("provider");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("icon");
        QTest::newRow("docker engine") << true << u"docker.engine"_qs << u"view_in_ar"_qs;
        QTest::newRow("local network") << true << u"local.network"_qs << u"lan"_qs;
        QTest::newRow("home assistant") << true << u"homeassistant.core"_qs << u"home_max"_qs;
        QTest::newRow("uptime kuma") << true << u"uptimekuma.monitor"_qs << u"monitor_heart"_qs;
        QTest::newRow("kubernetes") << true << u"kubernetes.cluster"_qs << u"hub"_qs;
        QTest::newRow("unknown provider") << true << u"acme.cloud"_qs << u"hub"_qs;
        // The same type gives "videocam" on a resource, so resource icons must not leak into
        // provider nodes.
        QTest::newRow("provider named like a resource") << true << u"camera"_qs << u"hub"_qs;
        QTest::newRow("subnet") << false << u"network.subnet"_qs << u"lan"_qs;
        // Here the suffix matters: this type keeps layer 1 in the layer table but gets the
        // fallback icon.
        QTest::newRow("subnet suffix: whole types only")
            << false << u"network.subnet.v6"_qs << u"devices_other"_qs;
        QTest::newRow("router") << false << u"network.router"_qs << u"router"_qs;
        QTest::newRow("switch") << false << u"network.switch"_qs << u"device_hub"_qs;
        QTest::newRow("service") << false << u"network.service"_qs << u"miscellaneous_services"_qs;
        QTest::newRow("container") << false << u"container"_qs << u"view_in_ar"_qs;
        QTest::newRow("hypervisor") << false << u"hypervisor_node"_qs << u"memory"_qs;
        QTest::newRow("namespace") << false << u"kubernetes_namespace"_qs << u"folder"_qs;
        QTest::newRow("camera") << false << u"camera"_qs << u"videocam"_qs;
        QTest::newRow("other resource") << false << u"sensor"_qs << u"devices_other"_qs;
    }
    void icon()
    {
        QFETCH(bool, provider);
        QFETCH(QString, type);
        QFETCH(QString, icon);
        TopologyNode node;
        // Only kind and type are set, as the icon depends on nothing else in the node.
        node.kind = provider ? TopologyNodeKind::provider : TopologyNodeKind::resource;
        node.type = type;
        QCOMPARE(iconForTopologyNode(node), icon);
    }

    // Ids need not be unique in a graph: "a" is there twice, and the lookup has to return the one
    // appended first.
    void nodeByIdFindsTheFirstMatch()
    {
        TopologyGraph graph;
        for (const auto &[id, label] :
             {std::pair{u"a"_qs, u"first"_qs}, {u"b"_qs, u"b"_qs}, {u"a"_qs, u"second"_qs}}) {
            TopologyNode node;
            node.id = id;
            node.label = label;
            graph.nodes.append(node);
        }
        // The edge names "svc" as its source without a node for it, which sets up the null result
        // checked at the end.
        graph.edges = {{u"svc"_qs, u"a"_qs, u"runs_on"_qs}};
        // Comes before the label check because a failed QVERIFY leaves the test, so the null
        // pointer is not followed.
        QVERIFY(graph.nodeById(u"a"_qs));
        QCOMPARE(graph.nodeById(u"a"_qs)->label, u"first"_qs);
        // An id that only an edge names (a nested service) has no node.
        QCOMPARE(graph.nodeById(u"svc"_qs), nullptr);
    }
};

KESTRUNE_TEST(TestTopologyGraph)
#include "tst_topology_graph.moc"
