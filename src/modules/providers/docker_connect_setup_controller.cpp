#include "modules/providers/docker_connect_setup_controller.h"

#include "core/common/async.h"
#include "core/container/container.h"
#include "core/platform/process_env.h"
#include "modules/providers/provider_service.h"
#include "modules/providers/providers_backend.h"

#include <QVariantMap>

namespace kestrune {

const QString DockerConnectSetupController::defaultSocketPath =
    QStringLiteral("/var/run/docker.sock");

namespace {

const QString dockerType = QStringLiteral("docker.engine");

} // namespace

DockerConnectSetupController::DockerConnectSetupController(QObject *parent)
    : DockerConnectSetupController(providersContainer(), true, parent)
{}

DockerConnectSetupController::DockerConnectSetupController(Container &container, bool start,
                                                           QObject *parent)
    : ProviderSetupController(container, parent)
    , m_service(std::make_shared<DockerConfigService>(createDaemonHttpClient()))
{
    if (start)
        detach(this->start());
}

void DockerConnectSetupController::setSocketPath(const QString &path)
{
    if (path == m_socketPath)
        return;
    markEdited();
    m_socketPath = path;
    Q_EMIT socketPathChanged();
}

void DockerConnectSetupController::setIncludeStopped(bool include)
{
    if (include == m_includeStopped)
        return;
    markEdited();
    m_includeStopped = include;
    Q_EMIT includeStoppedChanged();
}

QString DockerConnectSetupController::connectedText() const
{
    const QString path = m_status && m_status->socketPath && !m_status->socketPath->isEmpty()
                             ? *m_status->socketPath
                             : defaultSocketPath;
    return QStringLiteral("Connected (") + path + QLatin1Char(')');
}

QList<SocketPreset> DockerConnectSetupController::presets()
{
    QList<SocketPreset> list{{QStringLiteral("Docker default"), defaultSocketPath}};
    const std::optional<QString> home = ProcessEnv::get(QStringLiteral("HOME"));
    if (home && !home->isEmpty())
        list.append(
            {QStringLiteral("Podman machine"),
             *home + QStringLiteral("/.local/share/containers/podman/machine/qemu/podman.sock")});
    return list;
}

QVariantList DockerConnectSetupController::presetList() const
{
    QVariantList list;
    for (const SocketPreset &preset : presets())
        list.append(QVariantMap{{QStringLiteral("label"), preset.label},
                                {QStringLiteral("path"), preset.path}});
    return list;
}

QCoro::Task<> DockerConnectSetupController::refreshStatus()
{
    QPointer<DockerConnectSetupController> self(this);
    QCoro::Task<DockerConfigStatus> read = m_service->getStatus(m_config);
    const auto apply = [this](const DockerConfigStatus &status, bool fillForm) {
        m_status = status;
        if (fillForm) {
            setIncludeStopped(status.includeStopped);
            if (status.socketPath && !status.socketPath->isEmpty())
                setSocketPath(*status.socketPath);
        }
        Q_EMIT statusChanged();
    };
    const bool applied = co_await readStatus(std::move(read), apply);
    if (applied && self)
        self->clearError();
}

QCoro::Task<> DockerConnectSetupController::connectEngine()
{
    const QString path = m_socketPath.trimmed();
    if (path.isEmpty()) {
        setError(QStringLiteral("Engine socket path is required."));
        co_return;
    }
    Container *container = &m_container;
    auto service = m_service;
    const RuntimeConfig config = m_config;
    const bool includeStopped = m_includeStopped;
    const std::function<QCoro::Task<>()> change = [=]() -> QCoro::Task<> {
        co_await ProviderService::ensureBundledPluginEnabled(*container, dockerType);
        co_await service->connect(config, includeStopped, path);
    };
    co_await changeConnection(config, change);
}

QCoro::Task<> DockerConnectSetupController::disconnectEngine()
{
    Container *container = &m_container;
    auto service = m_service;
    const RuntimeConfig config = m_config;
    const std::function<QCoro::Task<>()> change = [=]() -> QCoro::Task<> {
        co_await service->disconnect(config);
        co_await ProviderService::unloadBundledPlugin(*container, dockerType);
    };
    co_await changeConnection(config, change);
}

void DockerConnectSetupController::refresh()
{
    detach(refreshStatus());
}

void DockerConnectSetupController::connectClicked()
{
    if (busy())
        return;
    detach(connectEngine());
}

void DockerConnectSetupController::disconnectClicked()
{
    if (busy())
        return;
    detach(disconnectEngine());
}

} // namespace kestrune
