#pragma once

#include <QPolygonF>
#include <QSize>

#include <cstdint>
#include <vector>

class QColor;
class QImage;

namespace kestrune {

/// Antialiased polylines of one colour drawn straight into an image, as one stroke: where
/// several cross, a pixel is blended once. No path API is involved: Qt's stroker serialises
/// the threads that rasterise at once, and the canvas draws its edges on all of them.
/// A pixel's coverage is that of a box filter over a band `width` pixels wide centred on the
/// line (a pixel at least), with flat caps at a polyline's ends and round joins between its
/// segments.
class TopologyLineRaster
{
public:
    explicit TopologyLineRaster(QSize size);

    /// Adds a polyline in pixel coordinates (the image's top-left corner at 0,0).
    void add(const QPolygonF &line, double width);
    /// Adds a polyline as a hairline without antialiasing: one whole pixel per step along each
    /// segment's main axis (at each pixel centre it passes), as a graphics card draws a line of
    /// width 1. Far cheaper where thousands of lines a pixel apart overlap.
    void addHairline(const QPolygonF &line);
    bool isEmpty() const { return m_empty; }
    /// Blends `color` at each pixel's coverage over `image` (of this size, RGB32 or
    /// ARGB32_Premultiplied).
    void blendOnto(QImage &image, const QColor &color) const;

private:
    void segment(QPointF a, QPointF b, double reach, bool capA, bool capB);
    void hairline(QPointF a, QPointF b);

    int m_width;
    int m_height;
    std::vector<std::uint8_t> m_coverage;
    bool m_empty = true;
};

} // namespace kestrune
