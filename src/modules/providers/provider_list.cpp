/*
 * Builds the rows of the providers panel from the catalog and the stored providers, filters them,
 * and serves them to QML through a keyed list model. Each built row holds a catalog entry, a
 * provider or both, and the presence of a provider is what marks it as configured. The model keeps
 * the Tuya status and error colour beside the rows, since status labels and colours are computed
 * on each read instead of being stored.
 */
#include "modules/providers/provider_list.h"

#include "core/hosting/plugin_constants.h"

#include <QMap>

namespace kestrune {

// An id stored on the provider wins; the lookup by type is only a fallback and may give nothing
// for an unknown kind.
std::optional<QString> resolvedPluginId(const ProviderModel &provider)
{
    if (!provider.pluginId.isEmpty())
        return provider.pluginId;
    return PluginConstants::pluginIdForProviderType(provider.type);
}

namespace {

bool listable(const ProviderModel &provider, const QSet<QString> &disabled)
{
    if (provider.status == ProviderStatus::unconfigured)
        return false;
    const std::optional<QString> plugin = resolvedPluginId(provider);
    // A provider that resolves to no plugin stays listed, as there is no id that the disabled set
    // could match.
    return !plugin || !disabled.contains(*plugin);
}

} // namespace

QList<ProviderListItem> buildProviderListItems(const QList<ProviderModel> &providers,
                                               const QSet<QString> &disabledPluginIds)
{
    // Appending keeps the input order within a kind. The map's own key order never shows, because
    // the groups are fetched in catalog order below.
    QMap<QString, QList<ProviderModel>> groups;
    for (const ProviderModel &provider : providers) {
        if (listable(provider, disabledPluginIds))
            groups[provider.type].append(provider);
    }
    QList<ProviderListItem> items;
    for (const ProviderCatalogEntry &entry : ProviderCatalog::entries()) {
        const QList<ProviderModel> group = groups.value(entry.type);
        // Also reached when stored providers exist but none is listable. A sole "docker.engine"
        // provider with its plugin disabled therefore becomes a plain catalog row, as if not set
        // up.
        if (group.isEmpty()) {
            items.append({entry, std::nullopt});
            continue;
        }
        for (const ProviderModel &provider : group)
            items.append({entry, provider});
    }
    // Groups of unknown types were never fetched above, so this second pass adds them from the
    // original list, in input order. The catalog check keeps known kinds from appearing twice.
    for (const ProviderModel &provider : providers) {
        if (!ProviderCatalog::forType(provider.type) && listable(provider, disabledPluginIds))
            items.append({std::nullopt, provider});
    }
    return items;
}

QList<ProviderListItem> filterProviderListItems(const QList<ProviderListItem> &items,
                                                ProviderListFilter filter)
{
    if (filter == ProviderListFilter::all)
        return items;
    QList<ProviderListItem> kept;
    for (const ProviderListItem &item : items) {
        // Compares two booleans: "enabled" keeps rows that have a provider, "disabled" those
        // without. The early return for "all" is needed, since here it would act like "disabled".
        if (item.provider.has_value() == (filter == ProviderListFilter::enabled))
            kept.append(item);
    }
    return kept;
}

QString emptyProviderListText(ProviderListFilter filter)
{
    switch (filter) {
    case ProviderListFilter::enabled:
        return QStringLiteral("No configured providers.");
    case ProviderListFilter::disabled:
        return QStringLiteral("No disabled providers.");
    case ProviderListFilter::all:
        break;
    }
    return QStringLiteral("No providers available.");
}

ProviderListModel::ProviderListModel(QObject *parent)
    : KeyedListModel(parent)
{}

int ProviderListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

ProviderStatusPresentation ProviderListModel::presentation(int row) const
{
    // The row must be in range and hold a provider, as the optional is dereferenced unchecked.
    // data() tests for the provider before calling this.
    const ProviderModel &provider = *m_items.at(row).provider;
    // Syncing counts as connected, so a provider does not lose its connected look while it syncs.
    const bool connected =
        provider.status == ProviderStatus::connected || provider.status == ProviderStatus::syncing;
    const bool tuya = provider.type == QLatin1String("tuya.smart");
    return providerConnectionPresentation(connected, provider.type, provider.status,
                                          tuya ? m_tuyaStatus : std::nullopt);
}

QVariant ProviderListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const ProviderListItem &item = m_items.at(index.row());
    switch (role) {
    case TitleRole:
        return item.displayName();
    case DescriptionRole:
        return item.entry ? item.entry->description : QString();
    case ConfiguredRole:
        return item.provider.has_value();
    case TypeRole:
        // Relies on each row having at least one of the two parts; a row with neither would
        // dereference an empty optional.
        return item.provider ? item.provider->type : item.entry->type;
    case ProviderIdRole:
        return item.provider ? item.provider->id : QString();
    case StatusLabelRole:
        return item.provider ? presentation(index.row()).label : QString();
    case StatusColorRole:
        return item.provider ? presentation(index.row()).color(m_errorColor) : QColor();
    default:
        return {};
    }
}

QHash<int, QByteArray> ProviderListModel::roleNames() const
{
    return {{TitleRole, "title"},
            {DescriptionRole, "description"},
            {ConfiguredRole, "configured"},
            {TypeRole, "providerType"},
            {ProviderIdRole, "providerId"},
            {StatusLabelRole, "statusLabel"},
            {StatusColorRole, "statusColor"}};
}

void ProviderListModel::setItems(QList<ProviderListItem> items,
                                 std::optional<TuyaAuthStatus> tuyaStatus, QColor errorColor)
{
    // Status and colour are set before the rows are replaced, so a view that reads data() during
    // the change already gets the new values.
    m_tuyaStatus = std::move(tuyaStatus);
    m_errorColor = errorColor;
    // The key identifies a row across updates. The prefixes keep a provider id from colliding with
    // a kind's type, and setting up a kind changes its key from "kind:docker.engine" to
    // "provider:" plus the id, making it a different row.
    replaceRows(m_items, std::move(items), [](const ProviderListItem &item) {
        return item.provider ? QStringLiteral("provider:") + item.provider->id
                             : QStringLiteral("kind:") + item.entry->type;
    });
}

} // namespace kestrune
