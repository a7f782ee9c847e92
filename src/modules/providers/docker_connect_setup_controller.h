#pragma once

#include "core/runtime/docker_config_service.h"
#include "modules/providers/provider_setup_controller.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariantList>

#include <optional>

namespace kestrune {

/// One socket the engine may listen on.
struct SocketPreset
{
    QString label;
    QString path;

    bool operator==(const SocketPreset &) const = default;
};

/// The container engine's setup view: the socket path (typed or from a preset), whether
/// stopped containers are discovered, connect and disconnect.
class DockerConnectSetupController : public ProviderSetupController
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString socketPath READ socketPath WRITE setSocketPath NOTIFY socketPathChanged)
    Q_PROPERTY(bool includeStopped READ includeStopped WRITE setIncludeStopped NOTIFY
                   includeStoppedChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY statusChanged)
    Q_PROPERTY(QString connectedText READ connectedText NOTIFY statusChanged)
    /// {label, path} objects.
    Q_PROPERTY(QVariantList presets READ presetList NOTIFY statusChanged)

public:
    static const QString defaultSocketPath;

    explicit DockerConnectSetupController(QObject *parent = nullptr);
    /// `start` false leaves loading the configuration and the status to the caller (tests).
    DockerConnectSetupController(Container &container, bool start, QObject *parent = nullptr);

    QString socketPath() const { return m_socketPath; }
    void setSocketPath(const QString &path);
    bool includeStopped() const { return m_includeStopped; }
    void setIncludeStopped(bool include);
    bool connected() const { return m_status && m_status->connected; }
    QString connectedText() const;
    const std::optional<DockerConfigStatus> &status() const { return m_status; }

    /// "Docker default" always; "Podman machine" below HOME when HOME is set.
    static QList<SocketPreset> presets();
    QVariantList presetList() const;

    QCoro::Task<> refreshStatus() override;
    QCoro::Task<> connectEngine();
    QCoro::Task<> disconnectEngine();

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void connectClicked();
    Q_INVOKABLE void disconnectClicked();

Q_SIGNALS:
    void socketPathChanged();
    void includeStoppedChanged();
    void statusChanged();

private:
    std::shared_ptr<DockerConfigService> m_service;
    QString m_socketPath = defaultSocketPath;
    bool m_includeStopped = true;
    std::optional<DockerConfigStatus> m_status;
};

} // namespace kestrune
