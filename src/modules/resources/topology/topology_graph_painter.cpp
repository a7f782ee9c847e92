/*
 * Works out how a laid-out topology looks and draws it. plan() turns the layout, the colours and
 * the active node into styled edges and cards, which paintTopologyPlan draws through the small
 * paint functions; sketch() gives the same shapes and colours without the texts. When only the
 * active node changes, plan() can start from the previous plan and restyle just what differs,
 * because makeCard and edgeEnds settle the geometry while styleCard and styleEdge set the look.
 * Elided texts and icon checks are remembered in static caches, each behind its own mutex.
 */
#include "modules/resources/topology/topology_graph_painter.h"

#include "shared/themes/kestrune_theme.h"

#include <QFontMetricsF>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace kestrune {

namespace {

QFont textFont(int pixelSize, bool semiBold)
{
    QFont font;
    // Pixels, not points: the cards' text offsets are in pixels too, so the two keep their
    // proportion whatever the screen's resolution.
    font.setPixelSize(pixelSize);
    if (semiBold)
        font.setWeight(QFont::DemiBold);
    return font;
}

/// `text` cut with "…" to `maxWidth` in `font`. Every hover makes a new plan of every card, so
/// the shaping behind an elision is done once per text, font and width and then remembered.
QString elided(const QString &text, const QFont &font, qreal maxWidth)
{
    struct Key
    {
        QString text;
        // QFont::key() rather than the font itself: a string that hashes and compares cheaply and
        // is equal for equal fonts.
        QString font;
        qreal width;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash
    {
        size_t operator()(const Key &k) const noexcept
        {
            return qHashMulti(0, k.text, k.font, k.width);
        }
    };
    static QMutex mutex;
    static std::unordered_map<Key, QString, KeyHash> cache;
    Key key{text, font.key(), maxWidth};
    {
        const QMutexLocker lock(&mutex);
        if (auto it = cache.find(key); it != cache.end())
            return it->second;
    }
    // Shaped with the lock released, so a slow elision does not hold up other threads. Two threads
    // may then cut the same text at once; emplace keeps the first result, which equals the second.
    QString cut = QFontMetricsF(font).elidedText(text, Qt::ElideRight, maxWidth);
    const QMutexLocker lock(&mutex);
    // A bound on what a long session can pile up; refilling costs one shaping per text.
    if (cache.size() > 50000)
        cache.clear();
    cache.emplace(std::move(key), cut);
    return cut;
}

/// One line at `position`, cut with "…" when wider than `maxWidth` (none below 0).
TopologyPaintText makeText(QString text, QPointF position, const QFont &font, QColor color,
                           qreal maxWidth = -1)
{
    if (maxWidth >= 0)
        text = elided(text, font, std::max<qreal>(maxWidth, 0));
    return TopologyPaintText{std::move(text), position, font, color};
}

} // namespace

QString drawableIconName(const QString &name)
{
    // Each name is measured once and the answer kept for the life of the process, so a name asked
    // for before the icon font is loaded keeps the answer it got then. The lock is held to the end
    // because the iterator points into the shared hash.
    static QMutex mutex;
    static QHash<QString, bool> drawable;
    const QMutexLocker lock(&mutex);
    auto it = drawable.find(name);
    if (it == drawable.end()) {
        QFont font(KestruneTheme::outlinedIconFamily());
        font.setPixelSize(20);
        // A ligature is one glyph about as wide as the font is high; a missing one spells out.
        it = drawable.insert(name, QFontMetricsF(font).horizontalAdvance(name) <= 30);
    }
    return *it ? name : u"settings"_qs;
}

QColor withOpacity(QColor color, qreal opacity)
{
    // Multiplies the alpha the colour already has: a colour at 0.5 with opacity 0.35 ends at
    // 0.175.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

TopologyGraphPainter::TopologyGraphPainter(std::shared_ptr<const TopologyLayout> layout,
                                           KestruneColorScheme colorScheme,
                                           std::optional<QString> highlightedNodeId,
                                           std::optional<QString> focusNodeId)
    : m_layout(std::move(layout))
    , m_colorScheme(std::move(colorScheme))
    , m_highlightedNodeId(std::move(highlightedNodeId))
    , m_focusNodeId(std::move(focusNodeId))
{}

std::optional<QString> TopologyGraphPainter::activeNodeId() const
{
    // The highlight wins over the focus; with neither, there is no active node and nothing is
    // dimmed.
    return m_highlightedNodeId ? m_highlightedNodeId : m_focusNodeId;
}

bool TopologyGraphPainter::shouldRepaint(const TopologyGraphPainter &old) const
{
    // Layouts are compared by pointer, not by content, so a new layout object counts as a change
    // even when it holds the same cards.
    return old.m_layout != m_layout || old.m_highlightedNodeId != m_highlightedNodeId ||
           old.m_focusNodeId != m_focusNodeId || !(old.m_colorScheme == m_colorScheme);
}

QString TopologyGraphPainter::truncate(const QString &text, int maximum)
{
    if (text.size() <= maximum)
        return text;
    // The ellipsis counts towards the maximum: with 18, a longer text keeps its first 17
    // characters and gets "…".
    return text.left(std::max(maximum - 1, 0)) + QChar(0x2026);
}

QPointF TopologyGraphPainter::rectEdgePoint(const QRectF &rect, QPointF toward)
{
    const QPointF c = rect.center();
    const QPointF d = toward - c;
    // Cards with the same centre give no direction to leave in, so the centre itself is the
    // answer.
    if (std::hypot(d.x(), d.y()) <= 0.01)
        return c;
    // The scale at which the line from the centre first meets a side. For a 200 by 80 card centred
    // on (0, 0) and a target at (300, 60), the sides give 100/300 and 40/60; the smaller, 1/3,
    // puts the point at (100, 20). The floor of 0.001 keeps a level or upright line from dividing
    // by zero.
    const qreal t = std::min((rect.width() / 2) / std::max(std::abs(d.x()), 0.001),
                             (rect.height() / 2) / std::max(std::abs(d.y()), 0.001));
    return c + d * t;
}

TopologySketch::Edge TopologyGraphPainter::edgeEnds(TopologyLayoutAlgorithm algorithm,
                                                    const QRectF &source, const QRectF &target)
{
    TopologySketch::Edge e;
    if (algorithm == TopologyLayoutAlgorithm::layered) {
        // A layered edge leaves the bottom of its source and enters the top of its target,
        // whichever of the two cards lies higher.
        e.start = QPointF(source.center().x(), source.bottom());
        e.end = QPointF(target.center().x(), target.top());
        e.curve = true;
    } else {
        // Each end lies on the line between the two centres, where that line crosses the card's
        // own border.
        e.start = rectEdgePoint(source, target.center());
        e.end = rectEdgePoint(target, source.center());
    }
    return e;
}

std::pair<QPainterPath, QPointF>
TopologyGraphPainter::edgeGeometry(TopologyLayoutAlgorithm algorithm, const QRectF &source,
                                   const QRectF &target)
{
    const TopologySketch::Edge e = edgeEnds(algorithm, source, target);
    return {e.path(), e.labelCentre()};
}

namespace {

/// What a highlight decides of a card: whether it is the active one and whether it is faded.
struct CardState
{
    bool active = false;
    bool dimmed = false;
    // Lets plan() skip a card whose state is the same as in the previous plan.
    bool operator==(const CardState &) const = default;
};

/// A card's fill and its border's colour at full opacity, in its state.
std::pair<QColor, QColor> cardColors(const TopologyNode &node, const KestruneColorScheme &cs,
                                     CardState state)
{
    // Being unhealthy decides the fill before the kind does, but being active decides the border
    // before health: an active unhealthy card keeps its error fill inside a primary border.
    const QColor fill = node.unhealthy                            ? cs.errorContainer
                        : node.kind == TopologyNodeKind::provider ? cs.secondaryContainer
                                                                  : cs.surfaceContainerHighest;
    const QColor border = state.active ? cs.primary : node.unhealthy ? cs.error : cs.outlineVariant;
    return {fill, border};
}

/// A card's colour far out, at full opacity: the outline's tone (or its active or unhealthy
/// border's), which stands out from the canvas where the cards' fills and their light border
/// would not.
QColor farBlockColor(const TopologyNode &node, const KestruneColorScheme &cs, CardState state)
{
    return state.active ? cs.primary : node.unhealthy ? cs.error : cs.outline;
}

/// The colours of a card in its state: all a highlight changes of it.
void styleCard(TopologyPaintNode &n, const TopologyNode &node, const KestruneColorScheme &cs,
               CardState state)
{
    // Stored in the card as well as used here: the next plan reads these two back to see whether
    // the card has to be styled again.
    n.active = state.active;
    n.dimmed = state.dimmed;
    const auto [fill, border] = cardColors(node, cs, state);
    n.fill = withOpacity(fill, n.dimmed ? 0.45 : 1);
    n.border = withOpacity(border, n.dimmed ? 0.35 : 1);
    n.farBlock = withOpacity(farBlockColor(node, cs, state), n.dimmed ? 0.35 : 1);
    n.borderWidth = n.active ? 2 : 1;
    const QColor foreground = node.unhealthy ? cs.onErrorContainer : cs.onSurface;
    n.iconText.color = withOpacity(foreground, n.dimmed ? 0.45 : 1);
    n.title.color = withOpacity(foreground, n.dimmed ? 0.45 : 1);
    n.subtitle.color = withOpacity(foreground, n.dimmed ? 0.35 : 0.72);
    // hasServices must be set by now, so makeCard calls this function last. The divider takes the
    // border's colour and so follows the active and unhealthy states too.
    if (n.hasServices) {
        n.dividerColor = withOpacity(border, n.dimmed ? 0.2 : 0.35);
        n.services.color = withOpacity(foreground, n.dimmed ? 0.4 : 0.82);
    }
}

/// The fonts and metrics of a plan's texts.
struct PlanFonts
{
    QFont label = textFont(11, true);
    // Members are initialised in the order they are declared, so a font has to stand above
    // whatever measures it: label above this, services above servicesHeight.
    QFontMetricsF labelMetrics{label};
    QFont title = textFont(13, true);
    QFont subtitle = textFont(11, false);
    QFont services = textFont(11, true);
    QFont icon = iconFont();
    qreal servicesHeight = QFontMetricsF(services).height();

    static QFont iconFont()
    {
        // The family and size drawableIconName measures with, so its verdict holds for the icon
        // that is drawn.
        QFont font(KestruneTheme::outlinedIconFamily());
        font.setPixelSize(20);
        return font;
    }
};

/// A card laid out anew: its place, texts and, in its state, colours.
TopologyPaintNode makeCard(const TopologyLayoutNode &layoutNode, const KestruneColorScheme &cs,
                           const PlanFonts &fonts, CardState state)
{
    const TopologyNode &node = layoutNode.node;
    const QRectF r = layoutNode.rect();
    TopologyPaintNode n;
    n.id = node.id;
    n.rect = r;
    n.icon = iconForTopologyNode(node);
    n.iconFont = fonts.icon;
    // The texts are made with an empty colour here; styleCard fills it in at the end, so a
    // restyled card can keep its texts and positions.
    n.iconText = makeText(drawableIconName(n.icon), r.topLeft() + QPointF(12, 16), fonts.icon, {});
    // Cut twice: first to 18 characters, then to the pixels left of the card. The 44 is the 40
    // before the text and 4 after it, so a card 180 wide leaves 136.
    n.title = makeText(TopologyGraphPainter::truncate(node.label, 18),
                       r.topLeft() + QPointF(40, 12), fonts.title, {}, r.width() - 44);
    n.subtitle = makeText(TopologyGraphPainter::truncate(node.subtitle, 22),
                          r.topLeft() + QPointF(40, 30), fonts.subtitle, {}, r.width() - 44);
    if (!node.childServices.isEmpty()) {
        n.hasServices = true;
        n.divider = QLineF(r.left() + 10, r.bottom() - 20, r.right() - 10, r.bottom() - 20);
        n.services =
            makeText(u"Services: "_qs + QString::number(node.childServices.size()),
                     QPointF(r.left() + 10, r.bottom() - 20 + (20 - fonts.servicesHeight) / 2),
                     fonts.services, {}, r.width() - 20);
    }
    styleCard(n, node, cs, state);
    return n;
}

/// An edge's look: the active one's, with its label, when it touches the active node, else the
/// resting look at the plan's opacity.
void styleEdge(TopologyPaintEdge &e, const TopologyEdge &edge, const TopologyPaintPlan &plan,
               const KestruneColorScheme &cs, const PlanFonts &fonts, bool touches)
{
    if (touches) {
        e.color = cs.primary;
        e.width = 2.25;
    } else {
        // The plan's resting colour, opacity and width are read here, so plan() has to settle them
        // before it styles its first edge.
        e.color = withOpacity(plan.restingEdgeColor, plan.restingEdgeOpacity);
        e.width = plan.restingEdgeWidth;
    }
    e.shape.active = touches;
    e.bounds = e.shape.boundsFor(e.width);
    // An edge copied from the previous plan may still carry a label. It must go, as it would be
    // drawn and the next plan would take the edge for one that touched the active node.
    if (!touches) {
        e.label.reset();
        return;
    }
    const QPointF centre = e.shape.labelCentre();
    const QString text = relationshipLabel(edge.relationshipType);
    const QSizeF size(fonts.labelMetrics.horizontalAdvance(text), fonts.labelMetrics.height());
    // A new label each time, never a change to the old one: copies of this edge in earlier plans
    // may share it.
    auto label = std::make_shared<TopologyPaintLabel>();
    // The pill is the text's size plus 6 at each side and 2 above and below, centred on the
    // label's point. A text of 50 by 14 gives a pill of 62 by 18.
    label->pill = QRectF(centre.x() - (size.width() + 12) / 2, centre.y() - (size.height() + 4) / 2,
                         size.width() + 12, size.height() + 4);
    label->fill = withOpacity(cs.surface, 0.92);
    label->stroke = withOpacity(cs.primary, 0.45);
    label->text =
        makeText(text, label->pill.topLeft() + QPointF(6, 2), fonts.label, cs.onSurface);
    // Painting skips an edge whose bounds are out of view, so they have to take in the pill and
    // its outline; otherwise a label could vanish while part of it should show.
    e.bounds = e.bounds.united(label->pill.adjusted(-1, -1, 1, 1));
    e.label = std::move(label);
}

} // namespace

int TopologyPaintPlan::nodeOf(const QString &id) const
{
    // An empty plan has no index, so it answers -1 for every id, as a full plan does for an
    // unknown one.
    return nodeIndex ? nodeIndex->value(id, -1) : -1;
}

bool TopologyGraphPainter::sameDrawing(const TopologyGraphPainter &other) const
{
    // This must hold before a plan of one painter is handed to the other's plan() as the previous
    // one. There only the counts are compared, and edges and cards that keep their state are
    // copied with their old places and colours. The highlight and the focus are left out because
    // plan() handles a change of those.
    return other.m_layout == m_layout && other.m_colorScheme == m_colorScheme;
}

TopologyPaintPlan TopologyGraphPainter::plan(const TopologyPaintPlan *previous) const
{
    TopologyPaintPlan plan;
    if (!m_layout)
        return plan;
    const TopologyLayout &layout = *m_layout;
    const KestruneColorScheme &cs = m_colorScheme;
    // The previous plan is of this layout, edge for edge and card for card, or none.
    if (previous && (previous->nodes.size() != layout.nodes.size() ||
                     previous->edgeOf.size() != layout.edges.size()))
        previous = nullptr;
    plan.contentSize = layout.contentSize;
    const std::optional<QString> active = activeNodeId();

    std::vector<TopologyEdgeNodes> ends;
    // Needed only for a build from nothing; with a previous plan, its edgeOf already tells which
    // edges are drawn and where.
    if (!previous)
        ends = layout.resolvedEdgeNodes();
    // Every node an edge joins to the active one, in one pass rather than one per card.
    QSet<QString> neighbours;
    if (active) {
        for (const TopologyEdge &edge : layout.edges) {
            if (edge.sourceId == *active)
                neighbours.insert(edge.targetId);
            if (edge.targetId == *active)
                neighbours.insert(edge.sourceId);
        }
    }

    plan.restingEdgeColor = cs.outlineVariant;
    // Resting edges fade to a quarter while a node is active, so that the edges touching it stand
    // out.
    plan.restingEdgeOpacity = active ? 0.25 : 1;
    const PlanFonts fonts;
    const auto touches = [&](const TopologyEdge &edge) {
        return active && (edge.sourceId == *active || edge.targetId == *active);
    };
    if (previous) {
        // Only the edges whose look changes are styled again: those that touch the active node
        // now or did before, or all resting ones when the resting opacity changes.
        plan.edges = previous->edges;
        // Maps a layout edge to its place in plan.edges, or to -1 when it is not drawn.
        plan.edgeOf = previous->edgeOf;
        // True when a highlight appears or goes away (1 to 0.25 or back). Moving it from one node
        // to another leaves 0.25 in place, and then only the edges of those two nodes are styled
        // again.
        const bool restingChanged = previous->restingEdgeOpacity != plan.restingEdgeOpacity;
        for (qsizetype i = 0; i < layout.edges.size(); ++i) {
            const int at = plan.edgeOf.at(i);
            if (at < 0)
                continue;
            const TopologyEdge &edge = layout.edges.at(i);
            const bool now = touches(edge);
            // Only an edge that touches the active node has a label, so the label tells which
            // edges touched the earlier one without the plan having to store its id.
            const bool before = previous->edges.at(at).hasLabel();
            if (!now && !before && !restingChanged)
                continue;
            // The copied list shares its data with the previous plan until this first write
            // detaches it, so the previous plan stays as it was.
            TopologyPaintEdge &e = plan.edges[at];
            if (!now && !before) {
                // Only the resting opacity: the same width and bounds.
                e.color = withOpacity(plan.restingEdgeColor, plan.restingEdgeOpacity);
                continue;
            }
            styleEdge(e, edge, plan, cs, fonts, now);
        }
    } else {
        plan.edgeOf.reserve(layout.edges.size());
        plan.edges.reserve(layout.edges.size());
        for (qsizetype i = 0; i < layout.edges.size(); ++i) {
            const TopologyEdge &edge = layout.edges.at(i);
            const auto [source, target] = ends[size_t(i)];
            // An end without a card leaves nothing to draw to. The -1 keeps edgeOf in step with
            // the layout's edges: if the second of three edges is skipped, it holds 0, -1, 1.
            if (source < 0 || target < 0) {
                plan.edgeOf.append(-1);
                continue;
            }
            TopologyPaintEdge e;
            e.shape = edgeEnds(layout.algorithm, layout.nodes.at(source).rect(),
                               layout.nodes.at(target).rect());
            styleEdge(e, edge, plan, cs, fonts, touches(edge));
            plan.edgeOf.append(int(plan.edges.size()));
            plan.edges.append(std::move(e));
        }
    }

    const auto stateOf = [&](const TopologyNode &node) {
        CardState state;
        state.active = active && node.id == *active;
        // With an active node, a card is dimmed unless it is that node or shares an edge with it.
        // Without one, both flags stay false.
        state.dimmed = active && !state.active && !neighbours.contains(node.id);
        return state;
    };
    if (previous) {
        // Only the cards whose state changes are styled again; their texts stay.
        plan.nodes = previous->nodes;
        // The ids and their order are those of the same layout, so the index is shared and not
        // built again.
        plan.nodeIndex = previous->nodeIndex;
        for (qsizetype i = 0; i < layout.nodes.size(); ++i) {
            const TopologyNode &node = layout.nodes.at(i).node;
            const CardState state = stateOf(node);
            const TopologyPaintNode &before = previous->nodes.at(i);
            if (state == CardState{before.active, before.dimmed})
                continue;
            styleCard(plan.nodes[i], node, cs, state);
            // Collects the places of the cards that changed look, in ascending order.
            plan.restyledCards.push_back(int(i));
        }
        return plan;
    }
    plan.nodes.reserve(layout.nodes.size());
    for (const TopologyLayoutNode &layoutNode : layout.nodes)
        plan.nodes.append(makeCard(layoutNode, cs, fonts, stateOf(layoutNode.node)));
    plan.madeCards = int(layout.nodes.size());
    plan.nodeIndex = std::make_shared<const QHash<QString, int>>([&] {
        QHash<QString, int> index;
        index.reserve(layout.nodes.size());
        for (qsizetype i = 0; i < layout.nodes.size(); ++i)
            index.insert(layout.nodes.at(i).node.id, int(i));
        return index;
    }());
    return plan;
}

int TopologySketch::Edge::points(QPointF (&out)[4]) const
{
    // Fills two points for a line or four for a curve and returns how many; the entries after that
    // are left untouched, so callers must go by the count.
    out[0] = start;
    if (!curve) {
        out[1] = end;
        return 2;
    }
    // The control points lie 28 straight below the start and 28 straight above the end, so a curve
    // leaves and arrives vertically. From (0, 0) to (100, 100) they are (0, 28) and (100, 72).
    out[1] = start + QPointF(0, 28);
    out[2] = end - QPointF(0, 28);
    out[3] = end;
    return 4;
}

QPainterPath TopologySketch::Edge::path() const
{
    QPointF points[4];
    QPainterPath path;
    path.moveTo(start);
    // The local array hides the method of the same name, hence this->.
    if (this->points(points) == 4)
        path.cubicTo(points[1], points[2], points[3]);
    else
        path.lineTo(end);
    return path;
}

// The two control points are offset by equal and opposite amounts, so a curve passes through the
// midpoint of its ends. From (0, 0) to (100, 100) its label is centred on (50, 42), a line's on
// (50, 50).
QPointF TopologySketch::Edge::labelCentre() const
{
    // Above a curve's middle, where it runs level; on a line's.
    return curve ? (start + end) / 2 - QPointF(0, 8) : (start + end) / 2;
}

// A cubic curve never leaves the hull of its four points, so their box covers it without a search
// for its extremes. The control points matter: from (0, 100) up to (100, 0) they reach y 128 and
// -28. The margin covers the stroke and also gives a level or upright line a box that is not
// empty, which QRectF::intersects would always reject.
QRectF TopologySketch::Edge::boundsFor(qreal width) const
{
    QPointF points[4];
    const int n = this->points(points);
    qreal left = points[0].x(), right = left, top = points[0].y(), bottom = top;
    for (int k = 1; k < n; ++k) {
        left = std::min(left, points[k].x());
        right = std::max(right, points[k].x());
        top = std::min(top, points[k].y());
        bottom = std::max(bottom, points[k].y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom))
        .adjusted(-width, -width, width, width);
}

// Edges go first because they collect the active node's neighbours, which the cards need to know
// whether they are dimmed.
TopologySketch TopologyGraphPainter::sketch() const
{
    TopologySketch sketch;
    if (!m_layout)
        return sketch;
    const TopologyLayout &layout = *m_layout;
    const KestruneColorScheme &cs = m_colorScheme;
    const std::optional<QString> active = activeNodeId();
    QSet<QString> neighbours;
    const std::vector<TopologyEdgeNodes> ends = layout.resolvedEdgeNodes();
    // As the plan styles them: the same colours, the same edge looks.
    sketch.restingEdgeColor = cs.outlineVariant;
    sketch.restingEdgeOpacity = active ? 0.25 : 1;
    sketch.activeEdgeColor = cs.primary;
    sketch.edges.reserve(size_t(layout.edges.size()));
    for (qsizetype i = 0; i < layout.edges.size(); ++i) {
        const TopologyEdge &edge = layout.edges.at(i);
        const auto [source, target] = ends[size_t(i)];
        // Skipped edges leave no gap here, so a place in sketch.edges is not a place in the
        // layout's edges.
        if (source < 0 || target < 0)
            continue;
        TopologySketch::Edge e = edgeEnds(layout.algorithm, layout.nodes.at(source).rect(),
                                          layout.nodes.at(target).rect());
        e.active = active && (edge.sourceId == *active || edge.targetId == *active);
        if (e.active) {
            neighbours.insert(edge.sourceId);
            // One of the two ids is the active node's own; that does no harm, as the cards' state
            // tests for the active node first.
            neighbours.insert(edge.targetId);
            // Folds in this edge's place in sketch.edges, so it has to come before the push. The
            // digest thus depends on which edges are active, and in what order they stand.
            sketch.activeDigest = qHashMulti(sketch.activeDigest, sketch.edges.size());
        }
        sketch.edges.push_back(e);
    }
    sketch.cards.reserve(size_t(layout.nodes.size()));
    for (const TopologyLayoutNode &layoutNode : layout.nodes) {
        const TopologyNode &node = layoutNode.node;
        CardState state;
        state.active = active && node.id == *active;
        state.dimmed = active && !state.active && !neighbours.contains(node.id);
        const auto [fill, border] = cardColors(node, cs, state);
        // The opacities are the ones styleCard uses; both places have to change together, or a
        // card would look different in the sketch and in the plan.
        sketch.cards.push_back({layoutNode.rect(), withOpacity(fill, state.dimmed ? 0.45 : 1),
                                withOpacity(border, state.dimmed ? 0.35 : 1),
                                withOpacity(farBlockColor(node, cs, state),
                                            state.dimmed ? 0.35 : 1)});
    }
    return sketch;
}

namespace {

void drawText(QPainter &painter, const TopologyPaintText &text)
{
    painter.setFont(text.font);
    painter.setPen(text.color);
    // `position` is the line's top-left corner; drawText takes the baseline.
    painter.drawText(text.position + QPointF(0, QFontMetricsF(text.font).ascent()), text.text);
}

} // namespace

void paintTopologyEdgeStroke(QPainter &painter, const TopologyPaintEdge &edge)
{
    QPen pen(edge.color, edge.width);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Without this, drawPath would fill the area between a curve and its chord with whatever brush
    // was set last.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(edge.path());
}

void paintTopologyEdgeLabel(QPainter &painter, const TopologyPaintEdge &edge)
{
    if (!edge.label)
        return;
    const TopologyPaintLabel &label = *edge.label;
    // A pen of width 0 is cosmetic: one device pixel wide at every zoom.
    painter.setPen(QPen(label.stroke, 0));
    painter.setBrush(label.fill);
    painter.drawRoundedRect(label.pill, 6, 6);
    drawText(painter, label.text);
}

void paintTopologyCardFrame(QPainter &painter, const TopologyPaintNode &node)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(node.fill);
    painter.drawRoundedRect(node.rect, 12, 12);
    // The border lies centred on the card's edge, like a stroked rounded rectangle.
    painter.setPen(QPen(node.border, node.borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(node.rect, 12, 12);
}

void paintTopologyCard(QPainter &painter, const TopologyPaintNode &node)
{
    // The frame comes first, as its fill would cover the texts. The paint functions set the pen,
    // brush and font they need and restore none of them, so code that draws afterwards has to set
    // its own.
    paintTopologyCardFrame(painter, node);
    drawText(painter, node.iconText);
    drawText(painter, node.title);
    drawText(painter, node.subtitle);
    if (node.hasServices) {
        painter.setPen(QPen(node.dividerColor, 1));
        painter.drawLine(node.divider);
        drawText(painter, node.services);
    }
}

// The visible rectangle is in the plan's coordinates, as it is compared with the edges' bounds and
// the cards' rectangles directly.
void paintTopologyPlan(QPainter &painter, const TopologyPaintPlan &plan, const QRectF &visible)
{
    const QTransform &device = painter.deviceTransform();
    // The length of a unit step along x or y once on the device, whichever is longer; taking
    // lengths keeps the result right when the painter is rotated.
    const qreal scale =
        std::max(std::hypot(device.m11(), device.m12()), std::hypot(device.m21(), device.m22()));
    // 11 is the smallest pixel size in PlanFonts, so this branch starts below a scale of about
    // 0.09: at 0.05 such a text would be 0.55 pixels high. A scale of 0 stays out because the
    // branch divides by it.
    if (scale > 0 && scale * 11 < 1) {
        // Far out, where the smallest text is under a pixel: each card a block a pixel at least
        // each way and each edge a hairline, so the whole graph shows. A block is of the card's
        // far-out tone while under four pixels across, then of its fill framed in that tone.
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (const TopologyPaintEdge &edge : plan.edges) {
            if (!edge.bounds.intersects(visible))
                continue;
            painter.setPen(QPen(edge.color, 0));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(edge.path());
        }
        // One device pixel in plan units, the least a block may measure each way. At a scale of
        // 0.01 it is 100, so a card 180 by 70 becomes a block of 180 by 100 around the same
        // centre.
        const qreal pixel = 1 / scale;
        for (const TopologyPaintNode &node : plan.nodes) {
            const QRectF r = node.rect;
            const qreal w = std::max(r.width(), pixel);
            const qreal h = std::max(r.height(), pixel);
            const QRectF block(r.center().x() - w / 2, r.center().y() - h / 2, w, h);
            if (!block.intersects(visible))
                continue;
            // At 0.01 a card 180 wide covers 1.8 pixels and gets a single tone, since a frame
            // would leave hardly any fill. At 0.08 a card of 180 by 70 covers 14.4 by 5.6 and gets
            // both.
            if (w * scale < 4 || h * scale < 4) {
                painter.fillRect(block, node.farBlock);
                continue;
            }
            painter.fillRect(block, node.fill);
            painter.setPen(QPen(node.farBlock, 0));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(block);
        }
        return;
    }
    // Set again on each call, as the far-out branch turns antialiasing off on the painter and does
    // not turn it back on.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // Every edge and its label is drawn before the first card, so the cards lie on top wherever
    // they overlap.
    for (const TopologyPaintEdge &edge : plan.edges) {
        if (!edge.bounds.intersects(visible))
            continue;
        paintTopologyEdgeStroke(painter, edge);
        paintTopologyEdgeLabel(painter, edge);
    }
    for (const TopologyPaintNode &node : plan.nodes) {
        // The widest border is 2 and centred on the card's edge, so it reaches 1 pixel outside;
        // without the margin, a card just out of view would lose that visible sliver.
        if (node.rect.adjusted(-1, -1, 1, 1).intersects(visible))
            paintTopologyCard(painter, node);
    }
}

} // namespace kestrune
