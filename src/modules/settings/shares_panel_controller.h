#pragma once

#include "modules/settings/settings_backend.h"
#include "shared/pages/page_load.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// The Sharing tab: grants the user made and received on the daemon, revoking an outgoing one,
/// and the way into the create-share sheet.
class SharesPanelController : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    /// {id, title, subtitle, icon} per grant made, in the daemon's order.
    Q_PROPERTY(QVariantList outgoing READ outgoing NOTIFY changed)
    /// {id, title, subtitle} per grant received.
    Q_PROPERTY(QVariantList incoming READ incoming NOTIFY changed)

public:
    explicit SharesPanelController(QObject *parent = nullptr);
    explicit SharesPanelController(SettingsBackend backend, QObject *parent = nullptr);
    ~SharesPanelController() override;

    bool loading() const { return m_load.loading(); }
    bool hasError() const { return m_load.status() == PageLoad::Status::error; }
    QString error() const { return m_load.errorText(); }
    QVariantList outgoing() const;
    QVariantList incoming() const;
    const QList<RuntimeUserSummary> &users() const { return m_users; }

    QString labelFor(const QString &targetId) const;
    QString usernameFor(const QString &userId) const;
    QString displayNameFor(const QString &userId) const;

    QCoro::Task<> load();
    QCoro::Task<> revokeNow(ShareGrantModel grant);
    /// Reads the configuration; when usable, keeps it for the sheet and asks for the sheet.
    QCoro::Task<> openCreateShareNow();
    /// The configuration and signed-in user the last sheet was opened with.
    std::optional<RuntimeConfig> sheetConfig() const { return m_sheetConfig; }
    std::optional<QString> sheetUserId() const { return m_sheetUserId; }

    Q_INVOKABLE void reload();
    /// Emits revokeConfirmationRequested for the outgoing grant.
    Q_INVOKABLE void requestRevoke(const QString &grantId);
    Q_INVOKABLE void confirmRevoke(const QString &grantId);
    /// Emits createSheetRequested when the connection is usable.
    Q_INVOKABLE void openCreateShare();

Q_SIGNALS:
    void changed();
    void revokeConfirmationRequested(const QString &grantId, const QString &text);
    void createSheetRequested();

private:
    SettingsBackend m_backend;
    PageLoad m_load;
    ShareGrantCollection m_shares;
    QList<RuntimeUserSummary> m_users;
    QHash<QString, QString> m_labels;
    std::optional<RuntimeConfig> m_sheetConfig;
    std::optional<QString> m_sheetUserId;
};

/// The create-share sheet: who, what, and with which permission.
class CreateShareController : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    /// The panel that opens the sheet; its users are offered.
    Q_PROPERTY(SharesPanelController *panel READ panel WRITE setPanel NOTIFY changed)
    Q_PROPERTY(bool loadingTargets READ loadingTargets NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    /// "Sam (@sam)" per user offered.
    Q_PROPERTY(QStringList granteeLabels READ granteeLabels NOTIFY changed)
    /// "Provider: Home Assistant" per target.
    Q_PROPERTY(QStringList targetLabels READ targetLabels NOTIFY changed)
    Q_PROPERTY(int granteeIndex READ granteeIndex WRITE setGranteeIndex NOTIFY changed)
    Q_PROPERTY(int targetIndex READ targetIndex WRITE setTargetIndex NOTIFY changed)
    /// 0 read, 1 write, 2 admin.
    Q_PROPERTY(int permissionIndex READ permissionIndex WRITE setPermissionIndex NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)

public:
    explicit CreateShareController(QObject *parent = nullptr);
    explicit CreateShareController(SettingsBackend backend, QObject *parent = nullptr);
    ~CreateShareController() override;

    SharesPanelController *panel() const { return m_panel; }
    void setPanel(SharesPanelController *panel);
    /// What the sheet is given: the configuration, the signed-in user and the panel's users.
    void setup(RuntimeConfig config, std::optional<QString> currentUserId,
               QList<RuntimeUserSummary> users);

    bool loadingTargets() const { return m_loadingTargets; }
    bool submitting() const { return m_submitting; }
    QString error() const { return m_error.value_or(QString()); }
    QList<RuntimeUserSummary> granteeOptions() const;
    QStringList granteeLabels() const;
    QStringList targetLabels() const;
    int granteeIndex() const { return m_granteeIndex; }
    void setGranteeIndex(int index);
    int targetIndex() const { return m_targetIndex; }
    void setTargetIndex(int index);
    int permissionIndex() const { return int(m_permission); }
    void setPermissionIndex(int index);
    bool canSubmit() const;

    QCoro::Task<> loadTargets();
    /// True when the share was created (the sheet closes).
    QCoro::Task<bool> submitNow();

    Q_INVOKABLE void submit();

Q_SIGNALS:
    void changed();
    void created();

private:
    SettingsBackend m_backend;
    QPointer<SharesPanelController> m_panel;
    std::optional<RuntimeConfig> m_config;
    std::optional<QString> m_currentUserId;
    QList<RuntimeUserSummary> m_users;
    bool m_loadingTargets = true;
    bool m_submitting = false;
    std::optional<QString> m_error;
    QList<ShareTargetOption> m_targets;
    int m_granteeIndex = -1;
    int m_targetIndex = -1;
    SharePermission m_permission = SharePermission::read;
};

} // namespace kestrune
