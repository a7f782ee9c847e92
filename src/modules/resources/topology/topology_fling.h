#pragma once

#include <QPointF>

#include <vector>

namespace kestrune {

/// A drag's fling, as the toolkit's pan surface flings: the pointer's speed at release is fitted
/// to its time-stamped positions of the last 100 ms (a pause of over 40 ms ends them), counts
/// from 50 pixels a second and is capped at 8,000; the glide then slows by friction, its speed
/// falling to `kFriction` of itself each second, and ends once under 10 pixels a second. Moves
/// that come with no time between them (under 4 ms in all, what the handling clock cannot tell
/// apart) give no speed: a quick drag never throws the drawing.
class TopologyFling
{
public:
    static constexpr double kFriction = 0.0000135;
    static constexpr double kMinSpeed = 50;
    static constexpr double kMaxSpeed = 8000;

    /// A new drag at `position` (pixels) at `timeMs` (milliseconds of any steady clock).
    void press(QPointF position, double timeMs);
    void move(QPointF position, double timeMs);
    /// The fling's velocity at release, in pixels a second: zero for none.
    QPointF release(double timeMs) const;

    /// How far a glide that starts at `velocity` has gone after `seconds`.
    static QPointF glideOffset(QPointF velocity, double seconds);
    /// How long a glide that starts at `velocity` lasts.
    static double glideSeconds(QPointF velocity);

private:
    struct Sample
    {
        QPointF position;
        double timeMs = 0;
    };
    std::vector<Sample> m_samples;
};

} // namespace kestrune
