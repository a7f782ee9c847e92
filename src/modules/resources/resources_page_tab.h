#pragma once

#include <QString>

#include <optional>

namespace kestrune {

/// The tabs of the resources hub, in display order.
enum class ResourcesPageTab { areas, resources, monitors };

/// The tab's name, which is also its storage key and query value.
QString resourcesPageTabName(ResourcesPageTab tab);

struct ResourcesPageTabParsing
{
    /// Exactly "areas", "resources" or "monitors"; anything else gives none.
    static std::optional<ResourcesPageTab> fromQueryParam(const std::optional<QString> &text);
};

struct ResourcesPageTabPersistence
{
    /// "resources" and "monitors"; anything else (also none) gives areas.
    static ResourcesPageTab fromStorageKey(const std::optional<QString> &key);
};

} // namespace kestrune
