/*
 * Stands in for a media backend and turns the calls it gets into text lines in `log`, so that a
 * test can compare order and arguments in one go. The public flags are read at the time of each
 * call, so a test sets them before the step they should affect. An operation that is made to fail
 * throws into the caller's await, as a coroutine's exception does.
 */
#pragma once

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/media/camera_backend.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace kestrune::test {

/// A media player that records what it is asked, in order, and fails where told to.
class FakeCameraBackend : public CameraBackend
{
public:
    QStringList log;
    QSet<QString> refusedProperties;
    bool failStop = false;
    bool failOpen = false;
    bool outputNeverReady = false;
    bool native = true;
    std::chrono::milliseconds openDelay{0};

    bool isNativeMpv() const override { return native; }
    QCoro::Task<> createVideoOutput() override
    {
        log << QStringLiteral("video-output");
        if (outputNeverReady) {
            // Nothing completes this local object, so the coroutine stays suspended here,
            // `m_output` remains false and the caller gets neither a result nor an exception. A
            // caller needs its own timeout to go on. The log line above is already written, so the
            // attempt still counts.
            detail::SharedCompletion never;
            co_await never.wait();
        }
        m_output = true;
    }
    bool hasVideoOutput() const override { return m_output; }
    QCoro::Task<> setPlayerProperty(QString name, QString value) override
    {
        // Thrown before the log line is added, so a refused property leaves no trace in `log`.
        if (refusedProperties.contains(name))
            throw PlainException(name + QStringLiteral(": property not found"));
        log << QStringLiteral("set %1=%2").arg(name, value);
        // With no co_await in the body, this statement is what makes the function a coroutine; the
        // same holds for the other short overrides.
        co_return;
    }
    QCoro::Task<> setVolume(double volume) override
    {
        log << QStringLiteral("volume %1").arg(volume);
        co_return;
    }
    QCoro::Task<> selectNoAudioTrack() override
    {
        log << QStringLiteral("audio-track none");
        co_return;
    }
    QCoro::Task<> open(QUrl url, HeaderList headers) override
    {
        // The delay comes before the failure check, so with both flags set the open fails late,
        // after `openDelay`. A failed open logs nothing.
        if (openDelay.count() > 0)
            co_await delay(openDelay);
        if (failOpen)
            throw PlainException(QStringLiteral("open failed"));
        QStringList sent;
        for (const auto &[name, value] : headers)
            sent << name + QStringLiteral(": ") + value;
        log << QStringLiteral("open %1 [%2]").arg(url.toString(), sent.join(u';'));
    }
    QCoro::Task<> play() override
    {
        log << QStringLiteral("play");
        co_return;
    }
    QCoro::Task<> stop() override
    {
        // Logged before the failure check, unlike in `open`, so a stop that throws is still
        // counted.
        log << QStringLiteral("stop");
        if (failStop)
            throw PlainException(QStringLiteral("stop failed"));
        co_return;
    }

    /// Only the lines that start with `prefix`.
    QStringList lines(const QString &prefix) const
    {
        // The prefix is escaped to be matched literally, and the trailing space in a prefix like
        // "set " keeps it to whole words.
        return log.filter(
            QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(prefix)));
    }

private:
    bool m_output = false;
};

} // namespace kestrune::test
