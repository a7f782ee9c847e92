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
        QTest::newRow("none") << 0.0 << -5;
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

        QQuickWindow window;
        window.resize(480, 320);
        TopologyCanvas canvas(window.contentItem());
        canvas.setSize(QSizeF(480, 320));
        canvas.setBackground(Qt::white);
        canvas.setController(&view);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const bool software =
            window.rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
        qInfo() << "renderer:" << window.rendererInterface()->graphicsApi();
        view.setCanvasSize(480, 320, false);
        QTRY_VERIFY(view.transform() != QTransform());

        // Every card in its fill; the router has no highlight, so nothing is faded.
        QVERIFY(shows(window, fillPoint(view, u"router"_qs), cs.surfaceContainerHighest));
        QVERIFY(shows(window, fillPoint(view, u"provider:p1"_qs), cs.secondaryContainer));
        QTRY_VERIFY(!canvas.texturesPending());
        const int drawn = canvas.rasterCount();
        QVERIFY(software ? drawn == 0 : drawn >= 5);

        // A pan moves the drawing and draws no card anew.
        view.panBy(30, 20);
        QVERIFY(shows(window, fillPoint(view, u"router"_qs), cs.surfaceContainerHighest));
        QCOMPARE(canvas.rasterCount(), drawn);

        // Hovering a container fades what is not next to it: the router.
        view.updatePointer(layoutNode(view, u"web"_qs).rect().center());
        QVERIFY(shows(window, fillPoint(view, u"router"_qs),
                      overWhite(cs.surfaceContainerHighest, 0.45)));
        QVERIFY(shows(window, fillPoint(view, u"host"_qs), cs.surfaceContainerHighest));
        QTRY_VERIFY(!canvas.texturesPending());
        const int hovered = canvas.rasterCount();
        // Only cards whose look changed were drawn: the faded ones, the hovered card's border
        // and the edge's label; the host keeps its texture.
        QVERIFY(software || (hovered > drawn && hovered - drawn < 5 + 2));

        // Leaving brings back the first looks, still held: nothing is drawn again.
        view.clearPointer();
        QVERIFY(shows(window, fillPoint(view, u"router"_qs), cs.surfaceContainerHighest));
        QCOMPARE(canvas.rasterCount(), hovered);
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
