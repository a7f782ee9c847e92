#pragma once

#include "modules/settings/settings_backend.h"
#include "shared/pages/page_load.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestrune {

/// The discovery card of the Advanced tab: scans the local subnet for daemons, pairs with one,
/// and shows the pairing link of the configured runtime for another device. The link carries
/// the bearer token, so its QR code shows only after an explicit reveal, and never during the
/// kiosk preview.
class RuntimeDiscoveryController : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(int scanDone READ scanDone NOTIFY changed)
    Q_PROPERTY(int scanTotal READ scanTotal NOTIFY changed)
    Q_PROPERTY(QString scanError READ scanError NOTIFY changed)
    /// {host, baseUrl, subtitle, hasVersion, version} per runtime found.
    Q_PROPERTY(QVariantList results READ results NOTIFY changed)
    /// After a scan that found nothing.
    Q_PROPERTY(bool showNoneFound READ showNoneFound NOTIFY changed)
    /// "loading", "error", "configured" or "unconfigured".
    Q_PROPERTY(QString configState READ configState NOTIFY changed)
    Q_PROPERTY(QString configError READ configError NOTIFY changed)
    Q_PROPERTY(QString configuredUrl READ configuredUrl NOTIFY changed)
    /// The pairing link of a complete configuration, else empty (also in the kiosk preview,
    /// whose screen is anyone's: the link carries the auth token).
    Q_PROPERTY(QString pairingLink READ pairingLink NOTIFY changed)
    Q_PROPERTY(bool kioskReadOnly READ kioskReadOnly NOTIFY changed)

public:
    explicit RuntimeDiscoveryController(QObject *parent = nullptr);
    explicit RuntimeDiscoveryController(SettingsBackend backend, QObject *parent = nullptr);
    ~RuntimeDiscoveryController() override;

    bool scanning() const { return m_scanning; }
    int scanDone() const { return m_scanDone; }
    int scanTotal() const { return m_scanTotal; }
    QString scanError() const { return m_scanError; }
    QVariantList results() const;
    const QList<DiscoveredKestruneRuntime> &runtimes() const { return m_results; }
    bool showNoneFound() const { return !m_scanning && m_results.isEmpty() && m_scanDone > 0; }
    QString configState() const { return m_configState; }
    QString configError() const { return m_configError; }
    QString configuredUrl() const;
    QString pairingLink() const;
    bool kioskReadOnly() const { return m_kioskReadOnly; }

    QCoro::Task<> scanNow();
    /// After the dialog: pairs when it answered yes with a non-blank token.
    QCoro::Task<> pairNow(DiscoveredKestruneRuntime runtime, bool confirmed, QString token);

    Q_INVOKABLE void scan();
    /// Keeps the runtime at `index` for the dialog and emits pairDialogRequested. The token
    /// field starts empty: the token to enter is the host's own, never this account's.
    Q_INVOKABLE void startPairing(int index);
    /// The dialog's answer for the runtime it showed, whatever a scan did to the list since.
    Q_INVOKABLE void finishPairing(int pairingId, bool confirmed, const QString &token);

Q_SIGNALS:
    void changed();
    void pairDialogRequested(int pairingId, const QString &title, const QString &runtimeLine,
                             const QString &versionLine);

private:
    void refreshConfig();
    std::shared_ptr<KestruneLanDiscovery> discovery();

    SettingsBackend m_backend;
    std::shared_ptr<void> m_subscription;
    std::shared_ptr<KestruneLanDiscovery> m_discovery;
    bool m_scanning = false;
    int m_scanDone = 0;
    int m_scanTotal = 0;
    QString m_scanError;
    QList<DiscoveredKestruneRuntime> m_results;
    QString m_configState = QStringLiteral("loading");
    QString m_configError;
    std::optional<RuntimeConfig> m_config;
    /// This machine's LAN address while server mode is on.
    std::optional<QString> m_lanHost;
    /// The runtime the open pairing dialog names, under the id the dialog was given.
    std::optional<DiscoveredKestruneRuntime> m_pairing;
    int m_pairingId = 0;
    /// The shown configuration's read: only the newest reaches the panel.
    PageLoad m_configLoad{this};
    bool m_kioskReadOnly = false;
};

} // namespace kestrune
