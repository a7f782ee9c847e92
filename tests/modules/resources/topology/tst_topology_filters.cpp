/*
 * Runs applyTopologyFilters over one small home and checks which resources and relationship rows
 * survive, and in what order. Each filter test builds a Home, derives a filter state through
 * copyWith, applies it and compares flat lists of ids and "source>target" texts. The later tests
 * leave Home aside and check the filter state itself, the choices drawn from providers and
 * resources, and the type labels. No state is shared between tests, so they can run in any order.
 */
#include "test_main.h"
#include "topology_fixtures.h"

#include "modules/resources/topology/topology_filters.h"

using namespace kestrune;
using namespace kestrune::test;

namespace {

// Keeps list order, so a comparison with the result checks the order of the resources as well as
// which ones are there.
QStringList resourceIds(const QList<ResourceModel> &resources)
{
    QStringList ids;
    for (const ResourceModel &r : resources)
        ids.append(r.id);
    return ids;
}

// Leaves out the relationship type: a row from web to host reads "web>host" whether it is runs_on
// or routed_via.
QStringList rowTexts(const QList<db::ResourceRelationship> &rows)
{
    QStringList texts;
    for (const db::ResourceRelationship &row : rows)
        texts.append(row.sourceId + u'>' + row.targetId);
    return texts;
}

/// Two providers; a host with two services, a router, a container with a service of its own.
struct Home
{
    // Providers and types cross on purpose: docker holds a container, an application and a
    // service, net holds a host, a service and a router. A provider set and a type set therefore
    // cut the list differently.
    QList<ResourceModel> resources = {
        topologyResource(u"host"_qs, u"network.host"_qs, u"net"_qs),
        topologyResource(u"web"_qs, u"network.service"_qs, u"net"_qs),
        topologyResource(u"box"_qs, u"container"_qs, u"docker"_qs),
        topologyResource(u"api"_qs, u"network.application"_qs, u"docker"_qs),
        topologyResource(u"gw"_qs, u"network.router"_qs, u"net"_qs),
        topologyResource(u"dns"_qs, u"network.service"_qs, u"docker"_qs),
    };
    // dns is a docker service on a net router, so a provider filter parts the two. api sits on a
    // container and not on a host, the case in which the service's carrier is not brought back.
    QList<db::ResourceRelationship> relationships = {
        relationship(u"web"_qs, u"host"_qs),
        relationship(u"api"_qs, u"box"_qs),
        relationship(u"host"_qs, u"gw"_qs, u"routed_via"_qs),
        relationship(u"dns"_qs, u"gw"_qs),
        relationship(u"box"_qs, u"host"_qs),
    };

    FilteredTopologyData apply(const TopologyFilterState &filter) const
    {
        return applyTopologyFilters(filter, relationships, resources);
    }
};

// The two nullopt arguments leave the provider and type sets as they were, here empty, so only the
// category set narrows the result.
TopologyFilterState categories(QSet<TopologyResourceCategory> set)
{
    return TopologyFilterState().copyWith(std::nullopt, std::nullopt, std::move(set));
}

} // namespace

