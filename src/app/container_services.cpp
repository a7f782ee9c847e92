/*
 * Joins the app object to the state kept in the container, in both directions. One half hands the
 * app a set of callbacks, which look up their providers when they are called and so see the
 * session and settings of that moment. The other half listens to providers and pushes their values
 * into the router, the shell model and, if there is one, the theme. Both halves keep plain
 * pointers to the container or to the app's objects, so these have to outlive the callbacks and
 * the subscriptions.
 */
#include "app/container_services.h"

#include "app/system_theme.h"
#include "core/auth/kiosk_mode.h"
#include "core/auth/kiosk_runtime_service.h"
#include "core/auth/runtime_auth_service.h"
#include "core/auth/runtime_config_store.h"
#include "core/auth/user_credential_store.h"
#include "core/auth/user_migration_service.h"
#include "core/common/async.h"
#include "core/common/heap_trim.h"
#include "core/container/container.h"
#include "core/database/app_database_provider.h"
#include "core/launcher/embedded_runtime_launcher.h"
#include "core/logging/kestrune_logger.h"
#include "core/providers/kiosk_ui_providers.h"
#include "core/runtime/connection_mode_store.h"
#include "core/search/search_service.h"
#include "core/services/active_context.h"
#include "core/services/open_alert_count.h"
#include "core/services/shell_title_override.h"
#include "core/services/theme_mode.h"
#include "core/session/runtime_connection_notifier.h"
#include "core/session/user_session.h"
#include "modules/resources/topology/topology_kept_view.h"
#include "shared/widgets/kestrune_messenger.h"

