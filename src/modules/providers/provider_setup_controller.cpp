#include "modules/providers/provider_setup_controller.h"

#include "core/common/errors.h"
#include "core/runtime/installation_settings.h"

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

} // namespace kestrune
