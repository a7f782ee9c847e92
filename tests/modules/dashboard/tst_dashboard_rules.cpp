/*
 * Checks the functions behind the dashboard by giving them small hand-made records and comparing
 * the results, with no store, server or window. The helpers at the top fill just the fields that
 * matter, so a test changes one property and sees its effect. Several tests are driven by tables:
 * Qt Test runs a function once for each row that the function of the same name ending in _data has
 * added. Many rows sit on both sides of a limit, so moving a limit in the rules shows up as a
 * failing row with the boundary's number in its name.
 */
#include "modules/dashboard/dashboard_rules.h"

#include "test_main.h"

#include <QtTest>

using namespace kestrune;

namespace {

// The type is health unless given, so the rows of the reorder test differ by id alone.
DashboardWidget widget(const QString &id, const QString &type = QStringLiteral("health"))
{
    DashboardWidget w;
    w.id = id;
    w.widgetType = type;
    return w;
}

// Reduces a list to its ids, so that a failed comparison is about the order and not about the
// other fields.
QStringList ids(const QList<DashboardWidget> &widgets)
{
    QStringList out;
    for (const DashboardWidget &w : widgets)
        out << w.id;
    return out;
}

AlertModel alert(const QString &id, AlertSeverity severity, AlertStatus status = AlertStatus::open)
{
    AlertModel a;
    a.id = id;
    a.severity = severity;
    a.status = status;
    return a;
}

// The name equals the id, so tests that sort by name can be read by id. Health is set to healthy,
// so a resource counted as unhealthy got there by its state or by a later change in the test.
ResourceModel resource(const QString &id, const QString &type = QStringLiteral("sensor"),
                       Json state = Json::object())
{
    ResourceModel r;
    r.id = id;
    r.name = id;
    r.type = type;
    r.state = std::move(state);
    r.healthStatus = ResourceHealthStatus::healthy;
    return r;
}

} // namespace

