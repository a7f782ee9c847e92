/*
 * Runs a setup view's daemon operations as coroutines that may outlive the view, with a busy flag
 * and an error text around them. A connect or disconnect passes from changeConnection through
 * guarded, which catches failures, to the change itself, the connection sync and refreshStatus.
 * After a wait, a QPointer is checked before the controller is used again.
 */
#include "modules/providers/provider_setup_controller.h"

#include "core/auth/runtime_config_store.h"
#include "core/common/errors.h"
#include "core/container/container.h"
#include "core/runtime/installation_settings.h"
#include "core/session/runtime_connection_notifier.h"

#include <QPointer>

namespace kestrune {

ProviderSetupController::ProviderSetupController(Container &container, QObject *parent)
    : QObject(parent)
    , m_container(container)
{}

RuntimeConfig ProviderSetupController::loopbackConfig()
{
    return RuntimeConfig::builtInDefault().withAuthToken(installation::developmentToken());
}

void ProviderSetupController::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void ProviderSetupController::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

void ProviderSetupController::setErrorFromCurrentException()
{
    setError(errorText(std::current_exception()));
}

// A body that succeeds leaves busy on; ending it is then up to the body, as readStatus does once
// its answer is applied. The body is taken by value so that its captures live in this coroutine's
// frame while it runs.
QCoro::Task<> ProviderSetupController::guarded(std::function<QCoro::Task<>()> body)
{
    QPointer<ProviderSetupController> self(this);
    setBusy(true);
    clearError();
    try {
        co_await body();
    } catch (...) {
        if (self) {
            self->setBusy(false);
            self->setErrorFromCurrentException();
        }
    }
}

QCoro::Task<> ProviderSetupController::syncConnection(Container *container, RuntimeConfig config)
{
    auto connection = container->notifier(runtimeConnectionProvider);
    co_await connection->sync(config);
}

QCoro::Task<> ProviderSetupController::changeConnection(RuntimeConfig config,
                                                        std::function<QCoro::Task<>()> change,
                                                        bool synchronise,
                                                        std::function<void()> done)
{
    QPointer<ProviderSetupController> self(this);
    // Fetched before the first wait, so the body reaches the container without going through a
    // controller that may be gone.
    Container *container = &m_container;
    const std::function<QCoro::Task<>()> body = [=]() -> QCoro::Task<> {
        co_await change();
        if (!self)
            co_return;
        if (synchronise)
            co_await syncConnection(container, config);
        if (!self)
            co_return;
        co_await self->refreshStatus();
        if (self && done)
            done();
    };
    co_await guarded(body);
}

QCoro::Task<> ProviderSetupController::refreshStatus()
{
    co_return;
}

QCoro::Task<> ProviderSetupController::start()
{
    QPointer<ProviderSetupController> self(this);
    auto store = m_container.read(runtimeConfigStoreProvider);
    const RuntimeConfig config = co_await store->load();
    if (!self)
        co_return;
    // Set before refreshStatus, so that a status read works with the stored configuration instead
    // of the built-in one.
    m_config = config;
    co_await refreshStatus();
}

} // namespace kestrune
