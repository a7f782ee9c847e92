#pragma once

#include "modules/settings/settings_backend.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestrune {

/// The settings page's own state: the tab it opens on, the General tab (theme, passkeys, the
/// connection banner) and the Advanced tab (metrics cache, server mode, connection mode and
/// the runtime connection override). It lives as long as the page, across tab switches.
class SettingsPageController : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    /// The route's tab name ("general", "providers"...); sets initialTab.
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY changed)
    Q_PROPERTY(int initialTab READ initialTab NOTIFY changed)
    Q_PROPERTY(bool kioskReadOnly READ kioskReadOnly NOTIFY changed)
    Q_PROPERTY(bool configLoaded READ configLoaded NOTIFY changed)

    // General.
    /// "system", "light" or "dark"; "system" while loading or failed.
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY changed)
    Q_PROPERTY(bool themeLoading READ themeLoading NOTIFY changed)
    Q_PROPERTY(bool passkeySupported READ passkeySupported NOTIFY changed)
    Q_PROPERTY(bool passkeyBusy READ passkeyBusy NOTIFY changed)
    Q_PROPERTY(QString passkeyMessage READ passkeyMessage NOTIFY changed)
    /// "disconnected", "connecting", "connected" or "error".
    Q_PROPERTY(QString connectionStatus READ connectionStatus NOTIFY changed)
    Q_PROPERTY(QString connectionHeadline READ connectionHeadline NOTIFY changed)
    Q_PROPERTY(QString connectionMessage READ connectionMessage NOTIFY changed)
    Q_PROPERTY(QString lastSyncLine READ lastSyncLine NOTIFY changed)
    /// The banner's lines joined by line breaks, as copied.
    Q_PROPERTY(QString connectionText READ connectionText NOTIFY changed)
    /// An error with a message shows in the error box rather than the log box.
    Q_PROPERTY(bool connectionShowsError READ connectionShowsError NOTIFY changed)

    // Advanced.
    Q_PROPERTY(QString metricsMinutes READ metricsMinutes WRITE setMetricsMinutes NOTIFY changed)
    Q_PROPERTY(bool metricsLoaded READ metricsLoaded NOTIFY changed)
    Q_PROPERTY(bool metricsSaving READ metricsSaving NOTIFY changed)
    Q_PROPERTY(QString metricsLoadError READ metricsLoadError NOTIFY changed)
    Q_PROPERTY(
        bool serverModeEnabled READ serverModeEnabled WRITE setServerModeEnabled NOTIFY changed)
    /// "localSubnet" or "anywhere".
    Q_PROPERTY(QString serverModeScope READ serverModeScope WRITE setServerModeScope NOTIFY changed)
    Q_PROPERTY(QString localSubnetSubtitle READ localSubnetSubtitle NOTIFY changed)
    Q_PROPERTY(bool serverModeApplying READ serverModeApplying NOTIFY changed)
    Q_PROPERTY(QString serverModeMessage READ serverModeMessage NOTIFY changed)
    /// "connected" or "standalone".
    Q_PROPERTY(QString connectionMode READ connectionMode NOTIFY changed)
    Q_PROPERTY(bool connectionModeBusy READ connectionModeBusy NOTIFY changed)
    Q_PROPERTY(
        bool runtimeSyncEnabled READ runtimeSyncEnabled WRITE setRuntimeSyncEnabled NOTIFY changed)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY changed)
    /// Empty during the kiosk preview, whatever is stored: anyone at the screen can read it.
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY changed)
    Q_PROPERTY(bool fieldsLocked READ fieldsLocked NOTIFY changed)

