/*
 * Merges the stored providers, the plugin discovery and the Tuya status into one filtered row
 * list, and runs the panel's daemon operations. Container listeners and the repository watch each
 * store their part and call rebuild, which recomputes the rows from all of them. Operations
 * started from the view are detached coroutines; their waiting parts are static functions that
 * hold a QPointer and the container, so a panel destroyed during a wait is not touched. Failures
 * of enabling a plugin or deactivating a provider end as snack bars.
 */
#include "modules/providers/providers_panel_controller.h"

#include "core/auth/runtime_config_store.h"
#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/plugins/plugin_list.h"
#include "core/repositories/repository_providers.h"
#include "core/services/tuya_auth_service.h"
#include "core/session/runtime_connection_notifier.h"
#include "modules/providers/provider_service.h"
#include "modules/providers/providers_backend.h"
#include "shared/widgets/kestrune_messenger.h"

namespace kestrune {

namespace {

// A kind without an entry here falls back to "generic" in editorBody, so a new setup view needs
// its line in this table.
const QMap<QString, QString> &editorBodies()
{
    static const QMap<QString, QString> bodies = {
        {QStringLiteral("tuya.smart"), QStringLiteral("tuya")},
        {QStringLiteral("docker.engine"), QStringLiteral("docker")},
        {QStringLiteral("local.network"), QStringLiteral("localNetwork")},
        {QStringLiteral("homeassistant.core"), QStringLiteral("homeAssistant")},
        {QStringLiteral("uptimekuma.monitor"), QStringLiteral("uptimeKuma")},
        {QStringLiteral("proxmox.ve"), QStringLiteral("proxmox")},
        {QStringLiteral("kubernetes.cluster"), QStringLiteral("kubernetes")},
    };
    return bodies;
}

void snack(const QString &text)
{
    KestruneMessenger::instance()->showSnackBar(text);
}

} // namespace

ProvidersPanelController::ProvidersPanelController(QObject *parent)
    : ProvidersPanelController(providersContainer(), parent)
{}

ProvidersPanelController::ProvidersPanelController(Container &container, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_rows(new ProviderListModel(this))
{
    // The listeners capture this QPointer and test it first, so a late notification does nothing
    // once the panel is gone.
    QPointer<ProvidersPanelController> self(this);
    // Fires when the repository itself is replaced; the old watch belongs to the previous
    // repository, so a new one has to be started.
    m_subscriptions.push_back(m_container.listenChanges(providerRepositoryProvider, [self] {
        if (self)
            self->watchProviders();
    }));
    m_subscriptions.push_back(
        m_container.listen(runtimeConnectionProvider, [self](const RuntimeConnectionState &state) {
            if (!self)
                return;
            const bool connecting = state.status == RuntimeConnectionStatus::connecting;
            if (connecting != self->m_connecting) {
                self->m_connecting = connecting;
                Q_EMIT self->connectingChanged();
            }
        }));
    m_subscriptions.push_back(m_container.listen(
        pluginDiscoveryProvider, [self](const AsyncValue<QList<DiscoveredPlugin>> &value) {
            if (!self)
                return;
            self->m_discovery = value;
            self->rebuild();
        }));
    m_subscriptions.push_back(m_container.listen(
        tuyaAuthStatusProvider, [self](const AsyncValue<std::optional<TuyaAuthStatus>> &value) {
            if (!self)
                return;
            // A status that is loading or has failed counts as none, and the rows are then built
            // without it.
            self->m_tuyaStatus = value.hasValue() ? value.requireValue() : std::nullopt;
            self->rebuild();
        }));
    m_connecting =
        m_container.read(runtimeConnectionProvider).status == RuntimeConnectionStatus::connecting;
    // Reading the provider can throw. The failure is kept as an error value, which
    // disabledPluginIds treats as "nothing disabled", so the panel still opens with its catalog
    // rows.
    try {
        m_discovery = m_container.read(pluginDiscoveryProvider);
    } catch (...) {
        m_discovery = AsyncValue<QList<DiscoveredPlugin>>::error(std::current_exception());
    }
    try {
        const auto tuya = m_container.read(tuyaAuthStatusProvider);
        m_tuyaStatus = tuya.hasValue() ? tuya.requireValue() : std::nullopt;
    } catch (...) {
        m_tuyaStatus.reset();
    }
    watchProviders();
    rebuild();
}

ProvidersPanelController::~ProvidersPanelController() = default;

void ProvidersPanelController::watchProviders()
{
    // Dropped before the repository is read, so that a read that throws leaves no watch on the
    // former repository.
    m_watch.reset();
    std::shared_ptr<ProviderRepository> repository;
    try {
        repository = m_container.read(providerRepositoryProvider);
    } catch (...) {
        // Nobody signed in: the catalog alone.
        m_providers.clear();
        rebuild();
        return;
    }
    m_watch = repository->watchAll();
    QPointer<ProvidersPanelController> self(this);
    m_watch->listen([self](const QList<ProviderModel> &providers) {
        if (!self)
            return;
        self->m_providers = providers;
        self->rebuild();
    });
}

QSet<QString> ProvidersPanelController::disabledPluginIds() const
{
    QSet<QString> disabled;
    if (!m_discovery.hasValue())
        return disabled;
    for (const DiscoveredPlugin &plugin : m_discovery.requireValue()) {
        if (!plugin.enabled)
            disabled.insert(plugin.id());
    }
    return disabled;
}

// The single place where rows are produced: merge first, then filter, then hand over the Tuya
// status and error colour. rowsChanged also notifies rowCount, emptyText and errorColor, so a
// change to their inputs has to end here.
void ProvidersPanelController::rebuild()
{
    const QList<ProviderListItem> items = buildProviderListItems(m_providers, disabledPluginIds());
    m_rows->setItems(filterProviderListItems(items, m_filter), m_tuyaStatus, m_errorColor);
    Q_EMIT rowsChanged();
}

void ProvidersPanelController::setFilterIndex(int index)
{
    // Out-of-range indexes are clamped before the cast: -1 becomes 0 (all) and 7 becomes 2
    // (disabled).
    const auto filter = ProviderListFilter(qBound(0, index, 2));
    if (filter == m_filter)
        return;
    m_filter = filter;
    Q_EMIT filterChanged();
    rebuild();
}

void ProvidersPanelController::setErrorColor(const QColor &color)
{
    if (color == m_errorColor)
        return;
    // No signal of its own is needed: rebuild passes the colour to the rows and emits rowsChanged,
    // which is this property's notifier.
    m_errorColor = color;
    rebuild();
}

QString ProvidersPanelController::editorTitle() const
{
    // Editing uses the stored provider's own name; adding uses the catalog name of the kind, or
    // "Add provider" for a kind the catalog does not know.
    if (m_configureProvider)
        return QStringLiteral("Edit ") + m_configureProvider->name;
    const auto entry = ProviderCatalog::forType(m_configureType);
    return QStringLiteral("Add ") + (entry ? entry->name : QStringLiteral("provider"));
}

QString ProvidersPanelController::editorDescription() const
{
    const auto entry = ProviderCatalog::forType(m_configureType);
    return entry ? entry->description : QString();
}

QString ProvidersPanelController::editorBody() const
{
    return editorBodies().value(m_configureType, QStringLiteral("generic"));
}

void ProvidersPanelController::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

// Returns a copy, so a caller may keep it across a wait while the watch replaces m_providers.
std::optional<ProviderModel> ProvidersPanelController::storedProvider(const QString &id) const
{
    for (const ProviderModel &provider : m_providers) {
        if (provider.id == id)
            return provider;
    }
    return std::nullopt;
}

QCoro::Task<> ProvidersPanelController::showConfigure(QString type,
                                                      std::optional<ProviderModel> provider)
{
    // One setup at a time: a second request while a plugin is being enabled is dropped, not
    // queued.
    if (m_busy)
        co_return;
    co_await showConfigureFlow(this, &m_container, std::move(type), std::move(provider));
}

QCoro::Task<> ProvidersPanelController::showConfigureFlow(QPointer<ProvidersPanelController> self,
                                                          Container *container, QString type,
                                                          std::optional<ProviderModel> provider)
{
    // No null check is needed yet: QCoro tasks start running at the call, and the caller has just
    // passed itself.
    self->setBusy(true);
    try {
        // The view switches only once this has succeeded. If it throws, the list stays in place
        // and the snack bar tells why.
        co_await ProviderService::ensureBundledPluginEnabled(*container, type);
        if (self) {
            // All three fields are set before the one viewChanged, since the title, description
            // and body are derived from them together.
            self->m_configuring = true;
            self->m_configureType = type;
            self->m_configureProvider = provider;
            Q_EMIT self->viewChanged();
        }
    } catch (...) {
        if (self)
            snack(QStringLiteral("Failed to enable provider: ") +
                  errorText(std::current_exception()));
    }
    if (self)
        self->setBusy(false);
}

void ProvidersPanelController::addProvider(const QString &type)
{
    if (m_busy)
        return;
    detach(showConfigure(type, std::nullopt));
}

void ProvidersPanelController::editProvider(const QString &providerId)
{
    if (m_busy)
        return;
    // An id that is no longer in the list opens nothing.
    const std::optional<ProviderModel> provider = storedProvider(providerId);
    if (provider)
        detach(showConfigure(provider->type, provider));
}

void ProvidersPanelController::backFromConfigure()
{
    m_configuring = false;
    m_configureType.clear();
    m_configureProvider.reset();
    Q_EMIT viewChanged();
    // The setup view may have changed the connection or the plugins, so the list is brought up to
    // date on the way back.
    refreshList();
}

QCoro::Task<> ProvidersPanelController::refresh()
{
    co_await refreshFlow(this, &m_container);
}

QCoro::Task<> ProvidersPanelController::refreshFlow(QPointer<ProvidersPanelController> self,
                                                    Container *container)
{
    auto store = container->read(runtimeConfigStoreProvider);
    const RuntimeConfig config = co_await store->load();
    // Without a configured connection there is nothing to synchronise; the refresh ends quietly
    // and refreshList still emits refreshed.
    if (!config.isConfigured() || !self)
        co_return;
    auto connection = container->notifier(runtimeConnectionProvider);
    co_await connection->sync(config);
    // Invalidated after the sync, so that the status is not asked for again over the connection as
    // it was before.
    if (self)
        container->invalidate(tuyaAuthStatusProvider);
}

void ProvidersPanelController::refreshList()
{
    QPointer<ProvidersPanelController> self(this);
    auto done = [self] {
        if (self)
            Q_EMIT self->refreshed();
    };
    // The lambda captures nothing on purpose. The closure is a temporary that dies at the end of
    // this statement, while the coroutine may still be waiting; parameters are moved into its
    // frame and stay valid.
    detach([](QCoro::Task<> task, std::function<void()> done) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            // The view's refresh indicator must end on failure too; the rethrow then passes the
            // exception on to detach.
            done();
            throw;
        }
        done();
    }(refresh(), done));
}

