#pragma once

#include "core/container/container.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrune {

/// A backend's listen member: calls back on every change it watches while the returned
/// handle lives.
using PageListen = std::function<std::shared_ptr<void>(std::function<void()>)>;

/// The members most page backends fill the same way from the container.
namespace page_backend {

/// The context the user looks at.
std::function<QString()> activeContext(Container *container);
/// One setting of the current user by key; none when unset.
std::function<QCoro::Task<std::optional<QString>>(QString key)> readSetting(Container *container);
std::function<QCoro::Task<>(QString key, QString value)> writeSetting(Container *container);

} // namespace page_backend

/// Builds a backend's listen member from the entries whose changes reload the page:
/// `PageChanges(c).activeContext().changes(alertRepositoryProvider).listen()`.
class PageChanges
{
public:
    explicit PageChanges(Container *container)
        : m_container(container)
    {}

    /// A new active context.
    PageChanges &activeContext();
    /// Every new value of the entry.
    template<typename P> PageChanges &values(const P &provider)
    {
        const P *entry = &provider;
        m_entries.push_back([entry](Container &c, std::function<void()> onChange) {
            return c.listen(*entry, [onChange](const auto &) { onChange(); });
        });
        return *this;
    }
    /// Every change of the entry, to a value or to an error.
    template<typename P> PageChanges &changes(const P &provider)
    {
        const P *entry = &provider;
        m_entries.push_back([entry](Container &c, std::function<void()> onChange) {
            return c.listenChanges(*entry, std::move(onChange));
        });
        return *this;
    }

    PageListen listen() const;

private:
    using Entry = std::function<Subscription(Container &, std::function<void()>)>;
    Container *m_container;
    std::vector<Entry> m_entries;
};

} // namespace kestrune
