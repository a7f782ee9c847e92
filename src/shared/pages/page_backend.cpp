/*
 * Makes the function members of page backends out of container entries. The returned functions
 * hold the raw container pointer and read from it when called, not when built, so the container
 * must outlive them. PageChanges gathers entries first, and nothing is subscribed until the
 * function from listen() is called.
 */
#include "shared/pages/page_backend.h"

#include "core/repositories/repository_providers.h"
#include "core/repositories/settings_repository.h"
#include "core/services/active_context.h"

namespace kestrune {

namespace page_backend {

std::function<QString()> activeContext(Container *container)
{
    return [container] { return container->read(activeContextProvider); };
}

std::function<QCoro::Task<std::optional<QString>>(QString key)> readSetting(Container *container)
{
    return [container](QString key) -> QCoro::Task<std::optional<QString>> {
        auto settings = container->read(settingsRepositoryProvider);
        std::optional<QString> value = co_await settings->get(key);
        co_return value;
    };
}

std::function<QCoro::Task<>(QString key, QString value)> writeSetting(Container *container)
{
    return [container](QString key, QString value) -> QCoro::Task<> {
        auto settings = container->read(settingsRepositoryProvider);
        co_await settings->set(key, value);
    };
}

} // namespace page_backend

PageChanges &PageChanges::activeContext()
{
    return values(activeContextProvider);
}

PageListen PageChanges::listen() const
{
    // The entries are copied, so the function outlives this builder and ignores entries added
    // later.
    return [container = m_container, entries = m_entries](std::function<void()> onChange) {
        auto subscriptions = std::make_shared<std::vector<Subscription>>();
        subscriptions->reserve(entries.size());
        for (const Entry &entry : entries)
            subscriptions->push_back(entry(*container, onChange));
        // The untyped handle still destroys the vector properly: dropping its last copy ends all
        // the subscriptions together.
        return std::shared_ptr<void>(std::move(subscriptions));
    };
}

} // namespace kestrune
