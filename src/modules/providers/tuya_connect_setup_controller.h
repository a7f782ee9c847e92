#pragma once

#include "core/services/tuya_auth_service.h"
#include "modules/providers/provider_setup_controller.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <memory>
#include <optional>

#include <QQuickItem>
class QTimer;

namespace kestrune {

class QrScanModalHandle;

enum class TuyaConnectStep { idle, qr, connecting, connected };

/// What the Tuya status banner shows. `tone` is "tertiary", "warning", "connected",
/// "outline" or "error"; the view maps it to the theme.
struct TuyaConnectionBanner
{
    QString icon;
    QString tone;
    QString title;
    QString message;

    bool operator==(const TuyaConnectionBanner &) const = default;
};

/// "Open API" for an Open API link, "Smart Life" for any other; empty without a status.
QString tuyaMethodLabel(const std::optional<TuyaAuthStatus> &status);

TuyaConnectionBanner tuyaConnectionBanner(const std::optional<TuyaAuthStatus> &status,
                                          TuyaConnectStep step, const QString &error);

/// The Tuya account setup: QR sign-in by user code (polled every 2 s), Open API sign-in,
/// the link's status banner, the camera-stream check, refresh and disconnect.
class TuyaConnectSetupController : public ProviderSetupController
{
    Q_OBJECT
    QML_ELEMENT
    /// "idle", "qr", "connecting" or "connected".
    Q_PROPERTY(QString step READ stepName NOTIFY stateChanged)
    /// "sharing" or "openapi".
    Q_PROPERTY(QString method READ method NOTIFY stateChanged)
    Q_PROPERTY(bool statusConnected READ statusConnected NOTIFY stateChanged)
    Q_PROPERTY(bool configuredLooking READ configuredLooking NOTIFY stateChanged)
    Q_PROPERTY(bool streamReauthNeeded READ streamReauthNeeded NOTIFY stateChanged)
    Q_PROPERTY(QString streamReauthText READ streamReauthText NOTIFY stateChanged)
    Q_PROPERTY(bool secretStored READ secretStored NOTIFY stateChanged)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY stateChanged)
    Q_PROPERTY(QString primaryIcon READ primaryIcon NOTIFY stateChanged)
    Q_PROPERTY(QString intro READ intro NOTIFY stateChanged)
    Q_PROPERTY(QString bannerIcon READ bannerIcon NOTIFY stateChanged)
    Q_PROPERTY(QString bannerTone READ bannerTone NOTIFY stateChanged)
    Q_PROPERTY(QString bannerTitle READ bannerTitle NOTIFY stateChanged)
    Q_PROPERTY(QString bannerMessage READ bannerMessage NOTIFY stateChanged)
    Q_PROPERTY(QString userCode READ userCode WRITE setUserCode NOTIFY fieldsChanged)
    Q_PROPERTY(QString accessKey READ accessKey WRITE setAccessKey NOTIFY fieldsChanged)
    Q_PROPERTY(QString secretKey READ secretKey WRITE setSecretKey NOTIFY fieldsChanged)
    Q_PROPERTY(QString uid READ uid WRITE setUid NOTIFY fieldsChanged)
    Q_PROPERTY(QString baseUrl READ baseUrl WRITE setBaseUrl NOTIFY fieldsChanged)
    /// The QR login modal is open (also where no window can show it: tests).
    Q_PROPERTY(bool qrOpen READ qrOpen NOTIFY qrChanged)
    Q_PROPERTY(QString qrPayload READ qrPayload NOTIFY qrChanged)
    /// The item whose window shows the QR modal.
    Q_PROPERTY(QQuickItem *context READ context WRITE setContext NOTIFY contextChanged)

public:
    static const QString qrInstruction;
    static constexpr int pollIntervalMs = 2000;

    explicit TuyaConnectSetupController(QObject *parent = nullptr);
    /// `start` false leaves loading to the caller (tests).
    TuyaConnectSetupController(Container &container, bool start, QObject *parent = nullptr);
    ~TuyaConnectSetupController() override;

