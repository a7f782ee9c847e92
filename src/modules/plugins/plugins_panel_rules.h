#pragma once

#include "core/plugins/plugin_discovery.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrune {

enum class PluginListFilter { all, enabled, disabled };

/// The plugins the panel lists: every discovered one but the shipped provider plugins, in
/// discovery order.
QList<DiscoveredPlugin> panelPlugins(const QList<DiscoveredPlugin> &discovered);

/// The plugins the filter admits, enabled ones first, each group by lower-cased name in plain
/// code-unit order.
QList<DiscoveredPlugin> filteredPlugins(const QList<DiscoveredPlugin> &plugins,
                                        PluginListFilter filter);

/// The line under the installed-plugins card's title.
QString pluginSummaryText(const QList<DiscoveredPlugin> &plugins, PluginListFilter filter);

/// What the card says when the filter leaves no plugin ("No enabled plugins.").
QString pluginFilterEmptyText(PluginListFilter filter);

/// One copyable block of the development guide.
struct PluginGuideSection
{
    QString title;
    /// Every line ends with a line feed, the last one included.
    QString body;
};

/// The guide's numbered steps, without their numbers.
const QStringList &pluginGuideSteps();
const QList<PluginGuideSection> &pluginGuideSections();

/// What the plugin settings dialog shows for a plugin.
struct PluginSettingsSection
{
    QString title;
    /// "text", "tuya", "docker" or "form".
    QString body;
    /// The text of a "text" body.
    QString text;
    /// The provider type whose form a "form" body shows.
    QString providerType;

    bool operator==(const PluginSettingsSection &) const = default;
};

/// The first match: a shipped provider plugin, a disabled plugin, then the first provider
/// type's setup view or form, else a text by plugin type.
PluginSettingsSection pluginSettingsSectionFor(const DiscoveredPlugin &plugin);

} // namespace kestrune
