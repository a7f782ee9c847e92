// The resources hub model at 5k and 100k resources: preparing a list (keys and sort, off the UI
// thread), setting it (on the UI thread) and a change of health filter or search query.
// Goals: a filter change under 16 ms at 5k, under 100 ms at 100k.
//
// With --view [rows...]: the same model under the hub's own grid (a ListView of its rows and
// resource cards) in a 1280x800 window, each change timed to the frame that shows it (run under
// xvfb-run), paired with a frame that changes nothing.
#include "core/common/json.h"
#include "modules/resources/resource_list_model.h"

#include "raw_sqlite.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

Q_IMPORT_QML_PLUGIN(Kestrune_AppPlugin)

using namespace kestrune;

namespace {

QList<ResourceModel> home(int size)
{
    static const char *types[] = {
        "light",  "camera", "sensor", "container", "network.service", "network.application",
        "switch", "lock"};
    QList<ResourceModel> list;
    list.reserve(size);
    for (int i = 0; i < size; ++i) {
        ResourceModel r;
        r.id = QStringLiteral("res-%1").arg(i);
        r.name = QStringLiteral("Device %1 %2").arg(types[i % 8]).arg(size - i);
        r.type = QLatin1String(types[i % 8]);
        r.capabilities = {QStringLiteral("switch.on"), QStringLiteral("switch.off")};
        r.metadata = Json{{"provider", i % 2 ? "tuya" : "docker"}};
        r.state = Json{{"online", i % 7 != 0}};
        list.append(r);
    }
    return list;
}

// Keys and sort: what the panel runs on a pool thread.
void prepare(benchmark::State &state)
{
    const QList<ResourceModel> list = home(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ResourceListModel::prepare(list));
}

// What is left on the UI thread: taking the prepared list and one pass over it (the copy of the
// prepared list is outside the measured time).
void reset(benchmark::State &state)
{
    const ResourceListModel::Entries prepared =
        ResourceListModel::prepare(home(int(state.range(0))));
    ResourceListModel model;
    model.setColumns(3);
    for (auto _ : state) {
        state.PauseTiming();
        ResourceListModel::Entries entries = prepared;
        state.ResumeTiming();
        model.setEntries(std::move(entries), false);
    }
}

// The pass itself, as the page runs it on a pool thread in a long list: here at once, so that
// its time is what is measured.
void filterChange(benchmark::State &state)
{
    ResourceListModel model;
    model.setBackgroundMatchFrom(std::numeric_limits<int>::max());
    model.setColumns(3);
    model.setResources(home(int(state.range(0))), false);
    bool healthy = false;
    for (auto _ : state) {
        healthy = !healthy;
        model.setFilter(healthy ? QStringLiteral("healthy") : QStringLiteral("unhealthy"));
    }
}

void searchChange(benchmark::State &state)
{
    ResourceListModel model;
    model.setBackgroundMatchFrom(std::numeric_limits<int>::max());
    model.setColumns(3);
    model.setResources(home(int(state.range(0))), false);
    bool a = false;
    for (auto _ : state) {
        a = !a;
        model.setQuery(a ? QStringLiteral("camera 9") : QStringLiteral("tuya"));
    }
}

// The hub's grid, as its panel lays it out.
const char kGrid[] = R"(
import QtQuick
import QtQuick.Window
import Kestrune.Shared
import Kestrune.Resources

Window {
    id: window
    property ResourceListModel listModel
    width: 1280
    height: 800
    visible: true
    color: KestruneTheme.colorScheme.surface
    ListView {
        id: grid
        objectName: "grid"
        anchors.fill: parent
        anchors.margins: 24
        clip: true
        model: window.listModel
        reuseItems: true
        cacheBuffer: 420
        delegate: ResourceGridRow {
            width: grid.width
            listModel: window.listModel
        }
    }
}
)";

double percentileOf(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// From the change to the end of the frame that shows it: the model's work, the view's (its
// delegates made or bound again) and the frame.
double timedFrame(QQuickWindow *window, const std::function<void()> &change)
{
    QEventLoop loop;
    QElapsedTimer timer;
    const auto swapped = QObject::connect(window, &QQuickWindow::frameSwapped, &loop,
                                          &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    timer.start();
    change();
    window->update();
    loop.exec();
    QObject::disconnect(swapped);
    return double(timer.nsecsElapsed()) / 1e6;
}

int viewRun(const std::vector<int> &sizes, int samples)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(kGrid, QUrl(QStringLiteral("qrc:/bench/Grid.qml")));
    for (const int size : sizes) {
        ResourceListModel model;
        // Matched at once, so that the frame after a change shows it.
        model.setBackgroundMatchFrom(std::numeric_limits<int>::max());
        model.setColumns(4);
        model.setResources(home(size), false);
        std::unique_ptr<QObject> root(component.createWithInitialProperties(
            {{QStringLiteral("listModel"), QVariant::fromValue(&model)}}));
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        if (!window) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return 1;
        }
        // Settled: the first frames made.
        for (int i = 0; i < 5; ++i)
            timedFrame(window, [] {});
        auto *grid = window->findChild<QQuickItem *>(QStringLiteral("grid"));
        std::vector<double> floor, filter, search, scrolled;
        bool healthy = false;
        for (int i = 0; i < samples; ++i) {
            floor.push_back(timedFrame(window, [] {}));
            filter.push_back(timedFrame(window, [&] {
                healthy = !healthy;
                model.setFilter(healthy ? QStringLiteral("healthy") : QStringLiteral("all"));
            }));
            search.push_back(timedFrame(
                window, [&] { model.setQuery(i % 2 ? QStringLiteral("camera 9") : QString()); }));
            // Scrolled down a way, where the filter moves every row.
            scrolled.push_back(timedFrame(
                window, [&] { grid->setProperty("contentY", 4000.0 + 222.0 * (i % 5)); }));
        }
        std::printf("size %d resources (%d rows), %d samples, to the frame that shows it:\n", size,
                    model.rowCount(), samples);
        bench::printLoad();
        for (const auto &[name, times] :
             std::initializer_list<std::pair<const char *, const std::vector<double> *>>{
                 {"frame with no change (floor)", &floor},
                 {"health filter flip", &filter},
                 {"search text set or cleared", &search},
                 {"scroll by rows", &scrolled}}) {
            std::printf("  %-32s median %7.2f ms  p99 %7.2f ms  max %7.2f ms\n", name,
                        percentileOf(*times, 0.5), percentileOf(*times, 0.99),
                        *std::max_element(times->begin(), times->end()));
        }
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

BENCHMARK(prepare)->Arg(5000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(reset)->Arg(5000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(filterChange)->Arg(5000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(searchChange)->Arg(5000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--view") {
        QGuiApplication app(argc, argv);
        QQuickStyle::setStyle(QStringLiteral("Material"));
        std::vector<int> sizes;
        for (int i = 2; i < argc; ++i)
            sizes.push_back(std::max(1, std::atoi(argv[i])));
        if (sizes.empty())
            sizes = {5000, 100000};
        return viewRun(sizes, 100);
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
