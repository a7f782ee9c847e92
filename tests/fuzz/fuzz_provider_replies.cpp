// Replies of the providers the console reaches without the daemon: Home Assistant's states
// list, and the Tuya device snapshot kept from an earlier pull. The first byte picks which.
#include "core/connectors/ha_local_adapter.h"
#include "core/connectors/tuya_local_adapter.h"
#include "fuzz_support.h"
#include "in_memory_secure_storage.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray content = fuzz::bytes(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        fuzz::expectingRefusals([&] { (void)HaLocalAdapter::resourcesFromStates(content); });
        return 0;
    }
    fuzz::ensureApplication();
    auto storage = std::make_shared<test::InMemorySecureStorage>();
    storage->contents().insert(TuyaLocalAdapter::devicesKey(), QString::fromUtf8(content));
    storage->contents().insert(TuyaLocalAdapter::credentialsKey(), QString::fromUtf8(content));
    TuyaLocalAdapter adapter(storage);
    fuzz::expectingRefusals([&] {
        (void)test::await(adapter.loadCredentials());
        (void)test::await(adapter.refresh());
    });
    return 0;
}
