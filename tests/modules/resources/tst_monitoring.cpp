// The monitors panel's rules (breach comparison, strict numbers, health, titles, reading the
// daemon's rules, sorting) and the scan page's threshold rules (validation, rule bodies, the
// automatic connectivity monitor), and the scan page's scans.
#include "await.h"
#include "call_gate.h"
#include "core/common/errors.h"
#include "core/common/json.h"
#include "core/runtime/http_client.h"
#include "core/runtime/runtime_api_client.h"
#include "fake_http_server.h"
#include "modules/resources/monitoring_thresholds.h"
#include "modules/resources/monitors_logic.h"
#include "modules/resources/scan_resource_page_controller.h"
#include "test_main.h"

#include <cmath>
#include <limits>

using namespace kestrune;

namespace {

// Builds a resource from a JSON literal for its state. The defaults suit tests that look at the
// state alone; tests that match by id or sort by name pass their own.
ResourceModel resourceWithState(const char *state, const QString &id = QStringLiteral("r1"),
                                const QString &name = QStringLiteral("NAS"))
{
    ResourceModel r;
    r.id = id;
    r.name = name;
    r.type = QStringLiteral("host");
    r.state = json::parse(QByteArray(state));
    return r;
}

Json rule(const char *text)
{
    return json::parse(QByteArray(text));
}

// The label repeats the key, and every other field keeps its default, because the threshold tests
// tell metrics apart by key.
ResourceMetricModel metric(const QString &key)
{
    ResourceMetricModel m;
    m.key = key;
    m.label = key;
    return m;
}

} // namespace

