/*
 * Runs start-up as one coroutine over injected functions. Three steps are awaited in order, and
 * the first to throw is reported and ends the run. After them, a connected installation stores its
 * runtime token before synchronising.
 */
#include "app/app_bootstrap.h"

namespace kestrune {

AppBootstrap::AppBootstrap(Steps steps)
    : m_steps(std::move(steps))
{}

QCoro::Task<> AppBootstrap::run()
{
    std::exception_ptr stageOneError;
    try {
        co_await m_steps.migrateLegacyInstallIfNeeded();
        co_await m_steps.sessionReady();
        co_await m_steps.embeddedRuntimeStatus();
    } catch (...) {
        stageOneError = std::current_exception();
    }
    if (stageOneError) {
        m_steps.markBootstrapError(stageOneError);
        co_return;
    }
    try {
        const ConnectionMode mode = co_await m_steps.loadConnectionMode();
        // Standalone mode skips the token step but still reaches syncIfConfigured; a throw from
        // the token step skips the synchronisation.
        if (mode == ConnectionMode::Connected)
            co_await ensureRuntimeAuthBeforeSync();
        co_await m_steps.syncIfConfigured();
    } catch (...) {
        // Background start-up work: errors show only in the connection state.
    }
}

QCoro::Task<> AppBootstrap::ensureRuntimeAuthBeforeSync()
{
    const std::optional<Kiosk> kiosk = co_await m_steps.loadKioskConfig();
    if (kiosk) {
        // The id and token are saved from the returned record, so a change made by linking is
        // kept.
        const Kiosk linked = co_await m_steps.ensureKioskSyncedWithRuntime(*kiosk);
        co_await m_steps.saveTokenForUser(linked.userId, linked.authToken);
        co_return;
    }
    const Session session = m_steps.currentSession();
    if (!session.authenticated || !session.userId)
        co_return;
    const QString userId = co_await m_steps.ensureUserSyncedWithRuntime(*session.userId);
    const std::optional<QString> token = co_await m_steps.readRuntimeToken(userId);
    // A missing or empty token is never passed on for saving.
    if (token && !token->isEmpty())
        co_await m_steps.saveTokenForUser(userId, *token);
}

} // namespace kestrune
