#include "modules/resources/topology/topology_canvas.h"

#include "modules/resources/topology/topology_graph_view_controller.h"
#include "modules/resources/topology/topology_view_geometry.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGClipNode>
#include <QSGGeometryNode>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QSGTexture>
#include <QSGTransformNode>
#include <QSGVertexColorMaterial>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <numbers>

namespace kestrune {

/// Rasterised images on their way from the thread pool to the next sync. The canvas clears
/// `canvas` (under the mutex) when it goes, so a late job delivers to nobody.
struct TopologyCanvasRaster
{
    QMutex mutex;
    TopologyCanvas *canvas = nullptr;
    QHash<QByteArray, QImage> ready;
    std::atomic<int> count{0};
};

namespace {

constexpr int kMinBand = -5;
constexpr int kMaxBand = 3;
/// Room around a card or pill for its border stroke and antialiasing, in content units.
constexpr qreal kHitMargin = 2;
/// Texture memory kept for cards out of view, beyond which they give theirs back.
constexpr qint64 kTextureBudget = 48 * 1024 * 1024;
/// Images per job: enough to amortise a job, few enough to spread a big first frame over cores.
constexpr int kJobSize = 48;

qreal bandScale(int band)
{
    return std::ldexp(1.0, band);
}

void put(QByteArray &key, const void *data, qsizetype size)
{
    key.append(static_cast<const char *>(data), size);
}

void putColor(QByteArray &key, const QColor &color)
{
    const QRgba64 c = color.rgba64();
    put(key, &c, sizeof c);
}

void putReal(QByteArray &key, qreal value)
{
    put(key, &value, sizeof value);
}

void putText(QByteArray &key, const TopologyPaintText &text, QPointF origin)
{
    putReal(key, text.position.x() - origin.x());
    putReal(key, text.position.y() - origin.y());
    putColor(key, text.color);
    const int font[2] = {text.font.pixelSize(), text.font.weight()};
    put(key, font, sizeof font);
    key.append(text.text.toUtf8());
    key.append('\0');
}

QRectF cardArea(const TopologyPaintNode &node)
{
    return node.rect.adjusted(-kHitMargin, -kHitMargin, kHitMargin, kHitMargin);
}

QRectF labelArea(const TopologyPaintEdge &edge)
{
    return edge.labelPill.adjusted(-kHitMargin, -kHitMargin, kHitMargin, kHitMargin);
}

/// The texture key: a look at one band.
QByteArray textureKey(const QByteArray &look, int band)
{
    QByteArray key = look;
    key.append(char(band - kMinBand));
    return key;
}

int bandOfKey(const QByteArray &key)
{
    return int(key.back()) + kMinBand;
}

/// One image to rasterise: what it shows (a card or a label) at a scale.
struct RasterJob
{
    QByteArray key;
    std::optional<TopologyPaintNode> card;
    std::optional<TopologyPaintEdge> label;
    qreal scale = 1;
};

QImage rasterise(const RasterJob &job)
{
    const QRectF area = job.card ? cardArea(*job.card) : labelArea(*job.label);
    const QSize pixels(std::max(1, int(std::ceil(area.width() * job.scale))),
                       std::max(1, int(std::ceil(area.height() * job.scale))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.scale(pixels.width() / area.width(), pixels.height() / area.height());
    painter.translate(-area.topLeft());
    if (job.card)
        paintTopologyCard(painter, *job.card);
    else
        paintTopologyEdgeLabel(painter, *job.label);
    return image;
}

void startRaster(std::shared_ptr<TopologyCanvasRaster> raster, std::vector<RasterJob> jobs)
{
    QThreadPool::globalInstance()->start([raster = std::move(raster), jobs = std::move(jobs)] {
        QHash<QByteArray, QImage> images;
        images.reserve(qsizetype(jobs.size()));
        for (const RasterJob &job : jobs)
            images.insert(job.key, rasterise(job));
        raster->count += int(jobs.size());
        const QMutexLocker lock(&raster->mutex);
        if (!raster->canvas)
            return;
        raster->ready.insert(images);
        // Queued on the canvas: dropped with it if it goes before the event is handled.
        QMetaObject::invokeMethod(raster->canvas, &QQuickItem::update, Qt::QueuedConnection);
    });
}

// ---- edges as geometry -------------------------------------------------------------------

QSGGeometry::ColoredPoint2D vertex(QPointF p, const QColor &premultiplied, qreal alpha)
{
    QSGGeometry::ColoredPoint2D v;
    v.set(float(p.x()), float(p.y()), uchar(std::lround(premultiplied.red() * alpha)),
          uchar(std::lround(premultiplied.green() * alpha)),
          uchar(std::lround(premultiplied.blue() * alpha)),
          uchar(std::lround(premultiplied.alpha() * alpha)));
    return v;
}

QPointF unitNormal(QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const qreal length = std::hypot(d.x(), d.y());
    return length > 1e-9 ? QPointF(-d.y() / length, d.x() / length) : QPointF();
}

/// The path as polylines: a cubic in 12 straight steps, which at the largest zoom still reads
/// as a curve, and fewer points than the general flattening gives.
QList<QPolygonF> flatten(const QPainterPath &path)
{
    QList<QPolygonF> lines;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo() || lines.isEmpty()) {
            lines.append(QPolygonF{QPointF(e)});
        } else if (e.isLineTo()) {
            lines.last().append(QPointF(e));
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            const QPointF p0 = lines.last().last();
            const QPointF p1 = QPointF(e);
            const QPointF p2 = QPointF(path.elementAt(i + 1));
            const QPointF p3 = QPointF(path.elementAt(i + 2));
            constexpr int kSteps = 12;
            for (int k = 1; k <= kSteps; ++k) {
                const qreal t = qreal(k) / kSteps;
                const qreal u = 1 - t;
                lines.last().append(p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) +
                                    p3 * (t * t * t));
            }
            i += 2;
        }
    }
    return lines;
}

/// The strokes of all edges as triangles at `scale` pixels per content unit: each polyline is
/// a band of full colour with a one-pixel fringe fading out on either side, which antialiases
/// without multisampling. A stroke thinner than a pixel stays a pixel wide and fades instead.
std::vector<QSGGeometry::ColoredPoint2D> edgeMesh(const TopologyPaintPlan &plan, qreal scale)
{
    std::vector<QSGGeometry::ColoredPoint2D> out;
    const qreal fringe = 1 / scale;
    for (const TopologyPaintEdge &edge : plan.edges) {
        qreal half = edge.width / 2;
        qreal alpha = 1;
        if (half * 2 * scale < 1) {
            alpha = std::max(half * 2 * scale, 0.25);
            half = 0.5 / scale;
        }
        QColor c = edge.color.toRgb();
        c = QColor::fromRgbF(c.redF() * c.alphaF(), c.greenF() * c.alphaF(), c.blueF() * c.alphaF(),
                             c.alphaF());
        for (const QPolygonF &line : flatten(edge.path)) {
            const qsizetype n = line.size();
            if (n < 2)
                continue;
            // Per-point normals, mitred between segments so the band stays whole at a joint.
            std::vector<QPointF> normals(static_cast<size_t>(n));
            for (qsizetype i = 0; i < n; ++i) {
                const QPointF before = i > 0 ? unitNormal(line[i - 1], line[i]) : QPointF();
                const QPointF after = i + 1 < n ? unitNormal(line[i], line[i + 1]) : QPointF();
                QPointF m = before + after;
                const qreal length = std::hypot(m.x(), m.y());
                if (length < 1e-9) {
                    normals[size_t(i)] = after.isNull() ? before : after;
                    continue;
                }
                m /= length;
                const QPointF ref = after.isNull() ? before : after;
                const qreal cosine = std::max(m.x() * ref.x() + m.y() * ref.y(), 0.5);
                normals[size_t(i)] = m / cosine;
            }
            for (qsizetype i = 0; i + 1 < n; ++i) {
                const QPointF p[2] = {line[i], line[i + 1]};
                const QPointF nn[2] = {normals[size_t(i)], normals[size_t(i + 1)]};
                // Four rails across the band: outer, inner, inner, outer.
                const qreal offsets[4] = {half + fringe, half, -half, -(half + fringe)};
                const qreal alphas[4] = {0, alpha, alpha, 0};
                for (int r = 0; r < 3; ++r) {
                    const auto a0 = vertex(p[0] + nn[0] * offsets[r], c, alphas[r]);
                    const auto a1 = vertex(p[1] + nn[1] * offsets[r], c, alphas[r]);
                    const auto b0 = vertex(p[0] + nn[0] * offsets[r + 1], c, alphas[r + 1]);
                    const auto b1 = vertex(p[1] + nn[1] * offsets[r + 1], c, alphas[r + 1]);
                    out.insert(out.end(), {a0, a1, b0, b0, a1, b1});
                }
            }
        }
    }
    return out;
}

/// A circle as triangles, for the lens's clip.
void fillCircle(QSGGeometry *geometry, const QRectF &box)
{
    constexpr int kSegments = 64;
    geometry->allocate(kSegments * 3);
    QSGGeometry::Point2D *v = geometry->vertexDataAsPoint2D();
    const QPointF c = box.center();
    const qreal rx = box.width() / 2;
    const qreal ry = box.height() / 2;
    for (int i = 0; i < kSegments; ++i) {
        const qreal a0 = 2 * std::numbers::pi * i / kSegments;
        const qreal a1 = 2 * std::numbers::pi * (i + 1) / kSegments;
        v[3 * i].set(float(c.x()), float(c.y()));
        v[3 * i + 1].set(float(c.x() + rx * std::cos(a0)), float(c.y() + ry * std::sin(a0)));
        v[3 * i + 2].set(float(c.x() + rx * std::cos(a1)), float(c.y() + ry * std::sin(a1)));
    }
}

// ---- the scene graph's nodes -------------------------------------------------------------

struct Slot
{
    QSGImageNode *node = nullptr;
    QByteArray key;
    quint64 lastSeen = 0;
};

/// The canvas's node tree and the textures it owns, on the render thread.
class SceneNode : public QSGNode
{
public:
    struct Texture
    {
        QSGTexture *texture = nullptr;
        int users = 0;
        quint64 lastUsed = 0;
        qint64 bytes = 0;
    };

