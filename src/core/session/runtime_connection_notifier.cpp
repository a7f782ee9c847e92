/*
 * Keeps the published connection state in step with the daemon or, in standalone mode, with the
 * local adapters. Full synchronisations and event catch-ups pass through one slot, so their bodies
 * never overlap; a full one publishes connecting, then connected or error. The entry for start-up
 * picks the mode, starts the daemon, links a kiosk and then runs the matching synchronisation.
 * Errors inside a synchronisation become state, while failures to load the mode or start the
 * daemon reach the caller. A separate mark remembers that the daemon was not running, so that a
 * later answer from it can clear the error.
 */
#include "core/session/runtime_connection_notifier.h"

#include "core/auth/kiosk_runtime_service.h"
#include "core/auth/runtime_config_store.h"
#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/connectors/action_queue_service.h"
#include "core/connectors/runtime_connector.h"
#include "core/connectors/tuya_local_adapter.h"
#include "core/database/app_database_provider.h"
#include "core/launcher/embedded_runtime_launcher.h"
#include "core/logging/kestrune_logger.h"
#include "core/repositories/repository_providers.h"
#include "core/runtime/connection_mode_store.h"
#include "core/runtime/runtime_answers.h"
#include "core/runtime/runtime_api_client.h"
#include "core/runtime/runtime_websocket_client.h"

namespace kestrune {

namespace {

// The case is recognised by its wording alone. If the text changes where the error is raised,
// loadMode rethrows it instead of falling back to connected.
bool isNoActiveUser(std::exception_ptr error)
{
    return errorText(error).contains(QStringLiteral("No active user"));
}

QCoro::Task<> startHostedDaemon(Container *owner)
{
    auto launcher = owner->read(embeddedRuntimeLauncherProvider);
    // The mode is read when the launcher asks for it; with nobody signed in the store entry
    // fails with "No active user", which counts as connected.
    ConnectionModeLoader loadMode = [owner]() -> QCoro::Task<ConnectionMode> {
        // The store is a parameter of the inner coroutine, not a capture, because parameters live
        // in the coroutine frame while captures die with the lambda object, possibly before the
        // load resumes.
        return [](std::shared_ptr<ConnectionModeStore> store) -> QCoro::Task<ConnectionMode> {
            co_return co_await store->load();
        }(owner->read(connectionModeStoreProvider));
    };
    co_await ensureEmbeddedRuntime(std::move(launcher), std::move(loadMode));
}

QCoro::Task<> stopHostedDaemon(Container *owner)
{
    auto launcher = owner->read(embeddedRuntimeLauncherProvider);
    co_await launcher->stop();
}

} // namespace

const QString RuntimeConnectionNotifier::standaloneRefreshMessage =
    QStringLiteral("Refreshing Standalone adapters\u2026");

// Callers compare this result with runtimeNotRunningText() to set m_unreachable, so adding a
// prefix or rewording here would stop that match.
QString connectionFailureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const KestruneException &e) {
        return e.message();
    } catch (...) {
        return errorText(std::current_exception());
    }
}

RuntimeConnectionHooks RuntimeConnectionHooks::fromContainer(Container &container)
{
    // The hooks keep this plain pointer, so the container must outlive them.
    Container *owner = &container;
    RuntimeConnectionHooks hooks;
    hooks.connectorFor = [owner](ConnectionMode mode) {
        return runtimeConnectorForMode(*owner, mode);
    };
    hooks.ensureEmbeddedRuntime = [owner] { return startHostedDaemon(owner); };
    hooks.stopEmbeddedRuntime = [owner] { return stopHostedDaemon(owner); };
    hooks.ensureKioskSynced = [owner](KioskConfig kiosk) {
        auto service = owner->read(kioskRuntimeServiceProvider);
        return [](std::shared_ptr<KioskRuntimeService> service,
                  KioskConfig kiosk) -> QCoro::Task<KioskConfig> {
            co_return co_await service->ensureKioskSyncedWithRuntime(std::move(kiosk));
        }(std::move(service), std::move(kiosk));
    };
    return hooks;
}

