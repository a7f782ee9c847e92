#pragma once

#include "modules/resources/topology/topology_layout.h"

#include <QPointF>
#include <QSizeF>
#include <QStringList>
#include <QTransform>

#include <optional>

namespace kestrune {

/// Arithmetic of the topology canvas: zoom, pan, fit key and where the overlays go. Transforms
/// map content coordinates (the layout's) to canvas coordinates.
namespace topology_view {

inline constexpr qreal kMinScale = 0.05;
inline constexpr qreal kMaxScale = 2.5;
inline constexpr qreal kLensDiameter = 156;
/// The lens's content centre: half the outer diameter, inside the 2-wide border.
inline constexpr qreal kLensCentre = 78;
inline constexpr qreal kLensZoom = 2.75;
/// Logical pixels of one mouse-wheel notch (an angle delta of 120).
inline constexpr qreal kWheelNotchPixels = 50;

/// The transform's scale: the larger of its axes'.
qreal scaleOf(const QTransform &transform);

/// `current` zoomed by `factor` about the content point under the viewport's centre, the scale
/// clamped to 0.05 … 2.5 (or from the current scale, when below 0.05); none when the viewport
/// is unknown or empty, the factor is 1 or the scale is already at the limit.
std::optional<QTransform> zoomBy(const QTransform &current, qreal factor,
                                 std::optional<QSizeF> viewport);

/// A wheel step of `deltaPixels` (positive: away from the user's scroll-up) scales by
/// e^(−Δ/200) about the canvas point, clamped as zoomBy; the same transform at a limit.
QTransform wheelZoom(const QTransform &current, qreal deltaPixels, QPointF canvasPoint);

/// A drag or trackpad scroll: the drawing moves by `delta` canvas pixels.
QTransform panBy(const QTransform &current, QPointF delta);

/// Identity of what a fit was done for: it changes when the drawing or the canvas does.
struct FitKey
{
    TopologyLayoutAlgorithm layoutAlgorithm;
    qint64 contentWidth;
    qint64 contentHeight;
    qsizetype nodeCount;
    /// Each filter change is a new generation, also to an equal state.
    quint64 filterGeneration;
    TopologyLayoutAlgorithm chosenAlgorithm;
    std::optional<QString> focusResourceId;
    qint64 viewportWidth;
    qint64 viewportHeight;

    bool operator==(const FitKey &) const = default;
};

/// Sizes rounded to the nearest integer, halves away from zero.
FitKey fitKey(const TopologyLayout &layout, quint64 filterGeneration,
              TopologyLayoutAlgorithm chosenAlgorithm,
              const std::optional<QString> &focusResourceId, QSizeF viewport);

/// The hover card's reference corner for a card at `nodeRect`: left = max(8, p.x − 120),
/// top = max(8, p.y − 8), p being the card's top centre on the canvas. The hover card's bottom
/// edge lies 8 above that top.
QPointF hoverAnchor(const QTransform &transform, const QRectF &nodeRect);
/// The hover card's top-left corner once its height is known.
QPointF hoverCardPosition(QPointF anchor, qreal cardHeight);

/// The lens's top-left corner on the canvas for the pointer at canvas point `p`: right of and
/// above the pointer, flipped to the left near the right edge and below near the top, then
/// clamped into the canvas with 8 to spare.
QPointF lensPosition(QPointF p, QSizeF canvas);
/// The lens's zoom: the canvas scale clamped to 0.01 … 100, times 2.75.
qreal lensScale(const QTransform &transform);
/// Content to lens-inner-area coordinates: the pointer's content point lands on (78, 78).
QTransform lensTransform(QPointF pointerContent, qreal scale);

} // namespace topology_view

} // namespace kestrune
