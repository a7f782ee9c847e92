#pragma once

#include "modules/resources/topology/topology_layout.h"
#include "shared/themes/kestrune_color_scheme.h"

#include <QColor>
#include <QFont>
#include <QLineF>
#include <QPainterPath>
#include <QtCore/qcontainerfwd.h>

#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace kestrune {

/// One line of text of the drawing: its top-left corner, font and colour (opacity in the alpha).
struct TopologyPaintText
{
    QString text;
    QPointF position;
    QFont font;
    QColor color;
};

/// What a far-out view draws of a painter's plan, where a card's texts are under a pixel: each
/// card a block in a tone that stands out, each edge a hairline. Plain values, a fraction of the
/// plan's cost to make: a large graph shows at fit before its plan is made.
struct TopologySketch
{
    struct Card
    {
        QRectF rect;
        QColor fill;
        QColor border;
        /// What shows of it far out, where it is a few pixels: a tone that stands out from the
        /// canvas (3:1 at least), where its fill and border would not.
        QColor block;
    };
    struct Edge
    {
        /// Its ends; a layered layout's edge is a cubic between them (see points).
        QPointF start;
        QPointF end;
        bool curve = false;
        /// Whether it touches the active node (drawn in the active look).
        bool active = false;

        /// The cubic's four control points; the two ends of a straight edge.
        int points(QPointF (&out)[4]) const;
        /// Its control points' bounds grown by a stroke `width` wide, for culling.
        QRectF boundsFor(qreal width) const;
        /// Its stroke's path.
        QPainterPath path() const;
        /// Where its label's pill is centred.
        QPointF labelCentre() const;
    };

    /// One per card of the plan, in its order; the edges whose two cards are drawn.
    std::vector<Card> cards;
    std::vector<Edge> edges;
    QColor restingEdgeColor;
    qreal restingEdgeOpacity = 1;
    qreal restingEdgeWidth = 1.5;
    QColor activeEdgeColor;
    qreal activeEdgeWidth = 2.25;
    /// A digest of which edges are active.
    size_t activeDigest = 0;

    /// An edge's bounds in its look.
    QRectF bounds(const Edge &edge) const
    {
        return edge.boundsFor(edge.active ? activeEdgeWidth : restingEdgeWidth);
    }
};

/// The label pill of an edge that touches the active node.
struct TopologyPaintLabel
{
    QRectF pill;
    QColor fill;
    QColor stroke;
    TopologyPaintText text;
};

/// An edge stroke and, when it touches the active node, its label pill drawn right after it.
/// Kept small: a plan holds tens of thousands, and a path each would be most of its memory.
struct TopologyPaintEdge
{
    /// Its ends and shape; the path is made when it is drawn.
    TopologySketch::Edge shape;
    QColor color;
    qreal width = 1.5;
    /// The stroke's bounds (and its label's), for culling.
    QRectF bounds;
    /// Only on an edge that touches the active node.
    std::shared_ptr<const TopologyPaintLabel> label;

    bool hasLabel() const { return label != nullptr; }
    QPainterPath path() const { return shape.path(); }
};

/// One node card.
struct TopologyPaintNode
{
    QString id;
    QRectF rect;
    QColor fill;
    QColor border;
    /// Its colour far out (see TopologySketch::Card::block).
    QColor farBlock;
    qreal borderWidth = 1;
    bool active = false;
    bool dimmed = false;
    QString icon;
    QFont iconFont;
    TopologyPaintText iconText;
    TopologyPaintText title;
    TopologyPaintText subtitle;
    bool hasServices = false;
    QLineF divider;
    QColor dividerColor;
    TopologyPaintText services;
};