/// Narrowing the snapshot by category, provider and type, and the filter bar's choices.
class TestTopologyFilters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // With no set given, the filter must hand back its input without building new lists.
    void inactiveFilterKeepsTheVeryLists()
    {
        const Home home;
        const FilteredTopologyData data = home.apply({});
        // isSharedWith compares the underlying buffer, not the contents; an equal but rebuilt list
        // would fail here.
        QVERIFY(data.resources.isSharedWith(home.resources));
        QVERIFY(data.relationships.isSharedWith(home.relationships));
    }

    void servicesBringTheirHostsBack()
    {
        const Home home;
        const FilteredTopologyData data =
            home.apply(categories({TopologyResourceCategory::service}));
        // The host and the router come back after the services; the container does not (a
        // service on a container stands alone).
        QCOMPARE(resourceIds(data.resources),
                 (QStringList{u"web"_qs, u"api"_qs, u"dns"_qs, u"host"_qs, u"gw"_qs}));
        // Rows follow the resources that are left: host>gw stays because both its ends came back,
        // while api>box and box>host go with the container.
        QCOMPARE(rowTexts(data.relationships),
                 (QStringList{u"web>host"_qs, u"host>gw"_qs, u"dns>gw"_qs}));
    }

    // dns alone passes all three sets: web has the wrong provider and api the wrong type. gw fails
    // each of them (net, network.router, a node) and still returns, because dns runs on it.
    void hostsComeBackWhateverTheOtherSets()
    {
        const Home home;
        TopologyFilterState filter = categories({TopologyResourceCategory::service});
        // The category set is omitted here, so the service category from the line above stays in
        // force.
        filter = filter.copyWith(QSet<QString>{u"docker"_qs}, QSet<QString>{u"network.service"_qs});
        const FilteredTopologyData data = home.apply(filter);
        QCOMPARE(resourceIds(data.resources), (QStringList{u"dns"_qs, u"gw"_qs}));
        QCOMPARE(rowTexts(data.relationships), QStringList{u"dns>gw"_qs});
    }

    // The service category alone is covered by servicesBringTheirHostsBack; these rows take the
    // two remaining non-empty combinations.
    void categoryTests_data()
    {
        QTest::addColumn<QList<TopologyResourceCategory>>("set");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("nodes") << QList{TopologyResourceCategory::node}
                               << QStringList{u"host"_qs, u"box"_qs, u"gw"_qs};
        // The expected ids are in input order. Had hosts been appended after the services, as
        // happens for services alone, host and gw would stand at the end.
        QTest::newRow("both: nothing removed, no expansion")
            << QList{TopologyResourceCategory::service, TopologyResourceCategory::node}
            << QStringList{u"host"_qs, u"web"_qs, u"box"_qs, u"api"_qs, u"gw"_qs, u"dns"_qs};
    }
    void categoryTests()
    {
        QFETCH(QList<TopologyResourceCategory>, set);
        QFETCH(QStringList, ids);
        const Home home;
        // The column holds a list, and the filter wants a set, hence the conversion.
        const FilteredTopologyData data =
            home.apply(categories(QSet<TopologyResourceCategory>(set.begin(), set.end())));
        QCOMPARE(resourceIds(data.resources), ids);
    }

    // Without a category set no hosts are brought back, so a row is lost as soon as one of its
    // ends is filtered out.
    void providerAndTypeSets()
    {
        const Home home;
        const FilteredTopologyData byProvider =
            home.apply(TopologyFilterState().copyWith(QSet<QString>{u"docker"_qs}));
        QCOMPARE(resourceIds(byProvider.resources), (QStringList{u"box"_qs, u"api"_qs, u"dns"_qs}));
        // dns>gw and box>host each reach from docker into net and lose their far end; api>box lies
        // wholly within docker.
        QCOMPARE(rowTexts(byProvider.relationships), QStringList{u"api>box"_qs});

        const FilteredTopologyData byType = home.apply(TopologyFilterState().copyWith(
            std::nullopt, QSet<QString>{u"network.host"_qs, u"network.router"_qs}));
        QCOMPARE(resourceIds(byType.resources), (QStringList{u"host"_qs, u"gw"_qs}));
        // host>gw is the one row with both ends among the two types; the other four each have a
        // service or the container at one end.
        QCOMPARE(rowTexts(byType.relationships), QStringList{u"host>gw"_qs});
    }

    // copyWith tells an omitted set (nullopt) from an empty one: the first keeps the old value,
    // the second clears it.
    void stateHelpers()
    {
        const TopologyFilterState empty;
        QVERIFY(!empty.isActive());
        const TopologyFilterState types = empty.copyWith(std::nullopt, QSet<QString>{u"camera"_qs});
        QVERIFY(types.isActive());
        // Omitted sets stay, given ones replace.
        const TopologyFilterState both = types.copyWith(QSet<QString>{u"p"_qs});
        QCOMPARE(both.resourceTypes, QSet<QString>{u"camera"_qs});
        QCOMPARE(both.providerIds, QSet<QString>{u"p"_qs});
        // Passing empty sets is how a filter is switched off again; with nothing in any set it no
        // longer counts as active.
        QVERIFY(!both.copyWith(QSet<QString>{}, QSet<QString>{}).isActive());
    }

    void options()
    {
        const QList<ProviderModel> providers = {topologyProvider(u"1"_qs, u"beta"_qs),
                                                topologyProvider(u"2"_qs, u"Zulu"_qs),
                                                topologyProvider(u"3"_qs, u"alpha"_qs)};
        const QList<ResourceModel> resources = {topologyResource(u"a"_qs, u"network.service"_qs),
                                                topologyResource(u"b"_qs, u"sensor"_qs),
                                                topologyResource(u"c"_qs, u"Camera"_qs),
                                                topologyResource(u"d"_qs, u"sensor"_qs)};
        const TopologyFilterOptions options = topologyFilterOptions(providers, resources);
        QStringList names;
        for (const ProviderModel &p : options.providers)
            names.append(p.name);
        // Upper case sorts before lower case, so "Zulu" precedes "alpha": the order is by
        // character code and not alphabetical for a reader.
        QCOMPARE(names, (QStringList{u"Zulu"_qs, u"alpha"_qs, u"beta"_qs}));
        // Two resources are sensors, yet the type is offered once.
        QCOMPARE(options.resourceTypes,
                 (QStringList{u"Camera"_qs, u"network.service"_qs, u"sensor"_qs}));
        // Services come before nodes whatever the resource order. The list has both because
        // network.service is a service and the other types are nodes.
        QCOMPARE(options.categories,
                 (QList{TopologyResourceCategory::service, TopologyResourceCategory::node}));

        // Types and categories are drawn from the resources present, so they vanish with them;
        // providers are listed even when they own nothing.
        const TopologyFilterOptions none = topologyFilterOptions(providers, {});
        QVERIFY(none.resourceTypes.isEmpty());
        QVERIFY(none.categories.isEmpty());
        QCOMPARE(none.providers.size(), 3);
    }

    // Known types have a fixed label, with or without the "network." prefix (both switch types
    // give "Switch"). An unknown type comes back unchanged, underscore and lower case included.
    void typeLabel_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("label");
        QTest::newRow("subnet") << u"network.subnet"_qs << u"Subnet"_qs;
        QTest::newRow("router") << u"network.router"_qs << u"Router"_qs;
        QTest::newRow("network switch") << u"network.switch"_qs << u"Switch"_qs;
        QTest::newRow("host") << u"network.host"_qs << u"Host"_qs;
        QTest::newRow("application") << u"network.application"_qs << u"Application"_qs;
        QTest::newRow("switch") << u"switch"_qs << u"Switch"_qs;
        QTest::newRow("sensor") << u"sensor"_qs << u"Sensor"_qs;
        QTest::newRow("unknown") << u"virtual_machine"_qs << u"virtual_machine"_qs;
    }
    void typeLabel()
    {
        QFETCH(QString, type);
        QFETCH(QString, label);
        QCOMPARE(resourceTypeLabel(type), label);
    }
};

// A Q_OBJECT class defined in a .cpp file needs its meta-object code in the same file, which is
// why the .moc include follows.
KESTRUNE_TEST(TestTopologyFilters)
#include "tst_topology_filters.moc"
