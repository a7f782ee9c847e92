#include "modules/plugins/plugins_panel_rules.h"

#include "core/hosting/plugin_constants.h"

#include <algorithm>

namespace kestrune {

QList<DiscoveredPlugin> panelPlugins(const QList<DiscoveredPlugin> &discovered)
{
    QList<DiscoveredPlugin> plugins;
    for (const DiscoveredPlugin &plugin : discovered) {
        if (!PluginConstants::isBundledProviderPlugin(plugin.id()))
            plugins.append(plugin);
    }
    return plugins;
}

QList<DiscoveredPlugin> filteredPlugins(const QList<DiscoveredPlugin> &plugins,
                                        PluginListFilter filter)
{
    QList<DiscoveredPlugin> admitted;
    for (const DiscoveredPlugin &plugin : plugins) {
        if (filter == PluginListFilter::all ||
            plugin.enabled == (filter == PluginListFilter::enabled))
            admitted.append(plugin);
    }
    std::stable_sort(
        admitted.begin(), admitted.end(), [](const DiscoveredPlugin &a, const DiscoveredPlugin &b) {
            if (a.enabled != b.enabled)
                return a.enabled;
            return QString::compare(a.manifest.name.toLower(), b.manifest.name.toLower()) < 0;
        });
    return admitted;
}

QString pluginSummaryText(const QList<DiscoveredPlugin> &plugins, PluginListFilter filter)
{
    if (plugins.isEmpty())
        return QStringLiteral("No notification or extension plugins discovered. Add a custom "
                              "directory under Developers \u00b7 advanced, or manage integrations "
                              "under Settings \u2192 Providers.");
    const auto enabled = std::count_if(plugins.begin(), plugins.end(),
                                       [](const DiscoveredPlugin &p) { return p.enabled; });
    const auto disabled = plugins.size() - enabled;
    switch (filter) {
    case PluginListFilter::enabled:
        return QString::number(enabled) + QStringLiteral(" enabled");
    case PluginListFilter::disabled:
        if (disabled == 0)
            return QStringLiteral("No disabled plugins");
        return QString::number(disabled) + QStringLiteral(" disabled");
    case PluginListFilter::all:
        break;
    }
    return QString::number(enabled) + QStringLiteral(" enabled \u00b7 ") +
           QString::number(disabled) + QStringLiteral(" disabled \u00b7 ") +
           QString::number(plugins.size()) + QStringLiteral(" total");
}

QString pluginFilterEmptyText(PluginListFilter filter)
{
    return filter == PluginListFilter::disabled ? QStringLiteral("No disabled plugins.")
                                                : QStringLiteral("No enabled plugins.");
}

namespace {

QString lines(std::initializer_list<const char *> items)
{
    QString text;
    for (const char *item : items)
        text += QString::fromUtf8(item) + QLatin1Char('\n');
    return text;
}

} // namespace

const QStringList &pluginGuideSteps()
{
    static const QStringList steps = {
        QStringLiteral("Create a directory with kestrune-plugin.yaml at the root."),
        QStringLiteral("Implement the plugin entry module referenced by entry."),
        QStringLiteral("Build the plugin (for example npm run build)."),
        QStringLiteral("Add the plugin directory path under Settings \u2192 Plugins."),
        QStringLiteral(
            "Restart kestruned, then configure a provider from Settings \u2192 Providers."),
    };
    return steps;
}

const QList<PluginGuideSection> &pluginGuideSections()
{
    static const QList<PluginGuideSection> sections = {
        {QStringLiteral("Manifest (kestrune-plugin.yaml)"),
         lines({"id: com.example.my-plugin", "name: My Plugin", "version: 1.0.0", "type: provider",
                "description: Short description of what this plugin does.", "author: Your Name",
                "provider_types:", "  - example.my-plugin", "permissions:", "  - network",
                "entry: ./dist/index.js", "min_runtime_version: 1.1.0",
                "capabilities:", "  - Monitoring", "actions:", "  - id: example.action"})},
        {QStringLiteral("Directory layout"),
         lines({"my-plugin/", "  kestrune-plugin.yaml", "  package.json", "  src/", "    index.ts",
                "  dist/", "    index.js"})},
        {QStringLiteral("Provider interface"),
         lines({"Provider plugins must export a default object or createPlugin() with:", "",
                "  configure(config)   \u2014 apply user credentials and settings",
                "  connect()           \u2014 establish provider connection",
                "  disconnect()        \u2014 tear down connection",
                "  discover()          \u2014 return resources with capabilities",
                "  getState(resourceId) \u2014 current resource state",
                "  executeAction(resourceId, actionId, params)", "",
                "Optional hooks: subscribe(), listMetrics(), listControls(), onLoad(), "
                "onUnload(), onSync()"})},
        {QStringLiteral("Notification interface"),
         lines({"Notification plugins must export send(payload) and declare:", "",
                "  type: notification", "  permissions:", "    - notifications"})},
    };
    return sections;
}

PluginSettingsSection pluginSettingsSectionFor(const DiscoveredPlugin &plugin)
{
    const QString configuration = QStringLiteral("Configuration");
    const QString text = QStringLiteral("text");
    if (PluginConstants::isBundledProviderPlugin(plugin.id()))
        return {configuration,
                text,
                QStringLiteral("This integration is managed under Settings \u2192 Providers. Open "
                               "Providers to connect, disconnect, or deactivate it."),
                {}};
    if (!plugin.enabled)
        return {
            configuration, text, QStringLiteral("Enable this plugin before configuring it."), {}};

    const QString type = plugin.manifest.providerTypes.value(0);
    const QString form = QStringLiteral("form");
    const QString instance = QStringLiteral("Instance connection");
    if (type == QLatin1String("tuya.smart"))
        return {QStringLiteral("Account connection"), QStringLiteral("tuya"), {}, type};
    if (type == QLatin1String("docker.engine"))
        return {QStringLiteral("Engine connection"), QStringLiteral("docker"), {}, type};
    if (type == QLatin1String("homeassistant.core") ||
        type == QLatin1String("uptimekuma.monitor") || type == QLatin1String("proxmox.ve"))
        return {instance, form, {}, type};
    if (type == QLatin1String("kubernetes.cluster"))
        return {QStringLiteral("Cluster connection"), form, {}, type};

    switch (plugin.manifest.type) {
    case PluginType::notification:
        return {configuration,
                text,
                QStringLiteral("This notification plugin has no client settings yet."),
                {}};
    case PluginType::capability:
        return {configuration,
                text,
                QStringLiteral("This capability plugin has no client settings yet."),
                {}};
    case PluginType::provider:
        break;
    }
    return {configuration,
            text,
            QStringLiteral("Configuration for this provider is not available in the client yet."),
            {}};
}

} // namespace kestrune
