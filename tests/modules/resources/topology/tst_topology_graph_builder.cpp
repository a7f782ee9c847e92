/*
 * Feeds hand-made resources, relationship rows and providers to TopologyGraphBuilder and checks
 * the nodes, edges and nested services that come out. Most tests go through the build helper and
 * compare lists of ids and edge texts, so order counts as much as content. The cases build on each
 * other: focus decides which resources take part, nesting then moves services into the hosts that
 * remain, and edges are kept or dropped to match. The last ones cover edge indices, rows with
 * unloaded ends, a home large enough to be split up, and sorting.
 */
#include "test_main.h"
#include "topology_fixtures.h"

#include "modules/resources/topology/topology_graph_builder.h"
#include "modules/resources/topology/topology_page_backend.h"

using namespace kestrune;
using namespace kestrune::test;

// The port and health tables use these two types as columns, and test data columns hold meta
// types.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(kestrune::ResourceHealthStatus)

namespace {

// Puts the arguments most tests need first and gives the rest defaults. The default provider p1 is
// also the one a fixture resource belongs to unless told otherwise, so such resources get a
// provided_by edge.
TopologyGraph build(const QList<ResourceModel> &resources,
                    const QList<db::ResourceRelationship> &relationships = {},
                    const QList<ProviderModel> &providers = {topologyProvider(u"p1"_qs)},
                    std::optional<QString> focus = std::nullopt,
                    const TopologyFilterState &filter = {})
{
    return TopologyGraphBuilder().build(filter, focus, providers, relationships, resources);
}

// Works on its own copy, so a fixture can be passed in and changed within one expression.
ResourceModel withState(ResourceModel r, Json state)
{
    r.state = std::move(state);
    return r;
}

} // namespace

