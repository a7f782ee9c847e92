/*
 * Translates the hub's tabs to and from text: the query parser reports unknown text as none, while
 * the storage parser falls back to areas, so its caller has a tab in either case.
 */
#include "modules/resources/resources_page_tab.h"

namespace kestrune {

QString resourcesPageTabName(ResourcesPageTab tab)
{
    switch (tab) {
    case ResourcesPageTab::areas:
        return QStringLiteral("areas");
    case ResourcesPageTab::resources:
        return QStringLiteral("resources");
    case ResourcesPageTab::monitors:
        return QStringLiteral("monitors");
    }
    return QStringLiteral("areas");
}

std::optional<ResourcesPageTab>
ResourcesPageTabParsing::fromQueryParam(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    for (const ResourcesPageTab tab :
         {ResourcesPageTab::areas, ResourcesPageTab::resources, ResourcesPageTab::monitors}) {
        // Comparing with resourcesPageTabName keeps both directions on one spelling; the match is
        // case-sensitive, so "Areas" gives none.
        if (*text == resourcesPageTabName(tab))
            return tab;
    }
    return std::nullopt;
}

ResourcesPageTab ResourcesPageTabPersistence::fromStorageKey(const std::optional<QString> &key)
{
    if (key == QLatin1String("resources"))
        return ResourcesPageTab::resources;
    if (key == QLatin1String("monitors"))
        return ResourcesPageTab::monitors;
    return ResourcesPageTab::areas;
}

} // namespace kestrune
