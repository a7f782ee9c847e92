#include "modules/resources/topology/topology_fling.h"

#include <cmath>

namespace kestrune {

namespace {

constexpr double kHorizonMs = 100;
constexpr double kStoppedMs = 40;
constexpr size_t kSamples = 20;
/// Moves whose times span less than this came with no time between them that the clock (the
/// moment each was handled, to the millisecond) can tell.
constexpr double kMinSpanMs = 4;
/// Under this speed a glide has come to rest.
constexpr double kMotionless = 10;

double length(QPointF v)
{
    return std::hypot(v.x(), v.y());
}

} // namespace

void TopologyFling::press(QPointF position, double timeMs)
{
    m_samples.clear();
    m_samples.push_back({position, timeMs});
}

void TopologyFling::move(QPointF position, double timeMs)
{
    if (m_samples.size() == kSamples)
        m_samples.erase(m_samples.begin());
    m_samples.push_back({position, timeMs});
}

QPointF TopologyFling::release(double timeMs) const
{
    if (m_samples.empty() || timeMs - m_samples.back().timeMs > kStoppedMs)
        return {};
    // The samples of the last run of moves, newest first: within the horizon of the newest and
    // without a pause between two.
    size_t first = m_samples.size() - 1;
    while (first > 0) {
        const Sample &earlier = m_samples[first - 1];
        if (m_samples.back().timeMs - earlier.timeMs > kHorizonMs ||
            m_samples[first].timeMs - earlier.timeMs > kStoppedMs)
            break;
        --first;
    }
    if (m_samples.back().timeMs - m_samples[first].timeMs < kMinSpanMs)
        return {};
    // A straight line through them by least squares: its slope is the velocity.
    const double n = double(m_samples.size() - first);
    double meanT = 0;
    QPointF meanP;
    for (size_t i = first; i < m_samples.size(); ++i) {
        meanT += m_samples[i].timeMs / n;
        meanP += m_samples[i].position / n;
    }
    double spread = 0;
    QPointF moved;
    for (size_t i = first; i < m_samples.size(); ++i) {
        const double dt = m_samples[i].timeMs - meanT;
        spread += dt * dt;
        moved += (m_samples[i].position - meanP) * dt;
    }
    if (spread <= 0)
        return {};
    const QPointF velocity = moved / spread * 1000;
    const double speed = length(velocity);
    if (speed < kMinSpeed)
        return {};
    return speed > kMaxSpeed ? velocity * (kMaxSpeed / speed) : velocity;
}

QPointF TopologyFling::glideOffset(QPointF velocity, double seconds)
{
    return velocity * ((std::pow(kFriction, seconds) - 1) / std::log(kFriction));
}

double TopologyFling::glideSeconds(QPointF velocity)
{
    const double speed = length(velocity);
    if (speed <= kMotionless)
        return 0;
    return std::log(kMotionless / speed) / std::log(kFriction);
}

} // namespace kestrune