    ~SceneNode() override
    {
        // The image nodes first (deleting one takes it out of its parent), then the textures
        // they showed, which are ours.
        delete transform;
        for (const Texture &t : std::as_const(textures))
            delete t.texture;
    }

    bool lens = false;
    QSGRectangleNode *background = nullptr;
    QSGClipNode *clip = nullptr;
    QSGTransformNode *transform = nullptr;
    QSGGeometryNode *edges = nullptr;
    QSGNode *labels = nullptr;
    QSGNode *cards = nullptr;
    QSGRectangleNode *crosshair[2] = {nullptr, nullptr};

    std::vector<Slot> cardSlots;
    std::vector<Slot> labelSlots;
    QHash<QByteArray, Texture> textures;
    qint64 bytes = 0;
    quint64 frame = 0;
    int plan = -1;
    /// Held, so a new layout can never be taken for the old one at the same address.
    std::shared_ptr<const TopologyLayout> layout;
    int edgeBand = INT_MIN;
    /// What the cards were last matched against: plan, band and the area looked at (with its
    /// margin). A pan inside that area at the same band needs no pass over the cards.
    int cardPlan = -1;
    int cardBand = INT_MIN;
    QRectF matchedArea;
    quint64 matchedFrame = 0;
    int edgePlan = -1;
    QSizeF size;

