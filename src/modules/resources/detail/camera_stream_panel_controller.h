#pragma once

#include "core/common/json.h"
#include "modules/resources/detail/resource_detail_backend.h"
#include "shared/pages/page_load.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>



namespace kestrune {

/// A stream to show: its URL and its type as the runtime reported it (or as requested).
struct StreamSource
{
    QString url;
    QString type;

    bool operator==(const StreamSource &) const = default;
};

/// The source in a "camera.stream" reply; fails with "No stream URL returned" when "url" is
/// missing, empty or not text, and when "type" is present but not text.
StreamSource parseStreamReply(const Json &reply, const QString &requestedType);
/// The other format to try after a playback failure: "rtsp" only for exactly "hls".
QString alternateStreamType(const QString &type);
/// Whether the runtime no longer knows the resource ("Resource not found...").
bool isStaleResourceError(std::exception_ptr error);

/// The live stream card of one camera: brings the runtime connection up, asks for a stream
/// URL, and shows loading, the live view or an error with Retry (and where it helps "Reconnect
/// Tuya" and "Open in default player"). A playback failure asks once for the other format; a
/// resource the runtime has lost is looked for again once after a synchronisation. The
/// newest load is the only one that may change the card.
class CameraStreamPanelController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString resourceId READ resourceId WRITE setResourceId NOTIFY inputsChanged)
    Q_PROPERTY(int reloadToken READ reloadToken WRITE setReloadToken NOTIFY inputsChanged)
    Q_PROPERTY(bool showPtzInput READ showPtzInput WRITE setShowPtzInput NOTIFY inputsChanged)
    Q_PROPERTY(bool zoomSupportedInput READ zoomSupportedInput WRITE setZoomSupportedInput NOTIFY
                   inputsChanged)
    /// The item whose window shows the Tuya dialogs.
    Q_PROPERTY(QQuickItem *context READ context WRITE setContext NOTIFY inputsChanged)
    /// "loading", "ready" or "error".
    Q_PROPERTY(QString phase READ phaseName NOTIFY stateChanged)
    Q_PROPERTY(QString message READ messageText NOTIFY stateChanged)
    Q_PROPERTY(bool hasMessage READ hasMessage NOTIFY stateChanged)
    Q_PROPERTY(bool hasSource READ hasSource NOTIFY stateChanged)
    /// "Open in default player" would hand the stream's address to the system.
    Q_PROPERTY(bool canOpenSource READ canOpenSource NOTIFY stateChanged)
    Q_PROPERTY(QString sourceUrl READ sourceUrl NOTIFY stateChanged)
    Q_PROPERTY(QString sourceType READ sourceType NOTIFY stateChanged)
    Q_PROPERTY(QString label READ label NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool reauthInProgress READ reauthInProgress NOTIFY stateChanged)
    Q_PROPERTY(bool offersTuyaReconnect READ offersTuyaReconnect NOTIFY stateChanged)
    Q_PROPERTY(bool showPtz READ showPtz NOTIFY stateChanged)
    Q_PROPERTY(bool zoomSupported READ zoomSupported NOTIFY stateChanged)

public:
    enum class Phase { loading, ready, error };

    struct Timings
    {
        std::chrono::milliseconds connectionWait{60000};
        std::chrono::milliseconds connectionPoll{200};
        std::chrono::milliseconds streamRequest{45000};
    };

    /// Over the backend the application root set.
    explicit CameraStreamPanelController(QObject *parent = nullptr);
    CameraStreamPanelController(ResourceDetailBackend backend, Timings timings,
                                QObject *parent = nullptr);
    ~CameraStreamPanelController() override;

    QString resourceId() const { return m_resourceId; }
    void setResourceId(const QString &id);
    int reloadToken() const { return m_load.reloadToken(); }
    void setReloadToken(int token);
    bool showPtzInput() const { return m_showPtzInput; }
    void setShowPtzInput(bool show);
    bool zoomSupportedInput() const { return m_zoomSupportedInput; }
    void setZoomSupportedInput(bool supported);
    QQuickItem *context() const { return m_context; }
    void setContext(QQuickItem *item);

    Phase phase() const { return m_phase; }
    QString phaseName() const;
    const std::optional<QString> &message() const { return m_message; }
    QString messageText() const { return m_message.value_or(QString()); }
    bool hasMessage() const { return m_message.has_value(); }
    const std::optional<StreamSource> &source() const { return m_source; }
    bool hasSource() const { return m_source.has_value(); }
    bool canOpenSource() const;
    QString sourceUrl() const { return m_source ? m_source->url : QString(); }
    QString sourceType() const { return m_source ? m_source->type : QString(); }
    QString label() const;
    bool loading() const { return m_load.loading(); }
    bool reauthInProgress() const { return m_reauthInProgress; }
    bool offersTuyaReconnect() const;
    bool showPtz() const { return m_showPtz; }
    bool zoomSupported() const { return m_zoomSupported; }
    bool alternateTried() const { return m_alternateTried; }

    /// The first load and the PTZ flags; inputs set before it start nothing.
    Q_INVOKABLE void start();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void reconnectTuya();
    Q_INVOKABLE void openInDefaultPlayer();
    /// The live view's failure callback.
    Q_INVOKABLE void playbackFailed();

    QCoro::Task<> loadStream();
    QCoro::Task<> reauthenticate();
    QCoro::Task<> resolvePtzFlags();

Q_SIGNALS:
    void inputsChanged();
    void stateChanged();

private:
    static QCoro::Task<> loadFlow(QPointer<CameraStreamPanelController> self);
    static QCoro::Task<> alternateFlow(QPointer<CameraStreamPanelController> self, QString type);
    static QCoro::Task<> ensureRuntimeConnected(QPointer<CameraStreamPanelController> self);
    static QCoro::Task<> waitForConnection(QPointer<CameraStreamPanelController> self);
    static QCoro::Task<StreamSource> fetchStreamSource(ResourceDetailBackend backend,
                                                       QString resourceId, QString type,
                                                       std::chrono::milliseconds limit);
    static QCoro::Task<bool> recoverStaleResource(ResourceDetailBackend backend,
                                                  QString resourceId);
    static QCoro::Task<> resolveFlow(QPointer<CameraStreamPanelController> self);
    void setState(Phase phase, std::optional<QString> message, std::optional<StreamSource> source);
    void syncPtzOverlay();
    void onConnectionChanged();
    void inputsRenewed();
    void setFlagInput(bool &input, bool &resolved, bool value);
    RuntimeConnectionStatus status() const;

    ResourceDetailBackend m_backend;
    Timings m_timings;
    std::shared_ptr<void> m_subscription;
    QString m_resourceId;
    bool m_showPtzInput = false;
    bool m_zoomSupportedInput = false;
    QPointer<QQuickItem> m_context;

    Phase m_phase = Phase::loading;
    std::optional<QString> m_message;
    std::optional<StreamSource> m_source;
    bool m_alternateTried = false;
    bool m_showPtz = false;
    bool m_zoomSupported = false;
    bool m_staleRecoveryTried = false;
    bool m_reauthInProgress = false;
    RuntimeConnectionStatus m_lastStatus = RuntimeConnectionStatus::disconnected;
    /// Complete once started: the stream, and the alternate format after a playback failure.
    PageLoad m_load;
};

} // namespace kestrune
