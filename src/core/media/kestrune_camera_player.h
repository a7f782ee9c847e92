#pragma once

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/media/camera_backend.h"

#include <QHashFunctions>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace kestrune {

class KestruneCameraPlayer;

/// A stream URL the player refuses to open (argument "url").
class InvalidStreamUrlError : public ArgumentError
{
public:
    InvalidStreamUrlError(QString url, QString message);
    const QString &url() const { return m_url; }
    QString textForm() const override;

private:
    QString m_url;
};

/// The PTZ overlay the video host draws over the video.
struct CameraViewportOverlaySpec
{
    QString resourceId;
    bool zoomSupported = false;
    /// Whether commands may be sent (the runtime connection is up).
    bool enabled = false;

    bool operator==(const CameraViewportOverlaySpec &) const = default;
    // Found by argument lookup only, so it hides no other qHash of the namespace.
    friend size_t qHash(const CameraViewportOverlaySpec &spec, size_t seed = 0)
    {
        return qHashMulti(seed, spec.resourceId, spec.zoomSupported, spec.enabled);
    }
};

/// The right to use the shared player, handed out by acquire. Ids are 1, 2, 3, ... and never
/// reused; a released lease never becomes active again.
class CameraPlayerLease
{
public:
    CameraPlayerLease() = default;
    CameraPlayerLease(int id, KestruneCameraPlayer *owner)
        : m_id(id)
        , m_owner(owner)
    {}

    int id() const { return m_id; }
    KestruneCameraPlayer *owner() const { return m_owner; }
    bool isActive() const;

private:
    int m_id = 0;
    KestruneCameraPlayer *m_owner = nullptr;
};

/// The one video player of the process that every camera view shares. Views take a lease,
/// play under it and hand it back; acquire, play, stop and release run one at a time in call
/// order. The video host draws what the visible state below describes.
class KestruneCameraPlayer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool videoSurfaceVisible READ videoSurfaceVisible NOTIFY changed)
    Q_PROPERTY(bool hasVideoOutput READ hasVideoOutput NOTIFY changed)
    Q_PROPERTY(bool hasViewportRect READ hasViewportRect NOTIFY changed)
    Q_PROPERTY(QRectF viewportRect READ viewportRectOrEmpty NOTIFY changed)
    /// The part of the window where the view's page shows (its visible viewport): the host
    /// draws the video and its overlay inside it only. Absent: the whole window.
    Q_PROPERTY(bool hasViewportClip READ hasViewportClip NOTIFY changed)
    Q_PROPERTY(QRectF viewportClip READ viewportClipOrEmpty NOTIFY changed)
    Q_PROPERTY(QString viewportStatus READ viewportStatusText NOTIFY changed)
    Q_PROPERTY(bool hasOverlay READ hasOverlay NOTIFY changed)
    Q_PROPERTY(QString overlayResourceId READ overlayResourceId NOTIFY changed)
    Q_PROPERTY(bool overlayZoomSupported READ overlayZoomSupported NOTIFY changed)
    Q_PROPERTY(bool overlayEnabled READ overlayEnabled NOTIFY changed)
    Q_PROPERTY(
        bool ptzOverlayExpanded READ ptzOverlayExpanded WRITE setPtzOverlayExpanded NOTIFY changed)
    Q_PROPERTY(bool playing READ isPlaying NOTIFY playingChanged)
    Q_PROPERTY(int videoWidth READ videoWidth NOTIFY videoSizeChanged)
    Q_PROPERTY(int videoHeight READ videoHeight NOTIFY videoSizeChanged)

