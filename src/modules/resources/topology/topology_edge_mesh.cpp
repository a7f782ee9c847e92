/*
 * Turns topology edges into triangle meshes for the Qt scene graph. MeshWriter::add flattens an
 * edge to a polyline and queues it with its colour and width, counting the vertices and indices it
 * will take; write then allocates exactly those counts and fills them stroke by stroke. Both must
 * agree on four vertices per point and six indices per quad, or the buffers would be overrun or
 * left partly unset. Positions stay in content units: the scale only sizes the steps, the fringe
 * and the opacity.
 */
#include "modules/resources/topology/topology_edge_mesh.h"

#include "modules/resources/topology/topology_canvas_drawing.h"

#include <QLineF>
#include <QSGGeometry>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace kestrune::topology_canvas {

namespace {

// Coincident points give a null vector instead of a division by zero; write() relies on that to
// ignore segments without length.
QPointF unitNormal(QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const qreal length = std::hypot(d.x(), d.y());
    return length > 1e-9 ? QPointF(-d.y() / length, d.x() / length) : QPointF();
}

} // namespace

void flattenEdge(const TopologySketch::Edge &edge, qreal scale, QPolygonF &line)
{
    QPointF points[4];
    const int n = edge.points(points);
    line.clear();
    line.append(points[0]);
    if (n == 2) {
        line.append(points[1]);
        return;
    }
    const QPointF p0 = points[0];
    const QPointF p1 = points[1];
    const QPointF p2 = points[2];
    const QPointF p3 = points[3];
    const qreal length =
        QLineF(p0, p1).length() + QLineF(p1, p2).length() + QLineF(p2, p3).length();
    // A control polygon of 90 units at scale 0.5 is 45 pixels: 45 / 6 rounds up to 8 steps, so 9
    // points. The lower bound keeps a curve of no length at one step, still two points.
    const int steps = std::clamp(int(std::ceil(length * scale / 6)), 1, 12);
    for (int k = 1; k <= steps; ++k) {
        const qreal t = qreal(k) / steps;
        const qreal u = 1 - t;
        line.append(p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) +
                    p3 * (t * t * t));
    }
}

bool MeshWriter::add(const TopologySketch::Edge &edge, const QColor &color, qreal width)
{
    Stroke stroke;
    flattenEdge(edge, m_scale, stroke.line);
    int vertices = 0;
    int indices = 0;
    const int rails = 4;
    if (stroke.line.size() >= 2) {
        vertices = int(stroke.line.size()) * rails;
        indices = int(stroke.line.size() - 1) * (rails - 1) * 6;
    }
    // Refusing leaves the writer unchanged, so the same edge can be added again after a write().
    // An empty writer takes any stroke, so such a retry cannot be refused forever.
    if (m_vertices > 0 && m_vertices + vertices > kMeshVertices)
        return false;
    stroke.color = color;
    stroke.width = width;
    m_vertices += vertices;
    m_indices += indices;
    m_strokes.push_back(std::move(stroke));
    return true;
}

QSGGeometry *MeshWriter::newGeometry() const
{
    // The index type must stay 16-bit, since write() fills the indices through
    // indexDataAsUShort().
    auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0, 0,
                                     QSGGeometry::UnsignedShortType);
    geometry->setDrawingMode(QSGGeometry::DrawTriangles);
    return geometry;
}

void MeshWriter::write(QSGGeometry *geometry)
{
    geometry->allocate(m_vertices, m_indices);
    quint16 *x = geometry->indexDataAsUShort();
    const qreal fringe = 1 / m_scale;
    const int rails = 4;
    QSGGeometry::ColoredPoint2D *v = geometry->vertexDataAsColoredPoint2D();
    int base = 0;
    std::vector<QPointF> normals;
    for (const Stroke &stroke : m_strokes) {
        const auto [half, alpha] = strokeBand(stroke.width, m_scale);
        // Premultiplied, at each rail's coverage.
        const QColor c = stroke.color.toRgb();
        const float a = c.alphaF();
        const uchar rgba[4] = {uchar(std::lround(c.redF() * a * alpha * 255)),
                               uchar(std::lround(c.greenF() * a * alpha * 255)),
                               uchar(std::lround(c.blueF() * a * alpha * 255)),
                               uchar(std::lround(a * alpha * 255))};
        // Offsets along the normal, from one outer rail to the other; the fringe is one pixel
        // expressed in content units.
        const qreal offsets[4] = {half + fringe, half, -half, -(half + fringe)};
        const QPolygonF &line = stroke.line;
        const qsizetype n = line.size();
        if (n < 2)
            continue;
        // Per-point normals, mitred between segments so the band stays whole at a joint.
        normals.assign(size_t(n), QPointF());
        for (qsizetype i = 0; i < n; ++i) {
            const QPointF before = i > 0 ? unitNormal(line[i - 1], line[i]) : QPointF();
            const QPointF after = i + 1 < n ? unitNormal(line[i], line[i + 1]) : QPointF();
            QPointF m = before + after;
            const qreal length = std::hypot(m.x(), m.y());
            // The two normals cancel where the line doubles back on itself, and both are null
            // between coincident points; there is no mitre to compute, so one side's normal is
            // used.
            if (length < 1e-9) {
                normals[size_t(i)] = after.isNull() ? before : after;
                continue;
            }
            m /= length;
            const QPointF ref = after.isNull() ? before : after;
            // Dividing by the cosine of half the turn keeps the band's width through a joint: a
            // right angle lengthens the offset by about 1.41. The floor of 0.5 caps it at twice,
            // reached at a turn of 120 degrees, so sharp corners don't grow spikes.
            const qreal cosine = std::max(m.x() * ref.x() + m.y() * ref.y(), 0.5);
            normals[size_t(i)] = m / cosine;
        }
        for (qsizetype i = 0; i < n; ++i) {
            for (int r = 0; r < 4; ++r) {
                const QPointF p = line[i] + normals[size_t(i)] * offsets[r];
                const bool inner = r == 1 || r == 2;
                // The outer rails are zero in all four channels, as premultiplied transparency
                // needs, so interpolation fades the colour out across the fringe.
                v->set(float(p.x()), float(p.y()), inner ? rgba[0] : 0, inner ? rgba[1] : 0,
                       inner ? rgba[2] : 0, inner ? rgba[3] : 0);
                ++v;
            }
        }
        for (qsizetype i = 0; i + 1 < n; ++i) {
            const int a0 = base + int(i) * rails;
            const int b0 = a0 + rails;
            for (int r = 0; r + 1 < rails; ++r) {
                // Two triangles between neighbouring rails of points i and i + 1. For the first
                // quad of a mesh, with a0 = 0 and b0 = 4, they are 0, 4, 1 and 1, 4, 5.
                const quint16 q[6] = {quint16(a0 + r),     quint16(b0 + r), quint16(a0 + r + 1),
                                      quint16(a0 + r + 1), quint16(b0 + r), quint16(b0 + r + 1)};
                std::copy(std::begin(q), std::end(q), x);
                x += 6;
            }
        }
        // The next stroke numbers its vertices from here, so no triangle joins two strokes.
        base += int(n) * rails;
    }
    m_strokes.clear();
    m_vertices = 0;
    m_indices = 0;
}

} // namespace kestrune::topology_canvas
