// The topology canvas in a real window, with whatever renderer the window gets (ctest runs it
// once with the default one and once with QT_QUICK_BACKEND=software): what a frame shows, and
// that pans, hovers and returns reuse what was rasterised.
#include "test_main.h"
#include "topology_fixtures.h"

#include "modules/resources/topology/topology_canvas.h"
#include "modules/resources/topology/topology_graph_view_controller.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

#include <climits>
#include <limits>

using namespace kestrune;
using namespace kestrune::test;

namespace {

KestruneColorScheme scheme()
{
    return KestruneColorScheme::fromSeed(QColor(u"#3f51b5"_qs), false, {});
}

const TopologyLayoutNode &layoutNode(const TopologyGraphViewController &view, const QString &id)
{
    for (const TopologyLayoutNode &n : view.layout()->nodes) {
        if (n.node.id == id)
            return n;
    }
    qFatal("no node %s", qPrintable(id));
}

/// A window point inside a card, clear of its border, icon and texts.
QPoint fillPoint(const TopologyGraphViewController &view, const QString &id)
{
    const QRectF r = layoutNode(view, id).rect();
    return view.transform().map(QPointF(r.left() + 6, r.center().y())).toPoint();
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) <= 10 && std::abs(a.green() - b.green()) <= 10 &&
           std::abs(a.blue() - b.blue()) <= 10;
}

/// The colour of an opaque colour over white at an opacity.
QColor overWhite(QColor c, qreal opacity)
{
    const auto mix = [&](int v) { return int(std::lround(v * opacity + 255 * (1 - opacity))); };
    return QColor(mix(c.red()), mix(c.green()), mix(c.blue()));
}

/// Waits for a frame that shows `expected` at `point`.
bool shows(QQuickWindow &window, QPoint point, QColor expected)
{
    for (int i = 0; i < 100; ++i) {
        const QImage image = window.grabWindow();
        if (near(image.pixelColor(point), expected))
            return true;
        QTest::qWait(20);
    }
    qWarning() << "at" << point << "found" << window.grabWindow().pixelColor(point) << "expected"
               << expected;
    return false;
}

/// A router, hosts routed via it and containers on each host: rows of many cards.
TopologySnapshot rowsSnapshot(int hosts, int containersPerHost)
{
    TopologySnapshot s = homeSnapshot();
    s.resources = {topologyResource(u"router"_qs, u"network.router"_qs)};
    s.relationships.clear();
    for (int h = 0; h < hosts; ++h) {
        const QString host = u"host%1"_qs.arg(h);
        s.resources.append(topologyResource(host, u"network.host"_qs));
        s.relationships.append(relationship(host, u"router"_qs, u"routed_via"_qs));
        for (int c = 0; c < containersPerHost; ++c) {
            const QString container = u"c%1-%2"_qs.arg(h).arg(c);
            s.resources.append(topologyResource(container, u"container"_qs));
            s.relationships.append(relationship(container, host));
        }
    }
    return s;
}

/// Scale `scale` with the content point `centre` in the middle of a window of `size`.
QTransform centredOn(QPointF centre, qreal scale, QSizeF size)
{
    return QTransform(scale, 0, 0, scale, size.width() / 2 - centre.x() * scale,
                      size.height() / 2 - centre.y() * scale);
}

/// Waits for a frame with something drawn over the white background next to `point`: a thin
/// stroke covers only part of a pixel.
bool strokeShows(QQuickWindow &window, QPoint point)
{
    if (!QRect(QPoint(2, 2), window.size() - QSize(4, 4)).contains(point)) {
        qWarning() << point << "is not in the window";
        return false;
    }
    for (int i = 0; i < 100; ++i) {
        const QImage image = window.grabWindow();
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                if (!near(image.pixelColor(point + QPoint(dx, dy)), Qt::white))
                    return true;
            }
        }
        QTest::qWait(20);
    }
    qWarning() << "nothing drawn at" << point;
    return false;
}

