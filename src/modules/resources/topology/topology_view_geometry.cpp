/*
 * Computes the canvas's zoom, pan and overlay positions as pure functions of their arguments.
 * Zooming measures the current scale, clamps the wanted one and applies the ratio of the two about
 * a fixed point. QTransform products apply their left factor first, so the side on which a step is
 * multiplied decides whether it acts in content or canvas coordinates.
 */
#include "modules/resources/topology/topology_view_geometry.h"

#include <algorithm>
#include <cmath>

namespace kestrune::topology_view {

namespace {

/// The scale a zoom may reach: 0.05 … 2.5, but never below the current one when that is
/// smaller (a large graph's fit): zooming out never jumps in, away from the drawing.
qreal clampedScale(qreal target, qreal current)
{
    // The lower bound is at most 0.05, so the bounds stay in the order std::clamp requires. From a
    // current scale of 0.02, a target of 0.01 gives 0.02 and a target of 0.03 is kept.
    return std::clamp(target, std::min(kMinScale, current), kMaxScale);
}

} // namespace

qreal scaleOf(const QTransform &t)
{
    // The length of each transformed unit vector, so a rotation does not change the scale.
    const qreal sx = std::hypot(t.m11(), t.m12());
    const qreal sy = std::hypot(t.m21(), t.m22());
    return std::max(sx, sy);
}

std::optional<QTransform> zoomBy(const QTransform &current, qreal factor,
                                 std::optional<QSizeF> viewport)
{
    if (!viewport || viewport->width() <= 0 || viewport->height() <= 0 || factor == 1)
        return std::nullopt;
    const qreal scale = scaleOf(current);
    if (scale <= 0)
        return std::nullopt;
    // At scale 2 a factor of 1.5 asks for 3, is clamped to 2.5 and leaves a ratio of 1.25.
    const qreal target = clampedScale(factor * scale, scale);
    const qreal ratio = target / scale;
    if (ratio == 1)
        return std::nullopt;
    bool invertible = false;
    const QTransform inverse = current.inverted(&invertible);
    if (!invertible)
        return std::nullopt;
    const QPointF focal = inverse.map(QPointF(viewport->width() / 2, viewport->height() / 2));
    // In content space: about the focal point, then the current transform.
    return QTransform::fromTranslate(-focal.x(), -focal.y()) * QTransform::fromScale(ratio, ratio) *
           QTransform::fromTranslate(focal.x(), focal.y()) * current;
}

QTransform wheelZoom(const QTransform &current, qreal deltaPixels, QPointF canvasPoint)
{
    const qreal scale = scaleOf(current);
    if (scale <= 0)
        return current;
    // A positive delta shrinks: 50 pixels from scale 1 give e^-0.25, about 0.78, and -50 give
    // about 1.28. At a limit the ratio is 1 and the translations below cancel out.
    const qreal target = clampedScale(scale * std::exp(-deltaPixels / 200), scale);
    const qreal ratio = target / scale;
    // In canvas space: the current transform, then about the pointer.
    return current * QTransform::fromTranslate(-canvasPoint.x(), -canvasPoint.y()) *
           QTransform::fromScale(ratio, ratio) *
           QTransform::fromTranslate(canvasPoint.x(), canvasPoint.y());
}

QTransform panBy(const QTransform &current, QPointF delta)
{
    return current * QTransform::fromTranslate(delta.x(), delta.y());
}

// Rounding keeps tiny size changes from making a new key: widths of 800.2 and 800.4 both count as
// 800.
FitKey fitKey(const TopologyLayout &layout, quint64 filterGeneration,
              TopologyLayoutAlgorithm chosenAlgorithm,
              const std::optional<QString> &focusResourceId, QSizeF viewport)
{
    // std::llround rounds halves away from zero.
    return {layout.algorithm,
            std::llround(layout.contentSize.width()),
            std::llround(layout.contentSize.height()),
            layout.nodes.size(),
            filterGeneration,
            chosenAlgorithm,
            focusResourceId,
            std::llround(viewport.width()),
            std::llround(viewport.height())};
}

QPointF hoverAnchor(const QTransform &transform, const QRectF &nodeRect)
{
    const QPointF p = transform.map(QPointF(nodeRect.center().x(), nodeRect.top()));
    return {std::max<qreal>(8, p.x() - 120), std::max<qreal>(8, p.y() - 8)};
}

QPointF hoverCardPosition(QPointF anchor, qreal cardHeight)
{
    return {anchor.x(), anchor.y() - cardHeight - 8};
}

// On a 400 by 300 canvas with the pointer at (300, 100), x = 318 would pass the right edge and
// becomes 126, y = -74 is too high and becomes 118.
QPointF lensPosition(QPointF p, QSizeF canvas)
{
    const qreal d = kLensDiameter;
    qreal x = p.x() + 18;
    if (x + d > canvas.width() - 8)
        x = p.x() - d - 18;
    qreal y = p.y() - d - 18;
    if (y < 8)
        y = p.y() + 18;
    // The inner max keeps the bounds ordered on a canvas narrower than 172, where the lens then
    // sits at 8.
    x = std::clamp<qreal>(x, 8, std::max<qreal>(8, canvas.width() - d - 8));
    y = std::clamp<qreal>(y, 8, std::max<qreal>(8, canvas.height() - d - 8));
    return {x, y};
}

qreal lensScale(const QTransform &transform)
{
    // Clamped before the lens's zoom is applied, so the result lies between 0.0275 and 275.
    return std::clamp<qreal>(scaleOf(transform), 0.01, 100) * kLensZoom;
}

QTransform lensTransform(QPointF pointerContent, qreal scale)
{
    return QTransform::fromTranslate(-pointerContent.x(), -pointerContent.y()) *
           QTransform::fromScale(scale, scale) *
           QTransform::fromTranslate(kLensCentre, kLensCentre);
}

} // namespace kestrune::topology_view
