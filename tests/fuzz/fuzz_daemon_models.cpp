// Daemon replies mapped to the console's models: providers, resources, events, alerts,
// controls, metrics and shares, as the sync and the pages read them.
#include "core/common/json.h"
#include "core/models/alert_model.h"
#include "core/models/resource_control_model.h"
#include "core/models/resource_metric_model.h"
#include "core/models/scene_model.h"
#include "core/models/share_models.h"
#include "core/sync/runtime_mappers.h"
#include "fuzz_support.h"

using namespace kestrune;

namespace {

// Input is parsed once, and the resulting values go to mapOne, which tries the same value on
// unrelated mappers whatever its kind. Each mapper has its own guard, so a KestruneException from
// one does not keep the later ones from seeing the value. Other exceptions escape and end the run
// as a finding.
void mapOne(const Json &item)
{
    fuzz::expectingRefusals([&] { (void)RuntimeMappers::toProvider(item); });
    // The two reads share this guard because they need the mapped resource; if toResource refuses,
    // they are skipped.
    fuzz::expectingRefusals([&] {
        const ResourceModel resource = RuntimeMappers::toResource(item);
        (void)ResourceModelRuntime::isOn(resource);
        (void)ResourceModelRuntime::primaryToggleAction(resource);
    });
    fuzz::expectingRefusals([&] { (void)RuntimeMappers::toEvent(item); });
    fuzz::expectingRefusals([&] { (void)RuntimeMappers::toAlert(item); });
    fuzz::expectingRefusals([&] { (void)AlertHistoryEntry::fromJson(item); });
    fuzz::expectingRefusals([&] { (void)ResourceControlModel::fromJson(item); });
    fuzz::expectingRefusals([&] { (void)ResourceMetricModel::fromJson(item); });
    fuzz::expectingRefusals([&] { (void)ShareGrantModel::fromJson(item); });
    fuzz::expectingRefusals([&] { (void)RuntimeUserSummary::fromJson(item); });
    fuzz::expectingRefusals([&] { (void)SceneStep::fromJson(item); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<Json> value = json::tryParse(fuzz::bytes(data, size));
    if (!value)
        return 0;
    // Replies come as one object, a list, or a list under "data" or "items".
    if (value->is_array()) {
        // Only one level is unpacked: a list inside the list goes to mapOne whole.
        for (const Json &item : *value)
            mapOne(item);
    } else {
        // The value is also mapped whole, so {"data": [a, b]} gives three mapOne calls and a bare
        // number gives one.
        mapOne(*value);
        for (const char *key : {"data", "items", "resources", "events", "alerts"}) {
            const auto inner = value->is_object() ? value->find(key) : value->end();
            // A missing key leaves inner at end(), so that test must come before inner is
            // dereferenced.
            if (value->is_object() && inner != value->end() && inner->is_array()) {
                for (const Json &item : *inner)
                    mapOne(item);
            }
        }
    }
    return 0;
}