/// Waits for a frame whose pixels next to `point` include `color`: a stroke at least a pixel
/// wide covers some pixel wholly, wherever it falls on the pixel grid.
bool strokeColorShows(QQuickWindow &window, QPoint point, QColor color)
{
    QColor closest;
    for (int i = 0; i < 100; ++i) {
        const QImage image = window.grabWindow();
        int best = INT_MAX;
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const QColor c = image.pixelColor(point + QPoint(dx, dy));
                const int d = std::abs(c.red() - color.red()) +
                              std::abs(c.green() - color.green()) +
                              std::abs(c.blue() - color.blue());
                if (d < best) {
                    best = d;
                    closest = c;
                }
            }
        }
        if (near(closest, color))
            return true;
        QTest::qWait(20);
    }
    qWarning() << "near" << point << "the closest is" << closest << "expected" << color;
    return false;
}

/// The window point halfway along the drawn edge nearest to `target` there.
QPoint edgeMiddleNear(const TopologyGraphViewController &view, QPoint target)
{
    QPoint best;
    qreal distance = std::numeric_limits<qreal>::max();
    for (const TopologyEdge &edge : view.layout()->edges) {
        const auto [path, label] = TopologyGraphPainter::edgeGeometry(
            view.layout()->algorithm, layoutNode(view, edge.sourceId).rect(),
            layoutNode(view, edge.targetId).rect());
        const QPoint p = view.transform().map(path.pointAtPercent(0.5)).toPoint();
        const qreal d = QLineF(p, target).length();
        if (d < distance) {
            distance = d;
            best = p;
        }
    }
    return best;
}

/// The card of a kind of node (by id prefix) nearest to a content x.
QString nearestCard(const TopologyGraphViewController &view, const QString &prefix, qreal x)
{
    QString id;
    qreal best = std::numeric_limits<qreal>::max();
    for (const TopologyLayoutNode &n : view.layout()->nodes) {
        const qreal d = std::abs(n.rect().center().x() - x);
        if (n.node.id.startsWith(prefix) && d < best) {
            best = d;
            id = n.node.id;
        }
    }
    return id;
}

/// The window pixel wholly inside a card's plain fill, below its texts, at any scale from 1/4.
QPoint plainPoint(const TopologyGraphViewController &view, const QString &id)
{
    const QRectF r = layoutNode(view, id).rect();
    const QPointF p = view.transform().map(QPointF(r.left() + 100, r.top() + 50));
    return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
}

/// A canvas on white filling a window, showing a view fitted into it.
struct CanvasWindow
{
    explicit CanvasWindow(QSizeF size)
    {
        window.resize(size.toSize());
        canvas.setSize(size);
        canvas.setBackground(Qt::white);
    }
    /// False when the window never showed or the view was never fitted.
    bool show(TopologyGraphViewController &view)
    {
        canvas.setController(&view);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        view.setCanvasSize(canvas.width(), canvas.height(), false);
        return QTest::qWaitFor([&view] { return view.transform() != QTransform(); });
    }
    bool software() const
    {
        return window.rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    }

    QQuickWindow window;
    TopologyCanvas canvas{window.contentItem()};
};

} // namespace

