// The resources hub model at 5k and 100k resources: preparing a list (keys and sort, off the UI
// thread), setting it (reset, on the UI thread) and a change of health filter or search query.
// Goals: a filter change under 16 ms at 5k, under 100 ms at 100k.
#include "core/common/json.h"
#include "modules/resources/resource_list_model.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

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

void filterChange(benchmark::State &state)
{
    ResourceListModel model;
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
    model.setColumns(3);
    model.setResources(home(int(state.range(0))), false);
    bool a = false;
    for (auto _ : state) {
        a = !a;
        model.setQuery(a ? QStringLiteral("camera 9") : QStringLiteral("tuya"));
    }
}

} // namespace

BENCHMARK(prepare)->Arg(5000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(reset)->Arg(5000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(filterChange)->Arg(5000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(searchChange)->Arg(5000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