RuntimeConnectionNotifier::RuntimeConnectionNotifier(Container &container,
                                                     RuntimeConnectionHooks hooks)
    : StateNotifier(RuntimeConnectionState{})
    , m_container(container)
    , m_hooks(std::move(hooks))
    , m_answers(std::make_unique<QObject>())
{
    // m_answers is the context object of the connection: Qt disconnects when it is destroyed with
    // the notifier, which is what bounds the life of the captured this.
    QObject::connect(RuntimeAnswers::instance(), &RuntimeAnswers::answered, m_answers.get(),
                     [this] { daemonAnswered(); });
}

RuntimeConnectionNotifier::~RuntimeConnectionNotifier() = default;

Container &RuntimeConnectionNotifier::container() const
{
    // Coroutines may resume after disposal; this check stops them with an exception before they
    // read another provider.
    if (!mounted())
        throw StateError(QStringLiteral("The connection state was disposed"));
    return m_container;
}

void RuntimeConnectionNotifier::set(RuntimeConnectionStatus status, std::optional<QString> message,
                                    std::optional<DateTime> lastSync,
                                    std::optional<QString> version)
{
    // Each new status clears the mark, so code that needs it true has to set it after calling
    // set().
    m_unreachable = false;
    setState(RuntimeConnectionState{status, std::move(message), lastSync, std::move(version)});
}

