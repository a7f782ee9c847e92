#include "modules/events/events_panel_backend.h"

#include "core/container/container.h"
#include "core/repositories/repository_providers.h"
#include "core/services/active_context.h"

#include <vector>

namespace kestrune {

namespace {

EventsPanelBackend &storage()
{
    static EventsPanelBackend backend;
    return backend;
}

} // namespace

EventsPanelBackend EventsPanelBackend::fromContainer(Container &container)
{
    Container *c = &container;
    EventsPanelBackend b;
    b.activeContext = [c] { return c->read(activeContextProvider); };
    b.loadEvents = [c](int limit) -> QCoro::Task<QList<EventModel>> {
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
    b.readSetting = [c](QString key) -> QCoro::Task<std::optional<QString>> {
        auto settings = c->read(settingsRepositoryProvider);
        std::optional<QString> value = co_await settings->get(key);
        co_return value;
    };
    b.writeSetting = [c](QString key, QString value) -> QCoro::Task<> {
        auto settings = c->read(settingsRepositoryProvider);
        co_await settings->set(key, value);
    };
    b.listen = [c](std::function<void()> onChange) -> std::shared_ptr<void> {
        auto subscriptions = std::make_shared<std::vector<Subscription>>();
        subscriptions->push_back(
            c->listen(activeContextProvider, [onChange](const QString &) { onChange(); }));
        subscriptions->push_back(c->listenChanges(eventRepositoryProvider, onChange));
        subscriptions->push_back(c->listenChanges(resourceRepositoryProvider, onChange));
        return subscriptions;
    };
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