    void release(Slot &slot)
    {
        if (!slot.node)
            return;
        unuse(slot.key);
        delete slot.node;
        slot.node = nullptr;
        slot.key.clear();
    }

    void unuse(const QByteArray &key)
    {
        auto it = textures.find(key);
        if (it != textures.end())
            --it->users;
    }

    /// Shows `key`'s texture in the slot, under `parent`, over `area`.
    void assign(QQuickWindow *window, Slot &slot, const QByteArray &key, QSGNode *parent,
                const QRectF &area)
    {
        Texture &t = textures[key];
        t.lastUsed = frame;
        if (!slot.node) {
            slot.node = window->createImageNode();
            slot.node->setFiltering(QSGTexture::Linear);
            slot.node->setOwnsTexture(false);
            parent->appendChildNode(slot.node);
        }
        if (slot.key != key) {
            unuse(slot.key);
            ++t.users;
            slot.key = key;
            slot.node->setTexture(t.texture);
        }
        if (slot.node->rect() != area)
            slot.node->setRect(area);
    }

    /// Drops unused textures, oldest first, and then takes textures back from cards out of
    /// view, longest unseen first, while over the budget.
    void trim()
    {
        if (bytes <= kTextureBudget)
            return;
        std::vector<std::pair<quint64, QByteArray>> unused;
        for (auto it = textures.cbegin(); it != textures.cend(); ++it) {
            if (it->users <= 0)
                unused.emplace_back(it->lastUsed, it.key());
        }
        std::sort(unused.begin(), unused.end());
        for (const auto &[_, key] : unused) {
            if (bytes <= kTextureBudget)
                return;
            drop(key);
        }
        std::vector<Slot *> away;
        for (Slot &slot : cardSlots) {
            if (slot.node && slot.lastSeen < matchedFrame)
                away.push_back(&slot);
        }
        std::sort(away.begin(), away.end(),
                  [](const Slot *a, const Slot *b) { return a->lastSeen < b->lastSeen; });
        for (Slot *slot : away) {
            if (bytes <= kTextureBudget)
                return;
            const QByteArray key = slot->key;
            release(*slot);
            if (textures.value(key).users <= 0)
                drop(key);
        }
    }

