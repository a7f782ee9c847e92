// The .env files around the hosted daemon: parsed, rendered and parsed again.
#include "core/hosting/embedded_runtime_env_files.h"
#include "fuzz_support.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const EnvFileMap entries = EmbeddedRuntimeEnvFiles::parse(fuzz::text(data, size));
    for (const QString &key : entries.keys())
        (void)EmbeddedRuntimeEnvFiles::shouldInjectEnvKey(key);
    (void)EmbeddedRuntimeEnvFiles::parse(EmbeddedRuntimeEnvFiles::render(entries));
    return 0;
}