/// What to draw for one layout, in paint order: the edges (each with its label), then the
/// cards. Computed once per change of layout, active ids or theme; a frame only executes it.
struct TopologyPaintPlan
{
    QSizeF contentSize;
    /// The look of every edge that does not touch the active node: this colour at this
    /// opacity, so a highlight changes only the opacity of the resting edges.
    QColor restingEdgeColor;
    qreal restingEdgeOpacity = 1;
    qreal restingEdgeWidth = 1.5;
    QList<TopologyPaintEdge> edges;
    /// One card per node of the layout, in its order.
    QList<TopologyPaintNode> nodes;
    /// Per edge of the layout, its index in `edges`; -1 for one whose card is missing.
    QList<int> edgeOf;
    /// Each card's index by node id; shared by the plans of one layout.
    std::shared_ptr<const QHash<QString, int>> nodeIndex;
    /// What making the plan took: the cards laid out anew (texts and all), and for a plan made
    /// from another of the same layout the cards restyled for their new highlight, in order.
    int madeCards = 0;
    std::vector<int> restyledCards;

    /// A card's index in `nodes`; -1 for none.
    int nodeOf(const QString &id) const;
};

/// The drawing of a topology layout: edges, then node cards, with the neighbourhood of the
/// active node (hovered or selected, else the focus) emphasised and everything else faded.
class TopologyGraphPainter
{
public:
    TopologyGraphPainter(std::shared_ptr<const TopologyLayout> layout,
                         KestruneColorScheme colorScheme,
                         std::optional<QString> highlightedNodeId = std::nullopt,
                         std::optional<QString> focusNodeId = std::nullopt);

    const std::shared_ptr<const TopologyLayout> &layout() const { return m_layout; }
    /// The highlighted node, else the focus node.
    std::optional<QString> activeNodeId() const;

    /// False only for the very same layout object, equal ids and an equal scheme.
    bool shouldRepaint(const TopologyGraphPainter &old) const;

    /// Whether both draw the same layout in the same colours (the highlight aside).
    bool sameDrawing(const TopologyGraphPainter &other) const;

    /// The plan. Given the plan of a painter that draws the same (sameDrawing), only the cards
    /// and edges whose highlight changes are styled again; their texts and shapes are kept.
    TopologyPaintPlan plan(const TopologyPaintPlan *previous = nullptr) const;
    /// The far-out drawing of the plan, in its colours and highlight.
    TopologySketch sketch() const;

    /// The text cut to `maximum` UTF-16 units: its first maximum − 1 and "…" when longer.
    static QString truncate(const QString &text, int maximum);
    /// Where the ray from the rectangle's centre towards `toward` leaves the rectangle.
    static QPointF rectEdgePoint(const QRectF &rect, QPointF toward);
    /// An edge's ends and shape between two cards (not its look).
    static TopologySketch::Edge edgeEnds(TopologyLayoutAlgorithm algorithm, const QRectF &source,
                                         const QRectF &target);
    /// The drawn path of an edge between two cards and the centre of its label.
    static std::pair<QPainterPath, QPointF>
    edgeGeometry(TopologyLayoutAlgorithm algorithm, const QRectF &source, const QRectF &target);

private:
    std::shared_ptr<const TopologyLayout> m_layout;
    KestruneColorScheme m_colorScheme;
    std::optional<QString> m_highlightedNodeId;
    std::optional<QString> m_focusNodeId;
};

/// Draws a plan with the painter's current transform, skipping what lies outside `visible` (in
/// content coordinates): only the viewport is ever painted, at any zoom.
void paintTopologyPlan(QPainter &painter, const TopologyPaintPlan &plan, const QRectF &visible);
/// One edge's stroke, without its label.
void paintTopologyEdgeStroke(QPainter &painter, const TopologyPaintEdge &edge);
/// One edge's label pill and text.
void paintTopologyEdgeLabel(QPainter &painter, const TopologyPaintEdge &edge);
/// One node card, in content coordinates.
void paintTopologyCard(QPainter &painter, const TopologyPaintNode &node);
/// A node card's fill and border alone, for a size at which its texts would be under a pixel.
void paintTopologyCardFrame(QPainter &painter, const TopologyPaintNode &node);

/// `name` when the bundled outlined icon font draws it as one glyph, else the gear of
/// "settings": a missing ligature would be drawn as its whole name in letters.
QString drawableIconName(const QString &name);

/// A colour at an opacity: its alpha multiplied.
QColor withOpacity(QColor color, qreal opacity);

} // namespace kestrune