public:
    explicit SettingsPageController(QObject *parent = nullptr);
    explicit SettingsPageController(SettingsBackend backend, QObject *parent = nullptr);
    ~SettingsPageController() override;

    QString tab() const { return m_tab; }
    void setTab(const QString &tab);
    int initialTab() const { return m_initialTab; }
    /// The clamped tab index for a route's tab name or a number.
    Q_INVOKABLE static int clampTab(int index);
    bool kioskReadOnly() const { return m_kioskReadOnly; }
    bool configLoaded() const { return m_configLoaded; }

    QString themeMode() const;
    bool themeLoading() const { return m_theme.isLoading(); }
    bool passkeySupported() const { return m_passkeySupported; }
    bool passkeyBusy() const { return m_passkeyBusy; }
    QString passkeyMessage() const { return m_passkeyMessage; }
    QString connectionStatus() const;
    QString connectionHeadline() const;
    QString connectionMessage() const { return m_connection.message.value_or(QString()); }
    QString lastSyncLine() const;
    QString connectionText() const;
    bool connectionShowsError() const;

    QString metricsMinutes() const { return m_metricsMinutes; }
    void setMetricsMinutes(const QString &text);
    bool metricsLoaded() const { return m_metricsLoaded; }
    bool metricsSaving() const { return m_metricsSaving; }
    QString metricsLoadError() const { return m_metricsLoadError; }
    bool serverModeEnabled() const { return m_serverModeEnabled; }
    void setServerModeEnabled(bool enabled);
    QString serverModeScope() const;
    void setServerModeScope(const QString &scope);
    QString localSubnetSubtitle() const;
    bool serverModeApplying() const { return m_serverModeApplying; }
    QString serverModeMessage() const { return m_serverModeMessage; }
    QString connectionMode() const { return name(m_connectionMode); }
    bool connectionModeBusy() const { return m_connectionModeBusy; }
    bool runtimeSyncEnabled() const { return m_runtimeSyncEnabled; }
    void setRuntimeSyncEnabled(bool enabled);
    QString url() const { return m_url; }
    void setUrl(const QString &url);
    QString token() const { return m_kioskReadOnly ? QString() : m_token; }
    void setToken(const QString &token);
    bool fieldsLocked() const { return m_fieldsLocked; }

    /// The configuration the runtime fields describe.
    RuntimeConfig currentConfig() const;

    QCoro::Task<> loadConfig();
    QCoro::Task<> loadMetricsCacheConfig(RuntimeConfig config);
    QCoro::Task<> syncNow();
    QCoro::Task<> registerPasskeyNow();
    QCoro::Task<> saveMetricsCacheNow();
    QCoro::Task<> applyServerModeNow();
    QCoro::Task<> switchConnectionMode(ConnectionMode mode);
    QCoro::Task<> testConnectionNow();
    QCoro::Task<> saveNow();

    Q_INVOKABLE void chooseThemeMode(const QString &mode);
    Q_INVOKABLE void registerPasskey();
    Q_INVOKABLE void sync();
    Q_INVOKABLE void saveMetricsCache();
    Q_INVOKABLE void applyServerMode();
    Q_INVOKABLE void chooseConnectionMode(const QString &mode);
    /// The lock was pressed while unlocked: locks without asking.
    Q_INVOKABLE void lockFields();
    /// The warning dialog answered Unlock.
    Q_INVOKABLE void unlockFields();
    Q_INVOKABLE void testConnection();
    Q_INVOKABLE void save();

Q_SIGNALS:
    void changed();

private:
    void refreshWatched();

    SettingsBackend m_backend;
    std::shared_ptr<void> m_subscription;
    QString m_tab = QStringLiteral("general");
    int m_initialTab = 0;
    bool m_kioskReadOnly = false;
    AsyncValue<ThemeMode> m_theme;
    RuntimeConnectionState m_connection;

    bool m_configLoaded = false;
    bool m_configLoading = false;
    bool m_configSaving = false;
    bool m_passkeySupported = false;
    bool m_passkeyBusy = false;
    QString m_passkeyMessage;

    QString m_metricsMinutes = QStringLiteral("5");
    bool m_metricsLoaded = false;
    bool m_metricsSaving = false;
    QString m_metricsLoadError;
    bool m_serverModeEnabled = false;
    ServerModeAllowScope m_serverModeScope = ServerModeAllowScope::localSubnet;
    std::optional<QString> m_lanCidr;
    bool m_serverModeApplying = false;
    QString m_serverModeMessage;
    ConnectionMode m_connectionMode = ConnectionMode::connected;
    bool m_connectionModeBusy = false;

    bool m_runtimeSyncEnabled = true;
    QString m_url;
    QString m_token;
    bool m_fieldsLocked = true;
};

} // namespace kestrune
