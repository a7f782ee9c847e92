#pragma once

#include "core/media/camera_backend.h"

#include <QStringList>

#include <chrono>
#include <memory>

namespace kestrune {

namespace mpv {
struct Core;
struct Wakeup;
} // namespace mpv

/// Loads libmpv into the process once (it pulls in some 250 libraries, so only when video is
/// first needed). Thread-safe; throws with the loader's message when libmpv is missing.
void loadLibmpv();
bool isLibmpvLoaded();

/// The libmpv player behind the shared camera player. libmpv is reached through the loaded
/// library, never linked, so a console without cameras never loads it. The player is
/// hardened: no scripts, no config files, no URL helpers, no key bindings, and only the
/// streaming protocols of the whitelist.
class MpvCameraBackend : public CameraBackend
{
    Q_OBJECT

public:
    enum class VideoOutput {
        /// Frames are decoded and dropped (vo=null): nothing to draw, nothing to wait for.
        none,
        /// Frames go to the render API of a video surface; a file opens only once a surface
        /// has made its render context.
        renderApi,
    };

    /// Creates and initialises the libmpv player (libmpv must be loaded). Throws on failure.
    static std::shared_ptr<MpvCameraBackend> create(const CameraBackendConfig &config,
                                                    VideoOutput output);
    ~MpvCameraBackend() override;

    bool isNativeMpv() const override { return true; }
    QCoro::Task<> createVideoOutput() override;
    bool hasVideoOutput() const override { return m_hasVideoOutput; }
    QCoro::Task<> setPlayerProperty(QString name, QString value) override;
    QCoro::Task<> setVolume(double volume) override;
    QCoro::Task<> selectNoAudioTrack() override;
    QCoro::Task<> open(QUrl url, HeaderList headers) override;
    QCoro::Task<> play() override;
    QCoro::Task<> stop() override;
    std::shared_ptr<CameraFrameSource> frameSource() override;

    /// A property as libmpv reports it as text; empty when it has none.
    QString propertyText(const QString &name) const;
    /// How long an open waits for a video surface to make its render context.
    void setRenderContextTimeout(std::chrono::milliseconds timeout) { m_contextTimeout = timeout; }

private Q_SLOTS:
    void drainEvents();

private:
    MpvCameraBackend(std::shared_ptr<mpv::Core> core, VideoOutput output);
    void check(int status, const QString &what) const;

    std::shared_ptr<mpv::Core> m_core;
    VideoOutput m_output;
    bool m_hasVideoOutput = false;
    bool m_paused = false;
    bool m_idle = true;
    std::chrono::milliseconds m_contextTimeout{15000};
    std::shared_ptr<CameraFrameSource> m_frameSource;
    std::unique_ptr<mpv::Wakeup> m_wakeup;
};

} // namespace kestrune
