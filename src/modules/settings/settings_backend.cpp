/*
 * Connects the settings pages to the running application: fromContainer fills a table of
 * callables, and one process-wide slot holds the table that the pages start from. The callables
 * look their providers up when called, not when the table is built, so they work with what the
 * container holds at that moment. Reads go to stores, services or providers, while changes to the
 * connection, theme, passkeys and server mode go through notifiers. Controllers copy the table
 * when they are constructed, so it has to be set before the first of them is created.
 */
#include "modules/settings/settings_backend.h"

#include "core/auth/passkey_auth_service.h"
#include "core/auth/runtime_config_store.h"
#include "core/common/errors.h"
#include "core/container/container.h"
#include "core/database/app_database_provider.h"
#include "core/hosting/local_network_cidr.h"
#include "core/providers/kiosk_ui_providers.h"
#include "core/runtime/connection_mode_store.h"
#include "core/runtime/http_client.h"
#include "core/runtime/runtime_api_client.h"
#include "core/runtime/share_service.h"
#include "core/session/server_mode_config_notifier.h"
#include "core/session/user_session.h"
#include "core/storage/app_files.h"
#include "core/storage/app_files_io.h"
#include "shared/pages/page_backend.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kestrune {

namespace {

// Created on first use with every member empty. An empty std::function tests false and throws
// std::bad_function_call when called, which is why callers test the members they can do without.
SettingsBackend &storage()
{
    static SettingsBackend backend;
    return backend;
}

} // namespace