/// From store lists to nodes and edges: providers, focus, nesting, health, ports and order.
class TestTopologyGraphBuilder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The input has b before a. Nodes are sorted, so a comes first, while the provided_by edges
    // keep the input order.
    void providerWithTwoResources()
    {
        const TopologyGraph graph = build(
            {topologyResource(u"b"_qs, u"light"_qs), topologyResource(u"a"_qs, u"sensor"_qs)});
        QCOMPARE(nodeIds(graph), (QStringList{u"provider:p1"_qs, u"a"_qs, u"b"_qs}));
        QCOMPARE(edgeTexts(graph),
                 (QStringList{u"b>provider:p1:provided_by"_qs, u"a>provider:p1:provided_by"_qs}));
        const TopologyNode &provider = graph.nodes.at(0);
        QCOMPARE(provider.kind, TopologyNodeKind::provider);
        // Layer 0 lies above all resource layers, which start at 1, so providers lead the node
        // list.
        QCOMPARE(provider.layer, 0);
        QCOMPARE(provider.type, u"docker.engine"_qs);
        QCOMPARE(provider.subtitle, u"docker.engine"_qs);
        // Only resource nodes carry a resourceId; a provider is told apart by its kind and its
        // "provider:" id.
        QVERIFY(!provider.resourceId);
        const TopologyNode &a = graph.nodes.at(1);
        QCOMPARE(a.kind, TopologyNodeKind::resource);
        QCOMPARE(a.resourceId, u"a"_qs);
        QCOMPARE(a.subtitle, u"sensor"_qs);
        QCOMPARE(a.layer, 4);
    }

    // "idle" owns nothing. The full view still shows it, but a focused view takes in only the
    // providers of the resources it includes.
    void loneProvidersOnlyWithoutFocus()
    {
        const QList<ProviderModel> providers = {topologyProvider(u"p1"_qs),
                                                topologyProvider(u"idle"_qs)};
        const QList<ResourceModel> resources = {topologyResource(u"a"_qs, u"sensor"_qs)};
        QCOMPARE(nodeIds(build(resources, {}, providers)),
                 (QStringList{u"provider:idle"_qs, u"provider:p1"_qs, u"a"_qs}));
        // Focused on a resource without relationships: it, its provider and their edge.
        const TopologyGraph focused = build(resources, {}, providers, u"a"_qs);
        QCOMPARE(nodeIds(focused), (QStringList{u"provider:p1"_qs, u"a"_qs}));
        QCOMPARE(edgeTexts(focused), QStringList{u"a>provider:p1:provided_by"_qs});
    }

    // The resource names provider "gone", which is not in the list. It keeps its own node, and no
    // provided_by edge is made to an absent end.
    void unknownProviderGivesNoProviderNode()
    {
        const TopologyGraph graph =
            build({topologyResource(u"a"_qs, u"sensor"_qs, u"gone"_qs)}, {}, {});
        QCOMPARE(nodeIds(graph), QStringList{u"a"_qs});
        QVERIFY(graph.edges.isEmpty());
    }

    // The row to "missing" is dropped. Rows in opposite directions between one pair both stay, and
    // a>b remains an edge although it is runs_on, because a container is not a service and does
    // not nest.
    void relationshipsBetweenKnownResourcesOnly()
    {
        const TopologyGraph graph =
            build({topologyResource(u"a"_qs, u"container"_qs, u"x"_qs),
                   topologyResource(u"b"_qs, u"network.host"_qs, u"x"_qs)},
                  {relationship(u"a"_qs, u"b"_qs), relationship(u"a"_qs, u"missing"_qs),
                   relationship(u"b"_qs, u"a"_qs, u"member_of"_qs)},
                  {});
        QCOMPARE(edgeTexts(graph), (QStringList{u"a>b:runs_on"_qs, u"b>a:member_of"_qs}));
    }

    // The walk ignores row direction and stops after two hops. From A it goes to B and on to C,
    // whose row points the other way; D would be the third hop. From C, both A and D are within
    // reach.
    void focus_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QStringList>("ids");
        // Chain A-B-C-D with rows in either direction; E hangs off A through a provider id.
        QTest::newRow("two hops from an end") << u"A"_qs << QStringList{u"A"_qs, u"B"_qs, u"C"_qs};
        QTest::newRow("two hops both ways")
            << u"C"_qs << QStringList{u"A"_qs, u"B"_qs, u"C"_qs, u"D"_qs};
        // Two rows link E to "provider:none" and that to A. If the walk passed through provider
        // ids, A would be two hops away and show up here.
        QTest::newRow("never through a provider") << u"E"_qs << QStringList{u"E"_qs};
        QTest::newRow("unknown id") << u"nobody"_qs << QStringList{};
        // An empty id is still a focus, one that matches nobody, so the graph is empty and not the
        // full view.
        QTest::newRow("empty id") << QString() << QStringList{};
    }
    void focus()
    {
        QFETCH(QString, focus);
        QFETCH(QStringList, ids);
        const QList<ResourceModel> resources = {
            topologyResource(u"A"_qs, u"sensor"_qs, u"none"_qs),
            topologyResource(u"B"_qs, u"sensor"_qs, u"none"_qs),
            topologyResource(u"C"_qs, u"sensor"_qs, u"none"_qs),
            topologyResource(u"D"_qs, u"sensor"_qs, u"none"_qs),
            topologyResource(u"E"_qs, u"sensor"_qs, u"none"_qs)};
        const QList<db::ResourceRelationship> rows = {
            relationship(u"A"_qs, u"B"_qs, u"member_of"_qs),
            relationship(u"C"_qs, u"B"_qs, u"member_of"_qs),
            relationship(u"C"_qs, u"D"_qs, u"routes_to"_qs),
            relationship(u"E"_qs, u"provider:none"_qs, u"member_of"_qs),
            relationship(u"provider:none"_qs, u"A"_qs, u"member_of"_qs)};
        // The string turns into an optional that holds a value, even for the empty row; no focus
        // at all would need nullopt.
        const TopologyGraph graph = build(resources, rows, {}, focus);
        QCOMPARE(nodeIds(graph), ids);
        if (ids.isEmpty())
            QVERIFY(graph.edges.isEmpty());
    }

    // A service nests when it is the source of a runs_on row whose target is a host. It then loses
    // its own node and that edge, and the host lists it as a child.
    void servicesNestInTheirHost()
    {
        // web carries a port and ssh does not, so the child entries show both outcomes: 443 and no
        // value.
        ResourceModel web = topologyResource(u"web"_qs, u"network.service"_qs, u"p1"_qs, u"web"_qs);
        web.state = Json{{"port", 443}};
        const QList<ResourceModel> resources = {
            topologyResource(u"host"_qs, u"network.host"_qs), web,
            topologyResource(u"ssh"_qs, u"network.service"_qs, u"p1"_qs, u"ssh"_qs),
            topologyResource(u"box"_qs, u"container"_qs),
            topologyResource(u"alone"_qs, u"network.application"_qs)};
        // web is also tied to the container by a member_of row and by a runs_on row that points at
        // it. Neither nests anything: the first has the wrong type, the second a container as its
        // source.
        const QList<db::ResourceRelationship> rows = {
            relationship(u"web"_qs, u"host"_qs), relationship(u"ssh"_qs, u"host"_qs),
            relationship(u"web"_qs, u"box"_qs, u"member_of"_qs), relationship(u"box"_qs, u"web"_qs),
            // A service on a container is never nested.
            relationship(u"alone"_qs, u"box"_qs)};
        const TopologyGraph graph = build(resources, rows);

        // box and host share layer 4 and sort by label; alone is a service, layer 5, and keeps its
        // node. web and ssh have none.
        QCOMPARE(nodeIds(graph),
                 (QStringList{u"provider:p1"_qs, u"box"_qs, u"host"_qs, u"alone"_qs}));
        const TopologyNode *host = graph.nodeById(u"host"_qs);
        // Children are sorted by name, so ssh precedes web although its row comes second.
        QCOMPARE(host->childServices,
                 (QList<TopologyChildService>{{u"ssh"_qs, u"ssh"_qs, false, std::nullopt},
                                              {u"web"_qs, u"web"_qs, false, 443}}));
        // Other rows that name a nested service stay as edges whose end has no node.
        const QStringList edges = edgeTexts(graph);
        QVERIFY(!edges.contains(u"web>host:runs_on"_qs));
        QVERIFY(!edges.contains(u"ssh>host:runs_on"_qs));
        QVERIFY(edges.contains(u"web>box:member_of"_qs));
        QVERIFY(edges.contains(u"box>web:runs_on"_qs));
        QVERIFY(edges.contains(u"alone>box:runs_on"_qs));
        QVERIFY(!graph.nodeById(u"web"_qs));
    }

    // Nesting is switched off in one case only: when categories are chosen and services are not
    // among them. An empty set means no choice and leaves nesting on.
    void nestingFollowsTheCategoryFilter_data()
    {
        QTest::addColumn<QList<TopologyResourceCategory>>("categories");
        QTest::addColumn<bool>("nested");
        QTest::newRow("no category filter") << QList<TopologyResourceCategory>{} << true;
        QTest::newRow("services") << QList{TopologyResourceCategory::service} << true;
        QTest::newRow("both") << QList{TopologyResourceCategory::node,
                                       TopologyResourceCategory::service}
                              << true;
        QTest::newRow("nodes only") << QList{TopologyResourceCategory::node} << false;
    }
    void nestingFollowsTheCategoryFilter()
    {
        QFETCH(QList<TopologyResourceCategory>, categories);
        QFETCH(bool, nested);
        TopologyFilterState filter;
        // The resources are passed in unfiltered. The builder reads the categories for nesting
        // alone here and does not drop the service when only nodes are chosen.
        filter.nodeCategories =
            QSet<TopologyResourceCategory>(categories.begin(), categories.end());
        const TopologyGraph graph =
            build({topologyResource(u"host"_qs, u"network.router"_qs),
                   topologyResource(u"svc"_qs, u"network.service"_qs)},
                  {relationship(u"svc"_qs, u"host"_qs)}, {}, std::nullopt, filter);
        // Nesting swaps three things at once: the service's node goes, the host gains a child and
        // the runs_on edge goes. Without nesting all three are the other way round.
        QCOMPARE(graph.nodeById(u"svc"_qs) == nullptr, nested);
        QCOMPARE(graph.nodeById(u"host"_qs)->childServices.size(), nested ? 1 : 0);
        QCOMPARE(edgeTexts(graph).contains(u"svc>host:runs_on"_qs), !nested);
    }

    // Nesting looks only at hosts that the focus has let in, so the same service can be a node in
    // one view and a child in another.
    void focusAndNesting()
    {
        // F - A - S, and S runs on H: H lies three hops from F.
        const QList<ResourceModel> resources = {topologyResource(u"F"_qs, u"sensor"_qs),
                                                topologyResource(u"A"_qs, u"sensor"_qs),
                                                topologyResource(u"S"_qs, u"network.service"_qs),
                                                topologyResource(u"H"_qs, u"network.host"_qs)};
        const QList<db::ResourceRelationship> rows = {
            relationship(u"F"_qs, u"A"_qs, u"member_of"_qs),
            relationship(u"A"_qs, u"S"_qs, u"member_of"_qs), relationship(u"S"_qs, u"H"_qs)};

        // The service is a node of its own; its runs_on row has no included host.
        const TopologyGraph far = build(resources, rows, {}, u"F"_qs);
        // F reaches A and then S, which uses up the two hops. With H outside, S has nothing to
        // nest in, and its row to H is dropped for want of an end.
        QCOMPARE(nodeIds(far), (QStringList{u"A"_qs, u"F"_qs, u"S"_qs}));
        QCOMPARE(edgeTexts(far), (QStringList{u"F>A:member_of"_qs, u"A>S:member_of"_qs}));

        // Focused on the nested service itself: only the host card shows it.
        const TopologyGraph onService = build(resources, rows, {}, u"S"_qs);
        // From S, A and H are one hop away and F two. H is included this time, so S nests in it
        // and the focused id has no node of its own.
        QCOMPARE(nodeIds(onService), (QStringList{u"A"_qs, u"F"_qs, u"H"_qs}));
        QCOMPARE(onService.nodeById(u"H"_qs)->childServices.first().id, u"S"_qs);
    }

    // s1 runs on two hosts and is listed under both. h2 is a switch, which shows that "host" here
    // covers more than network.host.
    void serviceOnTwoHostsAndChildOrder()
    {
        const QList<ResourceModel> resources = {
            topologyResource(u"h1"_qs, u"network.host"_qs),
            topologyResource(u"h2"_qs, u"network.switch"_qs),
            topologyResource(u"s1"_qs, u"network.service"_qs, u"p1"_qs, u"beta"_qs),
            topologyResource(u"s2"_qs, u"network.service"_qs, u"p1"_qs, u"Alpha"_qs),
            topologyResource(u"s3"_qs, u"network.application"_qs, u"p1"_qs, u"alpha2"_qs)};
        const QList<db::ResourceRelationship> rows = {
            relationship(u"s1"_qs, u"h1"_qs), relationship(u"s2"_qs, u"h1"_qs),
            relationship(u"s3"_qs, u"h1"_qs), relationship(u"s1"_qs, u"h2"_qs)};
        const TopologyGraph graph = build(resources, rows);
        QStringList names;
        for (const TopologyChildService &child : graph.nodeById(u"h1"_qs)->childServices)
            names.append(child.name);
        // The rows list beta, Alpha, alpha2; the children come out by name.
        QCOMPARE(names, (QStringList{u"Alpha"_qs, u"alpha2"_qs, u"beta"_qs}));
        QCOMPARE(graph.nodeById(u"h2"_qs)->childServices.size(), 1);
        // A switch is layer 3 and a host layer 4, so h2 precedes h1. None of the three services is
        // left as a node.
        QCOMPARE(nodeIds(graph), (QStringList{u"provider:p1"_qs, u"h2"_qs, u"h1"_qs}));
    }

    // A resource is unhealthy if its status is degraded or unhealthy, or if its state has "online"
    // as a real boolean false. Either is enough, so online false outweighs a healthy status.
    void health_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<ResourceHealthStatus>("status");
        QTest::addColumn<bool>("unhealthy");
        using enum ResourceHealthStatus;
        QTest::newRow("online false") << u"{\"online\": false}"_qs << healthy << true;
        QTest::newRow("online true") << u"{\"online\": true}"_qs << healthy << false;
        // Text and numbers are not read as booleans: neither "false" nor 0 counts as offline.
        QTest::newRow("online as text") << u"{\"online\": \"false\"}"_qs << healthy << false;
        QTest::newRow("online as zero") << u"{\"online\": 0}"_qs << unknown << false;
        QTest::newRow("degraded") << u"{\"online\": true}"_qs << degraded << true;
        QTest::newRow("unhealthy") << u"{}"_qs << unhealthy << true;
        QTest::newRow("unknown") << u"{}"_qs << unknown << false;
        // A state that is not an object has no "online" to look up; it must be passed over without
        // an error, false element or not.
        QTest::newRow("state not a map") << u"[false]"_qs << healthy << false;
    }
    void health()
    {
        QFETCH(QString, state);
        QFETCH(ResourceHealthStatus, status);
        QFETCH(bool, unhealthy);
        ResourceModel r =
            withState(topologyResource(u"r"_qs, u"sensor"_qs), json::parse(state.toUtf8()));
        r.healthStatus = status;
        QCOMPARE(isTopologyResourceUnhealthy(r), unhealthy);
        // The free function and the built node have to agree, as both are given the same resource.
        QCOMPARE(build({r}).nodeById(u"r"_qs)->unhealthy, unhealthy);
    }

    // The port is looked for in the state and then in the metadata. Whole numbers are taken as
    // they are, reals are rounded, and anything else gives no port.
    void port_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<std::optional<qint64>>("port");
        const std::optional<qint64> none;
        QTest::newRow("integer") << u"{\"port\": 8080}"_qs << u"{}"_qs
                                 << std::optional<qint64>(8080);
        QTest::newRow("real rounds")
            << u"{\"port\": 8080.6}"_qs << u"{}"_qs << std::optional<qint64>(8081);
        QTest::newRow("half away from zero")
            << u"{\"port\": 8080.5}"_qs << u"{}"_qs << std::optional<qint64>(8081);
        // Rounds away from zero, to -3, where rounding half up would give -2. Negative ports are
        // not rejected.
        QTest::newRow("negative half")
            << u"{\"port\": -2.5}"_qs << u"{}"_qs << std::optional<qint64>(-3);
        // A port of the wrong type still ends the search: the state has text, so the usable 22 in
        // the metadata is not taken.
        QTest::newRow("text") << u"{\"port\": \"8080\"}"_qs << u"{\"port\": 22}"_qs << none;
        QTest::newRow("boolean") << u"{\"port\": true}"_qs << u"{}"_qs << none;
        QTest::newRow("from metadata")
            << u"{}"_qs << u"{\"port\": 22}"_qs << std::optional<qint64>(22);
        // A null counts as absent, unlike text, so the search goes on to the metadata, where 22.4
        // rounds to 22.
        QTest::newRow("null state, metadata")
            << u"{\"port\": null}"_qs << u"{\"port\": 22.4}"_qs << std::optional<qint64>(22);
        QTest::newRow("nowhere") << u"{}"_qs << u"{}"_qs << none;
        // 1e300 does not fit a qint64, and converting it would be undefined in C++, so the answer
        // is no port.
        QTest::newRow("out of range") << u"{\"port\": 1e300}"_qs << u"{}"_qs << none;
    }
    void port()
    {
        QFETCH(QString, state);
        QFETCH(QString, metadata);
        QFETCH(std::optional<qint64>, port);
        ResourceModel service = withState(topologyResource(u"svc"_qs, u"network.service"_qs),
                                          json::parse(state.toUtf8()));
        service.metadata = json::parse(metadata.toUtf8());
        // The port is read from the child entry, so the service needs a host and a runs_on row to
        // be nested at all.
        const TopologyGraph graph =
            build({topologyResource(u"host"_qs, u"network.host"_qs), service},
                  {relationship(u"svc"_qs, u"host"_qs)});
        QCOMPARE(graph.nodeById(u"host"_qs)->childServices.value(0).port, port);
    }

    // edgeNodes runs parallel to edges and gives, for each end, the position of its node in the
    // node list. It is filled only if every node id is unique; otherwise it stays empty.
    void edgeNodesNameTheEdgesCards_data()
    {
        QTest::addColumn<QList<ResourceModel>>("resources");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("known");
        // web-svc is there to be nested, and "gone" belongs to a provider that is not in the list,
        // so it has a node without a provided_by edge.
        const QList<ResourceModel> home = homeSnapshot().resources + QList<ResourceModel>{
            topologyResource(u"web-svc"_qs, u"network.service"_qs, u"p1"_qs, u"Web"_qs),
            topologyResource(u"gone"_qs, u"sensor"_qs, u"elsewhere"_qs)};
        QTest::newRow("home") << home << QString() << true;
        QTest::newRow("focused") << home << u"web"_qs << true;
        // Ids that do not name one card each are left to be found by id.
        QTest::newRow("two resources of one id")
            << home + QList<ResourceModel>{topologyResource(u"web"_qs, u"network.switch"_qs)}
            << QString() << false;
        // Resource and provider nodes share one id space, so a resource called "provider:p1"
        // clashes with p1's own node.
        QTest::newRow("a resource with a provider node's id")
            << home + QList<ResourceModel>{topologyResource(u"provider:p1"_qs, u"sensor"_qs)}
            << QString() << false;
    }
    void edgeNodesNameTheEdgesCards()
    {
        QFETCH(QList<ResourceModel>, resources);
        QFETCH(QString, focus);
        QFETCH(bool, known);
        QList<db::ResourceRelationship> rows = homeSnapshot().relationships;
        // Nested (its edge to the host dropped, its other edges kept with no card at one end).
        rows << relationship(u"web-svc"_qs, u"host"_qs)
             << relationship(u"web"_qs, u"web-svc"_qs, u"member_of"_qs);
        const TopologyGraph graph = build(resources, rows, {topologyProvider(u"p1"_qs)},
                                          focus.isEmpty() ? std::nullopt
                                                          : std::optional<QString>(focus));
        // With clashing ids an empty list is the whole expectation; there are no positions to
        // compare.
        if (!known) {
            QVERIFY(graph.edgeNodes.empty());
            return;
        }
        // Must hold before the loop, which uses one index for both lists.
        QCOMPARE(graph.edgeNodes.size(), size_t(graph.edges.size()));
        // indexOf gives -1 for an id without a node, and edgeNodes has to hold the same -1 for
        // that end.
        const auto cardOf = [&](const QString &id) { return int(nodeIds(graph).indexOf(id)); };
        for (qsizetype i = 0; i < graph.edges.size(); ++i) {
            const TopologyEdge &edge = graph.edges.at(i);
            QCOMPARE(graph.edgeNodes[size_t(i)].source, cardOf(edge.sourceId));
            QCOMPARE(graph.edgeNodes[size_t(i)].target, cardOf(edge.targetId));
        }
        // Makes sure the loop above did meet an edge with a nested end and did not pass for lack
        // of one.
        QVERIFY(edgeTexts(graph).contains(u"web>web-svc:member_of"_qs));
    }

    // Building from the rows as read must give the same graph as building from the trimmed ones;
    // otherwise the first view would change once trimming is done.
    void unloadedEndsChangeNothingWithoutFocus()
    {
        // The page builds a first visit's graph from the snapshot as read, before the
        // relationships to resources it did not load are dropped.
        TopologySnapshot read = homeSnapshot();
        read.resources << topologyResource(u"svc"_qs, u"network.service"_qs);
        read.relationships << relationship(u"svc"_qs, u"host"_qs)
                           << relationship(u"svc"_qs, u"other-context"_qs)
                           << relationship(u"other-context"_qs, u"host"_qs)
                           << relationship(u"ghost"_qs, u"router"_qs, u"member_of"_qs);
        const TopologySnapshot trimmed = keepLoadedRelationships(read);
        // Of the four rows added, svc>host has both ends loaded. The other three each name
        // other-context or ghost, which are not among the resources.
        QCOMPARE(trimmed.relationships.size(), read.relationships.size() - 3);
        const TopologyGraph fromRead =
            build(read.resources, read.relationships, read.providers);
        // Compares the whole graphs, so a stray node, edge or child from an unloaded end would
        // show.
        QCOMPARE(fromRead, build(trimmed.resources, trimmed.relationships, trimmed.providers));
        // other-context also has a runs_on row to host. It is not a known service, so svc stays
        // the only child.
        QCOMPARE(fromRead.nodes.at(nodeIds(fromRead).indexOf(u"host"_qs)).childServices.size(), 1);
    }

    void largeHomeBuildsInPieces()
    {
        // Enough resources and rows for the build to share them out over the pool: the same
        // nodes, order, nesting and edges as one pass would make.
        const int hosts = 3000;
        // Each host gets one service and one member_of row to the next host. The last wraps round
        // to h0, so 3000 hosts give 6000 resources and 6000 rows, all with known ends.
        QList<ResourceModel> resources;
        QList<db::ResourceRelationship> rows;
        for (int i = 0; i < hosts; ++i) {
            const QString n = QString::number(i);
            // Host labels that fold to one tie across the pieces.
            resources << topologyResource(u"h"_qs + n, u"network.host"_qs,
                                          u"p"_qs + QString::number(i % 7),
                                          i % 2 ? u"Host"_qs : u"host"_qs)
                      << topologyResource(u"s"_qs + n, u"network.service"_qs, u"p1"_qs,
                                          u"web "_qs + n);
            rows << relationship(u"s"_qs + n, u"h"_qs + n)
                 << relationship(u"h"_qs + n, u"h"_qs + QString::number((i + 1) % hosts),
                                 u"member_of"_qs);
        }
        QList<ProviderModel> providers;
        // Added from p6 down to p0, so that finding them in ascending order below proves they were
        // sorted.
        for (int p = 6; p >= 0; --p)
            providers << topologyProvider(u"p"_qs + QString::number(p));
        const TopologyGraph graph = build(resources, rows, providers);

        // The providers, then the hosts: "Host" and "host" tie, so in input order; each host's
        // service nested.
        QCOMPARE(graph.nodes.size(), 7 + hosts);
        for (int p = 0; p < 7; ++p)
            QCOMPARE(graph.nodes.at(p).id, u"provider:p"_qs + QString::number(p));
        // Host i must sit at 7 + i, right after the seven providers. If pieces were joined out of
        // order, or ties broken by anything but input position, the ids would shift.
        for (int i = 0; i < hosts; ++i) {
            const TopologyNode &host = graph.nodes.at(7 + i);
            QCOMPARE(host.id, u"h"_qs + QString::number(i));
            QCOMPARE(host.childServices.size(), 1);
            QCOMPARE(host.childServices.at(0).id, u"s"_qs + QString::number(i));
        }
        // One provided_by edge per host and one member_of edge per host. The nested services add
        // neither: their runs_on rows are dropped and they get no edge to p1.
        QCOMPARE(graph.edges.size(), hosts * 2);
        // h0 belongs to p0, since 0 % 7 is 0. The provided_by edges fill positions 0 to 2999 and
        // the member_of rows start at 3000, again with h0.
        QCOMPARE(graph.edges.at(0).targetId, u"provider:p0"_qs);
        QCOMPARE(graph.edges.at(hosts).sourceId, u"h0"_qs);
        QCOMPARE(graph.edgeNodes.size(), size_t(graph.edges.size()));
        for (qsizetype e = 0; e < graph.edges.size(); ++e) {
            // The positions can be used as they are: no edge left here names a nested service, so
            // both ends have a node.
            const TopologyEdgeNodes ends = graph.edgeNodes[size_t(e)];
            QCOMPARE(graph.nodes.at(ends.source).id, graph.edges.at(e).sourceId);
            QCOMPARE(graph.nodes.at(ends.target).id, graph.edges.at(e).targetId);
        }
    }

    // The layer decides first: the provider labelled "zz" leads and the service labelled "alpha"
    // comes last. Labels matter only within a layer, here among the four sensors.
    void nodesSortByLayerThenLowerCaseLabel()
    {
        const TopologyGraph graph =
            build({topologyResource(u"1"_qs, u"network.service"_qs, u"x"_qs, u"alpha"_qs),
                   topologyResource(u"2"_qs, u"sensor"_qs, u"x"_qs, u"b"_qs),
                   topologyResource(u"3"_qs, u"sensor"_qs, u"x"_qs, u"a"_qs),
                   topologyResource(u"4"_qs, u"sensor"_qs, u"x"_qs, u"A"_qs),
                   topologyResource(u"5"_qs, u"network.subnet"_qs, u"x"_qs, u"Z"_qs),
                   topologyResource(u"6"_qs, u"sensor"_qs, u"x"_qs, u"_"_qs)},
                  {}, {topologyProvider(u"x"_qs, u"zz"_qs)});
        // "a" and "A" are equal keys and keep their input order; "_" comes before the letters
        // once they are lower case.
        QCOMPARE(nodeIds(graph), (QStringList{u"provider:x"_qs, u"5"_qs, u"6"_qs, u"3"_qs, u"4"_qs,
                                              u"2"_qs, u"1"_qs}));
    }
};

KESTRUNE_TEST(TestTopologyGraphBuilder)
#include "tst_topology_graph_builder.moc"