    void drop(const QByteArray &key)
    {
        auto it = textures.find(key);
        if (it == textures.end())
            return;
        bytes -= it->bytes;
        delete it->texture;
        textures.erase(it);
    }
};

/// The software renderer's drawing: the plan painted with QPainter through the transform.
class SoftwareNode : public QSGRenderNode
{
public:
    explicit SoftwareNode(QQuickWindow *window)
        : m_window(window)
    {}

    std::shared_ptr<const TopologyPaintPlan> plan;
    QTransform transform;
    QSizeF size;
    QColor background;
    QColor crosshair;
    bool lens = false;

    void render(const RenderState *state) override
    {
        auto *painter = static_cast<QPainter *>(m_window->rendererInterface()->getResource(
            m_window, QSGRendererInterface::PainterResource));
        if (!painter)
            return;
        painter->save();
        if (const QRegion *clip = state->clipRegion(); clip && !clip->isEmpty())
            painter->setClipRegion(*clip, Qt::ReplaceClip);
        painter->setTransform(matrix()->toTransform());
        painter->setOpacity(inheritedOpacity());
        painter->setRenderHint(QPainter::Antialiasing, true);
        const QRectF area(QPointF(0, 0), size);
        if (lens) {
            QPainterPath circle;
            circle.addEllipse(area);
            painter->setClipPath(circle, Qt::IntersectClip);
        }
        if (background.isValid())
            painter->fillRect(area, background);
        bool invertible = false;
        const QTransform inverse = transform.inverted(&invertible);
        if (plan && invertible) {
            painter->save();
            painter->setTransform(transform, true);
            paintTopologyPlan(*painter, *plan, inverse.mapRect(area));
            painter->restore();
        }
        if (lens) {
            const QPointF c = area.center();
            painter->setPen(QPen(withOpacity(crosshair, 0.35), 1));
            painter->drawLine(c - QPointF(10, 0), c + QPointF(10, 0));
            painter->drawLine(c - QPointF(0, 10), c + QPointF(0, 10));
        }
        painter->restore();
    }
    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return QRectF(QPointF(0, 0), size); }

private:
    QQuickWindow *m_window;
};

} // namespace

TopologyCanvas::TopologyCanvas(QQuickItem *parent)
    : QQuickItem(parent)
    , m_raster(std::make_shared<TopologyCanvasRaster>())
{
    m_raster->canvas = this;
    setFlag(ItemHasContents, true);
}

TopologyCanvas::~TopologyCanvas()
{
    const QMutexLocker lock(&m_raster->mutex);
    m_raster->canvas = nullptr;
}

int TopologyCanvas::rasterCount() const
{
    return m_raster->count.load();
}

int TopologyCanvas::zoomBand(qreal scale)
{
    return std::clamp(int(std::ceil(std::log2(std::max(scale, 1e-6)) - 1e-9)), kMinBand, kMaxBand);
}