QString ProvidersPanelController::deactivateMessage(const QString &providerId) const
{
    const std::optional<ProviderModel> provider = storedProvider(providerId);
    const QString name = provider ? provider->name : QString();
    return QStringLiteral("Deactivate ") + name +
           QStringLiteral("? All settings will be removed, the provider will be disconnected, "
                          "and the integration will be unloaded until you connect it again.");
}

QCoro::Task<> ProvidersPanelController::deactivate(ProviderModel provider)
{
    co_await deactivateFlow(this, &m_container, std::move(provider));
}

QCoro::Task<> ProvidersPanelController::deactivateFlow(QPointer<ProvidersPanelController> self,
                                                       Container *container, ProviderModel provider)
{
    try {
        // The provider is passed as a copy and not moved, because its name is needed for the
        // message afterwards.
        co_await ProviderService::deactivate(*container, provider);
        if (self)
            snack(provider.name + QStringLiteral(" deactivated"));
    } catch (...) {
        if (self)
            snack(QStringLiteral("Failed to deactivate provider: ") +
                  errorText(std::current_exception()));
    }
    // Reached after success and failure alike, so the view can end its waiting state on this
    // signal.
    if (self)
        Q_EMIT self->deactivated();
}

void ProvidersPanelController::deactivateProvider(const QString &providerId)
{
    // Looked up again by id, because the list may have changed while the confirmation was open; if
    // the row is gone, nothing starts and deactivated is not emitted.
    const std::optional<ProviderModel> provider = storedProvider(providerId);
    if (provider)
        detach(deactivate(*provider));
}

} // namespace kestrune
