/*
 * Connects the events panel to the state container and holds one backend for the whole process.
 * The closures keep a plain pointer, so the container must outlive their calls. Controllers copy
 * the stored backend when they are made, so a later replacement reaches new ones only.
 */
#include "modules/events/events_panel_backend.h"

#include "core/container/container.h"
#include "core/repositories/repository_providers.h"
#include "shared/pages/page_backend.h"

namespace kestrune {

namespace {

EventsPanelBackend &storage()
{
    // Made empty on first use; until it is set, calling one of its members throws
    // std::bad_function_call.
    static EventsPanelBackend backend;
    return backend;
}

} // namespace

EventsPanelBackend EventsPanelBackend::fromContainer(Container &container)
{
    Container *c = &container;
    EventsPanelBackend b;
    b.activeContext = page_backend::activeContext(c);
    b.loadEvents = [c](int limit) -> QCoro::Task<QList<EventModel>> {
        // Uses c before the first co_await: a capture lives in the std::function, while parameters
        // live in the coroutine frame.
        auto repository = c->read(eventRepositoryProvider);
        const std::optional<QString> everyResource;
        QList<EventModel> events = co_await repository->getAll(limit, everyResource);
        co_return events;
    };
    b.loadResources = [c](QStringList ids,
                          std::optional<QString> contextId) -> QCoro::Task<QList<ResourceModel>> {
        auto repository = c->read(resourceRepositoryProvider);
        QList<ResourceModel> resources = co_await repository->getByIds(ids);
        if (contextId)
            resources.removeIf(
                [&contextId](const ResourceModel &r) { return r.contextId != *contextId; });
        co_return resources;
    };
    b.readSetting = page_backend::readSetting(c);
    b.writeSetting = page_backend::writeSetting(c);
    b.listen = PageChanges(c)
                   .activeContext()
                   .changes(eventRepositoryProvider)
                   .changes(resourceRepositoryProvider)
                   .listen();
    return b;
}

void setEventsPanelBackend(EventsPanelBackend backend)
{
    storage() = std::move(backend);
}

const EventsPanelBackend &eventsPanelBackend()
{
    return storage();
}

} // namespace kestrune
