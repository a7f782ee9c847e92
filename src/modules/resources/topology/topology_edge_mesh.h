#pragma once

#include "modules/resources/topology/topology_graph_painter.h"

#include <QColor>
#include <QPolygonF>

#include <utility>
#include <vector>

class QSGGeometry;

namespace kestrune::topology_canvas {

/// An edge as one polyline at `scale` pixels per content unit: a cubic in about one straight
/// step per 6 pixels of its control polygon, at most 12 (which at the largest zoom still reads
/// as a curve), so a zoomed-out drawing hands the rasteriser a few triangles per edge.
void flattenEdge(const TopologySketch::Edge &edge, qreal scale, QPolygonF &line);

/// A stroke's band at `scale` pixels per content unit: its half width and its opacity. A
/// stroke thinner than a pixel stays a pixel wide and fades instead.
inline std::pair<qreal, qreal> strokeBand(qreal width, qreal scale)
{
    if (width * scale < 1)
        return {0.5 / scale, std::max(width * scale, 0.25)};
    return {width / 2, 1};
}

/// Strokes as an indexed triangle mesh at `scale` pixels per content unit, antialiased without
/// multisampling: a band of full colour with a one-pixel fringe fading out on either side (four
/// rails of vertices along it, three strips of triangles between them).
class MeshWriter
{
public:
    explicit MeshWriter(qreal scale)
        : m_scale(scale)
    {}

    struct Stroke
    {
        QPolygonF line;
        QColor color;
        qreal width = 1;
    };

    /// Adds a stroke; false when it would not fit in the vertex limit of one mesh.
    bool add(const TopologySketch::Edge &edge, const QColor &color, qreal width);

    bool isEmpty() const { return m_vertices == 0; }

    /// A new geometry for this writer's meshes.
    QSGGeometry *newGeometry() const;

    /// Writes the strokes added so far into `geometry` (made by newGeometry) and starts afresh.
    void write(QSGGeometry *geometry);

private:
    qreal m_scale;
    std::vector<Stroke> m_strokes;
    int m_vertices = 0;
    int m_indices = 0;
};

} // namespace kestrune::topology_canvas
