// Plugin manifests ("kestrune-plugin.yaml") and the hosted daemon's kestruned.yaml, read
// through the YAML reader the console uses for both.
#include "core/common/json.h"
#include "core/common/yaml_values.h"
#include "core/plugins/plugin_manifest.h"
#include "fuzz_support.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString input = fuzz::text(data, size);
    fuzz::expectingRefusals([&] {
        const Json root = yaml::parse(input);
        // The daemon configuration's plugin settings, as the plugin settings store reads them.
        (void)json::member(json::member(root, "plugins"), "config");
        (void)json::compact(root);
    });
    fuzz::expectingRefusals([&] { (void)PluginManifestParser().parse(input); });
    return 0;
}