    TuyaConnectStep step() const { return m_step; }
    QString stepName() const;
    QString method() const
    {
        return m_openApi ? QStringLiteral("openapi") : QStringLiteral("sharing");
    }
    const std::optional<TuyaAuthStatus> &status() const { return m_status; }
    bool statusConnected() const { return m_status && m_status->connected; }
    bool configuredLooking() const;
    bool streamReauthNeeded() const;
    QString streamReauthText() const;
    bool secretStored() const { return m_secretStored; }
    QString primaryLabel() const;
    QString primaryIcon() const;
    QString intro() const;
    TuyaConnectionBanner banner() const { return tuyaConnectionBanner(m_status, m_step, error()); }
    QString bannerIcon() const { return banner().icon; }
    QString bannerTone() const { return banner().tone; }
    QString bannerTitle() const { return banner().title; }
    QString bannerMessage() const { return banner().message; }
    QString userCode() const { return m_userCode; }
    void setUserCode(const QString &v);
    QString accessKey() const { return m_accessKey; }
    void setAccessKey(const QString &v);
    QString secretKey() const { return m_secretKey; }
    void setSecretKey(const QString &v);
    QString uid() const { return m_uid; }
    void setUid(const QString &v);
    QString baseUrl() const { return m_baseUrl; }
    void setBaseUrl(const QString &v);
    bool qrOpen() const { return m_qrOpen; }
    QString qrPayload() const { return m_qrPayload; }
    QQuickItem *context() const { return m_context; }
    void setContext(QQuickItem *item);

    QCoro::Task<> refreshStatus() override;
    QCoro::Task<> startConnect();
    QCoro::Task<> connectOpenApi();
    QCoro::Task<> disconnect();
    void switchAuthMethod(bool openApi);

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void primaryClicked();
    Q_INVOKABLE void reauthenticate();
    /// "Re-authenticate" in the stream dialog: the QR sign-in, whatever the method.
    Q_INVOKABLE void qrSignIn();
    Q_INVOKABLE void disconnectClicked();
    Q_INVOKABLE void useOpenApi();
    Q_INVOKABLE void useQrLogin();
    /// The modal's Cancel.
    Q_INVOKABLE void cancelQr();

Q_SIGNALS:
    void stateChanged();
    void fieldsChanged();
    void qrChanged();
    void contextChanged();
    /// Camera streams are not authorised after a sign-in: the view asks whether to sign in
    /// again by QR, with this text.
    void streamReauthRequested(const QString &text);
    void qrClosed();

private:
    static QCoro::Task<> pollOnce(QPointer<TuyaConnectSetupController> self, quint64 wait,
                                  QString sessionId);
    static QCoro::Task<> streamCheck(QPointer<TuyaConnectSetupController> self,
                                     bool showOpenApiSuccess);
    void setStep(TuyaConnectStep step);
    void startPolling(const QString &sessionId);
    void stopPolling();
    void openQr(const QString &payload);
    void dismissQr();
    void onQrClosed();
    void invalidateTuyaStatus();

    std::shared_ptr<TuyaAuthService> m_service;
    TuyaConnectStep m_step = TuyaConnectStep::idle;
    bool m_openApi = false;
    std::optional<TuyaAuthStatus> m_status;
    bool m_secretStored = false;
    QString m_userCode;
    QString m_accessKey;
    QString m_secretKey;
    QString m_uid;
    QString m_baseUrl;
    QString m_defaultBaseUrl;
    std::unique_ptr<QTimer> m_pollTimer;
    /// Which wait the poll answers belong to; the first end of a wait bumps it.
    quint64 m_wait = 0;
    bool m_waitActive = false;
    bool m_qrOpen = false;
    QString m_qrPayload;
    QPointer<QrScanModalHandle> m_qrHandle;
    QPointer<QQuickItem> m_context;
};

} // namespace kestrune
