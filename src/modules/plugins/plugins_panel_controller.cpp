/*
 * Runs the plugins panel: it mirrors plugin discovery and the custom plugin directories from the
 * container, filters the plugins into the list model, and changes both through stores. Enabling a
 * plugin, adding a directory and removing one share a busy flag, so one runs at a time. Each
 * writes its store, restarts the runtime and then invalidates the providers, whose listeners bring
 * the new state back here. The flows are static and hold the container by pointer, so they can
 * finish after the panel is gone, but the container must outlive them.
 */
#include "modules/plugins/plugins_panel_controller.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/hosting/custom_plugin_dirs_store.h"
#include "core/hosting/plugin_enabled_store.h"
#include "core/launcher/embedded_runtime_launcher.h"
#include "core/plugins/plugin_list.h"
#include "modules/providers/providers_backend.h"
#include "shared/widgets/kestrune_messenger.h"

#include <QVariantMap>

namespace kestrune {

namespace {

void snack(const QString &text)
{
    KestruneMessenger::instance()->showSnackBar(text, 4000);
}

// A failure wins over loading, so an error stays visible while a retry is running.
QString stateOf(bool loading, bool failed)
{
    if (failed)
        return QStringLiteral("error");
    return loading ? QStringLiteral("loading") : QStringLiteral("data");
}

// Turns a throwing read into an error value, so the panel opens with its error text instead of
// failing in the constructor.
AsyncValue<QList<DiscoveredPlugin>> currentDiscovery(Container &container)
{
    try {
        return container.read(pluginDiscoveryProvider);
    } catch (...) {
        return AsyncValue<QList<DiscoveredPlugin>>::error(std::current_exception());
    }
}

AsyncValue<QStringList> currentDirectories(Container &container)
{
    try {
        return container.read(customPluginDirsProvider);
    } catch (...) {
        return AsyncValue<QStringList>::error(std::current_exception());
    }
}

/// Restarts the hosted daemon so that it reads the plugin files again.
QCoro::Task<> restartRuntime(Container *container)
{
    auto launcher = container->read(embeddedRuntimeLauncherProvider);
    co_await launcher->restart();
}

} // namespace

PluginsPanelController::PluginsPanelController(QObject *parent)
    : PluginsPanelController(providersContainer(), parent)
{}

PluginsPanelController::PluginsPanelController(Container &container, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_model(new PluginListModel(this))
{
    // Built before anyone listens: a listened entry whose value lands while it is still
    // being built (a file read that needs no wait) would be flushed from inside its own build.
    m_discovery = currentDiscovery(m_container);
    m_directories = currentDirectories(m_container);
    // A guarded pointer, because a callback may still be held elsewhere when the panel is
    // destroyed.
    QPointer<PluginsPanelController> self(this);
    m_subscriptions.push_back(m_container.listen(
        pluginDiscoveryProvider, [self](const AsyncValue<QList<DiscoveredPlugin>> &value) {
            if (self)
                self->setDiscovery(value);
        }));
    m_subscriptions.push_back(
        m_container.listen(customPluginDirsProvider, [self](const AsyncValue<QStringList> &value) {
            // A reload keeps the last list on screen until the new one arrives.
            if (!self || (value.isLoading() && self->m_directories.hasValue()))
                return;
            // Reached by values, by errors, and by a loading state when there is no list to keep,
            // as after an error.
            self->m_directories = value;
            Q_EMIT self->directoriesChanged();
        }));
    // Sends the first value down the same path as later ones, so the model is filled before the
    // constructor returns.
    setDiscovery(m_discovery);
}

PluginsPanelController::~PluginsPanelController() = default;

// A value replaces the list, even with an empty one, and an error clears it. Plain loading touches
// neither m_listed nor m_hasListed. The parameter is a copy, which lets the constructor pass
// m_discovery itself.
void PluginsPanelController::setDiscovery(AsyncValue<QList<DiscoveredPlugin>> value)
{
    m_discovery = std::move(value);
    // While a new discovery runs the last list stays on screen.
    if (m_discovery.hasValue()) {
        m_listed = panelPlugins(m_discovery.requireValue());
        m_hasListed = true;
    } else if (m_discovery.hasError()) {
        m_listed.clear();
        m_hasListed = false;
    }
    rebuild();
    Q_EMIT discoveryChanged();
}

void PluginsPanelController::rebuild()
{
    // Filters m_listed, not the rows on show, so a wider filter brings hidden plugins back without
    // a new discovery.
    m_model->setPlugins(filteredPlugins(m_listed, m_filter));
    Q_EMIT listChanged();
}

QString PluginsPanelController::discoveryState() const
{
    // Loading counts only until there is a list. During a reload isLoading() and m_hasListed are
    // both true, so the state stays "data" and the tiles remain.
    return stateOf(m_discovery.isLoading() && !m_hasListed, m_discovery.hasError());
}

QString PluginsPanelController::discoveryError() const
{
    return m_discovery.hasError() ? m_discovery.errorText() : QString();
}

QString PluginsPanelController::directoriesState() const
{
    return stateOf(m_directories.isLoading(), m_directories.hasError());
}

QString PluginsPanelController::directoriesError() const
{
    return m_directories.hasError() ? m_directories.errorText() : QString();
}

QStringList PluginsPanelController::directories() const
{
    // Empty while loading and after an error too; directoriesState() tells these apart from a list
    // without entries.
    return m_directories.valueOrNone().value_or(QStringList());
}

void PluginsPanelController::setFilterIndex(int index)
{
    // Clamped before the cast so that the enum gets 0, 1 or 2: -1 becomes 0 and 7 becomes 2.
    const auto filter = PluginListFilter(qBound(0, index, 2));
    if (filter == m_filter)
        return;
    m_filter = filter;
    // Handlers of this signal still see the old rows; listChanged follows once the model has been
    // refilled.
    Q_EMIT filterChanged();
    rebuild();
}

void PluginsPanelController::setPathText(const QString &text)
{
    if (text == m_pathText)
        return;
    m_pathText = text;
    Q_EMIT pathTextChanged();
}

void PluginsPanelController::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

bool PluginsPanelController::startOperation()
{
    // Check and set happen without a wait between them, so two clicks cannot both pass. Whoever
    // gets true must see that setBusy(false) follows, or the panel stays blocked.
    if (m_busy)
        return false;
    setBusy(true);
    return true;
}

QVariantList PluginsPanelController::guideSections() const
{
    QVariantList list;
    for (const PluginGuideSection &section : pluginGuideSections())
        list.append(QVariantMap{{QStringLiteral("title"), section.title},
                                {QStringLiteral("body"), section.body}});
    return list;
}

// Searches the unfiltered list, so a plugin hidden by the filter is found too. The pointer is good
// only until setDiscovery replaces m_listed; copy the plugin before any wait.
const DiscoveredPlugin *PluginsPanelController::listed(const QString &pluginId) const
{
    for (const DiscoveredPlugin &plugin : m_listed) {
        if (plugin.id() == pluginId)
            return &plugin;
    }
    return nullptr;
}

QVariantMap PluginsPanelController::settingsOf(const QString &pluginId) const
{
    const DiscoveredPlugin *plugin = listed(pluginId);
    // An unknown id, such as that of a plugin gone since the last discovery, gives an empty map.
    if (!plugin)
        return {};
    QVariantMap map = PluginListModel::headerOf(*plugin);
    const PluginSettingsSection section = pluginSettingsSectionFor(*plugin);
    map.insert(QStringLiteral("pluginId"), plugin->id());
    map.insert(QStringLiteral("sectionTitle"), section.title);
    map.insert(QStringLiteral("body"), section.body);
    map.insert(QStringLiteral("text"), section.text);
    map.insert(QStringLiteral("providerType"), section.providerType);
    return map;
}

QCoro::Task<> PluginsPanelController::refresh()
{
    return refreshFlow(&m_container);
}

QCoro::Task<> PluginsPanelController::refreshFlow(Container *container)
{
    // Both are invalidated but only discovery is awaited, so the task can end while the
    // directories are still loading.
    container->invalidate(pluginDiscoveryProvider);
    container->invalidate(customPluginDirsProvider);
    try {
        co_await container->future(pluginDiscoveryProvider);
    } catch (...) {
        // The error box shows it.
    }
}

void PluginsPanelController::refreshList()
{
    QPointer<PluginsPanelController> self(this);
    // The lambda captures nothing on purpose: it is destroyed at the end of this statement while
    // its coroutine may still wait. Parameters are moved into the coroutine frame and survive. As
    // refreshFlow swallows a failed discovery, refreshed() follows that as well.
    detach([](QCoro::Task<> task, QPointer<PluginsPanelController> self) -> QCoro::Task<> {
        co_await std::move(task);
        if (self)
            Q_EMIT self->refreshed();
    }(refresh(), self));
}

QCoro::Task<> PluginsPanelController::setPluginEnabled(DiscoveredPlugin plugin, bool enabled)
{
    // While another operation runs the caller gets a task that is already done, with no message
    // and nothing changed.
    if (!startOperation())
        return []() -> QCoro::Task<> { co_return; }();
    // The flow owns its copy of the plugin, since m_listed may be replaced while it waits.
    return setEnabledFlow(this, &m_container, std::move(plugin), enabled);
}

QCoro::Task<> PluginsPanelController::setEnabledFlow(QPointer<PluginsPanelController> self,
                                                     Container *container, DiscoveredPlugin plugin,
                                                     bool enabled)
{
    try {
        auto store = container->read(pluginEnabledStoreProvider);
        const QString id = plugin.id();
        // The order matters: the choice is stored before the runtime restarts, and discovery is
        // invalidated after that, so the list is not read again halfway through.
        co_await store->setEnabled(id, enabled);
        co_await restartRuntime(container);
        // Done even when the panel is gone, because other users of the container need the new
        // state too; only the messages depend on self.
        container->invalidate(pluginDiscoveryProvider);
        if (self)
            snack(plugin.manifest.name +
                  (enabled ? QStringLiteral(" enabled") : QStringLiteral(" disabled")));
    } catch (...) {
        if (self)
            snack(QStringLiteral("Failed to update plugin: ") +
                  errorText(std::current_exception()));
    }
    // Stands after the try block so that success and failure both release the flag taken by
    // startOperation().
    if (self)
        self->setBusy(false);
}

void PluginsPanelController::setPluginEnabledClicked(const QString &pluginId, bool enabled)
{
    const DiscoveredPlugin *plugin = listed(pluginId);
    if (plugin)
        detach(setPluginEnabled(*plugin, enabled));
}

QCoro::Task<> PluginsPanelController::addDirectory()
{
    const QString path = m_pathText.trimmed();
    // The empty check must come first: with startOperation() before it, a blank path would set the
    // busy flag and return without a flow to clear it.
    if (path.isEmpty() || !startOperation())
        return []() -> QCoro::Task<> { co_return; }();
    return addDirectoryFlow(this, &m_container, path);
}

QCoro::Task<> PluginsPanelController::addDirectoryFlow(QPointer<PluginsPanelController> self,
                                                       Container *container, QString path)
{
    try {
        auto store = container->read(customPluginDirsStoreProvider);
        // If the store throws here, the catch block reports it and the runtime is not restarted.
        co_await store->add(path);
        // A refused path stays typed; an accepted one is cleared before the restart.
        if (self)
            self->setPathText(QString());
        co_await restartRuntime(container);
        // Both are needed: the first refreshes the directory list, the second finds the plugins
        // inside the new directory.
        container->invalidate(customPluginDirsProvider);
        container->invalidate(pluginDiscoveryProvider);
        if (self)
            snack(QStringLiteral("Plugin directory added and runtime restarted"));
    } catch (...) {
        if (self)
            snack(QStringLiteral("Failed to add plugin directory: ") +
                  errorText(std::current_exception()));
    }
    if (self)
        self->setBusy(false);
}

void PluginsPanelController::addDirectoryClicked()
{
    // Nothing here handles errors because the flow catches its own and shows them as a message.
    detach(addDirectory());
}

QCoro::Task<> PluginsPanelController::removeDirectory(QString path)
{
    if (!startOperation())
        return []() -> QCoro::Task<> { co_return; }();
    // The path moves into the flow, which needs it after this call has returned.
    return removeDirectoryFlow(this, &m_container, std::move(path));
}

QCoro::Task<> PluginsPanelController::removeDirectoryFlow(QPointer<PluginsPanelController> self,
                                                          Container *container, QString path)
{
    try {
        auto store = container->read(customPluginDirsStoreProvider);
        // Removed from the store before the restart, so the runtime comes back up with the shorter
        // list.
        co_await store->remove(path);
        co_await restartRuntime(container);
        container->invalidate(customPluginDirsProvider);
        container->invalidate(pluginDiscoveryProvider);
        if (self)
            snack(QStringLiteral("Plugin directory removed and runtime restarted"));
    } catch (...) {
        if (self)
            snack(QStringLiteral("Failed to remove plugin directory: ") +
                  errorText(std::current_exception()));
    }
    if (self)
        self->setBusy(false);
}

void PluginsPanelController::removeDirectoryClicked(const QString &path)
{
    // removeDirectory takes a copy, so the caller's string may vanish when the directory list
    // changes.
    detach(removeDirectory(path));
}

} // namespace kestrune
