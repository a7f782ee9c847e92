#include "shared/pages/page_sync.h"

namespace kestrune {

QCoro::Task<bool> syncWhenConfigured(QPointer<QObject> page,
                                     std::function<QCoro::Task<RuntimeConfig>()> loadConfig,
                                     std::function<QCoro::Task<>(RuntimeConfig)> sync)
{
    // A page gone before it began reads nothing: its backend may have gone with it.
    if (!page)
        co_return false;
    const RuntimeConfig config = co_await loadConfig();
    if (!page)
        co_return false;
    if (config.isConfigured())
        co_await sync(config);
    co_return !page.isNull();
}

} // namespace kestrune