// The container is captured as a raw pointer, so it must outlive every copy of the returned table.
// Captures live in the closure and not in the coroutine frame: the coroutines here use them before
// their first co_await, and a new one should do the same or make sure its closure stays alive.
// Arguments are taken by value, so they stay valid in the frame across suspensions.
SettingsBackend SettingsBackend::fromContainer(Container &container)
{
    Container *c = &container;
    SettingsBackend b;
    b.loadConfig = [c]() -> QCoro::Task<RuntimeConfig> {
        auto store = c->read(runtimeConfigStoreProvider);
        RuntimeConfig config = co_await store->load();
        co_return config;
    };
    b.activeUserId = [c] { return c->read(activeUserIdProvider); };
    b.shareConfig = [c]() -> QCoro::Task<RuntimeConfig> {
        auto store = c->read(runtimeConfigStoreProvider);
        const std::optional<QString> userId = c->read(activeUserIdProvider);
        // With no active user there is no id to resolve for, so the store's plain load answers
        // instead.
        if (!userId) {
            RuntimeConfig config = co_await store->load();
            co_return config;
        }
        const QString id = *userId;
        RuntimeConfig config = co_await store->resolveForUser(id);
        co_return config;
    };
    // Goes through the provider and not the store. The same provider is among those that listen
    // watches, so a page that is called back can read the changed value here.
    b.watchedConfig = [c]() -> QCoro::Task<RuntimeConfig> {
        RuntimeConfig config = co_await c->future(runtimeConfigProvider);
        co_return config;
    };
    b.signedInUserId = [c]() -> std::optional<QString> {
        const UserSession session = c->read(userSessionProvider);
        // A session without a user is a normal state and gives no id, not an error.
        if (!session.user)
            return std::nullopt;
        return session.user->id;
    };
    // A synchronous read of the present state, with nothing to await. It may throw when the
    // provider is in error, so callers wrap it.
    b.connectionState = [c] { return c->read(runtimeConnectionProvider); };
    // Sync, save, test and mode switch all use the notifier of runtimeConnectionProvider, the
    // provider that connectionState reads and listen watches.
    b.sync = [c](RuntimeConfig config) -> QCoro::Task<> {
        auto notifier = c->notifier(runtimeConnectionProvider);
        co_await notifier->sync(config);
    };
    b.syncIfConfigured = [c](std::optional<QString> userId) -> QCoro::Task<> {
        auto notifier = c->notifier(runtimeConnectionProvider);
        co_await notifier->syncIfConfigured(userId);
    };
    b.saveConfig = [c](RuntimeConfig config) -> QCoro::Task<> {
        auto notifier = c->notifier(runtimeConnectionProvider);
        co_await notifier->saveConfig(config);
    };
    b.testConnection = [c](RuntimeConfig config) -> QCoro::Task<bool> {
        auto notifier = c->notifier(runtimeConnectionProvider);
        const bool ok = co_await notifier->testConnection(config);
        co_return ok;
    };
    b.loadConnectionMode = [c]() -> QCoro::Task<ConnectionMode> {
        auto store = c->read(connectionModeStoreProvider);
        const ConnectionMode mode = co_await store->load();
        co_return mode;
    };
    b.setConnectionMode = [c](ConnectionMode mode) -> QCoro::Task<> {
        auto notifier = c->notifier(runtimeConnectionProvider);
        co_await notifier->setConnectionMode(mode);
    };
    // Hands out the AsyncValue itself, so a page can tell a theme that is still loading from one
    // that has a value.
    b.themeMode = [c] { return c->read(themeModeProvider); };
    b.setThemeMode = [c](ThemeMode mode) -> QCoro::Task<> {
        auto notifier = c->notifier(themeModeProvider);
        co_await notifier->setThemeMode(mode);
    };
    // Asks the platform directly and needs no container, unlike registration, which acts on the
    // current user's session.
    b.passkeySupported = []() -> QCoro::Task<bool> {
        const bool supported = co_await PasskeyPlatform::isSupported();
        co_return supported;
    };
    b.registerPasskey = [c]() -> QCoro::Task<> {
        auto session = c->notifier(userSessionProvider);
        co_await session->registerPasskeyForCurrentUser();
    };
    b.kioskReadOnly = [c] { return c->read(kioskConfigurationReadOnlyProvider); };
    b.getMetricsConfig = [](RuntimeConfig config) -> QCoro::Task<MetricsConfig> {
        // Each call makes its own service and HTTP client. As a local of the coroutine, the
        // service stays alive until the reply has arrived.
        const MetricsConfigService service(createDaemonHttpClient());
        const MetricsConfig result = co_await service.getConfig(config);
        co_return result;
    };
    b.saveMetricsConfig = [](RuntimeConfig config, qint64 seconds) -> QCoro::Task<MetricsConfig> {
        const MetricsConfigService service(createDaemonHttpClient());
        const MetricsConfig result = co_await service.saveConfig(config, seconds);
        co_return result;
    };
    b.loadServerMode = [c]() -> QCoro::Task<ServerModeConfig> {
        auto store = c->read(serverModeStoreProvider);
        const ServerModeConfig config = co_await store->load();
        co_return config;
    };
    // Applying goes through the notifier, whereas loadServerMode above reads the store directly.
    b.applyServerMode = [c](ServerModeConfig config) -> QCoro::Task<> {
        auto notifier = c->notifier(serverModeConfigProvider);
        co_await notifier->apply(config);
    };
    b.detectSubnet = []() -> QCoro::Task<std::optional<QString>> {
        const std::optional<QString> cidr = co_await detectLocalSubnetCidr();
        co_return cidr;
    };
    b.lanAddress = []() -> QCoro::Task<std::optional<QString>> {
        // Nothing is awaited here; the coroutine form only supplies the task type the member
        // requires, so callers await it like the others.
        co_return localLanAddress(systemNetworkInterfaceAddresses());
    };
    b.createDiscovery = [] { return createKestruneLanDiscovery(); };
    b.getAuditLog = [c](RuntimeConfig config) -> QCoro::Task<QList<Json>> {
        auto client = c->read(runtimeApiClientProvider);
        QList<Json> entries = co_await client->getAuditLog(config);
        co_return entries;
    };
    b.exportAuditLog = [c](RuntimeConfig config) -> QCoro::Task<Json> {
        auto client = c->read(runtimeApiClientProvider);
        Json reply = co_await client->exportAuditLogJson(config);
        co_return reply;
    };
    // The bound is passed on exactly as given; it is neither parsed nor checked here.
    b.purgeAuditLog = [c](RuntimeConfig config, QString before) -> QCoro::Task<qint64> {
        auto client = c->read(runtimeApiClientProvider);
        const qint64 deleted = co_await client->purgeAuditLog(config, before);
        co_return deleted;
    };
    b.dataFolder = []() -> QCoro::Task<QString> {
        QString path = co_await AppFiles::kestruneSupportPath();
        co_return path;
    };
    // The audit export holds the home's audit trail: the owner's only.
    b.writeFile = [](QString path, QString text) -> QCoro::Task<> {
        co_await appfiles::writeOwnerOnlyString(path, text);
    };
    b.setClipboard = [](QString text) {
        // Null when there is no application object to ask, which the test further down turns into
        // the same error as a refused write.
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (clipboard)
            clipboard->setText(text);
        // QClipboard::setText reports no failure, so the text is read back and compared. A caller
        // that gets no exception knows the clipboard held the text at that point.
        if (!clipboard || clipboard->text() != text)
            throw StateError(QStringLiteral("The clipboard is not available."));
    };
    // Shared by the sharing members below. It is copied into each closure and reads the provider
    // anew on every call, so no service is held between calls.
    const auto shares = [c] { return c->read(shareServiceProvider); };
    b.listShares = [shares](RuntimeConfig config) -> QCoro::Task<ShareGrantCollection> {
        auto service = shares();
        ShareGrantCollection result = co_await service->listShares(config);
        co_return result;
    };
    b.listUsers = [shares](RuntimeConfig config) -> QCoro::Task<QList<RuntimeUserSummary>> {
        auto service = shares();
        QList<RuntimeUserSummary> users = co_await service->listUsers(config);
        co_return users;
    };
    b.loadTargetLabels = [shares](RuntimeConfig config) -> QCoro::Task<QHash<QString, QString>> {
        auto service = shares();
        QHash<QString, QString> labels = co_await service->loadTargetLabels(config);
        co_return labels;
    };
    b.listShareTargets = [shares](RuntimeConfig config) -> QCoro::Task<QList<ShareTargetOption>> {
        auto service = shares();
        QList<ShareTargetOption> targets = co_await service->listOwnedShareTargets(config);
        co_return targets;
    };
    // The task yields the string the service returns for the new share, and a service error
    // reaches the caller as an exception.
    b.createShare = [shares](RuntimeConfig config, QString grantee, SharePermission permission,
                             ShareScope scope, QString targetId) -> QCoro::Task<QString> {
        auto service = shares();
        QString id = co_await service->createShare(config, grantee, permission, scope, targetId);
        co_return id;
    };
    b.revokeShare = [shares](RuntimeConfig config, QString shareId) -> QCoro::Task<> {
        auto service = shares();
        co_await service->revokeShare(config, shareId);
    };
    // Watches the providers behind connectionState, themeMode, kioskReadOnly and watchedConfig. A
    // member that a page must follow live needs its provider added here, or the page will not be
    // told of its changes.
    b.listen = PageChanges(c)
                   .changes(runtimeConnectionProvider)
                   .changes(themeModeProvider)
                   .changes(kioskConfigurationReadOnlyProvider)
                   .changes(runtimeConfigProvider)
                   .listen();
    return b;
}

// Controllers that already exist keep the copy they took, so a new table reaches only those
// created afterwards.
void setSettingsBackend(SettingsBackend backend)
{
    storage() = std::move(backend);
}

// The reference is to the shared slot itself, so its contents change with the next
// setSettingsBackend call; copy it to keep one version.
const SettingsBackend &settingsBackend()
{
    return storage();
}

} // namespace kestrune