class TestTopologyCanvas : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void zoomBand_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<int>("band");
        QTest::newRow("1:1") << 1.0 << 0;
        QTest::newRow("just above 1") << 1.01 << 1;
        QTest::newRow("the largest zoom") << 2.5 << 2;
        QTest::newRow("a lens at the largest zoom") << 6.9 << 3;
        QTest::newRow("beyond") << 100.0 << 3;
        QTest::newRow("half") << 0.5 << -1;
        QTest::newRow("the smallest zoom") << 0.05 << -4;
        QTest::newRow("a fitted graph of thousands") << 0.005 << -7;
        QTest::newRow("none") << 0.0 << -8;
    }
    void zoomBand()
    {
        QFETCH(qreal, scale);
        QFETCH(int, band);
        QCOMPARE(TopologyCanvas::zoomBand(scale), band);
    }

    void looksIgnoreThePlaceButNotTheContent()
    {
        TopologyPaintNode a;
        a.rect = QRectF(10, 10, 168, 56);
        a.fill = Qt::red;
        a.iconText = {u"computer"_qs, QPointF(22, 26), QFont(), Qt::black};
        a.title = {u"Kettle"_qs, QPointF(50, 22), QFont(), Qt::black};
        a.subtitle = {u"switch"_qs, QPointF(50, 40), QFont(), Qt::gray};
        TopologyPaintNode moved = a;
        moved.rect.translate(300, 40);
        for (TopologyPaintText *text : {&moved.iconText, &moved.title, &moved.subtitle})
            text->position += QPointF(300, 40);
        QCOMPARE(TopologyCanvas::lookKey(moved), TopologyCanvas::lookKey(a));

        TopologyPaintNode faded = a;
        faded.fill = withOpacity(a.fill, 0.45);
        QVERIFY(TopologyCanvas::lookKey(faded) != TopologyCanvas::lookKey(a));
        TopologyPaintNode renamed = a;
        renamed.title.text = u"Kettle 2"_qs;
        QVERIFY(TopologyCanvas::lookKey(renamed) != TopologyCanvas::lookKey(a));
        TopologyPaintNode titleMoved = a;
        titleMoved.title.position += QPointF(0, 1);
        QVERIFY(TopologyCanvas::lookKey(titleMoved) != TopologyCanvas::lookKey(a));
    }

    void drawsPansAndHovers()
    {
        TopologyGraphViewController view(homeSnapshot(), std::nullopt);
        const KestruneColorScheme cs = scheme();
        view.setColorScheme(cs);
        QTRY_VERIFY(view.ready());

        CanvasWindow shown(QSizeF(480, 320));
        QVERIFY(shown.show(view));
        QQuickWindow &window = shown.window;
        TopologyCanvas &canvas = shown.canvas;
        const bool software = shown.software();
        qInfo() << "renderer:" << window.rendererInterface()->graphicsApi();

        // Every card in its fill; the router has no highlight, so nothing is faded.
        QVERIFY(shows(window, fillPoint(view, u"router"_qs), cs.surfaceContainerHighest));
        QVERIFY(shows(window, fillPoint(view, u"provider:p1"_qs), cs.secondaryContainer));
        QTRY_VERIFY(!canvas.texturesPending());
        const int drawn = canvas.rasterCount();
        QVERIFY(software ? drawn == 0 : drawn > 0);

        // A pan moves the drawing and draws nothing anew.
        view.panBy(30, 20);
        QVERIFY(shows(window, fillPoint(view, u"router"_qs), cs.surfaceContainerHighest));
        QCOMPARE(canvas.rasterCount(), drawn);

        // A zoom into another band draws it; zooming back shows what that band kept.
        const QTransform fitted = view.transform();
        view.setTransform(fitted * QTransform::fromScale(3, 3));
        QTRY_VERIFY(software || canvas.rasterCount() > drawn);
        QTRY_VERIFY(!canvas.texturesPending());
        const int zoomed = canvas.rasterCount();
        view.setTransform(fitted);
        QVERIFY(shows(window, fillPoint(view, u"router"_qs), cs.surfaceContainerHighest));
        QTRY_VERIFY(!canvas.texturesPending());
        QCOMPARE(canvas.rasterCount(), zoomed);

        // Hovering a container fades what is not next to it: the router.
        const qint64 laidOut = canvas.cardsLaidOut();
        QVERIFY(laidOut >= view.layout()->nodes.size());
        view.updatePointer(layoutNode(view, u"web"_qs).rect().center());
        QVERIFY(shows(window, fillPoint(view, u"router"_qs),
                      overWhite(cs.surfaceContainerHighest, 0.45)));
        QVERIFY(shows(window, fillPoint(view, u"host"_qs), cs.surfaceContainerHighest));
        QTRY_VERIFY(!canvas.texturesPending());
        const int hovered = canvas.rasterCount();
        QVERIFY(software || hovered > zoomed);

        // A highlight restyles the cards it changes; none is laid out again.
        QCOMPARE(canvas.cardsLaidOut(), laidOut);

        // Leaving brings back the first looks, still held, and so does hovering again: nothing
        // is drawn anew.
        view.clearPointer();
        QVERIFY(shows(window, fillPoint(view, u"router"_qs), cs.surfaceContainerHighest));
        QTRY_VERIFY(!canvas.texturesPending());
        view.updatePointer(layoutNode(view, u"web"_qs).rect().center());
        QVERIFY(shows(window, fillPoint(view, u"router"_qs),
                      overWhite(cs.surfaceContainerHighest, 0.45)));
        QVERIFY(shows(window, fillPoint(view, u"host"_qs), cs.surfaceContainerHighest));
        QTRY_VERIFY(!canvas.texturesPending());
        QCOMPARE(canvas.rasterCount(), hovered);
    }

    // Zoomed out, cards and resting edges are drawn a sheet of many at a time; zoomed in, card by
    // card again; back out, the sheets kept are shown without drawing them anew.
    void fittedFarOutShowsEveryCard()
    {
        // A row of 240 cards fitted into 480 pixels: each card under two pixels wide and under
        // one high, still a pixel, of the outline's tone (its fill would hardly show).
        TopologyGraphViewController view(rowsSnapshot(40, 6), std::nullopt);
        const KestruneColorScheme cs = scheme();
        view.setColorScheme(cs);
        QTRY_VERIFY(view.ready());
        CanvasWindow shown(QSizeF(480, 320));
        QVERIFY(shown.show(view));
        QVERIFY(view.scale() * 56 < 1);
        const auto missing = [&] {
            const QImage image = shown.window.grabWindow();
            QStringList ids;
            for (const TopologyLayoutNode &n : view.layout()->nodes) {
                const QPointF c = view.transform().map(n.rect().center());
                if (!QRectF(QPointF(2, 2), QSizeF(image.size()) - QSizeF(4, 4)).contains(c))
                    continue;
                bool found = false;
                for (int dy = -1; dy <= 1 && !found; ++dy) {
                    for (int dx = -1; dx <= 1 && !found; ++dx) {
                        const QPoint p(int(std::floor(c.x())) + dx, int(std::floor(c.y())) + dy);
                        found = near(image.pixelColor(p), cs.outline);
                    }
                }
                if (!found)
                    ids.append(n.node.id);
            }
            return ids;
        };
        QTRY_VERIFY2(missing().isEmpty(), qPrintable(missing().join(u' ')));
        if (shown.software())
            return;
        // Drawn once into images of the view's scale: a pan within them only moves them.
        QTRY_VERIFY(!shown.canvas.texturesPending());
        const int drawn = shown.canvas.rasterCount();
        QVERIFY(drawn > 0);
        view.panBy(40, 10);
        QTRY_VERIFY2(missing().isEmpty(), qPrintable(missing().join(u' ')));
        QCOMPARE(shown.canvas.rasterCount(), drawn);
    }

    void laterVisitShowsTheKeptTiles()
    {
        // A visit over the view kept from the last one shows the tiles that visit drew of its
        // fitted view: the same picture, none drawn anew.
        const auto keeper = std::make_shared<TopologyViewKeeper>();
        const KestruneColorScheme cs = scheme();
        QImage first;
        {
            TopologyGraphViewController view(
                std::make_unique<TopologyPipeline>(rowsSnapshot(40, 6), std::nullopt, keeper));
            view.setColorScheme(cs);
            QTRY_VERIFY(view.ready());
            // As the page has it, the view is fitted before its first frame.
            view.setCanvasSize(480, 320, false);
            CanvasWindow shown(QSizeF(480, 320));
            QVERIFY(shown.show(view));
            if (shown.software())
                QSKIP("the software renderer paints the plan itself, without tiles");
            QTRY_VERIFY(shown.canvas.rasterCount() > 0);
            QTRY_VERIFY(!shown.canvas.texturesPending());
            first = shown.window.grabWindow();
        }
        const std::shared_ptr<TopologyKeptView> kept = keeper->view();
        QVERIFY(kept && kept->data && kept->tiles);
        TopologyGraphViewController view(std::make_unique<TopologyPipeline>(
            kept->snapshot, std::nullopt, kept->filterOptions, kept->data, keeper));
        view.setColorScheme(cs);
        QVERIFY(view.ready());
        view.setCanvasSize(480, 320, false);
        CanvasWindow shown(QSizeF(480, 320));
        QVERIFY(shown.show(view));
        QTRY_COMPARE(shown.window.grabWindow(), first);
        QVERIFY(!shown.canvas.texturesPending());
        QCOMPARE(shown.canvas.rasterCount(), 0);
    }

    void zoomedOutDrawsSheets()
    {
        TopologyGraphViewController view(rowsSnapshot(40, 6), std::nullopt);
        const KestruneColorScheme cs = scheme();
        view.setColorScheme(cs);
        QTRY_VERIFY(view.ready());
        const QSizeF size(480, 320);
        CanvasWindow shown(size);
        QVERIFY(shown.show(view));
        if (shown.software())
            QSKIP("the software renderer paints the plan and rasterises nothing");
        QQuickWindow &window = shown.window;
        TopologyCanvas &canvas = shown.canvas;
        // Fitted (the far-out meshes are fittedFarOutShowsEveryCard's): what follows counts
        // from here.
        QTRY_VERIFY(!canvas.texturesPending());

        // Between the router's row and the containers'.
        const QRectF router = layoutNode(view, u"router"_qs).rect();
        const QPointF centre(router.center().x(), router.top() + 150);
        const QString container = nearestCard(view, u"c"_qs, centre.x());

        // Every card in view and half a view around it, in a handful of images.
        const int fitted = canvas.rasterCount();
        view.setTransform(centredOn(centre, 1.0 / 8, size));
        QTRY_VERIFY(canvas.rasterCount() > fitted);
        QTRY_VERIFY(!canvas.texturesPending());
        const int far = canvas.rasterCount() - fitted;
        const QRectF near = view.transform().inverted().mapRect(
            QRectF(-size.width() / 2, -size.height() / 2, size.width() * 2, size.height() * 2));
        int cardsNear = 0;
        for (const TopologyLayoutNode &n : view.layout()->nodes)
            cardsNear += n.rect().intersects(near) ? 1 : 0;
        QVERIFY2(far > 0 && far * 4 < cardsNear,
                 qPrintable(u"%1 images for %2 cards"_qs.arg(far).arg(cardsNear)));

        view.setTransform(centredOn(centre, 0.25, size));
        QVERIFY(shows(window, plainPoint(view, u"router"_qs), cs.surfaceContainerHighest));
        QVERIFY(shows(window, plainPoint(view, container), cs.surfaceContainerHighest));
        const QPoint middle(int(size.width() / 2), int(size.height() / 2));
        QVERIFY(strokeShows(window, edgeMiddleNear(view, middle)));
        // A highlight redraws the sheets in their new looks: the router stays, the containers
        // fade.
        view.updatePointer(router.center());
        QVERIFY(shows(window, plainPoint(view, container),
                      overWhite(cs.surfaceContainerHighest, 0.45)));
        QVERIFY(shows(window, plainPoint(view, u"router"_qs), cs.surfaceContainerHighest));
        view.clearPointer();
        QVERIFY(shows(window, plainPoint(view, container), cs.surfaceContainerHighest));
        QTRY_VERIFY(!canvas.texturesPending());
        const int sheets = canvas.rasterCount();

        view.setTransform(centredOn(centre, 1, size));
        QVERIFY(shows(window, plainPoint(view, u"router"_qs), cs.surfaceContainerHighest));
        QVERIFY(strokeShows(window, edgeMiddleNear(view, middle)));
        QTRY_VERIFY(!canvas.texturesPending());
        QVERIFY(canvas.rasterCount() > sheets);
        const int cards = canvas.rasterCount();

        view.setTransform(centredOn(centre, 0.25, size));
        QVERIFY(shows(window, plainPoint(view, container), cs.surfaceContainerHighest));
        QTRY_VERIFY(!canvas.texturesPending());
        QCOMPARE(canvas.rasterCount(), cards);
    }

    // A resting edge wider than a pixel shows its full colour along its middle, not only the
    // fringes that fade it out.
    void restingEdgeShowsItsColour()
    {
        TopologySnapshot s = homeSnapshot();
        s.resources = {topologyResource(u"router"_qs, u"network.router"_qs),
                       topologyResource(u"host"_qs, u"network.host"_qs)};
        s.relationships = {relationship(u"host"_qs, u"router"_qs, u"routed_via"_qs)};
        TopologyGraphViewController view(s, std::nullopt);
        const KestruneColorScheme cs = scheme();
        view.setColorScheme(cs);
        QTRY_VERIFY(view.ready());
        const QSizeF size(480, 320);
        CanvasWindow shown(size);
        QVERIFY(shown.show(view));
        if (shown.software())
            QSKIP("the software renderer strokes the edges with QPainter");
        QQuickWindow &window = shown.window;
        TopologyCanvas &canvas = shown.canvas;
        for (const qreal scale : {1.0, 2.0}) {
            const QRectF router = layoutNode(view, u"router"_qs).rect();
            const QRectF host = layoutNode(view, u"host"_qs).rect();
            view.setTransform(centredOn((router.center() + host.center()) / 2, scale, size));
            QTRY_VERIFY(!canvas.texturesPending());
            const QPoint middle(int(size.width() / 2), int(size.height() / 2));
            QVERIFY(strokeColorShows(window, edgeMiddleNear(view, middle), cs.outlineVariant));
        }
    }

    void longEdgeShowsInTilesAwayFromItsEnds_data()
    {
        QTest::addColumn<int>("algorithm");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("layered, scale 1") << 0 << 1.0;
        QTest::newRow("layered, scale 4") << 0 << 4.0;
        QTest::newRow("force, scale 4") << 1 << 4.0;
    }

    void longEdgeShowsInTilesAwayFromItsEnds()
    {
        // Tiles draw only the part of an edge near them: along a long edge, in tiles that hold
        // neither of its cards, the stroke must still be whole.
        QFETCH(int, algorithm);
        QFETCH(qreal, scale);
        TopologyGraphViewController view(rowsSnapshot(12, 2), std::nullopt);
        view.setColorScheme(scheme());
        view.setAlgorithm(algorithm);
        QTRY_VERIFY(view.ready() && int(view.layout()->algorithm) == algorithm);
        const QSizeF size(480, 320);
        CanvasWindow shown(size);
        QVERIFY(shown.show(view));
        if (shown.software())
            QSKIP("the software renderer strokes the edges with QPainter");
        // The longest edge.
        QPainterPath longest;
        for (const TopologyEdge &edge : view.layout()->edges) {
            const auto [path, label] = TopologyGraphPainter::edgeGeometry(
                view.layout()->algorithm, layoutNode(view, edge.sourceId).rect(),
                layoutNode(view, edge.targetId).rect());
            if (path.length() > longest.length())
                longest = path;
        }
        QVERIFY(longest.length() * scale > 2 * 512);
        for (const qreal at : {0.3, 0.5, 0.7}) {
            const QPointF point = longest.pointAtPercent(at);
            view.setTransform(centredOn(point, scale, size));
            QTRY_VERIFY(!shown.canvas.texturesPending());
            QVERIFY2(strokeShows(shown.window, view.transform().map(point).toPoint()),
                     qPrintable(u"at %1 of the edge"_qs.arg(at)));
        }
    }

    void backgroundShowsWhereNothingIsDrawn_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<qreal>("gap");
        QTest::addColumn<bool>("hover");
        QTest::addColumn<bool>("right");
        QTest::newRow("far from the drawing") << 1.0 << 5000.0 << false << false;
        QTest::newRow("beside a card") << 2.0 << 20.0 << false << false;
        QTest::newRow("beside the hovered card") << 4.0 << 6.0 << true << false;
        // Within the image of the cards' part of the view, but clear of what it draws.
        QTest::newRow("right of a card") << 2.0 << 20.0 << false << true;
        QTest::newRow("far out, right of the drawing") << 1.0 / 16 << 640.0 << false << true;
    }

    void backgroundShowsWhereNothingIsDrawn()
    {
        // Where the tiles cover the view the canvas leaves its background to them; in cells no
        // tile draws (nothing there, or only cards a highlight lifts above the tiles) it must
        // still show, not the window beneath. The point looked at: `gap` left of the leftmost
        // card (or right of the rightmost), at its middle.
        QFETCH(qreal, scale);
        QFETCH(qreal, gap);
        QFETCH(bool, hover);
        QFETCH(bool, right);
        // Two cards and no edge: a hover lifts one above the tiles and fades the other.
        TopologySnapshot s;
        s.resources = {topologyResource(u"router"_qs, u"network.router"_qs),
                       topologyResource(u"host"_qs, u"network.host"_qs)};
        TopologyGraphViewController view(s, std::nullopt);
        view.setColorScheme(scheme());
        QTRY_VERIFY(view.ready());
        QCOMPARE(view.layout()->edges.size(), 0);
        const QSizeF size(480, 320);
        CanvasWindow shown(size);
        shown.window.setColor(Qt::black);
        QVERIFY(shown.show(view));
        QRectF outer = view.layout()->nodes.front().rect();
        for (const TopologyLayoutNode &n : view.layout()->nodes) {
            if (right ? n.rect().right() > outer.right() : n.rect().left() < outer.left())
                outer = n.rect();
        }
        const QPointF point(right ? outer.right() + gap : outer.left() - gap, outer.center().y());
        view.setTransform(centredOn(point, scale, size));
        if (hover)
            view.updatePointer(outer.center());
        // Only once settled: while tiles are on their way the background shows everywhere.
        const auto settled = [&] {
            shown.window.grabWindow();
            return !shown.canvas.texturesPending();
        };
        const QPoint there = view.transform().map(point).toPoint();
        QTRY_VERIFY(settled());
        QColor shownThere = shown.window.grabWindow().pixelColor(there);
        QVERIFY2(near(shownThere, Qt::white), qPrintable(shownThere.name()));
        // A new background (the theme's) shows there too, not the old one.
        const QColor dark(0x20, 0x30, 0x40);
        shown.canvas.setBackground(dark);
        QTRY_VERIFY(settled());
        shownThere = shown.window.grabWindow().pixelColor(there);
        QVERIFY2(near(shownThere, dark), qPrintable(shownThere.name()));
    }

    void lensShowsACircle()
    {
        TopologyGraphViewController view(homeSnapshot(), std::nullopt);
        view.setColorScheme(scheme());
        QTRY_VERIFY(view.ready());
        QQuickWindow window;
        window.resize(200, 200);
        window.setColor(Qt::black);
        TopologyCanvas lens(window.contentItem());
        lens.setLens(true);
        lens.setSize(QSizeF(152, 152));
        lens.setBackground(Qt::white);
        lens.setCrosshairColor(Qt::black);
        lens.setController(&view);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Inside the circle the background, outside it (the corner of the square) nothing.
        QVERIFY(shows(window, QPoint(76, 30), Qt::white));
        QVERIFY(shows(window, QPoint(4, 4), Qt::black));
    }
};

KESTRUNE_TEST(TestTopologyCanvas)
#include "tst_topology_canvas.moc"