QByteArray TopologyCanvas::lookKey(const TopologyPaintNode &node)
{
    QByteArray key;
    key.reserve(160);
    key.append('c');
    putReal(key, node.rect.width());
    putReal(key, node.rect.height());
    putColor(key, node.fill);
    putColor(key, node.border);
    putReal(key, node.borderWidth);
    const QPointF origin = node.rect.topLeft();
    putText(key, node.iconText, origin);
    putText(key, node.title, origin);
    putText(key, node.subtitle, origin);
    if (node.hasServices) {
        putColor(key, node.dividerColor);
        putReal(key, node.divider.y1() - origin.y());
        putText(key, node.services, origin);
    }
    return key;
}

QByteArray TopologyCanvas::lookKey(const TopologyPaintEdge &edge)
{
    QByteArray key;
    key.append('l');
    putReal(key, edge.labelPill.width());
    putReal(key, edge.labelPill.height());
    putColor(key, edge.pillFill);
    putColor(key, edge.pillStroke);
    putText(key, edge.label, edge.labelPill.topLeft());
    return key;
}

void TopologyCanvas::setController(TopologyGraphViewController *controller)
{
    if (controller == m_controller)
        return;
    for (QMetaObject::Connection &c : m_connections)
        disconnect(c);
    m_controller = controller;
    m_painter.reset();
    m_plan.reset();
    if (controller) {
        m_connections[0] = connect(controller, &TopologyGraphViewController::paintChanged, this,
                                   &QQuickItem::update);
        // The canvas follows every pan and zoom; the lens only its own rebuilds.
        m_connections[1] =
            connect(controller, &TopologyGraphViewController::transformChanged, this, [this] {
                if (!m_lens)
                    update();
            });
        m_connections[2] =
            connect(controller, &TopologyGraphViewController::interactionChanged, this, [this] {
                if (m_lens)
                    update();
            });
    }
    Q_EMIT controllerChanged();
    update();
}

void TopologyCanvas::setLens(bool lens)
{
    if (lens == m_lens)
        return;
    m_lens = lens;
    Q_EMIT lensChanged();
    update();
}

void TopologyCanvas::setBackground(const QColor &color)
{
    if (color == m_background)
        return;
    m_background = color;
    Q_EMIT backgroundChanged();
    update();
}

void TopologyCanvas::setCrosshairColor(const QColor &color)
{
    if (color == m_crosshairColor)
        return;
    m_crosshairColor = color;
    Q_EMIT crosshairColorChanged();
    update();
}

void TopologyCanvas::refreshPlan()
{
    if (!m_controller || !m_controller->ready()) {
        m_painter.reset();
        m_plan.reset();
        return;
    }
    TopologyGraphPainter painter = m_controller->painter();
    if (m_painter && m_plan && !painter.shouldRepaint(*m_painter))
        return;
    auto plan = std::make_shared<TopologyPaintPlan>(painter.plan());
    m_cardLooks.clear();
    m_cardLooks.reserve(plan->nodes.size());
    for (const TopologyPaintNode &node : plan->nodes)
        m_cardLooks.push_back(lookKey(node));
    m_labelLooks.clear();
    for (const TopologyPaintEdge &edge : plan->edges) {
        if (edge.hasLabel)
            m_labelLooks.push_back(lookKey(edge));
    }
    m_plan = std::move(plan);
    m_painter = std::move(painter);
    ++m_planCount;
}

void TopologyCanvas::releaseResources()
{
    // The tree and its textures go with the scene graph; what was asked for may come again.
    m_requested.clear();
}

QSGNode *TopologyCanvas::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    if (width() <= 0 || height() <= 0) {
        delete old;
        m_requested.clear();
        return nullptr;
    }
    refreshPlan();
    if (window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software)
        return updateSoftwareNode(old);
    return updateSceneNode(old);
}

QSGNode *TopologyCanvas::updateSoftwareNode(QSGNode *old)
{
    auto *node = static_cast<SoftwareNode *>(old);
    if (!node)
        node = new SoftwareNode(window());
    node->plan = m_plan;
    node->transform = !m_controller ? QTransform()
                      : m_lens      ? m_controller->lensTransform()
                                    : m_controller->transform();
    node->size = size();
    node->background = m_background;
    node->crosshair = m_crosshairColor;
    node->lens = m_lens;
    node->markDirty(QSGNode::DirtyMaterial);
    return node;
}