// The class holds no data between slots: each one builds its own input, so they can run alone or
// in any order. Qt Test calls a slot once for each row that its `_data` twin adds.
class TestMonitoring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each known comparison is tried exactly at the threshold, where gt and gte (or lt and lte)
    // part: 90 against 90 is no breach for gt but is one for gte.
    void compareMetricTable_data()
    {
        QTest::addColumn<QString>("comparison");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("threshold");
        QTest::addColumn<bool>("breach");
        // NaN must not breach from either side. A gte written as "not less than" would pass the
        // ordinary rows, yet report a breach for the NaN threshold.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("gt at") << "gt" << 90.0 << 90.0 << false;
        QTest::newRow("gt above") << "gt" << 90.5 << 90.0 << true;
        QTest::newRow("gte at") << "gte" << 90.0 << 90.0 << true;
        QTest::newRow("lt at") << "lt" << 1.0 << 1.0 << false;
        QTest::newRow("lt below") << "lt" << 0.0 << 1.0 << true;
        QTest::newRow("lte at") << "lte" << 1.0 << 1.0 << true;
        // Equal values show that the fallback is gte and not gt; the next row, 4 against 5 with an
        // empty comparison, shows that the fallback still compares instead of always breaching.
        QTest::newRow("unknown is gte") << "between" << 5.0 << 5.0 << true;
        QTest::newRow("unknown below") << "" << 4.0 << 5.0 << false;
        QTest::newRow("nan value") << "lt" << nan << 1.0 << false;
        QTest::newRow("nan threshold") << "gte" << 1.0 << nan << false;
    }
    void compareMetricTable()
    {
        QFETCH(QString, comparison);
        QFETCH(double, value);
        QFETCH(double, threshold);
        QFETCH(bool, breach);
        QCOMPARE(compareMetric(comparison, value, threshold), breach);
    }

    // The first column is raw JSON, so a text value carries its own quotes. Where `present` is
    // false, the 0.0 is a filler that is never compared.
    void strictNumbers_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("present");
        QTest::addColumn<double>("value");
        QTest::newRow("integer") << "90" << true << 90.0;
        QTest::newRow("real") << "0.5" << true << 0.5;
        QTest::newRow("text") << "\"20\"" << true << 20.0;
        // Outer spaces are dropped and an exponent is read: -1.5e2 gives -150.
        QTest::newRow("spaced text") << "\"  -1.5e2 \"" << true << -150.0;
        QTest::newRow("nan text") << "\"nan\"" << false << 0.0;
        QTest::newRow("inf text") << "\"inf\"" << false << 0.0;
        QTest::newRow("infinity text") << "\"Infinity\"" << false << 0.0;
        QTest::newRow("hex text") << "\"0x10\"" << false << 0.0;
        QTest::newRow("empty text") << "\"\"" << false << 0.0;
        // A boolean is no number here, unlike a boolean in a resource's state, which the health
        // check reads as 1 or 0.
        QTest::newRow("bool") << "true" << false << 0.0;
        QTest::newRow("null") << "null" << false << 0.0;
        QTest::newRow("list") << "[1]" << false << 0.0;
    }
    void strictNumbers()
    {
        QFETCH(QString, json);
        QFETCH(bool, present);
        QFETCH(double, value);
        const std::optional<double> number = monitorNumber(json::parse(json));
        QCOMPARE(number.has_value(), present);
        if (present)
            QCOMPARE(*number, value);
        // The scan page reads typed thresholds by the same rule.
        if (json.startsWith(QLatin1Char('"')))
            QCOMPARE(parseThreshold(json.mid(1, json.size() - 2)).has_value(), present);
    }

    void health()
    {
        // Thresholds come in as JSON text so that a case can give a number, a quoted number or
        // null. The metric is always "cpu"; without a resource the state argument is ignored.
        const auto eval = [](const QString &cmp, const char *crit, bool enabled, const char *state,
                             const char *warn, bool withResource = true) {
            std::optional<ResourceModel> resource;
            if (withResource)
                resource = resourceWithState(state);
            return evaluateMonitorHealth(cmp, json::parse(QByteArray(crit)), enabled,
                                         QStringLiteral("cpu"), resource,
                                         json::parse(QByteArray(warn)));
        };
        // 90 breaches both the critical 90 and the warning 80; the critical threshold is tried
        // first and wins.
        QCOMPARE(eval("gte", "90", true, R"({"cpu": 90})", "80"), MonitorHealth::crit);
        // Not a critical breach for gt: the warning threshold is tried next.
        QCOMPARE(eval("gt", "90", true, R"({"cpu": 90})", "80"), MonitorHealth::warn);
        // 10 is above neither threshold, so both are tried and the result is ok.
        QCOMPARE(eval("gt", "90", true, R"({"cpu": 10})", "80"), MonitorHealth::ok);
        // With both thresholds null there is nothing to breach, so even 99 is ok, not unknown: the
        // value itself was readable.
        QCOMPARE(eval("gte", "null", true, R"({"cpu": 99})", "null"), MonitorHealth::ok);
        // Being disabled comes before the thresholds: 99 would otherwise be critical.
        QCOMPARE(eval("gte", "90", false, R"({"cpu": 99})", "80"), MonitorHealth::disabled);
        // A number written as text in the state is not a value; a threshold as text is one.
        QCOMPARE(eval("gte", "90", true, R"({"cpu": "95"})", "80"), MonitorHealth::unknown);
        // The quoted threshold is trimmed and read as 90, which 95 breaches under gte.
        QCOMPARE(eval("gte", "\" 90 \"", true, R"({"cpu": 95})", "80"), MonitorHealth::crit);
        // A rule whose resource was not found has no value to judge, which gives unknown rather
        // than ok.
        QCOMPARE(eval("gte", "90", true, "{}", "80", false), MonitorHealth::unknown);

        // The online monitor: a boolean state is 1 or 0.
        const auto online = [](const char *state) {
            // With lt and a critical threshold of 1, offline is 0 < 1, a breach, while online is 1
            // < 1, none. The warning is null, so nothing else can raise the result.
            return evaluateMonitorHealth(QStringLiteral("lt"), Json(1), true,
                                         QStringLiteral("online"), resourceWithState(state),
                                         Json());
        };
        QCOMPARE(online(R"({"online": false})"), MonitorHealth::crit);
        QCOMPARE(online(R"({"online": true})"), MonitorHealth::ok);
        QCOMPARE(monitorHealthLabel(MonitorHealth::crit), QStringLiteral("Critical"));
    }

    // The expected labels come from the formatter itself, so these cases check which key and
    // comparison are chosen, not the wording. Mind the argument order: monitorDisplayName takes
    // the comparison first, the label helper takes the key first.
    void displayNames()
    {
        const std::optional<QString> nas = QStringLiteral("NAS");
        // For online with lt the stored name does not matter: even "anything" gives way to the
        // label.
        QCOMPARE(monitorDisplayName("lt", "online", "anything", nas),
                 MetricAlertMessagesLabel("online", "lt"));
        QCOMPARE(monitorDisplayName("gte", "cpu_percent", "NAS \u00b7 cpu_percent", nas),
                 MetricAlertMessagesLabel("cpu_percent", "gte"));
        // The key is taken from the name's part after the dot, disk_percent, and not from the
        // metric key cpu. The part before it need not be the resource's name.
        QCOMPARE(monitorDisplayName("gte", "cpu", "Other \u00b7 disk_percent", nas),
                 MetricAlertMessagesLabel("disk_percent", "gte"));
        QCOMPARE(monitorDisplayName("gte", "cpu", "cpu", nas),
                 MetricAlertMessagesLabel("cpu", "gte"));
        // A name that is neither the bare metric key nor of the dotted form is kept as it stands.
        QCOMPARE(monitorDisplayName("gte", "cpu", "pve-01 CPU", nas), QStringLiteral("pve-01 CPU"));
    }

    void readsTheDaemonsRules()
    {
        const QList<ResourceModel> resources = {
            resourceWithState(R"({"online": false, "cpu": 50})", "plug", "Kettle plug"),
            resourceWithState(R"({"cpu": 95})", "host", "pve-01")};
        // Five rules give three rows: "c" is of another type and "d" has a list for its
        // definition, and both are skipped without an error. "e" stays although its resource is
        // not in the list.
        const QList<Json> rules = {
            rule(R"({"id": "a", "name": "Kettle plug offline", "enabled": true,
                     "context_id": "personal",
                     "definition": {"type": "metric_threshold", "resource_id": "plug",
                                    "metric_key": "online", "comparison": "lt",
                                    "critical_threshold": 1}})"),
            rule(R"({"id": "b", "enabled": "yes",
                     "definition": {"type": "metric_threshold", "resource_id": "host",
                                    "warning_threshold": 80}})"),
            rule(R"({"id": "c", "definition": {"type": "event"}})"),
            rule(R"({"id": "d", "definition": []})"),
            rule(R"({"id": "e", "name": "gone", "enabled": true,
                     "definition": {"type": "metric_threshold", "resource_id": "missing",
                                    "metric_key": "cpu"}})")};
        const QList<MonitorRow> rows = monitorRows(rules, resources);
        QCOMPARE(rows.size(), 3);
        // By resource name (none first), then display name.
        QCOMPARE(rows.at(0).id, QStringLiteral("e"));
        QCOMPARE(rows.at(0).health, MonitorHealth::unknown);
        QCOMPARE(rows.at(0).resourceName, std::nullopt);
        QCOMPARE(rows.at(1).id, QStringLiteral("a"));
        // The plug's online state is false, read as 0, which is below the critical threshold of 1.
        QCOMPARE(rows.at(1).health, MonitorHealth::crit);
        QCOMPARE(rows.at(1).contextId, QStringLiteral("personal"));
        // No metric key or comparison: "metric" compared with gte; no name: the metric key.
        QCOMPARE(rows.at(2).id, QStringLiteral("b"));
        QCOMPARE(rows.at(2).name, QStringLiteral("metric"));
        // The text "yes" is not the boolean true, so the rule counts as disabled instead of
        // failing the read.
        QVERIFY(!rows.at(2).enabled);
        QCOMPARE(rows.at(2).health, MonitorHealth::disabled);
        // The row keeps the daemon's definition unchanged: the defaults used for the name and
        // health are not written into it.
        QCOMPARE(json::compact(rows.at(2).definition), json::compact(rules.at(1)["definition"]));

        // A text key of the wrong type fails the whole list.
        const QList<Json> broken = {
            rule(R"({"id": 7, "definition": {"type": "metric_threshold"}})")};
        QVERIFY_THROWS_EXCEPTION(TypeError, monitorRows(broken, resources));
    }

    void sorting()
    {
        QList<MonitorRow> rows;
        // This order matches neither the severity nor the alphabetical order expected below, so a
        // sort that did nothing would fail.
        const MonitorHealth healths[] = {MonitorHealth::ok, MonitorHealth::crit,
                                         MonitorHealth::disabled, MonitorHealth::warn,
                                         MonitorHealth::unknown};
        for (MonitorHealth h : healths) {
            MonitorRow row;
            // Naming each row after its health lets one joined string show the order, and gives
            // the monitor column distinct names to sort.
            row.displayName = monitorHealthLabel(h);
            row.health = h;
            rows << row;
        }
        const auto order = [](const QList<MonitorRow> &list) {
            QStringList names;
            for (const MonitorRow &r : list)
                names << r.displayName;
            return names.join(u',');
        };
        QCOMPARE(order(sortedMonitors(rows, MonitorSortColumn::none, true)),
                 QStringLiteral("OK,Critical,Disabled,Warning,Unknown"));
        // Ascending by state means most urgent first; unknown ranks before OK, and disabled comes
        // last.
        QCOMPARE(order(sortedMonitors(rows, MonitorSortColumn::state, true)),
                 QStringLiteral("Critical,Warning,Unknown,OK,Disabled"));
        QCOMPARE(order(sortedMonitors(rows, MonitorSortColumn::state, false)),
                 QStringLiteral("Disabled,OK,Unknown,Warning,Critical"));
        QCOMPARE(order(sortedMonitors(rows, MonitorSortColumn::monitor, true)),
                 QStringLiteral("Critical,Disabled,OK,Unknown,Warning"));
    }

    // Rules are compared as compact JSON text, so the order of the keys and the form of the
    // numbers count: a typed "1" must come out as 1.0.
    void ruleBodies_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("critical");
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QString>("validation");
        // Only the online rule carries a comparison here; the cpu rules leave it out, and
        // monitorRows reads a rule without one as gte.
        QTest::newRow("online critical 1")
            << QStringList{"online"} << ""
            << "1"
            << R"([{"metric_key":"online","critical_threshold":1.0,"comparison":"lt"}])"
            << "";
        QTest::newRow("both thresholds")
            << QStringList{"cpu"} << "80"
            << " 90.5 "
            << R"([{"metric_key":"cpu","warning_threshold":80.0,"critical_threshold":90.5}])"
            << "";
        // One usable threshold is enough: the unreadable warning is left out of the rule and
        // raises no message.
        QTest::newRow("bad warning, critical 90")
            << QStringList{"cpu"} << "lots"
            << "90"
            << R"([{"metric_key":"cpu","critical_threshold":90.0}])"
            << "";
        // With no readable threshold left, the metric yields no rule at all, and the validation
        // has to say why.
        QTest::newRow("bad warning, empty critical")
            << QStringList{"cpu"} << "lots"
            << ""
            << "[]"
            << "Set a warning or critical threshold for each selected metric.";
        QTest::newRow("nothing ticked") << QStringList{} << ""
                                        << ""
                                        << "[]"
                                        << "Select at least one metric to monitor.";
    }
    void ruleBodies()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, warning);
        QFETCH(QString, critical);
        QFETCH(QString, rules);
        QFETCH(QString, validation);
        // Both maps have the same type, and the functions below take the critical one first and
        // the warning one last; swapping them would still compile.
        ThresholdInputs warn;
        ThresholdInputs crit;
        for (const QString &key : selected) {
            warn.insert(key, warning);
            crit.insert(key, critical);
        }
        // Starting from an empty array makes "no rules" print as [] rather than null.
        Json built = Json::array();
        for (const Json &r : buildMonitoringRules(crit, selected, warn))
            built.push_back(r);
        QCOMPARE(json::compact(built), rules);
        QCOMPARE(validateMonitoringSelection(crit, selected, warn).value_or(QString()), validation);
    }

    void connectivityIsTickedAfterAScan()
    {
        ThresholdInputs warn;
        ThresholdInputs crit;
        QStringList selected;
        // The repeated cpu checks that inputs are kept per key: three metrics give two entries.
        const QList<ResourceMetricModel> metrics = {metric("cpu"), metric("online"), metric("cpu")};
        initializeThresholdControllers(crit, metrics, warn);
        QCOMPARE(crit.size(), 2);
        applyAutomaticConnectivityMonitoring(crit, metrics, selected);
        QCOMPARE(selected, QStringList{"online"});
        QCOMPARE(crit.value("online"), QStringLiteral("1"));
        // A typed value is kept.
        crit.insert("online", "0.5");
        // A second run must neither tick online twice nor put "1" back over the typed value.
        applyAutomaticConnectivityMonitoring(crit, metrics, selected);
        QCOMPARE(crit.value("online"), QStringLiteral("0.5"));
        QCOMPARE(selected, QStringList{"online"});
    }

    // Back during "Scan again", then another resource: the late answer of the scan left is
    // dropped instead of bringing its metrics back over the new choice.
    void scanLeftByBackIsDropped()
    {
        test::FakeHttpServer server;
        const auto metricsReply = [](const char *key) {
            return test::FakeReply::json(Json{{"metrics", Json::array({Json{{"key", key}}})}});
        };
        // The two resources answer with different metrics, so the row left at the end tells whose
        // answer was kept.
        server.setDefault("POST", QStringLiteral("/api/v1/resources/a/rescan"),
                          metricsReply("cpu"));
        server.setDefault("POST", QStringLiteral("/api/v1/resources/b/rescan"),
                          metricsReply("memory"));
        QList<ResourceModel> resources;
        for (const char *id : {"a", "b"}) {
            ResourceModel resource =
                resourceWithState("{}", QString::fromLatin1(id), QString::fromLatin1(id).toUpper());
            resource.capabilities = {QStringLiteral("monitoring")};
            resources << resource;
        }
        RuntimeConfig config;
        config.enabled = true;
        config.url = server.baseUrl().toString();
        config.authToken = QStringLiteral("token");
        // The second scan waits for the timer before it asks the daemon.
        test::CallGate release;
        // The count sits behind a shared pointer so that copies of the callback go on counting
        // together.
        auto calls = std::make_shared<int>(0);
        ResourcesBackend backend;
        // A coroutine lambda's captures live in the lambda object, not in the coroutine's frame,
        // so the stored callback has to outlive the tasks it starts.
        backend.loadResources =
            [resources](std::optional<QString>) -> QCoro::Task<QList<ResourceModel>> {
            co_return resources;
        };
        // Only the second call waits at the gate. That is the "Scan again" for a; the later scan
        // of b is let through and can finish first.
        backend.loadConfig = [config, calls, &release]() -> QCoro::Task<RuntimeConfig> {
            if (++*calls == 2)
                co_await release.wait();
            co_return config;
        };
        auto api = std::make_shared<RuntimeApiClient>(createHttpClient());
        backend.apiClient = [api] { return api; };

        ScanResourcePageController page(backend);
        test::await(page.loadResources());
        page.selectResource(QStringLiteral("a"));
        test::await(page.scanAndLoadMetrics());
        QCOMPARE(page.stepName(), QStringLiteral("configureMetrics"));
        // The task is started but not awaited: it runs up to the gate and stays there, so the page
        // is still scanning when back is called.
        QCoro::Task<> again = page.scanAndLoadMetrics();
        QVERIFY(page.scanning());
        page.back();
        QCOMPARE(page.stepName(), QStringLiteral("selectResource"));
        // Going back frees the page at once, though the scan it left has not finished.
        QVERIFY(!page.busy());
        page.selectResource(QStringLiteral("b"));
        test::await(page.scanAndLoadMetrics());
        // The gate opens only after b's metrics are in, and the old task is awaited to its end, so
        // the checks below run after the late scan had its chance to overwrite them.
        release.release();
        test::await(std::move(again));

        QCOMPARE(page.chosenName(), QStringLiteral("B"));
        QCOMPARE(page.metricRows().size(), 1);
        QCOMPARE(page.metricRows().at(0).toMap().value(QStringLiteral("key")).toString(),
                 QStringLiteral("memory"));
        // The late end of the dropped scan must not leave the page scanning or showing an error
        // either.
        QVERIFY(!page.scanning());
        QVERIFY(!page.hasError());
    }

private:
    static QString MetricAlertMessagesLabel(const char *key, const char *comparison);
};

#include "shared/formatters/metric_alert_messages.h"

QString TestMonitoring::MetricAlertMessagesLabel(const char *key, const char *comparison)
{
    return MetricAlertMessages::monitorLabel(QString::fromLatin1(key),
                                             QString::fromLatin1(comparison));
}

// Because the class is declared in a .cpp file, moc's output has to be included after it; without
// that the Q_OBJECT members would have no definitions.
KESTRUNE_TEST(TestMonitoring)
#include "tst_monitoring.moc"
