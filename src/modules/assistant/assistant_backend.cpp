/*
 * Connects the assistant to the rest of the application through a struct of functions. One
 * instance is kept for the process: it has to be set before a controller takes it, and a default
 * one holds empty functions. The gathering coroutine reads through such a struct, step by step,
 * and reduces what it gets to counts, area names and event types before a summary is made.
 */
#include "modules/assistant/assistant_backend.h"

#include "core/ai/ai_context_redactor.h"
#include "core/ai/ai_provider_router.h"
#include "core/container/container.h"
#include "core/repositories/repository_providers.h"
#include "core/services/active_context.h"
#include "core/storage/secure_storage.h"
#include "modules/resources/resource_helpers.h"
#include "shared/pages/page_backend.h"

#include <algorithm>

namespace kestrune {

namespace {

// Built on first use, so it does not depend on the order in which other files' statics are
// initialised.
AssistantBackend &storage()
{
    static AssistantBackend backend;
    return backend;
}

} // namespace

// The functions hold a plain pointer to the container, which must outlive this backend and its
// copies. Each call reads its provider anew instead of keeping a result from the time of setup.
AssistantBackend AssistantBackend::fromContainer(Container &container)
{
    Container *c = &container;
    AssistantBackend b;
    b.router = [c] { return c->read(aiProviderRouterProvider); };
    b.secureStorage = [] { return createKestruneSecureStorage(); };
    b.activeContext = page_backend::activeContext(c);
    // The container pointer is read before the first suspension, so a suspended read does not go
    // back to the closure for it.
    b.loadResources = [c](std::optional<QString> contextId) -> QCoro::Task<QList<ResourceModel>> {
        auto repository = c->read(resourceRepositoryProvider);
        const std::optional<QString> everyProvider;
        QList<ResourceModel> resources = co_await repository->getAll(everyProvider, contextId);
        co_return resources;
    };
    b.loadAlerts = [c](std::optional<QString> contextId) -> QCoro::Task<QList<AlertModel>> {
        auto repository = c->read(alertRepositoryProvider);
        QList<AlertModel> alerts = co_await repository->getAll(contextId);
        co_return alerts;
    };
    b.loadAreas = [c]() -> QCoro::Task<QList<AreaModel>> {
        auto repository = c->read(areaRepositoryProvider);
        QList<AreaModel> areas = co_await repository->getAll();
        co_return areas;
    };
    b.loadEvents = [c](int limit) -> QCoro::Task<QList<EventModel>> {
        auto repository = c->read(eventRepositoryProvider);
        const std::optional<QString> everyResource;
        QList<EventModel> events = co_await repository->getAll(limit, everyResource);
        co_return events;
    };
    return b;
}

void setAssistantBackend(AssistantBackend backend)
{
    storage() = std::move(backend);
}

// Returns a reference to the one stored object: a later set changes what a holder of the reference
// sees, while a copy stays as it was.
const AssistantBackend &assistantBackend()
{
    return storage();
}

// The backend is taken by value so that the coroutine owns its functions while it is suspended.
QCoro::Task<QString> gatherOpsContext(AssistantBackend backend, QPointer<QObject> guard)
{
    // The filter is worked out once, so resources and alerts are of the same context even if the
    // user switches during the reads. Areas and events are read without it.
    const std::optional<QString> filter = filterContextId(backend.activeContext());
    const QList<ResourceModel> resources = co_await backend.loadResources(filter);
    if (!guard)
        co_return QString();
    const QList<AlertModel> alerts = co_await backend.loadAlerts(filter);
    if (!guard)
        co_return QString();
    const QList<AreaModel> areas = co_await backend.loadAreas();
    if (!guard)
        co_return QString();
    const int eventLimit = 20;
    // No guard check follows this read: from here on just the local lists are used, not the
    // backend.
    const QList<EventModel> events = co_await backend.loadEvents(eventLimit);

    AiContextRedactor::Input input;
    input.resourceCount = int(resources.size());
    input.unhealthyCount =
        int(std::count_if(resources.cbegin(), resources.cend(),
                          [](const auto &r) { return resourceInErrorState(r); }));
    input.openAlertCount = int(std::count_if(alerts.cbegin(), alerts.cend(), [](const auto &a) {
        return a.status == AlertStatus::open;
    }));
    for (const AreaModel &area : areas)
        input.areaNames << area.name;
    for (const EventModel &event : events)
        input.recentEventTypes << event.type;
    const QString summary = AiContextRedactor::summarizeOpsContext(input);
    co_return summary;
}

} // namespace kestrune