namespace kestrune {

namespace {

// Long enough to read a path out of.
constexpr int setAsideNoticeMs = 30000;

RouterSessionState routerState(UserSessionState state)
{
    // There is no default label, so a compiler that checks switches can point here when a state is
    // added. A value outside the enumerators falls through to Unknown.
    switch (state) {
    case UserSessionState::unknown:
        return RouterSessionState::Unknown;
    case UserSessionState::unauthenticated:
        return RouterSessionState::Unauthenticated;
    case UserSessionState::authenticated:
        return RouterSessionState::Authenticated;
    case UserSessionState::kiosk:
        return RouterSessionState::Kiosk;
    }
    return RouterSessionState::Unknown;
}

// Each coroutine step uses `c` before its first co_await. The captures live in the lambda object,
// not in the coroutine's frame, so a use after a suspension would also need the Steps object to be
// still alive.
AppBootstrap::Steps bootstrapSteps(Container *c)
{
    AppBootstrap::Steps s;
    s.migrateLegacyInstallIfNeeded = [c]() -> QCoro::Task<> {
        auto service = c->read(userMigrationServiceProvider);
        co_await service->migrateLegacyInstallIfNeeded();
    };
    s.sessionReady = [c]() -> QCoro::Task<> {
        auto session = c->notifier(userSessionProvider);
        co_await session->ready();
    };
    s.embeddedRuntimeStatus = [c]() -> QCoro::Task<> {
        co_await c->future(embeddedRuntimeStatusProvider);
    };
    s.loadConnectionMode = [c]() -> QCoro::Task<AppBootstrap::ConnectionMode> {
        auto store = c->read(connectionModeStoreProvider);
        const ConnectionMode mode = co_await store->load();
        // Only standalone is told apart; whatever else the store loads counts as Connected.
        if (mode == ConnectionMode::standalone)
            co_return AppBootstrap::ConnectionMode::Standalone;
        co_return AppBootstrap::ConnectionMode::Connected;
    };
    s.loadKioskConfig = [c]() -> QCoro::Task<std::optional<AppBootstrap::Kiosk>> {
        auto store = c->read(kioskModeStoreProvider);
        const std::optional<KioskConfig> config = co_await store->load();
        if (!config)
            co_return std::nullopt;
        co_return AppBootstrap::Kiosk{config->userId, config->authToken};
    };
    s.ensureKioskSyncedWithRuntime =
        [c](AppBootstrap::Kiosk kiosk) -> QCoro::Task<AppBootstrap::Kiosk> {
        auto service = c->read(kioskRuntimeServiceProvider);
        // The kiosk is turned into the store's type and back, so the bootstrap sees only its own
        // types. The pair returned is the one the service answered with, not the one passed in.
        const KioskConfig stored{kiosk.userId, kiosk.authToken};
        const KioskConfig linked = co_await service->ensureKioskSyncedWithRuntime(stored);
        co_return AppBootstrap::Kiosk{linked.userId, linked.authToken};
    };
    s.currentSession = [c]() {
        const UserSession session = c->read(userSessionProvider);
        AppBootstrap::Session out;
        // A kiosk session is not "authenticated" here, even though it may run the app. The user id
        // is filled in on its own, whenever the session has a user.
        out.authenticated = session.state == UserSessionState::authenticated;
        if (session.user)
            out.userId = session.user->id;
        return out;
    };
    s.ensureUserSyncedWithRuntime = [c](QString userId) -> QCoro::Task<QString> {
        const UserSession session = c->read(userSessionProvider);
        // The id was taken at an earlier step, and the user may have signed out or switched since.
        // If it was "a" and the session now holds "b", the step throws instead of syncing b's
        // account on behalf of a.
        if (!session.user || session.user->id != userId)
            throw StateError(QStringLiteral("The signed-in account changed"));
        auto service = c->read(runtimeAuthServiceProvider);
        const LocalUserAccount account =
            co_await service->ensureUserSyncedWithRuntime(*session.user);
        co_return account.id;
    };
    s.readRuntimeToken = [c](QString userId) -> QCoro::Task<std::optional<QString>> {
        auto store = c->read(userCredentialStoreProvider);
        co_return co_await store->readRuntimeToken(userId);
    };
    s.saveTokenForUser = [c](QString userId, QString token) -> QCoro::Task<> {
        auto store = c->read(runtimeConfigStoreProvider);
        // Loaded first and saved back with the new token, so the rest of the user's stored
        // configuration is carried over.
        const RuntimeConfig config = co_await store->loadForUser(userId);
        co_await store->saveForUser(userId, config.withAuthToken(token));
    };
    s.syncIfConfigured = [c]() -> QCoro::Task<> {
        const UserSession session = c->read(userSessionProvider);
        // A signed-in user comes before the kiosk's user; with neither there is nobody to sync for
        // and the step ends quietly.
        std::optional<QString> userId =
            session.user ? std::optional<QString>(session.user->id) : session.kioskUserId;
        if (!userId)
            co_return;
        const SessionRuntimeHooks hooks = c->read(sessionRuntimeHooksProvider);
        if (hooks.syncIfConfigured)
            co_await hooks.syncIfConfigured(*c, *userId);
    };
    s.markBootstrapError = [c](std::exception_ptr error) {
        // The same text goes to the log and to the connection notifier, so what is shown and what
        // is logged agree.
        const QString text = errorText(error);
        kestruneLogger().warning(QStringLiteral("Embedded runtime failed: ") + text);
        c->notifier(runtimeConnectionProvider)->markBootstrapError(text);
    };
    return s;
}

} // namespace

KestruneApp::Services containerServices(Container &container)
{
    Container *c = &container;
    KestruneApp::Services s;
    s.redirectState = [c]() {
        const UserSession session = c->read(userSessionProvider);
        RedirectState state;
        state.session = routerState(session.state);
        state.hasUser = session.user.has_value();
        state.kioskPreview = c->read(kioskShowDisabledProvider);
        return state;
    };
    s.setKioskPreview = [c](bool on) {
        auto notifier = c->notifier(kioskShowDisabledProvider);
        if (on)
            notifier->showDisabled();
        else
            notifier->hideDisabled();
    };
    s.search = [c](QString query,
                   std::shared_ptr<SearchTicket> ticket) -> QCoro::Task<QList<SearchHit>> {
        // Read, not watched: each search uses the context active when it starts.
        const std::optional<QString> contextId = filterContextId(c->read(activeContextProvider));
        auto service = c->read(searchServiceProvider);
        QList<SearchHit> hits = co_await service->search(query, contextId, std::move(ticket));
        co_return hits;
    };
    s.signOut = [c]() -> QCoro::Task<> {
        auto session = c->notifier(userSessionProvider);
        co_await session->signOut();
    };
    s.bootstrap = bootstrapSteps(c);
    return s;
}

std::shared_ptr<void> bindContainer(Container &c, KestruneApp &app, SystemTheme *theme)
{
    // The vector is returned as a shared_ptr<void>, which still destroys it as a vector: when the
    // last holder lets go, the subscriptions go with it.
    auto subscriptions = std::make_shared<std::vector<Subscription>>();
    AppRouter *router = app.router();
    AppShellModel *shell = app.shell();

    subscriptions->push_back(c.listen(
        userSessionProvider,
        [router, shell](const UserSession &session) {
            // Without a user the three fields are set to empty strings, so nothing of the previous
            // profile stays in the shell. A user without an image also clears the path.
            shell->setProfileDisplayName(session.user ? session.user->displayName : QString());
            shell->setProfileUsername(session.user ? session.user->username : QString());
            shell->setProfileImagePath(session.user ? session.user->imagePath.value_or(QString())
                                                    : QString());
            // The session is published before the active user moves: a page that a redirect
            // built at once would read the store of nobody. Redirect once the change is whole.
            QMetaObject::invokeMethod(router, &AppRouter::refresh, Qt::QueuedConnection);
        },
        true));
    // The search's indexes are built while the user looks around, not by the first search.
    Container *container = &c;
    subscriptions->push_back(c.listen(
        activeUserIdProvider,
        [container](const std::optional<QString> &id) {
            // Done before the test for a user, so it happens on a sign-out as well as on a switch.
            forgetTopologyKeptView();
            if (!id) {
                // What the user's pages held is freed by now or soon, on the pool: give it back.
                trimHeapSoon();
                return;
            }
            // The container is passed as an argument, not captured: arguments are copied into the
            // coroutine's frame, while captures would die with this temporary lambda at the first
            // suspension.
            detach([](Container *c) -> QCoro::Task<> {
                // Once the change of user is whole, as for the router above.
                co_await nextTick();
                // The user may have signed out during the tick. Only the presence of a user is
                // tested, not that it is the same one, so the work below serves whoever is active
                // now.
                if (!c->read(activeUserIdProvider))
                    co_return;
                // A store that could not be read was set aside as it opened: said once, on
                // screen, with where the copy is.
                auto database = c->read(appDatabaseProvider);
                std::optional<QString> notice;
                try {
                    // A failure here leaves the notice empty and must not stop the preparation of
                    // the search further down.
                    notice = co_await database->takeSetAsideNotice();
                } catch (...) {
                    // A store that does not open at all: the search's preparation says so.
                }
                if (notice)
                    KestruneMessenger::instance()->showSnackBar(*notice, setAsideNoticeMs);
                co_await c->read(searchServiceProvider)->prepare();
            }(container));
        },
        true));
    // The flag's value is not needed: the redirectState callback reads the same provider itself.
    subscriptions->push_back(
        c.listen(kioskShowDisabledProvider, [router](bool) { router->refresh(); }));
    subscriptions->push_back(c.listen(
        isKioskSessionProvider, [shell](bool kiosk) { shell->setKioskSession(kiosk); }, true));
    subscriptions->push_back(c.listen(
        kioskConfigurationHiddenProvider,
        [shell](bool hidden) { shell->setConfigurationHidden(hidden); }, true));
    subscriptions->push_back(c.listen(
        kioskConfigurationReadOnlyProvider,
        [shell](bool readOnly) { shell->setConfigurationReadOnly(readOnly); }, true));
    subscriptions->push_back(c.listen(
        shellTitleOverrideProvider,
        [shell](const std::optional<QString> &title) {
            // No override reaches the shell as an empty string.
            shell->setTitleOverride(title.value_or(QString()));
        },
        true));
    // The stream may emit while it is first built: build it by a read before listening, so
    // the listener never reads it in the middle of that build.
    const auto showCount = [shell](const AsyncValue<int> &count) {
        // -1 means that no count is known, as while loading or after a failure, which keeps it
        // apart from a real count of 0.
        shell->setOpenAlertCount(count.hasValue() ? *count.valueOrNone() : -1);
    };
    showCount(c.read(openAlertCountProvider));
    subscriptions->push_back(c.listen(openAlertCountProvider, showCount));
    // The theme may be null, and then no subscription to the theme mode is made.
    if (theme) {
        subscriptions->push_back(c.listen(
            themeModeProvider,
            [theme](const AsyncValue<ThemeMode> &mode) {
                // Three outcomes: true for dark, false for light, and empty for another mode or
                // for a value that is not there yet, which leaves the theme without a user's
                // choice.
                std::optional<bool> dark;
                if (mode.hasValue() && *mode.valueOrNone() == ThemeMode::dark)
                    dark = true;
                else if (mode.hasValue() && *mode.valueOrNone() == ThemeMode::light)
                    dark = false;
                theme->setUserChoice(dark);
            },
            true));
    }
    return subscriptions;
}

} // namespace kestrune
