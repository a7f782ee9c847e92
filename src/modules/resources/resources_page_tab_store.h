#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include "core/container/container.h"
#include "modules/resources/resources_page_tab.h"

namespace kestrune {

/// The hub's last chosen tab, remembered for the device (all users share it) in
/// "resources-page-tab.json" as {"tab": name}.
class ResourcesPageTabStore
{
public:
    static constexpr const char *fileName = "resources-page-tab.json";

    /// The remembered tab; no file, text that is not a JSON object or a "tab" that is not text
    /// give areas. A file that cannot be read at all throws.
    QCoro::Task<ResourcesPageTab> load() const;
    /// Replaces the file with {"tab": name}, off the calling thread; saves land in the order
    /// they were asked for, and a load meanwhile gives the last one asked for.
    QCoro::Task<> save(ResourcesPageTab tab) const;
};

inline const Provider<std::shared_ptr<const ResourcesPageTabStore>> resourcesPageTabStoreProvider{
    "resourcesPageTabStoreProvider", [](Ref &) -> std::shared_ptr<const ResourcesPageTabStore> {
        static const auto store = std::make_shared<const ResourcesPageTabStore>();
        return store;
    }};

} // namespace kestrune
