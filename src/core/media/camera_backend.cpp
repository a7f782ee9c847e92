/*
 * Keeps the last reported playback state and signals only real changes, so a backend may report
 * the same value repeatedly.
 */
#include "core/media/camera_backend.h"

namespace kestrune {

CameraBackend::~CameraBackend() = default;

void CameraBackend::setPlaying(bool playing)
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    Q_EMIT playingChanged(playing);
}

void CameraBackend::setBuffering(bool buffering)
{
    if (m_buffering == buffering)
        return;
    m_buffering = buffering;
    Q_EMIT bufferingChanged(buffering);
}

void CameraBackend::setVideoSize(int width, int height)
{
    if (m_videoWidth == width && m_videoHeight == height)
        return;
    // Both are stored before the signal, so a directly connected slot never reads a mixed pair.
    m_videoWidth = width;
    m_videoHeight = height;
    Q_EMIT videoSizeChanged(width, height);
}

} // namespace kestrune