public:
    /// What the player is made of; tests replace the media library and the timings.
    struct Environment
    {
        /// Once-only set-up of the media library (loads libmpv).
        std::function<QCoro::Task<>()> initializeMedia;
        CameraBackendFactory createBackend;
        /// Waits for the end of the current frame and then of the next one.
        std::function<QCoro::Task<>()> waitForTwoFrames;
        std::chrono::milliseconds stopPause{800};
        std::chrono::milliseconds videoOutputTimeout{15000};
    };

    /// The libmpv player with the production timings.
    static Environment defaultEnvironment();
    /// The process-wide player, made on first use and never destroyed.
    static KestruneCameraPlayer *instance();

    static const QStringList &protocolWhitelist();
    static const QString &userAgent();

    explicit KestruneCameraPlayer(Environment environment, QObject *parent = nullptr);
    ~KestruneCameraPlayer() override;

    // Queued operations: each runs after every operation called before it has ended.
    QCoro::Task<CameraPlayerLease> acquire();
    QCoro::Task<> playLiveStream(CameraPlayerLease lease, QString type, QString url);
    QCoro::Task<> stopForLease(CameraPlayerLease lease);
    QCoro::Task<> release(CameraPlayerLease lease);

    // Immediate operations: they change what the host draws.
    void setViewportRect(std::optional<QRectF> rect, bool notify = true);
    void setViewportClip(std::optional<QRectF> clip, bool notify = true);
    void setViewportOverlaySpec(std::optional<CameraViewportOverlaySpec> spec, bool notify = true);
    void setViewportStatus(std::optional<QString> text, bool notify = true);
    void setPtzOverlayExpanded(bool expanded);
    /// Completes once the host has laid out the video surface for a published rectangle.
    QCoro::Task<> waitForVideoMounted();
    /// The host installs how to wait for its window's frames.
    void setFrameWaiter(std::function<QCoro::Task<>()> waiter);

    bool isLeaseActive(int id) const { return m_activeLeaseIds.contains(id); }
    int lastLeaseId() const { return m_lastLeaseId; }
    bool videoSurfaceVisible() const { return m_videoSurfaceVisible; }
    bool hasPlayer() const { return bool(m_backend); }
    bool hasVideoOutput() const { return m_backend && m_backend->hasVideoOutput(); }
    const std::optional<QRectF> &viewportRect() const { return m_viewportRect; }
    const std::optional<QRectF> &viewportClip() const { return m_viewportClip; }
    const std::optional<CameraViewportOverlaySpec> &viewportOverlaySpec() const
    {
        return m_overlaySpec;
    }
    const std::optional<QString> &viewportStatus() const { return m_viewportStatus; }
    bool ptzOverlayExpanded() const { return m_ptzOverlayExpanded; }
    /// The media player, once made (the video surface draws from it).
    std::shared_ptr<CameraBackend> backend() const { return m_backend; }

    bool isPlaying() const { return m_backend && m_backend->isPlaying(); }
    int videoWidth() const { return m_backend ? m_backend->videoWidth() : 0; }
    int videoHeight() const { return m_backend ? m_backend->videoHeight() : 0; }

Q_SIGNALS:
    /// The visible state changed (the listeners' notification).
    void changed();
    void playingChanged();
    void videoSizeChanged();
    void errorOccurred(const QString &message);

private:
    template<typename T> QCoro::Task<T> runExclusive(std::function<QCoro::Task<T>()> operation);
    QCoro::Task<CameraPlayerLease> acquireNow();
    QCoro::Task<> playNow(CameraPlayerLease lease, QString type, QString url);
    QCoro::Task<> releaseNow(CameraPlayerLease lease);
    QCoro::Task<> create();
    QCoro::Task<> quiescentStop();
    void setVideoSurfaceVisible(bool visible);
    void notify();

    QRectF viewportRectOrEmpty() const { return m_viewportRect.value_or(QRectF()); }
    bool hasViewportRect() const { return m_viewportRect.has_value(); }
    QRectF viewportClipOrEmpty() const { return m_viewportClip.value_or(QRectF()); }
    bool hasViewportClip() const { return m_viewportClip.has_value(); }
    QString viewportStatusText() const { return m_viewportStatus.value_or(QString()); }
    bool hasOverlay() const { return m_overlaySpec.has_value(); }
    QString overlayResourceId() const
    {
        return m_overlaySpec ? m_overlaySpec->resourceId : QString();
    }
    bool overlayZoomSupported() const { return m_overlaySpec && m_overlaySpec->zoomSupported; }
    bool overlayEnabled() const { return m_overlaySpec && m_overlaySpec->enabled; }

    Environment m_env;
    std::shared_ptr<CameraBackend> m_backend;
    SharedTask<void> m_creation;
    QSet<int> m_activeLeaseIds;
    int m_lastLeaseId = 0;
    std::shared_ptr<detail::SharedCompletion> m_queueTail;
    bool m_videoSurfaceVisible = false;
    std::optional<QRectF> m_viewportRect;
    std::optional<QRectF> m_viewportClip;
    std::optional<CameraViewportOverlaySpec> m_overlaySpec;
    std::optional<QString> m_viewportStatus;
    bool m_ptzOverlayExpanded = false;
    std::function<QCoro::Task<>()> m_frameWaiter;
};

/// Once-only set-up of the video library: loads libmpv (off the UI thread) and puts numbers
/// in the C locale, as libmpv requires. Later calls return at once.
QCoro::Task<> ensureKestruneMediaKit();

/// Sets the per-stream libmpv properties for a stream type, each failure ignored; nothing
/// for another backend.
QCoro::Task<> configureNativeLiveStreamPlayback(std::shared_ptr<CameraBackend> player,
                                                QString type);

} // namespace kestrune
