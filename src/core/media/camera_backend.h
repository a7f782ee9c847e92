#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace kestrune {

/// How the shared camera player creates its media player.
struct CameraBackendConfig
{
    QString videoOutput = QStringLiteral("null");
    QString logLevel = QStringLiteral("warn");
    /// Given to libmpv as both demuxer-max-bytes and demuxer-max-back-bytes.
    qint64 demuxerBufferBytes = 1024 * 1024;
    QStringList protocolWhitelist;
    bool startMuted = true;
};

/// Draws the current video frame with OpenGL. Made, used and destroyed on one render thread
/// with that thread's context current.
class CameraGlRenderer
{
public:
    virtual ~CameraGlRenderer() = default;
    /// Renders into the framebuffer object `fbo` of the given size in device pixels.
    virtual void render(unsigned int fbo, QSize size) = 0;
};

/// Draws the current video frame into memory (32-bit pixels, blue-green-red-padding).
class CameraSoftwareRenderer
{
public:
    virtual ~CameraSoftwareRenderer() = default;
    /// Renders into `pixels`; false when there was nothing to draw.
    virtual bool render(void *pixels, QSize size, qsizetype stride) = 0;
};

/// Where a video surface takes its frames from. `onUpdate` is called from any thread when a
/// new frame waits; it must only schedule a repaint.
class CameraFrameSource
{
public:
    using GetProcAddress = void *(*)(void *context, const char *name);

    virtual ~CameraFrameSource() = default;
    /// Null when the player cannot draw with OpenGL.
    virtual std::unique_ptr<CameraGlRenderer> createGlRenderer(GetProcAddress getProcAddress,
                                                               void *procContext,
                                                               std::function<void()> onUpdate) = 0;
    /// Null when the player cannot draw into memory.
    virtual std::unique_ptr<CameraSoftwareRenderer>
    createSoftwareRenderer(std::function<void()> onUpdate) = 0;
};

/// One media player and its video output, as the shared camera player drives it. Every
/// operation may fail; the player decides which failures matter.
class CameraBackend : public QObject
{
    Q_OBJECT

public:
    using HeaderList = QList<QPair<QString, QString>>;

    ~CameraBackend() override;

    /// True for the libmpv player: only it takes the low-latency properties.
    virtual bool isNativeMpv() const = 0;
    /// Makes the texture-backed video output; completes when it is ready.
    virtual QCoro::Task<> createVideoOutput() = 0;
    virtual bool hasVideoOutput() const = 0;
    /// Sets one libmpv property as text; fails when libmpv refuses it.
    virtual QCoro::Task<> setPlayerProperty(QString name, QString value) = 0;
    virtual QCoro::Task<> setVolume(double volume) = 0;
    virtual QCoro::Task<> selectNoAudioTrack() = 0;
    /// Opens a media URL, sending the given HTTP request headers with every request.
    virtual QCoro::Task<> open(QUrl url, HeaderList headers) = 0;
    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> stop() = 0;
    /// What a video surface draws; null when the backend draws nothing.
    virtual std::shared_ptr<CameraFrameSource> frameSource() { return nullptr; }

    bool isPlaying() const { return m_playing; }
    /// True while playback waits for the network (libmpv's paused-for-cache).
    bool isBuffering() const { return m_buffering; }
    int videoWidth() const { return m_videoWidth; }
    int videoHeight() const { return m_videoHeight; }

Q_SIGNALS:
    void playingChanged(bool playing);
    void bufferingChanged(bool buffering);
    void videoSizeChanged(int width, int height);
    /// A playback failure, as the player reports it.
    void errorOccurred(const QString &message);

protected:
    void setPlaying(bool playing);
    void setBuffering(bool buffering);
    void setVideoSize(int width, int height);

private:
    bool m_playing = false;
    bool m_buffering = false;
    int m_videoWidth = 0;
    int m_videoHeight = 0;
};

using CameraBackendFactory =
    std::function<std::shared_ptr<CameraBackend>(const CameraBackendConfig &config)>;

} // namespace kestrune
