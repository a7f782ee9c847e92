#include "modules/resources/topology/topology_line_raster.h"

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>

namespace kestrune {

TopologyLineRaster::TopologyLineRaster(QSize size)
    : m_width(std::max(size.width(), 0))
    , m_height(std::max(size.height(), 0))
    , m_coverage(size_t(m_width) * size_t(m_height), 0)
{}

void TopologyLineRaster::add(const QPolygonF &line, double width)
{
    // Coverage falls from full to none over the pixel either side of the band's edge.
    const double reach = std::max(width, 1.0) / 2 + 0.5;
    const qsizetype n = line.size();
    for (qsizetype i = 0; i + 1 < n; ++i)
        segment(line[i], line[i + 1], reach, i == 0, i + 2 == n);
}

void TopologyLineRaster::segment(QPointF a, QPointF b, double reach, bool capA, bool capB)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double length = std::hypot(dx, dy);
    if (!(length > 1e-9))
        return;
    const double ux = dx / length;
    const double uy = dy / length;
    // Steps one pixel at a time along the segment's main axis and, at each, across the band:
    // the work is the pixels near the segment and inside the image, however long it is.
    const bool alongX = std::abs(dx) >= std::abs(dy);
    const double slope = alongX ? dy / dx : dx / dy;
    // Across the main axis, the band reaches reach·√(1 + slope²) from the line; a round join
    // reaches a little further past the segment's ends.
    const double across = reach * (1 + std::abs(slope)) + 1;
    const double startMajor = alongX ? a.x() : a.y();
    const double startMinor = alongX ? a.y() : a.x();
    const double endMajor = alongX ? b.x() : b.y();
    const int majorLimit = alongX ? m_width : m_height;
    const int minorLimit = alongX ? m_height : m_width;
    const double lo = std::min(startMajor, endMajor) - reach;
    const double hi = std::max(startMajor, endMajor) + reach;
    int m0 = std::max(0, int(std::floor(std::max(lo, -1.0))));
    int m1 = std::min(majorLimit - 1, int(std::floor(std::min(hi, double(majorLimit)))));
    // Only where the band crosses the image across the main axis too: a long segment that runs
    // mostly outside it costs the pixels near it, not a step per pixel of its whole length.
    const double minorLo = -across - 2;
    const double minorHi = minorLimit + across + 2;
    if (slope != 0) {
        const double at1 = startMajor + (minorLo - startMinor) / slope;
        const double at2 = startMajor + (minorHi - startMinor) / slope;
        const auto clamped = [&](double at) {
            return int(std::floor(std::clamp(at, -2.0, double(majorLimit) + 1)));
        };
        m0 = std::max(m0, clamped(std::min(at1, at2)) - 1);
        m1 = std::min(m1, clamped(std::max(at1, at2)) + 1);
    } else if (startMinor < minorLo || startMinor > minorHi) {
        return;
    }
    for (int m = m0; m <= m1; ++m) {
        const double major = m + 0.5;
        const double lineMinor = startMinor + (major - startMajor) * slope;
        const int n0 = std::max(0, int(std::floor(std::max(lineMinor - across, -1.0))));
        const int n1 = std::min(minorLimit - 1,
                                int(std::floor(std::min(lineMinor + across, double(minorLimit)))));
        for (int k = n0; k <= n1; ++k) {
            const double px = alongX ? major : k + 0.5;
            const double py = alongX ? k + 0.5 : major;
            const double rx = px - a.x();
            const double ry = py - a.y();
            const double u = rx * ux + ry * uy;
            double v = std::abs(ry * ux - rx * uy);
            double along = 1;
            if (u < 0) {
                if (capA)
                    along = std::clamp(u + 0.5, 0.0, 1.0);
                else
                    v = std::hypot(u, v);
            } else if (u > length) {
                if (capB)
                    along = std::clamp(length - u + 0.5, 0.0, 1.0);
                else
                    v = std::hypot(u - length, v);
            }
            const double coverage = std::clamp(reach - v, 0.0, 1.0) * along;
            if (coverage <= 0)
                continue;
            const int x = alongX ? m : k;
            const int y = alongX ? k : m;
            std::uint8_t &c = m_coverage[size_t(y) * size_t(m_width) + size_t(x)];
            c = std::max(c, std::uint8_t(std::lround(coverage * 255)));
            m_empty = false;
        }
    }
}

