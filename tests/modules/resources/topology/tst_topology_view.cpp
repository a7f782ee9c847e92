#include "test_main.h"
#include "topology_fixtures.h"

#include "modules/resources/topology/topology_fling.h"
#include "modules/resources/topology/topology_graph_view_controller.h"
#include "modules/resources/topology/topology_page_backend.h"
#include "modules/resources/topology/topology_view_bars.h"
#include "modules/resources/topology/topology_view_geometry.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace kestrune;
using namespace kestrune::test;
namespace tv = kestrune::topology_view;

namespace {

void waitReady(TopologyGraphViewController &view)
{
    QTRY_VERIFY(view.ready());
    // The fit runs after the frame it was asked in.
    QCoreApplication::processEvents();
}

/// The canvas point of a node's centre.
QPointF centreOf(const TopologyGraphViewController &view, const QString &id)
{
    for (const TopologyLayoutNode &n : view.layout()->nodes) {
        if (n.node.id == id)
            return view.transform().map(n.rect().center());
    }
    return {};
}

} // namespace

/// The graph view's arithmetic and state: zoom, pan and fit, pointer, selection, the bars'
/// texts and the overlays' placement.
class TestTopologyView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A fling's speed comes from the pointer's time-stamped moves, capped; the glide it starts
    // goes as far as friction lets it.
    void flingFromTimedMoves_data()
    {
        QTest::addColumn<QList<QPointF>>("moves");
        QTest::addColumn<QList<double>>("times");
        QTest::addColumn<double>("releasedAt");
        QTest::addColumn<double>("speed");
        const QList<QPointF> quick = {{0, 0}, {32, 0}, {92, 0}, {132, 0}};
        QTest::newRow("moves with no time between")
            << quick << QList<double>{5, 5, 5, 5} << 5.0 << 0.0;
        QTest::newRow("moves within the clock's noise")
            << quick << QList<double>{0, 1, 2, 3} << 3.0 << 0.0;
        QTest::newRow("a quick drag is capped")
            << quick << QList<double>{0, 2, 4, 6} << 6.0 << TopologyFling::kMaxSpeed;
        QList<QPointF> steady;
        QList<double> steadyTimes;
        for (int i = 0; i <= 10; ++i) {
            steady << QPointF(0, 10.0 * i);
            steadyTimes << 1000 + 10.0 * i;
        }
        QTest::newRow("a steady drag") << steady << steadyTimes << 1104.0 << 1000.0;
        QTest::newRow("held still before the release") << steady << steadyTimes << 1160.0 << 0.0;
        QTest::newRow("too slow to fling")
            << QList<QPointF>{{0, 0}, {1, 0}, {2, 0}} << QList<double>{0, 30, 60} << 60.0 << 0.0;
        // Only the moves of the last 100 ms count: the slow start is forgotten.
        QList<QPointF> late = {{0, 0}, {1, 0}, {2, 0}};
        QList<double> lateTimes = {0, 30, 60};
        for (int i = 1; i <= 5; ++i) {
            late << QPointF(2 + 20.0 * i, 0);
            lateTimes << 60 + 20.0 * i;
        }
        QTest::newRow("only the last moves count") << late << lateTimes << 160.0 << 1000.0;
    }

    void flingFromTimedMoves()
    {
        QFETCH(QList<QPointF>, moves);
        QFETCH(QList<double>, times);
        QFETCH(double, releasedAt);
        QFETCH(double, speed);
        TopologyFling fling;
        fling.press(moves.first(), times.first());
        for (qsizetype i = 1; i < moves.size(); ++i)
            fling.move(moves[i], times[i]);
        const QPointF velocity = fling.release(releasedAt);
        QVERIFY2(std::abs(std::hypot(velocity.x(), velocity.y()) - speed) < 1e-6 * (1 + speed),
                 qPrintable(QStringLiteral("%1, %2").arg(velocity.x()).arg(velocity.y())));
        if (speed == 0) {
            QCOMPARE(TopologyFling::glideSeconds(velocity), 0.0);
            return;
        }
        // Along the drag, and as far as friction lets it go: v / ln(1 / friction), about 713
        // pixels at the cap.
        const QPointF drag = moves.last() - moves.first();
        QVERIFY(velocity.x() * drag.x() + velocity.y() * drag.y() > 0);
        const double seconds = TopologyFling::glideSeconds(velocity);
        const QPointF gone = TopologyFling::glideOffset(velocity, seconds);
        const double reach = speed / -std::log(TopologyFling::kFriction);
        QVERIFY2(std::abs(std::hypot(gone.x(), gone.y()) - reach) < 1,
                 qPrintable(QString::number(std::hypot(gone.x(), gone.y()))));
        QVERIFY(reach < 720);
    }

    void zoomBy_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<qreal>("factor");
        QTest::addColumn<qreal>("expected"); // -1: no change
        QTest::newRow("in") << 1.0 << 1.25 << 1.25;
        QTest::newRow("out") << 1.0 << 0.8 << 0.8;
        QTest::newRow("in clamps at 2.5") << 2.2 << 1.25 << 2.5;
        QTest::newRow("at the top") << 2.5 << 1.25 << -1.0;
        QTest::newRow("out clamps at 0.05") << 0.06 << 0.8 << 0.05;
        QTest::newRow("at the bottom") << 0.05 << 0.8 << -1.0;
        // A large graph's fit lies below 0.05: out stays there, in goes on from there.
        QTest::newRow("out below the bottom") << 0.01 << 0.8 << -1.0;
        QTest::newRow("in below the bottom") << 0.01 << 1.25 << 0.0125;
        QTest::newRow("factor 1") << 1.0 << 1.0 << -1.0;
    }
    void zoomBy()
    {
        QFETCH(qreal, scale);
        QFETCH(qreal, factor);
        QFETCH(qreal, expected);
        const QTransform current =
            QTransform::fromScale(scale, scale) * QTransform::fromTranslate(30, -20);
        const QSizeF viewport(800, 600);
        const std::optional<QTransform> zoomed = tv::zoomBy(current, factor, viewport);
        if (expected < 0) {
            QVERIFY(!zoomed);
            return;
        }
        QVERIFY(zoomed);
        QVERIFY(qAbs(tv::scaleOf(*zoomed) - expected) < 1e-9);
        // The content point at the canvas centre stays there.
        const QPointF focal = current.inverted().map(QPointF(400, 300));
        const QPointF after = zoomed->map(focal);
        QVERIFY(qAbs(after.x() - 400) < 1e-9 && qAbs(after.y() - 300) < 1e-9);
        // Before the first fit nothing zooms.
        QVERIFY(!tv::zoomBy(current, factor, std::nullopt));
        QVERIFY(!tv::zoomBy(current, factor, QSizeF(0, 600)));
    }

    void wheelAndPan_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<qreal>("delta");
        QTest::addColumn<qreal>("expected");
        QTest::newRow("one notch up zooms in") << 1.0 << -50.0 << std::exp(0.25);
        QTest::newRow("one notch down zooms out") << 1.0 << 50.0 << std::exp(-0.25);
        QTest::newRow("clamped at 2.5") << 2.4 << -200.0 << 2.5;
        QTest::newRow("clamped at 0.05") << 0.06 << 400.0 << 0.05;
        QTest::newRow("out below 0.05 stays") << 0.01 << 400.0 << 0.01;
        QTest::newRow("in below 0.05") << 0.01 << -50.0 << 0.01 * std::exp(0.25);
    }
    void wheelAndPan()
    {
        QFETCH(qreal, scale);
        QFETCH(qreal, delta);
        QFETCH(qreal, expected);
        const QTransform current = QTransform::fromScale(scale, scale);
        const QPointF pointer(120, 80);
        const QPointF under = current.inverted().map(pointer);
        const QTransform zoomed = tv::wheelZoom(current, delta, pointer);
        QVERIFY(qAbs(tv::scaleOf(zoomed) - expected) < 1e-9);
        // The content point under the pointer stays under it.
        QVERIFY(QLineF(zoomed.map(under), pointer).length() < 1e-9);
        // A pan moves the drawing by canvas pixels whatever the zoom.
        const QTransform panned = tv::panBy(zoomed, QPointF(15, -7));
        QCOMPARE(panned.map(under), pointer + QPointF(15, -7));
    }

    void fitKeyRoundsSizes()
    {
        TopologyLayout layout;
        layout.contentSize = {640.5, 479.4};
        const auto key = tv::fitKey(layout, 3, TopologyLayoutAlgorithm::layered, std::nullopt,
                                    QSizeF(1000.5, 700.49));
        QCOMPARE(key.contentWidth, 641);
        QCOMPARE(key.contentHeight, 479);
        QCOMPARE(key.viewportWidth, 1001);
        QCOMPARE(key.viewportHeight, 700);
        // Less than half a pixel of resize keeps the key; the next filter generation does not.
        QVERIFY(key == tv::fitKey(layout, 3, TopologyLayoutAlgorithm::layered, std::nullopt,
                                  QSizeF(1000.7, 700.2)));
        QVERIFY(!(key == tv::fitKey(layout, 4, TopologyLayoutAlgorithm::layered, std::nullopt,
                                    QSizeF(1000.5, 700.49))));
    }

    void hoverAnchor_data()
    {
        QTest::addColumn<QTransform>("transform");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QPointF>("anchor");
        QTest::newRow("plain") << QTransform() << QRectF(300, 200, 168, 56) << QPointF(264, 192);
        QTest::newRow("left edge") << QTransform() << QRectF(0, 200, 168, 56) << QPointF(8, 192);
        QTest::newRow("top edge") << QTransform() << QRectF(300, 4, 168, 56) << QPointF(264, 8);
        QTest::newRow("zoomed") << QTransform::fromScale(2, 2) << QRectF(300, 200, 168, 56)
                                << QPointF(648, 392);
    }
    void hoverAnchor()
    {
        QFETCH(QTransform, transform);
        QFETCH(QRectF, rect);
        QFETCH(QPointF, anchor);
        QCOMPARE(tv::hoverAnchor(transform, rect), anchor);
        // The card's bottom lies 8 above the anchor.
        QCOMPARE(tv::hoverCardPosition(anchor, 60), anchor - QPointF(0, 68));
    }

    void lensPlacement_data()
    {
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<QSizeF>("canvas");
        QTest::addColumn<QPointF>("lens");
        const QSizeF canvas(900, 600);
        QTest::newRow("right and above") << QPointF(300, 300) << canvas << QPointF(318, 126);
        QTest::newRow("10 from the right edge: flips left")
            << QPointF(890, 300) << canvas << QPointF(716, 126);
        QTest::newRow("20 below the top: flips below")
            << QPointF(300, 20) << canvas << QPointF(318, 38);
        QTest::newRow("bottom right corner clamps")
            << QPointF(895, 595) << canvas << QPointF(721, 421);
        QTest::newRow("canvas smaller than the lens")
            << QPointF(50, 50) << QSizeF(100, 100) << QPointF(8, 8);
    }
    void lensPlacement()
    {
        QFETCH(QPointF, pointer);
        QFETCH(QSizeF, canvas);
        QFETCH(QPointF, lens);
        QCOMPARE(tv::lensPosition(pointer, canvas), lens);
    }

    void lensZoom_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<qreal>("lens");
        QTest::newRow("0.5") << 0.5 << 1.375;
        QTest::newRow("2") << 2.0 << 5.5;
        QTest::newRow("tiny clamps") << 0.001 << 0.0275;
        QTest::newRow("huge clamps") << 1000.0 << 275.0;
    }
    void lensZoom()
    {
        QFETCH(qreal, scale);
        QFETCH(qreal, lens);
        QVERIFY(qAbs(tv::lensScale(QTransform::fromScale(scale, scale)) - lens) < 1e-9);
        // The pointer's content point lands on (78, 78) of the inner area.
        const QTransform t = tv::lensTransform(QPointF(400, 250), lens);
        QVERIFY(QLineF(t.map(QPointF(400, 250)), QPointF(78, 78)).length() < 1e-9);
        QVERIFY(qAbs(tv::scaleOf(t) - lens) < 1e-9);
    }

    void barTexts()
    {
        QCOMPARE(tv::toolbarSummary(1, 0, TopologyLayoutAlgorithm::layered),
                 u"1 nodes · 0 connections · Layered layout"_qs);
        QCOMPARE(tv::toolbarSummary(12, 30, TopologyLayoutAlgorithm::forceDirected),
                 u"12 nodes · 30 connections · Force layout"_qs);

        // Six connections: the first four, whichever end, the id for a missing node.
        TopologyGraph graph;
        TopologyNode host;
        host.id = u"h"_qs;
        host.label = u"Host"_qs;
        TopologyNode other;
        other.id = u"o"_qs;
        other.label = u"Other"_qs;
        graph.nodes = {host, other};
        graph.edges = {
            {u"h"_qs, u"o"_qs, u"runs_on"_qs},    {u"o"_qs, u"h"_qs, u"member_of"_qs},
            {u"x"_qs, u"y"_qs, u"runs_on"_qs},    {u"h"_qs, u"gone"_qs, u"depends_on"_qs},
            {u"h"_qs, u"o"_qs, u"routes_to"_qs},  {u"h"_qs, u"o"_qs, u"routed_via"_qs},
            {u"h"_qs, u"o"_qs, u"provided_by"_qs}};
        QCOMPARE(tv::connectionsText(host, graph),
                 u"runs on → Other · member of → Other · depends on → gone · routes to → Other"_qs);
        QCOMPARE(tv::connectionsText(TopologyNode{}, graph), QString());

        QCOMPARE(tv::serviceLine({u"s"_qs, u"nginx"_qs, false, 443}), u"nginx :443"_qs);
        QCOMPARE(tv::serviceLine({u"s"_qs, u"nginx"_qs, false, std::nullopt}), u"nginx"_qs);
        // Ten services: 8 in the bar then "and 2 more", 5 in the hover card then "and 5 more".
        QCOMPARE(tv::moreServicesText(10, tv::kBarServices), u"and 2 more"_qs);
        QCOMPARE(tv::moreServicesText(10, tv::kHoverServices), u"and 5 more"_qs);
        QCOMPARE(tv::moreServicesText(8, tv::kBarServices), QString());
    }

    void keepsOnlyRelationshipsBetweenLoadedResources()
    {
        TopologySnapshot s = homeSnapshot();
        s.relationships.prepend(relationship(u"web"_qs, u"elsewhere"_qs));
        s.relationships.append(relationship(u"missing"_qs, u"host"_qs));
        const TopologySnapshot kept = keepLoadedRelationships(s);
        QCOMPARE(kept.relationships, homeSnapshot().relationships);
        QCOMPARE(kept.resources, s.resources);
        QCOMPARE(kept.providers, s.providers);
    }

    void firstDisplayFitsAndUserZoomSurvivesHoverAndTaps()
    {
        TopologyGraphViewController view(homeSnapshot(), std::nullopt);
        view.setCanvasSize(1000, 700, false);
        waitReady(view);
        const QTransform fitted =
            topologyFitTransform(view.layout()->contentSize, QSizeF(1000, 700));
        QCOMPARE(view.transform(), fitted);
        QCOMPARE(view.summary(), u"5 nodes · 7 connections · Layered layout"_qs);

        view.zoomIn();
        view.panBy(40, 10);
        const QTransform userView = view.transform();
        const QPointF host = centreOf(view, u"host"_qs);
        view.pointerMoved(host.x(), host.y());
        QCOMPARE(view.hoveredNodeId(), u"host"_qs);
        QVERIFY(view.hoverVisible());
        QCOMPARE(view.hoverLabel(), u"host"_qs);
        QCOMPARE(view.hoverType(), resourceTypeLabel(u"network.host"_qs));
        view.tapped(host.x(), host.y());
        view.tapped(host.x(), host.y());
        QCoreApplication::processEvents();
        QCOMPARE(view.transform(), userView);
        QCOMPARE(view.selectedNodeId(), u"host"_qs);
        // While a node is selected no hover card shows; the painter highlights the hovered one.
        QVERIFY(!view.hoverVisible());
        QCOMPARE(view.highlightedNodeId(), u"host"_qs);
        QVERIFY(view.hasSelection());
        QVERIFY(view.canOpenSelected());
        // Four connections of the host's five, each named by the other end's label.
        const QString connections = view.selectedConnections();
        QVERIFY2(connections.contains(u"via → router"_qs), qPrintable(connections));
        QCOMPARE(connections.count(u" · "_qs), 3);
        QSignalSpy open(&view, &TopologyGraphViewController::openResource);
        view.openSelected();
        QCOMPARE(open.size(), 1);
        QCOMPARE(open.first().first().toString(), u"host"_qs);

        // The selected-node bar shrinks the canvas from below, which refits the drawing; zoom
        // to fit and zoom about the centre use the smaller canvas.
        view.setCanvasSize(1000, 560, false);
        QCoreApplication::processEvents();
        QCOMPARE(view.transform(),
                 topologyFitTransform(view.layout()->contentSize, QSizeF(1000, 560)));
        // Less than half a pixel changes nothing.
        view.zoomOut();
        const QTransform zoomedOut = view.transform();
        view.setCanvasSize(1000.3, 560.2, false);
        QCoreApplication::processEvents();
        QCOMPARE(view.transform(), zoomedOut);
        // A resize right after the bar came, as a window's, fits as well: no time window
        // takes it for the bar's.
        view.setCanvasSize(1000, 500, false);
        QCoreApplication::processEvents();
        QCOMPARE(view.transform(),
                 topologyFitTransform(view.layout()->contentSize, QSizeF(1000, 500)));

        // Closing the bar gives the room back and refits again.
        view.zoomIn();
        view.closeSelection();
        QVERIFY(!view.hasSelection());
        view.setCanvasSize(1000, 640, false);
        QCoreApplication::processEvents();
        QCOMPARE(view.transform(),
                 topologyFitTransform(view.layout()->contentSize, QSizeF(1000, 640)));
    }

    void tapsAndHoverOutsideTheDrawing()
    {
        TopologyGraphViewController view(homeSnapshot(), std::nullopt);
        view.setCanvasSize(3000, 2000, false);
        waitReady(view);
        const QPointF host = centreOf(view, u"host"_qs);
        view.tapped(host.x(), host.y());
        QCOMPARE(view.selectedNodeId(), u"host"_qs);
        // Outside the drawing's bounds (the canvas is far larger): nothing changes.
        view.tapped(2, 2);
        QCOMPARE(view.selectedNodeId(), u"host"_qs);
        view.pointerMoved(2, 2);
        QVERIFY(!view.hoveredNodeId());
        // Empty content inside the drawing clears the selection.
        const QPointF inside = view.transform().map(QPointF(1, 1));
        view.tapped(inside.x(), inside.y());
        QVERIFY(!view.selectedNodeId());
    }

    void magnifierFollowsThePointer()
    {
        TopologyGraphViewController view(homeSnapshot(), std::nullopt);
        view.setCanvasSize(900, 600, false);
        waitReady(view);
        view.toggleMagnify();
        QVERIFY(view.magnify());
        QVERIFY(!view.lensVisible()); // no lens until the pointer moves
        const QPointF host = centreOf(view, u"host"_qs);
        view.pointerMoved(host.x(), host.y());
        QVERIFY(view.lensVisible());
        QVERIFY(!view.hoverVisible());
        QCOMPARE(view.lensPosition(), tv::lensPosition(host, QSizeF(900, 600)));
        QCOMPARE(view.hint(), tv::filterHint(true));
        // The lens keeps its place while the drawing is dragged.
        const QPointF lens = view.lensPosition();
        view.panBy(50, 50);
        QCOMPARE(view.lensPosition(), lens);
        view.toggleMagnify();
        QVERIFY(!view.lensVisible());
        QVERIFY(!view.pointerPosition());
        QCOMPARE(view.hoveredNodeId(), u"host"_qs);
    }

    void filtersRefitAndEmptyStates()
    {
        TopologyGraphViewController view(homeSnapshot(), std::nullopt);
        view.setCanvasSize(1000, 700, false);
        waitReady(view);
        QCOMPARE(view.emptyTitle(), u"No topology data"_qs);
        QVERIFY(view.hasFilterOptions());
        QCOMPARE(view.categoryOptions().size(), 1); // containers and hosts are all nodes
        view.zoomIn();
        const QTransform zoomed = view.transform();

        // Only containers: a new generation, a new layout and a new fit.
        QSignalSpy data(&view, &TopologyGraphViewController::dataChanged);
        view.setTypeFilter({u"container"_qs});
        QVERIFY(view.filterActive());
        QTRY_VERIFY(data.size() >= 1);
        QCoreApplication::processEvents();
        QVERIFY(view.transform() != zoomed);
        QVERIFY(view.graph().nodeById(u"web"_qs));
        QVERIFY(!view.graph().nodeById(u"router"_qs));

        // The same filter again is still a change: the view fits anew.
        view.zoomIn();
        const QTransform before = view.transform();
        view.setTypeFilter({u"container"_qs});
        QTRY_VERIFY(data.size() >= 2);
        QCoreApplication::processEvents();
        QVERIFY(view.transform() != before);

        view.clearFilter();
        QTRY_VERIFY(view.graph().nodeById(u"router"_qs));
        QVERIFY(!view.filterActive());
    }

    void algorithmAndFullscreenRefit()
    {
        TopologyGraphViewController view(homeSnapshot(), std::nullopt);
        view.setCanvasSize(1000, 700, false);
        waitReady(view);
        view.setAlgorithm(1);
        QTRY_COMPARE(view.layout()->algorithm, TopologyLayoutAlgorithm::forceDirected);
        QCoreApplication::processEvents();
        QCOMPARE(view.summary().endsWith(u"Force layout"_qs), true);
        QCOMPARE(view.transform(),
                 topologyFitTransform(view.layout()->contentSize, QSizeF(1000, 700)));

        // Full screen: only the full-screen canvas fits; leaving refits the inline one.
        view.enterFullscreen();
        view.setCanvasSize(500, 400, false); // the hidden inline copy is not in charge
        view.setCanvasSize(1280, 800, true);
        QCoreApplication::processEvents();
        QCOMPARE(view.transform(),
                 topologyFitTransform(view.layout()->contentSize, QSizeF(1280, 800)));
        view.exitFullscreen();
        QCoreApplication::processEvents();
        QCOMPARE(view.transform(),
                 topologyFitTransform(view.layout()->contentSize, QSizeF(500, 400)));
    }

    void focusThatMatchesNothingIsEmpty()
    {
        TopologyGraphViewController view(homeSnapshot(), u""_qs);
        QTRY_VERIFY(view.ready());
        QVERIFY(!view.hasNodes());
        // Zoom to fit on an empty graph does nothing.
        view.zoomToFit();
        QCOMPARE(view.transform(), QTransform());
    }
};

KESTRUNE_TEST(TestTopologyView)
#include "tst_topology_view.moc"
