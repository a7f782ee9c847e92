#pragma once

#include "core/media/kestrune_camera_player.h"
#include "modules/resources/detail/resource_detail_backend.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>



namespace kestrune {

class CameraBackend;

/// The live view of a stream in the camera card. It draws no video: it holds a lease on the
/// shared camera player, publishes its black box's window rectangle for the video host every
/// 200 ms (none while an error shows), plays the source and watches for frames. A failed
/// playback (setup failure, player error, no frames 30 s after the open, nothing 35 s after
/// the start) is reported once per start through `playbackFailed`.
class LiveStreamViewController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString sourceUrl READ sourceUrl WRITE setSourceUrl NOTIFY sourceChanged)
    Q_PROPERTY(QString sourceType READ sourceType WRITE setSourceType NOTIFY sourceChanged)
    /// The black box the video is drawn over.
    Q_PROPERTY(QQuickItem *surface READ surface WRITE setSurface NOTIFY surfaceChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(bool videoReady READ videoReady NOTIFY stateChanged)
    Q_PROPERTY(QString debugStatus READ debugStatus NOTIFY stateChanged)

public:
    struct Timings
    {
        std::chrono::milliseconds viewportInterval{200};
        std::chrono::milliseconds framePoll{50};
        std::chrono::milliseconds firstFrameWait{30000};
        std::chrono::milliseconds watchdog{35000};
    };

    static const QString rebuildHint;

    explicit LiveStreamViewController(QObject *parent = nullptr);
    LiveStreamViewController(ResourceDetailBackend backend, Timings timings,
                             QObject *parent = nullptr);
    ~LiveStreamViewController() override;

    QString sourceUrl() const { return m_url; }
    void setSourceUrl(const QString &url);
    QString sourceType() const { return m_type; }
    void setSourceType(const QString &type);
    QQuickItem *surface() const { return m_surface; }
    void setSurface(QQuickItem *item);

    bool hasError() const { return m_error.has_value(); }
    QString errorText() const { return m_error.value_or(QString()); }
    QString statusText() const { return m_statusText; }
    bool videoReady() const { return m_videoReady; }
    QString debugStatus() const { return m_debugStatus; }
    bool holdsLease() const { return m_lease.has_value(); }

    /// Takes the lease and starts playback (after the view's first frame).
    Q_INVOKABLE void start();
    /// Ends everything the view started; the destructor does it too.
    void dispose();

    static bool isIgnorableError(const QString &text);
    /// A missing hardware decoder, after which playback goes on in software: no failure.
    static bool isHardwareDecoderNotice(const QString &text);
    /// The part of the window where `item`'s page shows it, in scene coordinates: the window
    /// cut by every clipping or scrolling ancestor. Empty when scrolled out of sight.
    static QRectF visibleArea(const QQuickItem *item);

Q_SIGNALS:
    void sourceChanged();
    void surfaceChanged();
    void stateChanged();
    void playbackFailed();

private:
    static QCoro::Task<> bootstrapFlow(QPointer<LiveStreamViewController> self);
    static QCoro::Task<> playFlow(QPointer<LiveStreamViewController> self, int attempt);
    static QCoro::Task<> restartFlow(QPointer<LiveStreamViewController> self);
    KestruneCameraPlayer *player() const;
    void startPlayback();
    void scheduleRestart();
    void notifyPlaybackFailed();
    void setError(std::optional<QString> error);
    void startViewportTracking();
    void publishViewportRect();
    void attachSubscriptions(CameraBackend *backend);
    void detachSubscriptions();
    void updateVideoDimensions(std::optional<int> width, std::optional<int> height);
    void markVideoReady();
    void updateDebugStatus();
    void onPlayerError(const QString &text);

    ResourceDetailBackend m_backend;
    Timings m_timings;
    QString m_url;
    QString m_type;
    QPointer<QQuickItem> m_surface;
    bool m_started = false;
    bool m_disposed = false;
    bool m_restartPending = false;
    std::optional<CameraPlayerLease> m_lease;
    bool m_videoReady = false;
    bool m_failureNotified = false;
    int m_playbackAttempt = 0;
    std::optional<QString> m_error;
    QString m_statusText = QStringLiteral("Initializing video engine...");
    QString m_debugStatus;
    QPointer<CameraBackend> m_binding;
    QList<QMetaObject::Connection> m_subscriptions;
    QTimer m_watchdog;
    QTimer m_viewportTimer;
    std::optional<int> m_videoWidth;
    std::optional<int> m_videoHeight;
};

} // namespace kestrune