void TopologyLineRaster::addHairline(const QPolygonF &line)
{
    for (qsizetype i = 0; i + 1 < line.size(); ++i)
        hairline(line[i], line[i + 1]);
}

void TopologyLineRaster::hairline(QPointF a, QPointF b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    if (!(std::max(std::abs(dx), std::abs(dy)) > 1e-9))
        return;
    const bool alongX = std::abs(dx) >= std::abs(dy);
    const double slope = alongX ? dy / dx : dx / dy;
    const double startMajor = alongX ? a.x() : a.y();
    const double startMinor = alongX ? a.y() : a.x();
    const double endMajor = alongX ? b.x() : b.y();
    const int majorLimit = alongX ? m_width : m_height;
    const int minorLimit = alongX ? m_height : m_width;
    // The pixel centres m + 0.5 from one end to the other, inside the image, and only where
    // the line is inside it across the main axis too.
    const auto clamped = [&](double at) { return std::clamp(at, -2.0, double(majorLimit) + 1); };
    double lo = clamped(std::min(startMajor, endMajor));
    double hi = clamped(std::max(startMajor, endMajor));
    if (slope != 0) {
        const double at1 = clamped(startMajor + (-1 - startMinor) / slope);
        const double at2 = clamped(startMajor + (minorLimit + 1 - startMinor) / slope);
        lo = std::max(lo, std::min(at1, at2));
        hi = std::min(hi, std::max(at1, at2));
    } else if (startMinor < -1 || startMinor > minorLimit + 1) {
        return;
    }
    const int m0 = std::max(0, int(std::ceil(lo - 0.5)));
    const int m1 = std::min(majorLimit - 1, int(std::floor(hi - 0.5)));
    // The pixel across the main axis at each step; inside the image's reach here, so a floor
    // by conversion is exact.
    const auto minorAt = [&](int m) {
        const double v = startMinor + (m + 0.5 - startMajor) * slope;
        const int i = int(v);
        return i - (v < i ? 1 : 0);
    };
    // In runs of steps on the same pixel across: a line of a gentle slope, as far-out edges
    // mostly are, is a few runs of many pixels. minorAt never goes back along a line, so a run
    // ends where it first changes, found near where the line crosses the next pixel boundary.
    const size_t stride = alongX ? 1 : size_t(m_width);
    for (int m = m0; m <= m1;) {
        const int k = minorAt(m);
        int end = m1;
        if (slope != 0) {
            const double boundary = slope > 0 ? k + 1 : k;
            const double at = std::clamp(startMajor - 0.5 + (boundary - startMinor) / slope,
                                         double(m), double(m1));
            end = int(at);
            while (end > m && minorAt(end) != k)
                --end;
            while (end < m1 && minorAt(end + 1) == k)
                ++end;
        }
        if (k >= 0 && k < minorLimit) {
            const size_t first = alongX ? size_t(k) * size_t(m_width) + size_t(m)
                                        : size_t(m) * size_t(m_width) + size_t(k);
            std::uint8_t *c = m_coverage.data() + first;
            for (int i = m; i <= end; ++i, c += stride)
                *c = 255;
            m_empty = false;
        }
        m = end + 1;
    }
}

void TopologyLineRaster::blendOnto(QImage &image, const QColor &color) const
{
    if (m_empty || image.width() != m_width || image.height() != m_height)
        return;
    const QColor c = color.toRgb();
    const double alpha = c.alphaF();
    // Premultiplied source channels, 0..255.
    const double source[4] = {c.redF() * alpha * 255, c.greenF() * alpha * 255,
                              c.blueF() * alpha * 255, alpha * 255};
    for (int y = 0; y < m_height; ++y) {
        auto *pixels = reinterpret_cast<QRgb *>(image.scanLine(y));
        const std::uint8_t *coverage = m_coverage.data() + size_t(y) * size_t(m_width);
        for (int x = 0; x < m_width; ++x) {
            if (!coverage[x])
                continue;
            const double k = coverage[x] / 255.0;
            const double keep = 1 - alpha * k;
            const QRgb d = pixels[x];
            const auto mix = [&](double s, int dst) {
                return std::clamp(int(std::lround(s * k + dst * keep)), 0, 255);
            };
            pixels[x] = qRgba(mix(source[0], qRed(d)), mix(source[1], qGreen(d)),
                              mix(source[2], qBlue(d)), mix(source[3], qAlpha(d)));
        }
    }
}

} // namespace kestrune