// Works as a lock for coroutines: an empty m_slot is free, otherwise it holds the completion that
// the running body will fire. A body must not await exclusively() itself, as it would wait for its
// own end.
QCoro::Task<> RuntimeConnectionNotifier::exclusively(std::function<QCoro::Task<>()> body)
{
    // Holding self keeps the notifier alive across the suspensions; the other coroutines here do
    // the same.
    auto self = shared_from_this();
    // Another waiter may take the slot first: look again after every wake-up.
    while (m_slot) {
        // The local copy keeps the completion alive after its owner resets m_slot. If B and C wait
        // for A and B resumes first, C finds B's completion in the slot and waits for that.
        auto running = m_slot;
        auto waiter = running->wait();
        co_await waiter;
    }
    auto mine = std::make_shared<detail::SharedCompletion>();
    // No co_await lies between the loop's last test and this assignment, so no other coroutine of
    // the same thread can take the slot in between.
    m_slot = mine;
    std::exception_ptr failure;
    try {
        co_await body();
    } catch (...) {
        // Kept until the slot is released, so that a throwing body does not block the waiters for
        // good.
        failure = std::current_exception();
    }
    // Cleared before complete(), so that a waiter resumed at once finds the slot free.
    m_slot.reset();
    mine->complete();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> RuntimeConnectionNotifier::sync(RuntimeConfig config)
{
    auto self = shared_from_this();
    const std::function<QCoro::Task<>()> body = [self, config]() { return self->syncBody(config); };
    co_await exclusively(body);
}

// The order is pull, replay of queued actions, event socket, then connected. An exception in one
// step skips the later ones and ends in the error state, but does not undo the steps already done.
QCoro::Task<> RuntimeConnectionNotifier::syncBody(RuntimeConfig config)
{
    auto self = shared_from_this();
    if (!config.isConfigured()) {
        set(RuntimeConnectionStatus::disconnected, config.notConfiguredReason());
        co_return;
    }
    set(RuntimeConnectionStatus::connecting);
    // Read before the first suspension, so that a change of user during the pull shows as a
    // difference further down.
    const std::optional<QString> startedFor = container().read(activeUserIdProvider);
    std::exception_ptr failure;
    try {
        // The connector loads the stored configuration itself; `config` is for the socket.
        auto connector = m_hooks.connectorFor(ConnectionMode::connected);
        const RuntimeConnectorSyncResult result = co_await connector->sync();

        // Reached only when the pull succeeded; after a failed one no queued action is replayed.
        auto queue = container().read(actionQueueServiceProvider);
        // Weak, because the socket stores a callback that uses it, and a strong pointer there
        // would keep the notifier alive as long as the callback.
        std::weak_ptr<RuntimeConnectionNotifier> weak = self;
        const ActionQueueService::Runner replay = [weak](db::ActionQueueData row) -> QCoro::Task<> {
            auto notifier = weak.lock();
            if (!notifier)
                throw StateError(QStringLiteral("The connection state is gone"));
            Json params = json::parse(row.paramsJson);
            // Text such as [1,2] parses as JSON but is refused here, before it reaches a
            // connector.
            if (!params.is_object())
                throw TypeError(QStringLiteral("Queued action parameters are not an object"));
            // executeAction does not take the slot, so replaying while this synchronisation holds
            // it cannot deadlock.
            co_await notifier->executeAction(row.action, row.resourceId, std::move(params));
        };
        co_await queue->flushPending(replay);

        // A pull that outlived its user's session must not reopen that user's event stream
        // in the next user's session; the next user's own synchronisation follows.
        if (container().read(activeUserIdProvider) == startedFor) {
            auto socket = container().read(runtimeWebSocketClientProvider);
            // Set before connect so that drops are heard from the start of the connection. The
            // fetch they ask for waits for the slot and so runs after this body.
            socket->setOnEventsDropped([weak] {
                if (auto notifier = weak.lock())
                    notifier->fetchDroppedEvents();
            });
            co_await socket->connect(config);
        }

        set(RuntimeConnectionStatus::connected, result.message, DateTime::nowUtc(), result.version);
        container().invalidate(runtimeConfigProvider);
        // A first pull of a busy home stops at its bound with older events behind: the rest
        // follows at once, as nothing else would ask for it.
        if (result.eventsWaiting)
            detach(catchUpEvents());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString text = connectionFailureText(failure);
        set(RuntimeConnectionStatus::error, text);
        // Only the exact text for a daemon that is not running sets the mark; an error with any
        // other text stays until a later status replaces it.
        m_unreachable = text == runtimeNotRunningText();
    }
}

// syncBody starts this while it still holds the slot, so it has to be detached there: awaiting it
// would leave both waiting for each other.
QCoro::Task<> RuntimeConnectionNotifier::catchUpEvents()
{
    auto self = shared_from_this();
    const std::function<QCoro::Task<>()> body = [self]() { return self->catchUpBody(); };
    co_await exclusively(body);
}

void RuntimeConnectionNotifier::fetchDroppedEvents()
{
    // The exchange returns the old value, so the first report queues a pull and later ones return
    // until that pull starts. Five reports during a long synchronisation lead to one pull.
    if (std::exchange(m_droppedFetchQueued, true))
        return;
    auto self = shared_from_this();
    const std::function<QCoro::Task<>()> body = [self]() {
        // Drops reported from here on need a pull of their own: this one may have asked
        // for the events before they happened.
        self->m_droppedFetchQueued = false;
        return self->catchUpBody();
    };
    detach(exclusively(body));
}

QCoro::Task<> RuntimeConnectionNotifier::catchUpBody()
{
    auto self = shared_from_this();
    // The connection is up; only the history is behind, so the state shows none of this.
    try {
        auto connector = m_hooks.connectorFor(ConnectionMode::connected);
        bool waiting = true;
        // The status is looked at before each pull, so nothing is asked unless connected, and a
        // change of status ends the loop. Replies with eventsWaiting true, true, false make three
        // pulls.
        while (waiting && state().status == RuntimeConnectionStatus::connected) {
            const RuntimeConnectorSyncResult result = co_await connector->sync();
            waiting = result.eventsWaiting;
        }
    } catch (...) {
        // The next synchronisation asks again from where this one stopped.
        kestruneLogger().warning(QStringLiteral("Fetching the rest of the event history failed: ") +
                                 connectionFailureText(std::current_exception()));
    }
}

QCoro::Task<> RuntimeConnectionNotifier::syncStandalone()
{
    auto self = shared_from_this();
    const std::function<QCoro::Task<>()> body = [self]() { return self->standaloneBody(); };
    co_await exclusively(body);
}

QCoro::Task<> RuntimeConnectionNotifier::standaloneBody()
{
    auto self = shared_from_this();
    set(RuntimeConnectionStatus::connecting, standaloneRefreshMessage);
    std::optional<RuntimeConnectorSyncResult> result;
    std::exception_ptr failure;
    try {
        auto connector = m_hooks.connectorFor(ConnectionMode::standalone);
        result = co_await connector->sync();
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed adapter refresh ends here as an error; failures in the block below leave the
    // outcome connected.
    if (failure) {
        set(RuntimeConnectionStatus::error, connectionFailureText(failure));
        co_return;
    }
    try {
        auto repository = container().read(resourceRepositoryProvider);
        const std::optional<QString> anyProvider;
        const std::optional<QString> anyContext;
        auto resources = co_await repository->getAll(anyProvider, anyContext);
        QList<Json> maps;
        maps.reserve(resources.size());
        for (const ResourceModel &resource : resources) {
            // Only these five members reach the adapter, so another field it is to use must be
            // added here.
            Json map = Json::object();
            map["id"] = json::ss(resource.id);
            map["name"] = json::ss(resource.name);
            map["type"] = json::ss(resource.type);
            map["provider_id"] = json::ss(resource.providerId);
            map["metadata"] = resource.metadata;
            maps.append(std::move(map));
        }
        auto tuya = container().read(tuyaLocalAdapterProvider);
        co_await tuya->importConnectedResources(maps);
    } catch (...) {
        // The Tuya snapshot is a convenience; the refresh itself succeeded.
    }
    set(RuntimeConnectionStatus::connected, result->message, DateTime::nowUtc(),
        QStringLiteral("standalone"));
}

QCoro::Task<ConnectionMode> RuntimeConnectionNotifier::loadMode()
{
    auto self = shared_from_this();
    std::optional<ConnectionMode> mode;
    std::exception_ptr failure;
    try {
        auto store = container().read(connectionModeStoreProvider);
        mode = co_await store->load();
    } catch (...) {
        failure = std::current_exception();
    }
    // Nobody signed in has no stored mode: the daemon is the default.
    if (failure && !isNoActiveUser(failure))
        std::rethrow_exception(failure);
    // The mode is empty here only when nobody is signed in, as other failures were rethrown above.
    co_return mode.value_or(ConnectionMode::connected);
}

QCoro::Task<> RuntimeConnectionNotifier::syncIfConfigured(std::optional<QString> userId)
{
    auto self = shared_from_this();
    const ConnectionMode mode = co_await loadMode();
    if (mode == ConnectionMode::standalone) {
        co_await syncStandalone();
        co_return;
    }
    // Standalone mode has returned by now, so it never starts the daemon. An exception from this
    // call goes to the caller; no error state is set for it here.
    co_await m_hooks.ensureEmbeddedRuntime();

    auto store = container().read(runtimeConfigStoreProvider);
    auto kioskStore = container().read(kioskModeStoreProvider);
    std::optional<QString> user = userId;
    const std::optional<KioskConfig> stored = co_await kioskStore->load();
    if (stored) {
        // The user and token below come from this returned copy, not from the stored one, and the
        // kiosk's user replaces the userId passed in.
        const KioskConfig kiosk = co_await m_hooks.ensureKioskSynced(*stored);
        user = kiosk.userId;
        const RuntimeConfig tenant = co_await store->loadForUser(kiosk.userId);
        const RuntimeConfig linked = tenant.withAuthToken(kiosk.authToken);
        // Saved before the configuration is resolved below, so that the lookup for the same user
        // can find the kiosk's token.
        co_await store->saveForUser(kiosk.userId, linked);
    }
    RuntimeConfig config;
    if (user)
        config = co_await store->resolveForUser(*user);
    else
        config = co_await store->load();
    if (config.isConfigured())
        co_await sync(config);
    else
        set(RuntimeConnectionStatus::disconnected, config.notConfiguredReason());
}

// Runs outside the slot, so an action need not wait for a long pull. Failures are thrown to the
// caller and leave the published state alone.
QCoro::Task<Json> RuntimeConnectionNotifier::executeAction(QString action, QString resourceId,
                                                           Json params)
{
    auto self = shared_from_this();
    const ConnectionMode mode = co_await loadMode();
    if (mode == ConnectionMode::connected) {
        auto store = container().read(runtimeConfigStoreProvider);
        // Loaded only for the check: an incomplete configuration fails here before the connector
        // is asked.
        const RuntimeConfig config = co_await store->load();
        if (!config.isConfigured())
            throw StateError(QStringLiteral("Runtime is not configured"));
    }
    auto connector = m_hooks.connectorFor(mode);
    // The connector takes the parameters before the resource id, the reverse of this method's
    // order.
    Json result = co_await connector->executeAction(action, std::move(params), resourceId);
    co_return result;
}

QCoro::Task<> RuntimeConnectionNotifier::saveConfig(RuntimeConfig config)
{
    auto self = shared_from_this();
    auto store = container().read(runtimeConfigStoreProvider);
    co_await store->save(config);
    // Invalidated after the save, so that a reader that loads again gets the new values.
    container().invalidate(runtimeConfigProvider);
    if (config.isConfigured())
        co_await sync(config);
    else
        set(RuntimeConnectionStatus::disconnected);
}

QCoro::Task<> RuntimeConnectionNotifier::setConnectionMode(ConnectionMode mode)
{
    auto self = shared_from_this();
    auto store = container().read(connectionModeStoreProvider);
    // Must come before the steps below: syncIfConfigured reads the mode back from the store and
    // would otherwise act on the old one.
    co_await store->save(mode);
    container().invalidate(connectionModeProvider);
    if (mode == ConnectionMode::standalone) {
        // If stopping fails, the adapters are not refreshed, but the new mode is already saved.
        co_await m_hooks.stopEmbeddedRuntime();
        co_await syncStandalone();
    } else {
        co_await m_hooks.ensureEmbeddedRuntime();
        co_await syncIfConfigured();
    }
}

// Tries the given configuration without saving it or taking the slot, yet the outcome replaces the
// published state, including the time of the last synchronisation.
QCoro::Task<bool> RuntimeConnectionNotifier::testConnection(RuntimeConfig config)
{
    auto self = shared_from_this();
    std::exception_ptr failure;
    std::optional<QString> version;
    try {
        auto api = container().read(runtimeApiClientProvider);
        const Json health = co_await api->getHealth(config);
        // Inside the try, so a reply that cannot be decoded counts as a failed test.
        version = json::optionalString(health, "version");
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString text = connectionFailureText(failure);
        set(RuntimeConnectionStatus::error, text);
        m_unreachable = text == runtimeNotRunningText();
        co_return false;
    }
    set(RuntimeConnectionStatus::connected, QStringLiteral("Connected to kestruned"), std::nullopt,
        version);
    co_return true;
}

void RuntimeConnectionNotifier::markBootstrapError(const QString &errorText)
{
    set(RuntimeConnectionStatus::error, QStringLiteral("Embedded runtime failed: ") + errorText);
    // Set directly, and after set() has cleared it: no text is compared here, so any bootstrap
    // failure can be lifted by a later answer.
    m_unreachable = true;
}

void RuntimeConnectionNotifier::daemonAnswered()
{
    // Acts only on an error marked as unreachable. While the slot is taken the running body is
    // left to publish its own result. The set() below clears the mark, so further answers return
    // at the first test.
    if (!m_unreachable || m_slot || !mounted() || state().status != RuntimeConnectionStatus::error)
        return;
    set(RuntimeConnectionStatus::connected, QStringLiteral("Connected to kestruned"), std::nullopt,
        state().version);
}

} // namespace kestrune
