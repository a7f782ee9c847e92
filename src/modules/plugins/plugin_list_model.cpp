/*
 * Presents a list of discovered plugins to Qt views, one row per plugin. The model stores the
 * plugins as they are and works out texts, icon and status on each data() call, so a changed
 * plugin shows up only after setPlugins hands over a new list.
 */
#include "modules/plugins/plugin_list_model.h"

#include "core/plugins/plugin_display.h"

#include <QColor>

namespace kestrune {

int PluginListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_plugins.size());
}

QVariant PluginListModel::data(const QModelIndex &index, int role) const
{
    // A row past the end gets an empty value instead of reaching at(), which requires one in
    // range.
    if (!index.isValid() || index.row() >= m_plugins.size())
        return {};
    const DiscoveredPlugin &plugin = m_plugins.at(index.row());
    switch (role) {
    case PluginIdRole:
        return plugin.id();
    case NameRole:
        return plugin.manifest.name;
    case SubtitleRole:
        return PluginDisplay::subtitle(plugin);
    case MetadataLineRole:
        return PluginDisplay::metadataLine(plugin);
    case IconNameRole:
        return PluginDisplay::iconFor(plugin);
    case StatusLabelRole:
        return PluginDisplay::statusFor(plugin).label;
    case StatusColorRole:
        // fromRgba keeps the alpha channel, which the QColor constructor taking a QRgb ignores.
        return QColor::fromRgba(PluginDisplay::statusFor(plugin).color);
    case IssueRole:
        // Gives an empty string when there is no issue, so the role has the same type in each row.
        return PluginDisplay::issueMessage(plugin).value_or(QString());
    case ValidRole:
        return plugin.status == PluginDiscoveryStatus::valid;
    case PluginEnabledRole:
        return plugin.enabled;
    default:
        return {};
    }
}

QHash<int, QByteArray> PluginListModel::roleNames() const
{
    return {{PluginIdRole, "pluginId"},
            {NameRole, "name"},
            {SubtitleRole, "subtitle"},
            {MetadataLineRole, "metadataLine"},
            {IconNameRole, "iconName"},
            {StatusLabelRole, "statusLabel"},
            {StatusColorRole, "statusColor"},
            {IssueRole, "issue"},
            {ValidRole, "valid"},
            {PluginEnabledRole, "pluginEnabled"}};
}

void PluginListModel::setPlugins(QList<DiscoveredPlugin> plugins)
{
    // The list may change only between these two calls. A reset makes views rebuild their
    // delegates and invalidates persistent indexes.
    beginResetModel();
    m_plugins = std::move(plugins);
    endResetModel();
}

// Needs no row or model, so it also serves a plugin that the current filter hides. Its keys match
// the role names.
QVariantMap PluginListModel::headerOf(const DiscoveredPlugin &plugin)
{
    return {{QStringLiteral("name"), plugin.manifest.name},
            {QStringLiteral("subtitle"), PluginDisplay::subtitle(plugin)},
            {QStringLiteral("metadataLine"), PluginDisplay::metadataLine(plugin)},
            {QStringLiteral("iconName"), PluginDisplay::iconFor(plugin)}};
}

} // namespace kestrune