QSGNode *TopologyCanvas::updateSceneNode(QSGNode *old)
{
    QQuickWindow *win = window();
    auto *scene = static_cast<SceneNode *>(old);
    if (scene && scene->lens != m_lens) {
        delete scene;
        scene = nullptr;
    }
    if (!scene) {
        scene = new SceneNode;
        scene->lens = m_lens;
        QSGNode *parent = scene;
        if (m_lens) {
            scene->clip = new QSGClipNode;
            scene->clip->setIsRectangular(false);
            auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_Point2D(), 0);
            geometry->setDrawingMode(QSGGeometry::DrawTriangles);
            scene->clip->setGeometry(geometry);
            scene->clip->setFlag(QSGNode::OwnsGeometry);
            scene->appendChildNode(scene->clip);
            parent = scene->clip;
        }
        scene->background = win->createRectangleNode();
        parent->appendChildNode(scene->background);
        scene->transform = new QSGTransformNode;
        parent->appendChildNode(scene->transform);
        scene->edges = new QSGGeometryNode;
        auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0);
        geometry->setDrawingMode(QSGGeometry::DrawTriangles);
        scene->edges->setGeometry(geometry);
        scene->edges->setMaterial(new QSGVertexColorMaterial);
        scene->edges->setFlags(QSGNode::OwnsGeometry | QSGNode::OwnsMaterial);
        scene->transform->appendChildNode(scene->edges);
        scene->labels = new QSGNode;
        scene->transform->appendChildNode(scene->labels);
        scene->cards = new QSGNode;
        scene->transform->appendChildNode(scene->cards);
        if (m_lens) {
            for (QSGRectangleNode *&line : scene->crosshair) {
                line = win->createRectangleNode();
                scene->appendChildNode(line);
            }
        }
    }
    ++scene->frame;

    const QRectF area(QPointF(0, 0), size());
    if (scene->size != size()) {
        scene->size = size();
        if (scene->clip) {
            scene->clip->setClipRect(area);
            fillCircle(scene->clip->geometry(), area);
            scene->clip->markDirty(QSGNode::DirtyGeometry);
        }
        if (scene->crosshair[0]) {
            const QPointF c = area.center();
            scene->crosshair[0]->setRect(QRectF(c.x() - 10, c.y() - 0.5, 20, 1));
            scene->crosshair[1]->setRect(QRectF(c.x() - 0.5, c.y() - 10, 1, 20));
        }
    }
    scene->background->setRect(area);
    scene->background->setColor(m_background.isValid() ? m_background : QColor(Qt::transparent));
    if (scene->crosshair[0]) {
        for (QSGRectangleNode *line : scene->crosshair)
            line->setColor(withOpacity(m_crosshairColor, 0.35));
    }

    // Images that came back since the last sync become textures now.
    QHash<QByteArray, QImage> arrived;
    {
        const QMutexLocker lock(&m_raster->mutex);
        arrived.swap(m_raster->ready);
    }
    for (auto it = arrived.cbegin(); it != arrived.cend(); ++it) {
        m_requested.remove(it.key());
        if (scene->textures.contains(it.key()))
            continue;
        SceneNode::Texture t;
        t.texture = win->createTextureFromImage(
            *it, QQuickWindow::CreateTextureOptions(QQuickWindow::TextureCanUseAtlas) |
                     QQuickWindow::TextureHasAlphaChannel);
        t.bytes = qint64(it->sizeInBytes());
        t.lastUsed = scene->frame;
        scene->bytes += t.bytes;
        scene->textures.insert(it.key(), t);
    }

    const TopologyPaintPlan *plan = m_plan.get();
    const std::shared_ptr<const TopologyLayout> layout =
        m_painter ? m_painter->layout() : std::shared_ptr<const TopologyLayout>();
    if (scene->layout != layout || !plan) {
        // Another drawing: nothing of the old one stays on screen while the new one arrives.
        for (Slot &slot : scene->cardSlots)
            scene->release(slot);
        scene->cardSlots.clear();
        scene->layout = plan ? layout : nullptr;
    }
    if (!plan) {
        for (Slot &slot : scene->labelSlots)
            scene->release(slot);
        scene->labelSlots.clear();
        scene->edges->geometry()->allocate(0);
        scene->edges->markDirty(QSGNode::DirtyGeometry);
        scene->edgePlan = -1;
        scene->trim();
        return scene;
    }

    const QTransform transform = m_lens ? m_controller->lensTransform() : m_controller->transform();
    scene->transform->setMatrix(QMatrix4x4(transform));
    bool invertible = false;
    const QTransform inverse = transform.inverted(&invertible);
    const qreal pixelScale = topology_view::scaleOf(transform) * win->effectiveDevicePixelRatio();
    const int band = zoomBand(pixelScale);
    // What is in view, and half a view around it so a pan finds its cards ready.
    QRectF visible = invertible ? inverse.mapRect(area) : QRectF();
    visible.adjust(-visible.width() / 2, -visible.height() / 2, visible.width() / 2,
                   visible.height() / 2);

    if (scene->edgePlan != m_planCount || scene->edgeBand != band) {
        const std::vector<QSGGeometry::ColoredPoint2D> mesh = edgeMesh(*plan, bandScale(band));
        QSGGeometry *geometry = scene->edges->geometry();
        geometry->allocate(int(mesh.size()));
        std::copy(mesh.begin(), mesh.end(), geometry->vertexDataAsColoredPoint2D());
        scene->edges->markDirty(QSGNode::DirtyGeometry);
        scene->edgePlan = m_planCount;
        scene->edgeBand = band;
    }

    const QRectF inView = invertible ? inverse.mapRect(area) : QRectF();
    if (arrived.isEmpty() && scene->cardPlan == m_planCount && scene->cardBand == band &&
        scene->matchedArea.contains(inView) && m_requested.isEmpty()) {
        scene->trim();
        return scene;
    }
    scene->cardPlan = m_planCount;
    scene->cardBand = band;
    scene->matchedArea = visible;
    scene->matchedFrame = scene->frame;

    std::vector<RasterJob> jobs;
    const auto request = [&](const QByteArray &key, auto &&fill) {
        if (m_requested.contains(key))
            return;
        m_requested.insert(key);
        RasterJob job;
        job.key = key;
        job.scale = bandScale(band);
        fill(job);
        jobs.push_back(std::move(job));
    };

    scene->cardSlots.resize(size_t(plan->nodes.size()));
    for (size_t i = 0; i < scene->cardSlots.size(); ++i) {
        const TopologyPaintNode &node = plan->nodes[qsizetype(i)];
        Slot &slot = scene->cardSlots[i];
        const QRectF rect = cardArea(node);
        const bool inView = rect.intersects(visible);
        const QByteArray key = textureKey(m_cardLooks[i], band);
        if (scene->textures.contains(key)) {
            scene->assign(win, slot, key, scene->cards, rect);
        } else if (inView) {
            request(key, [&](RasterJob &job) { job.card = node; });
            // Meanwhile the card keeps what it shows, at another band or in its old look.
            if (slot.node)
                scene->textures[slot.key].lastUsed = scene->frame;
        } else if (slot.node && bandOfKey(slot.key) != band) {
            // Out of view at another band: its texture would only be kept for nothing.
            scene->release(slot);
        }
        if (inView)
            slot.lastSeen = scene->frame;
    }

    // Labels: the few edges that touch the active node, rebuilt with each plan.
    size_t label = 0;
    for (const TopologyPaintEdge &edge : plan->edges) {
        if (!edge.hasLabel)
            continue;
        if (scene->labelSlots.size() <= label)
            scene->labelSlots.emplace_back();
        Slot &slot = scene->labelSlots[label];
        const QByteArray key = textureKey(m_labelLooks[label], band);
        ++label;
        const QRectF rect = labelArea(edge);
        if (scene->textures.contains(key)) {
            scene->assign(win, slot, key, scene->labels, rect);
        } else {
            if (rect.intersects(visible))
                request(key, [&](RasterJob &job) { job.label = edge; });
            // A label never shows another edge's text, even for a frame.
            if (slot.node && slot.node->rect() != rect)
                scene->release(slot);
        }
    }
    while (scene->labelSlots.size() > label) {
        scene->release(scene->labelSlots.back());
        scene->labelSlots.pop_back();
    }

    for (size_t from = 0; from < jobs.size(); from += kJobSize) {
        const auto end = jobs.begin() + qsizetype(std::min(jobs.size(), from + kJobSize));
        startRaster(m_raster,
                    std::vector<RasterJob>(std::make_move_iterator(jobs.begin() + qsizetype(from)),
                                           std::make_move_iterator(end)));
    }
    scene->trim();
    return scene;
}

} // namespace kestrune