/// The dashboard's pure rules: snapshot, tile table, reorder, packing, outline and tile data.
class DashboardRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reorder_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("expected");
        // The target is the index in the finished list. Moving A from 0 to 2 takes it out first,
        // leaving B, C, and then puts it in at 2: B, C, A. A target counted before the removal
        // would have ended one place earlier.
        QTest::newRow("first to last") << 0 << 2 << QStringList{"B", "C", "A"};
        QTest::newRow("last to first") << 2 << 0 << QStringList{"C", "A", "B"};
        QTest::newRow("in place") << 1 << 1 << QStringList{"A", "B", "C"};
    }

    void reorder()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, expected);
        const QList<DashboardWidget> rows{widget("A"), widget("B"), widget("C")};
        QCOMPARE(ids(movedWidget(rows, from, to)), expected);
    }

    // Of the ten known types, health and camera_grid are present, so eight are offered, in the
    // order of the table. The unknown clock takes nothing away.
    void offeredTypesSkipPresentAndIgnoreUnknown()
    {
        const QList<DashboardWidget> rows{widget("1", "health"), widget("2", "clock"),
                                          widget("3", "camera_grid")};
        QStringList offered;
        for (const auto &[id, title] : offeredWidgetTypes(rows))
            offered << id;
        QCOMPARE(offered, (QStringList{"favorites", "events", "alerts", "resources", "workflows",
                                       "monitors", "infra_health", "area_rollup"}));
        QVERIFY(!isKnownDashboardWidgetType("clock"));
        // Type ids are compared with their case: "Health" is as unknown as "clock".
        QVERIFY(!isKnownDashboardWidgetType("Health"));
        QCOMPARE(iconForWidgetType("clock").name, QStringLiteral("widgets"));
        QCOMPARE(iconForWidgetType("monitors"), iconForWidgetType("health"));
        // Built from the table itself, so a type added there later is covered without a change
        // here.
        QList<DashboardWidget> all;
        for (const DashboardWidgetType &t : dashboardWidgetTypes())
            all << widget(t.id, t.id);
        QVERIFY(offeredWidgetTypes(all).isEmpty());
    }

    // The sources go in as the store gives them, already ordered; assembleDashboardData cuts,
    // filters and counts. The count of 7 is larger than the six alerts listed, so the expected 7
    // can only come from the store's number, not from the length of the list.
    void snapshotOrdersAlertsBySeverityAndWindowsEvents()
    {
        DashboardSources sources;
        // The store gives the open alerts counted and ordered; the snapshot shows the first five.
        sources.openAlerts = {
            7,
            {alert("crit", AlertSeverity::critical), alert("crit2", AlertSeverity::critical),
             alert("high", AlertSeverity::high), alert("high2", AlertSeverity::high),
             alert("med", AlertSeverity::medium), alert("low", AlertSeverity::low)}};
        // 50 newest events are all "work"; a 51st, older one is "personal".
        for (int i = 0; i < 50; ++i) {
            EventModel e;
            e.id = QString::number(i);
            e.contextId = QStringLiteral("work");
            sources.newestEvents << e;
        }
        EventModel old;
        old.id = QStringLiteral("old");
        old.contextId = QStringLiteral("personal");
        // The events are cut to the newest 50 before the context is looked at. The one "personal"
        // event stands at place 51, so "personal" gets none, while "work" gets five of its 50.
        sources.newestEvents << old;
        sources.resources = {resource("ok", "sensor", {{"online", true}}),
                             resource("off", "sensor", {{"online", false}})};
        sources.favorites = {{"b", 2, "personal"}, {"a", 1, "personal"}};

        const DashboardData data = assembleDashboardData("personal", sources);
        QCOMPARE(data.openAlertCount, 7);
        QStringList top;
        for (const AlertModel &a : data.topAlerts)
            top << a.id;
        QCOMPARE(top, (QStringList{"crit", "crit2", "high", "high2", "med"}));
        QVERIFY(data.recentEvents.isEmpty());
        QCOMPARE(assembleDashboardData("work", sources).recentEvents.size(), 5);
        QCOMPARE(assembleDashboardData("all", sources).recentEvents.first().id,
                 QStringLiteral("0"));
        QCOMPARE(data.resourceCount, 2);
        // The second resource has the health status healthy, but its "online" is false, and that
        // alone makes it count as unhealthy.
        QCOMPARE(data.unhealthyCount, 1);
        // The favourites were given with b (position 2) ahead of a (position 1); the snapshot
        // sorts them by position.
        QCOMPARE(data.favorites.first().resourceId, QStringLiteral("a"));
    }

    void dashes_data()
    {
        QTest::addColumn<qreal>("length");
        QTest::addColumn<int>("count");
        QTest::addColumn<qreal>("lastStart");
        QTest::addColumn<qreal>("lastEnd");
        // A dash is 5 long and the next one starts 9 after the last. Length 100 has starts at 0,
        // 9, and so on up to 99, which makes 12, and the last is cut off at 100. At length 9 a
        // second dash would start right at the end and is left out; at 12 it runs from 9 to 12
        // instead of 14.
        QTest::newRow("100") << 100.0 << 12 << 99.0 << 100.0;
        QTest::newRow("9") << 9.0 << 1 << 0.0 << 5.0;
        QTest::newRow("12") << 12.0 << 2 << 9.0 << 12.0;
        QTest::newRow("0") << 0.0 << 0 << 0.0 << 0.0;
    }

    void dashes()
    {
        QFETCH(qreal, length);
        QFETCH(int, count);
        QFETCH(qreal, lastStart);
        QFETCH(qreal, lastEnd);
        const auto dashes = dashIntervals(length);
        QCOMPARE(dashes.size(), count);
        // A length of 0 gives an empty list, and first() and last() may not be called on one.
        if (count > 0) {
            QCOMPARE(dashes.first().first, 0.0);
            QCOMPARE(dashes.last().first, lastStart);
            QCOMPARE(dashes.last().second, lastEnd);
        }
    }

    // The limits belong to the wider side: exactly 900 gives three columns, 899 two. Grid and
    // sheet part ways between 400 and 599, where the grid has one column and the sheet two.
    void widthRules_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("grid");
        QTest::addColumn<int>("sheet");
        QTest::newRow("900") << 900.0 << 3 << 3;
        QTest::newRow("899") << 899.0 << 2 << 2;
        QTest::newRow("600") << 600.0 << 2 << 2;
        QTest::newRow("599") << 599.0 << 1 << 2;
        QTest::newRow("400") << 400.0 << 1 << 2;
        QTest::newRow("399") << 399.0 << 1 << 1;
    }

    void widthRules()
    {
        QFETCH(qreal, width);
        QFETCH(int, grid);
        QFETCH(int, sheet);
        QCOMPARE(flowMaxColumns(width), grid);
        QCOMPARE(addSheetColumns(width), sheet);
    }

    void favoritesListHeightClamps()
    {
        // The numbers fit 45 percent of the given height, held between 200 and 420: 400 would give
        // 180 and is raised, 1000 would give 450 and is cut, 600 gives 270 as it is.
        QCOMPARE(favoritesListHeight(400), 200.0);
        QCOMPARE(favoritesListHeight(1000), 420.0);
        QCOMPARE(favoritesListHeight(600), 270.0);
    }

    void packing_data()
    {
        QTest::addColumn<QList<int>>("spans");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("rows");
        QTest::newRow("3 cols, runtime 2") << QList<int>{1, 1, 1, 2} << 3 << "1 1 1|2";
        QTest::newRow("2 cols, runtime 1") << QList<int>{1, 1, 1, 1} << 2 << "1 1|1 1";
        // The span of 3 is first cut to the two columns there are. The third item then has one
        // column left beside it, which is too little for 2, so the wide item starts a row of its
        // own.
        QTest::newRow("2 cols, runtime 3 clamped") << QList<int>{1, 1, 1, 3} << 2 << "1 1|1|2";
        QTest::newRow("1 col") << QList<int>{1, 1, 1, 3} << 1 << "1|1|1|1";
        // The last item would fit beside the first, as 2 + 1 is 3, but a closed row is not filled
        // later. Items keep their order even where that leaves a gap.
        QTest::newRow("no reordering") << QList<int>{2, 3, 1} << 3 << "2|3|1";
    }

    void packing()
    {
        QFETCH(QList<int>, spans);
        QFETCH(int, columns);
        QFETCH(QString, rows);
        QStringList text;
        int next = 0;
        for (const QList<FlowCell> &row : packFlowRows(spans, columns)) {
            QStringList cells;
            for (const FlowCell &cell : row) {
                // Counts through the cells of every row, so an item that is skipped, repeated or
                // moved fails here, even where the spans alone would give the expected text.
                QCOMPARE(cell.item, next++);
                cells << QString::number(cell.span);
            }
            text << cells.join(' ');
        }
        QCOMPARE(text.join('|'), rows);
    }

    // A column holds 24 characters: 24 still fit in one, 25 need two, 49 need three.
    void runtimeCard_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("span");
        QTest::newRow("24") << 24 << 1;
        QTest::newRow("25") << 25 << 2;
        QTest::newRow("48") << 48 << 2;
        QTest::newRow("49") << 49 << 3;
    }

    void runtimeCard()
    {
        QFETCH(int, length);
        QFETCH(int, span);
        RuntimeConnectionState state;
        state.status = RuntimeConnectionStatus::error;
        // In the error state the message is the text shown, so its length alone decides the span.
        state.message = QString(length, QLatin1Char('x'));
        QCOMPARE(runtimeColumnSpan(runtimeDisplay(state)), span);
    }

    void runtimeDisplayWording()
    {
        RuntimeConnectionState state;
        QCOMPARE(runtimeDisplay(state).value, QStringLiteral("Starting..."));
        state.status = RuntimeConnectionStatus::connecting;
        QCOMPARE(runtimeDisplay(state).value, QStringLiteral("Syncing..."));
        state.status = RuntimeConnectionStatus::connected;
        // Connected without a version shows a dash, and without a last sync there is no caption.
        // Both are filled in below, where the version gets a leading v.
        QCOMPARE(runtimeDisplay(state), (RuntimeDisplay{QStringLiteral("—"), std::nullopt}));
        state.version = QStringLiteral("1.4.0");
        state.lastSync = DateTime::nowUtc();
        const RuntimeDisplay connected = runtimeDisplay(state);
        QCOMPARE(connected.value, QStringLiteral("v1.4.0"));
        // Just the beginning is compared, because the time of day after it differs from run to
        // run.
        QVERIFY(connected.caption->startsWith(QStringLiteral("Last sync: Today at ")));
        state.status = RuntimeConnectionStatus::error;
        // The version and last sync set above are still there, but the error state does not show
        // them. With an empty message the fixed text stands in.
        QCOMPARE(runtimeDisplay(state).value, QStringLiteral("Runtime error"));
    }

    // Being listed and being healthy are separate questions: a degraded or disconnected provider
    // is listed without counting as healthy, and an unconfigured one is not listed.
    void providerLights()
    {
        ProviderModel p;
        for (const ProviderStatus s : {ProviderStatus::connected, ProviderStatus::syncing}) {
            p.status = s;
            QVERIFY(providerHealthy(p));
        }
        for (const ProviderStatus s : {ProviderStatus::configured, ProviderStatus::degraded,
                                       ProviderStatus::error, ProviderStatus::disconnected}) {
            p.status = s;
            QVERIFY(!providerHealthy(p));
            QVERIFY(providerListed(p));
        }
        p.status = ProviderStatus::unconfigured;
        QVERIFY(!providerListed(p));
    }

    void favoritesKeepTickOrder()
    {
        // Tick A, B, untick A, tick A: B first.
        QStringList selected{"A", "B"};
        selected.removeAll("A");
        selected << "A";
        // With no favourites stored yet, positions start at 1. "all" is a view and not a context
        // to store under, so the favourites go to "personal".
        const QList<FavoriteModel> fresh = favoritesToSave(selected, {}, "all");
        QCOMPARE(fresh, (QList<FavoriteModel>{{"B", 1, "personal"}, {"A", 2, "personal"}}));
        // A is already a favourite and is not returned again. C is put after the highest stored
        // position, 4, and gets 5.
        const QList<FavoriteModel> more =
            favoritesToSave({"A", "C"}, {{"A", 4, "work"}}, QStringLiteral("work"));
        QCOMPARE(more, (QList<FavoriteModel>{{"C", 5, "work"}}));

        const QList<ResourceModel> resources{resource("A"), resource("B")};
        // The result follows the favourites and not the resource list, so B comes before A. The
        // favourite "gone" has no resource any more and is passed over without leaving a gap.
        const QList<FavoriteModel> favs{{"gone", 1, "p"}, {"B", 2, "p"}, {"A", 3, "p"}};
        const QList<ResourceModel> resolved = resolveFavorites(favs, resources);
        QCOMPARE(resolved.size(), 2);
        QCOMPARE(resolved.first().id, QStringLiteral("B"));
    }

    void resourceSelections()
    {
        QList<ResourceModel> resources;
        for (int i = 0; i < 7; ++i) {
            ResourceModel r = resource(QString::number(i));
            // The times are 1000 microseconds apart, so resource 6 is the newest and comes first;
            // without a limit given, five are returned.
            r.updatedAt = DateTime::fromMicrosecondsSinceEpoch(qint64(i) * 1000, true);
            resources << r;
        }
        const QList<ResourceModel> recent = recentResources(resources);
        QCOMPARE(recent.size(), 5);
        QCOMPARE(recent.first().id, QStringLiteral("6"));
        // Equal times keep the list's order; a limit past the end gives them all.
        resources[2].updatedAt = resources[5].updatedAt;
        // Now 0, 2 and 5 share one time. They come after 6 and stay in the order 0, 2, 5 among
        // themselves, which asks for a stable sort.
        resources[0].updatedAt = resources[5].updatedAt;
        QStringList order;
        for (const ResourceModel &r : recentResources(resources, 99))
            order << r.id;
        QCOMPARE(order, (QStringList{"6", "0", "2", "5", "4", "3", "1"}));

        // The word camera may stand anywhere in the type, in either case; the light is left out.
        // Names are sorted by character code, so the capital Y of Yard comes before attic and
        // door.
        QList<ResourceModel> mixed{resource("door", "IP-Camera"), resource("Yard", "camera"),
                                   resource("lamp", "light"), resource("attic", "security.CAMERA")};
        QStringList cams;
        for (const ResourceModel &r : cameraResources(mixed))
            cams << r.name;
        QCOMPARE(cams, (QStringList{"Yard", "attic", "door"}));
        // A limit keeps the first by name, not the first in the list.
        const QList<ResourceModel> firstTwo = cameraResources(mixed, 2);
        QCOMPARE(firstTwo.size(), 2);
        QCOMPARE(firstTwo.at(1).name, QStringLiteral("attic"));
    }

    void infrastructure()
    {
        ProviderModel docker{"p1", "Docker", "docker.engine"};
        ProviderModel ha{"p2", "Home", "home_assistant"};
        QVERIFY(infraHealth({ha}, {resource("x")}).providers.isEmpty());
        // Three containers of the Docker provider: c1 is online, c2 says nothing about it, and c3
        // has the text "true", which is not the boolean and does not count. c3 is also degraded
        // and so is the one unhealthy container; a missing "online" does not make c2 unhealthy.
        // The sensor belongs to the other provider and stays out of the total.
        ResourceModel c1 = resource("c1", "container", {{"online", true}});
        c1.providerId = "p1";
        ResourceModel c2 = resource("c2", "container"); // no "online": not online
        c2.providerId = "p1";
        ResourceModel c3 = resource("c3", "container", {{"online", "true"}});
        c3.providerId = "p1";
        c3.healthStatus = ResourceHealthStatus::degraded;
        ResourceModel other = resource("o", "sensor", {{"online", true}});
        other.providerId = "p2";
        const InfraHealth health = infraHealth({ha, docker}, {c1, other, c2, c3});
        QCOMPARE(health.providers.size(), 1);
        QCOMPARE(health.resources.size(), 3);
        QCOMPARE(health.online, 1);
        QCOMPARE(health.unhealthy, 1);
        QCOMPARE(health.total, 3);
        // The rows are bounded, the counts are not.
        const InfraHealth bounded = infraHealth({ha, docker}, {c1, other, c2, c3}, 1);
        QCOMPARE(bounded.resources.size(), 1);
        QCOMPARE(bounded.resources.first().id, QStringLiteral("c1"));
        QCOMPARE(bounded.total, 3);
        QCOMPARE(bounded.unhealthy, 1);
        QCOMPARE(infraProviderIcon("docker.engine").name, QStringLiteral("view_in_ar"));
        QCOMPARE(infraProviderIcon("x").name, QStringLiteral("cloud"));

        // The id "elsewhere" is not among the resources given and is skipped without an error, so
        // the total is 2 and not 3.
        const AreaRollupRow row =
            areaRollup({"a1", "Garage"}, {"c3", "elsewhere", "c1"}, {{"c1", c1}, {"c3", c3}});
        QCOMPARE(row.total, 2);
        QCOMPARE(row.online, 1);
        QCOMPARE(row.unhealthy, 1);
    }

    void monitors()
    {
        // Two of the six entries give no row: the automation, whose definition has no
        // metric_threshold type, and the text that is not an object. In the others just a real
        // true counts as enabled; the text "true" and the number 1 both read as false.
        const QList<Json> rules{
            Json::parse(
                R"({"name":"b","enabled":true,"definition":{"type":"metric_threshold","resource_id":"nas","metric_key":"cpu"}})"),
            Json::parse(R"({"name":"Automation","definition":{"trigger":{},"actions":[]}})"),
            Json::parse(R"({"enabled":"true","definition":{"type":"metric_threshold"}})"),
            Json::parse(
                R"({"name":"B","enabled":1,"definition":{"type":"metric_threshold","resource_id":"nas"}})"),
            Json::parse(
                R"({"name":"other","enabled":true,"definition":{"type":"metric_threshold","resource_id":"elsewhere","metric_key":"mem"}})"),
            Json::parse(R"("not an object")")};
        ResourceModel nas = resource("nas");
        // The helper makes the name equal to the id; a different name shows that the row takes the
        // resource's name and not its id.
        nas.name = "NAS";
        const QList<DashboardMonitorRow> rows = dashboardMonitorRows(rules, {nas});
        QCOMPARE(rows.size(), 4);
        // No resource name first (by label), then by resource name, then label, code units.
        QCOMPARE(rows[0], (DashboardMonitorRow{"metric", false, "metric", std::nullopt}));
        // The rule names a resource that is not in the list. It keeps its row, without a resource
        // name, and is sorted with those that have none.
        QCOMPARE(rows[1], (DashboardMonitorRow{"other", true, "mem", std::nullopt}));
        QCOMPARE(rows[2], (DashboardMonitorRow{"B", false, "metric", QStringLiteral("NAS")}));
        QCOMPARE(rows[3], (DashboardMonitorRow{"b", true, "cpu", QStringLiteral("NAS")}));

        // A name of the wrong type is not replaced like a missing one: it throws, and the good
        // rule ahead of it gives no row either.
        const QList<Json> bad{
            rules[0], Json::parse(R"({"name":7,"definition":{"type":"metric_threshold"}})")};
        QVERIFY_THROWS_EXCEPTION(TypeError, dashboardMonitorRows(bad, {nas}));
    }
};

KESTRUNE_TEST(DashboardRulesTest)
#include "tst_dashboard_rules.moc"
