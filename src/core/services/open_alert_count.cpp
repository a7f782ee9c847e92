/*
 * Feeds the live count of open alerts into a provider: 0 while no user is active, otherwise the
 * repository's count for the currently visible contexts, with a stream failure passed on as an
 * error value.
 */
#include "core/services/open_alert_count.h"

#include "core/database/app_database_provider.h"
#include "core/repositories/alert_repository.h"
#include "core/repositories/repository_providers.h"
#include "core/services/alert_contexts.h"

namespace kestrune {

const StreamProvider<int> openAlertCountProvider{
    "openAlertCountProvider", [](Ref &ref, StreamProvider<int>::Emit push) {
        if (!ref.watch(activeUserIdProvider)) {
            push(AsyncValue<int>::data(0));
            return;
        }
        const QStringList visible = ref.watch(alertVisibilityContextsProvider);
        auto alerts = ref.watch(alertRepositoryProvider);
        auto watch = alerts->watchOpenCount(visible);
        watch->listen([push](const int &open) { push(AsyncValue<int>::data(open)); },
                      [push](std::exception_ptr error) { push(AsyncValue<int>::error(error)); });
        // The dispose callback holds the watch, so the subscription outlives this function and is
        // let go with the provider.
        ref.onDispose([watch]() mutable { watch.reset(); });
    }};

} // namespace kestrune
