#include "test_main.h"
#include "topology_fixtures.h"

#include "modules/resources/topology/topology_graph_painter.h"
#include "modules/resources/topology/topology_line_raster.h"
#include "shared/themes/kestrune_tokens.h"

#include <QImage>
#include <QPainter>
#include <QTest>

using namespace kestrune;
using namespace kestrune::test;

namespace {

TopologyLayoutNode placed(TopologyNode node, QPointF offset, QSizeF size = {168, 56})
{
    return {std::move(node), offset, size};
}

TopologyNode node(const QString &id, const QString &type = u"network.host"_qs,
                  TopologyNodeKind kind = TopologyNodeKind::resource)
{
    TopologyNode n;
    n.id = id;
    n.label = id;
    n.kind = kind;
    n.type = type;
    n.subtitle = type;
    if (kind == TopologyNodeKind::resource)
        n.resourceId = id;
    return n;
}

/// A provider over two hosts, one of them with a nested service; a third host apart. Edges:
/// both hosts provided by the provider, host a routes to host c, and a relationship to the
/// service nested in host a (no card of its own).
std::shared_ptr<const TopologyLayout> goldenLayout()
{
    auto layout = std::make_shared<TopologyLayout>();
    TopologyNode hostA = node(u"a"_qs);
    hostA.childServices = {{u"svc"_qs, u"web"_qs, false, 80}};
    layout->nodes = {
        placed(node(u"provider:p"_qs, u"docker.engine"_qs, TopologyNodeKind::provider), {40, 40}),
        placed(hostA, {40, 200}, {168, 76}),
        placed(node(u"b"_qs), {260, 200}),
        placed(node(u"c"_qs), {480, 200}),
    };
    layout->edges = {
        {u"a"_qs, u"provider:p"_qs, u"provided_by"_qs},
        {u"b"_qs, u"provider:p"_qs, u"provided_by"_qs},
        {u"a"_qs, u"c"_qs, u"routes_to"_qs},
        {u"svc"_qs, u"b"_qs, u"runs_on"_qs},
    };
    layout->contentSize = {700, 320};
    return layout;
}

KestruneColorScheme scheme()
{
    return KestruneColorScheme::fromSeed(QColor(u"#3f51b5"_qs), false, {});
}

const TopologyPaintNode &card(const TopologyPaintPlan &plan, const QString &id)
{
    for (const TopologyPaintNode &n : plan.nodes) {
        if (n.id == id)
            return n;
    }
    qFatal("no card");
}

/// The plan's edges in its order, named by the layout's edges they draw.
QStringList edgeIds(const TopologyPaintPlan &plan, const TopologyLayout &layout)
{
    QStringList ids(plan.edges.size());
    for (qsizetype i = 0; i < layout.edges.size(); ++i) {
        if (const int at = plan.edgeOf.at(i); at >= 0)
            ids[at] = layout.edges.at(i).sourceId + u'>' + layout.edges.at(i).targetId;
    }
    return ids;
}

bool sameText(const TopologyPaintText &a, const TopologyPaintText &b)
{
    return a.text == b.text && a.position == b.position && a.font == b.font && a.color == b.color;
}

/// The first difference between two plans' drawing, or an empty string.
QString planDifference(const TopologyPaintPlan &a, const TopologyPaintPlan &b)
{
    if (a.contentSize != b.contentSize || a.restingEdgeColor != b.restingEdgeColor ||
        a.restingEdgeOpacity != b.restingEdgeOpacity || a.restingEdgeWidth != b.restingEdgeWidth)
        return u"plan"_qs;
    if (a.nodes.size() != b.nodes.size() || a.edges.size() != b.edges.size())
        return u"sizes"_qs;
    for (qsizetype i = 0; i < a.nodes.size(); ++i) {
        const TopologyPaintNode &x = a.nodes.at(i);
        const TopologyPaintNode &y = b.nodes.at(i);
        if (x.id != y.id || x.rect != y.rect || x.fill != y.fill || x.border != y.border ||
            x.farBlock != y.farBlock ||
            x.borderWidth != y.borderWidth || x.active != y.active || x.dimmed != y.dimmed ||
            x.icon != y.icon || x.iconFont != y.iconFont || !sameText(x.iconText, y.iconText) ||
            !sameText(x.title, y.title) || !sameText(x.subtitle, y.subtitle) ||
            x.hasServices != y.hasServices || x.divider != y.divider ||
            x.dividerColor != y.dividerColor || !sameText(x.services, y.services))
            return u"card "_qs + x.id;
    }
    for (qsizetype i = 0; i < a.edges.size(); ++i) {
        const TopologyPaintEdge &x = a.edges.at(i);
        const TopologyPaintEdge &y = b.edges.at(i);
        const bool sameLabel =
            x.hasLabel() == y.hasLabel() &&
            (!x.label || (x.label->pill == y.label->pill && x.label->fill == y.label->fill &&
                          x.label->stroke == y.label->stroke &&
                          sameText(x.label->text, y.label->text)));
        if (x.path() != y.path() || x.shape.active != y.shape.active || x.color != y.color ||
            x.width != y.width || x.bounds != y.bounds || !sameLabel)
            return u"edge "_qs + QString::number(i);
    }
    return {};
}

} // namespace

/// The paint plan of a topology layout, checked without a window.
class TestTopologyPainter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Far out a card is a few pixels, where the cards' fills and light borders hardly differ
    // from the canvas: its block there stands out (3:1 at least) in both themes, whatever the
    // card, while the card's own look stays.
    void farOutBlocksStandOutFromTheCanvas_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void farOutBlocksStandOutFromTheCanvas()
    {
        QFETCH(bool, dark);
        const KestruneColorScheme cs =
            KestruneColorScheme::fromSeed(QColor(u"#3f51b5"_qs), dark, {});
        auto layout = std::make_shared<TopologyLayout>(*goldenLayout());
        layout->nodes[3].node.unhealthy = true;
        const TopologyGraphPainter painter(layout, cs);
        const TopologySketch sketch = painter.sketch();
        const TopologyPaintPlan plan = painter.plan();
        QCOMPARE(qsizetype(sketch.cards.size()), plan.nodes.size());
        for (qsizetype i = 0; i < plan.nodes.size(); ++i) {
            const TopologyPaintNode &n = plan.nodes.at(i);
            const QColor block = sketch.cards[size_t(i)].block;
            QCOMPARE(n.farBlock, block);
            QVERIFY2(KestruneTokens::contrastRatio(block, cs.surfaceContainerLow) >= 3,
                     qPrintable(n.id + u' ' + block.name()));
        }
        QCOMPARE(card(plan, u"b"_qs).fill, cs.surfaceContainerHighest);
        QCOMPARE(card(plan, u"b"_qs).border, cs.outlineVariant);
        QCOMPARE(card(plan, u"c"_qs).fill, cs.errorContainer);
    }

    void withoutActiveNodeEverythingIsOpaqueAndUnlabelled()
    {
        const KestruneColorScheme cs = scheme();
        const auto layout = goldenLayout();
        const TopologyPaintPlan plan = TopologyGraphPainter(layout, cs).plan();
        // The edge to the nested service has no card at one end and is not drawn.
        QCOMPARE(edgeIds(plan, *layout), (QStringList{u"a>provider:p"_qs, u"b>provider:p"_qs, u"a>c"_qs}));
        for (const TopologyPaintEdge &e : plan.edges) {
            QCOMPARE(e.color, cs.outlineVariant);
            QCOMPARE(e.width, 1.5);
            QVERIFY(!e.hasLabel());
        }
        QCOMPARE(plan.nodes.size(), 4);
        QCOMPARE(card(plan, u"provider:p"_qs).fill, cs.secondaryContainer);
        QCOMPARE(card(plan, u"b"_qs).fill, cs.surfaceContainerHighest);
        QCOMPARE(card(plan, u"b"_qs).border, cs.outlineVariant);
        QCOMPARE(card(plan, u"b"_qs).borderWidth, 1.0);

        // Positions of the card's parts, from its top-left corner (260, 200).
        const TopologyPaintNode &b = card(plan, u"b"_qs);
        QCOMPARE(b.iconText.position, QPointF(272, 216));
        QCOMPARE(b.icon, u"computer"_qs);
        QCOMPARE(b.title.position, QPointF(300, 212));
        QCOMPARE(b.title.text, u"b"_qs);
        QCOMPARE(b.subtitle.position, QPointF(300, 230));
        QCOMPARE(b.subtitle.text, u"network.host"_qs);
        QCOMPARE(b.subtitle.color.alphaF(), 0.72f);
        QVERIFY(!b.hasServices);

        // The host with a service: the divider 20 above the bottom and the count below it.
        const TopologyPaintNode &a = card(plan, u"a"_qs);
        QVERIFY(a.hasServices);
        QCOMPARE(a.divider, QLineF(50, 256, 198, 256));
        QCOMPARE(a.services.text, u"Services: 1"_qs);
        QCOMPARE(a.services.position.x(), 50.0);
        QVERIFY(a.services.position.y() > 256 && a.services.position.y() < 276);
    }

    void hoveringAProviderEmphasisesItsEdgesAndFadesTheRest()
    {
        const KestruneColorScheme cs = scheme();
        const TopologyPaintPlan plan =
            TopologyGraphPainter(goldenLayout(), cs, u"provider:p"_qs).plan();
        const TopologyPaintEdge &toProvider = plan.edges.at(0);
        QCOMPARE(toProvider.color, cs.primary);
        QCOMPARE(toProvider.width, 2.25);
        QVERIFY(toProvider.hasLabel());
        QCOMPARE(toProvider.label->text.text, u"provided by"_qs);
        // The pill is 12 wider and 4 higher than the text, the text at its left + 6, top + 2.
        QCOMPARE(toProvider.label->text.position, toProvider.label->pill.topLeft() + QPointF(6, 2));
        QCOMPARE(toProvider.label->fill, withOpacity(cs.surface, 0.92));
        QVERIFY(plan.edges.at(1).hasLabel());
        // The edge between two resources fades.
        const TopologyPaintEdge &unrelated = plan.edges.at(2);
        QVERIFY(!unrelated.hasLabel());
        QCOMPARE(unrelated.color, withOpacity(cs.outlineVariant, 0.25));

        const TopologyPaintNode &provider = card(plan, u"provider:p"_qs);
        QVERIFY(provider.active);
        QCOMPARE(provider.border, cs.primary);
        QCOMPARE(provider.borderWidth, 2.0);
        QVERIFY(!card(plan, u"a"_qs).dimmed);
        QVERIFY(!card(plan, u"b"_qs).dimmed);
        const TopologyPaintNode &c = card(plan, u"c"_qs);
        QVERIFY(c.dimmed);
        QCOMPARE(c.fill, withOpacity(cs.surfaceContainerHighest, 0.45));
        QCOMPARE(c.border, withOpacity(cs.outlineVariant, 0.35));
        QCOMPARE(c.subtitle.color, withOpacity(cs.onSurface, 0.35));
    }

    void activeRulesOfHealthFocusAndNesting()
    {
        const KestruneColorScheme cs = scheme();
        auto layout = std::make_shared<TopologyLayout>(*goldenLayout());
        layout->nodes[2].node.unhealthy = true;
        // The focus alone makes b active; a highlight wins over the focus.
        const TopologyPaintPlan focused = TopologyGraphPainter(layout, cs, {}, u"b"_qs).plan();
        const TopologyPaintNode &b = card(focused, u"b"_qs);
        QCOMPARE(b.border, cs.primary);
        QCOMPARE(b.fill, cs.errorContainer);
        QCOMPARE(b.title.color, cs.onErrorContainer);
        // b's only drawn neighbour is the provider; the nested service's host is no neighbour.
        QVERIFY(!card(focused, u"provider:p"_qs).dimmed);
        QVERIFY(card(focused, u"a"_qs).dimmed);
        QCOMPARE(card(focused, u"a"_qs).dividerColor, withOpacity(cs.outlineVariant, 0.2));

        const TopologyPaintPlan hovered = TopologyGraphPainter(layout, cs, u"c"_qs, u"b"_qs).plan();
        QVERIFY(card(hovered, u"c"_qs).active);
        QVERIFY(!card(hovered, u"b"_qs).active);
        QCOMPARE(card(hovered, u"b"_qs).border, withOpacity(cs.error, 0.35));
    }

    void parallelEdgesAreBothLabelled()
    {
        auto layout = std::make_shared<TopologyLayout>(*goldenLayout());
        layout->edges.append({u"c"_qs, u"a"_qs, u"member_of"_qs});
        const TopologyPaintPlan plan = TopologyGraphPainter(layout, scheme(), u"a"_qs).plan();
        QStringList labels;
        for (const TopologyPaintEdge &e : plan.edges) {
            if (e.hasLabel())
                labels << e.label->text.text;
        }
        QCOMPARE(labels, (QStringList{u"provided by"_qs, u"routes to"_qs, u"member of"_qs}));
    }

    void truncation_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QString>("expected");
        const QString thirty = u"abcdefghijklmnopqrstuvwxyz0123"_qs;
        QTest::newRow("30 to 18") << thirty << 18 << thirty.left(17) + QChar(0x2026);
        QTest::newRow("exactly 22") << thirty.left(22) << 22 << thirty.left(22);
        QTest::newRow("empty") << QString() << 18 << QString();
        // UTF-16 units: an emoji counts twice.
        QTest::newRow("surrogates") << u"ab😀cd"_qs << 4 << u"ab"_qs + QChar(0xd83d) + QChar(0x2026);
    }
    void truncation()
    {
        QFETCH(QString, text);
        QFETCH(int, maximum);
        QFETCH(QString, expected);
        QCOMPARE(TopologyGraphPainter::truncate(text, maximum), expected);
    }

    void titlesAreCutToEighteenCharacters()
    {
        auto layout = std::make_shared<TopologyLayout>(*goldenLayout());
        // Narrow letters, so the width cut leaves the character cut alone.
        layout->nodes[2].node.label = QString(30, u'i');
        layout->nodes[2].node.subtitle = QString(22, u'i');
        const TopologyPaintPlan plan = TopologyGraphPainter(layout, scheme()).plan();
        QCOMPARE(card(plan, u"b"_qs).title.text, QString(17, u'i') + QChar(0x2026));
        QCOMPARE(card(plan, u"b"_qs).subtitle.text, QString(22, u'i'));
        // Wide text is cut by the card width − 44 as well.
        layout->nodes[2].node.label = QString(18, u'W');
        const TopologyPaintPlan wide = TopologyGraphPainter(layout, scheme()).plan();
        QVERIFY(wide.nodes[2].title.text.endsWith(QChar(0x2026)));
        QVERIFY(wide.nodes[2].title.text.size() < 18);
    }

    void edgeGeometry()
    {
        // Layered: bottom centre to top centre with control points 28 away, label 8 up.
        const QRectF source(0, 0, 100, 50);
        const QRectF target(200, 150, 100, 50);
        auto [path, label] =
            TopologyGraphPainter::edgeGeometry(TopologyLayoutAlgorithm::layered, source, target);
        QCOMPARE(path.elementCount(), 4);
        QCOMPARE(QPointF(path.elementAt(0)), QPointF(50, 50));
        QCOMPARE(QPointF(path.elementAt(1)), QPointF(50, 78));
        QCOMPARE(QPointF(path.elementAt(2)), QPointF(250, 122));
        QCOMPARE(QPointF(path.elementAt(3)), QPointF(250, 150));
        QCOMPARE(label, QPointF(150, 92));

        // Force-directed: between the borders on the line of centres.
        auto [line, mid] = TopologyGraphPainter::edgeGeometry(
            TopologyLayoutAlgorithm::forceDirected, QRectF(0, 0, 100, 50), QRectF(300, 0, 100, 50));
        QCOMPARE(QPointF(line.elementAt(0)), QPointF(100, 25));
        QCOMPARE(QPointF(line.elementAt(1)), QPointF(300, 25));
        QCOMPARE(mid, QPointF(200, 25));
        // Coinciding centres: from centre to centre.
        auto [same, sameMid] = TopologyGraphPainter::edgeGeometry(
            TopologyLayoutAlgorithm::forceDirected, QRectF(0, 0, 100, 50), QRectF(0, 0, 100, 50));
        // (the path keeps no zero-length segment).
        QCOMPARE(QPointF(same.elementAt(0)), QPointF(50, 25));
        QCOMPARE(sameMid, QPointF(50, 25));
    }

    void rectEdgePoint_data()
    {
        QTest::addColumn<QPointF>("toward");
        QTest::addColumn<QPointF>("expected");
        // A 100 × 50 card centred on (50, 25).
        QTest::newRow("right") << QPointF(500, 25) << QPointF(100, 25);
        QTest::newRow("below") << QPointF(50, 500) << QPointF(50, 50);
        QTest::newRow("corner direction") << QPointF(150, 75) << QPointF(100, 50);
        QTest::newRow("steep") << QPointF(60, 225) << QPointF(51.25, 50);
        QTest::newRow("centre") << QPointF(50.005, 25) << QPointF(50, 25);
    }
    void rectEdgePoint()
    {
        QFETCH(QPointF, toward);
        QFETCH(QPointF, expected);
        QCOMPARE(TopologyGraphPainter::rectEdgePoint(QRectF(0, 0, 100, 50), toward), expected);
    }

    void highlightRestylesOnlyTheCardsItChanges()
    {
        // The golden layout and a row of hosts on their own, which no highlight of a, b or c
        // reaches: once faded, they stay as they are from one highlight to the next.
        auto layout = std::make_shared<TopologyLayout>(*goldenLayout());
        for (int i = 0; i < 20; ++i)
            layout->nodes.append(placed(node(u"apart%1"_qs.arg(i)), {40.0 + 200 * i, 400}));
        const KestruneColorScheme cs = scheme();
        struct Step
        {
            std::optional<QString> hovered;
            std::optional<QString> focus;
            QStringList restyled;
        };
        const QStringList apart = [] {
            QStringList ids;
            for (int i = 0; i < 20; ++i)
                ids << u"apart%1"_qs.arg(i);
            return ids;
        }();
        const std::vector<Step> steps{
            // Everything fades but a and its neighbours.
            {u"a"_qs, {}, QStringList{u"a"_qs, u"b"_qs} + apart},
            // a and c swap roles; the provider fades, b stays faded, the hosts apart untouched.
            {u"c"_qs, {}, QStringList{u"provider:p"_qs, u"a"_qs, u"c"_qs}},
            // The focus on b under the hover on c changes nothing.
            {u"c"_qs, u"b"_qs, QStringList{}},
            // Hovering off leaves the focus on b: b and the provider light, a and c fade.
            {{}, u"b"_qs, QStringList{u"provider:p"_qs, u"a"_qs, u"b"_qs, u"c"_qs}},
            // Nothing active: every faded card comes back.
            {{}, {}, QStringList{u"a"_qs, u"b"_qs, u"c"_qs} + apart},
        };
        TopologyPaintPlan previous = TopologyGraphPainter(layout, cs).plan();
        QCOMPARE(previous.madeCards, int(layout->nodes.size()));
        for (const Step &step : steps) {
            const TopologyGraphPainter painter(layout, cs, step.hovered, step.focus);
            QVERIFY(painter.sameDrawing(TopologyGraphPainter(layout, cs)));
            TopologyPaintPlan plan = painter.plan(&previous);
            const QString difference = planDifference(plan, painter.plan());
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
            QCOMPARE(plan.madeCards, 0);
            QStringList restyled;
            for (const int i : plan.restyledCards)
                restyled << plan.nodes.at(i).id;
            QStringList expected = step.restyled;
            std::sort(restyled.begin(), restyled.end());
            std::sort(expected.begin(), expected.end());
            QCOMPARE(restyled, expected);
            previous = std::move(plan);
        }

        // Another layout or scheme is planned afresh.
        const auto other = std::make_shared<TopologyLayout>(*goldenLayout());
        QVERIFY(!TopologyGraphPainter(other, cs).sameDrawing(TopologyGraphPainter(layout, cs)));
        QVERIFY(!TopologyGraphPainter(layout, KestruneColorScheme::fromSeed(Qt::red, true, {}))
                     .sameDrawing(TopologyGraphPainter(layout, cs)));
        const TopologyPaintPlan fresh = TopologyGraphPainter(other, cs, u"a"_qs).plan(&previous);
        QCOMPARE(fresh.madeCards, int(other->nodes.size()));
        QVERIFY(planDifference(fresh, TopologyGraphPainter(other, cs, u"a"_qs).plan()).isEmpty());
    }

    void largePlanKeepsLayoutOrder()
    {
        // Thousands of cards and edges, one of them to a card that is missing: each card and
        // edge lands in its layout's place (edgeOf maps the layout's edges to the plan's), with
        // its own texts and path.
        auto layout = std::make_shared<TopologyLayout>();
        for (int i = 0; i < 5000; ++i) {
            TopologyNode n = node(u"n%1"_qs.arg(i));
            n.label = u"Host number %1 of the big home"_qs.arg(i);
            layout->nodes.append(placed(n, {200.0 * (i % 100), 100.0 * (i / 100)}));
            if (i > 0)
                layout->edges.append({n.id, u"n%1"_qs.arg(i / 2), u"runs_on"_qs});
        }
        layout->edges.append({u"n1"_qs, u"missing"_qs, u"runs_on"_qs});
        layout->contentSize = {20000, 5000};
        const TopologyPaintPlan plan = TopologyGraphPainter(layout, scheme(), u"n7"_qs).plan();
        QCOMPARE(plan.nodes.size(), layout->nodes.size());
        for (qsizetype i = 0; i < plan.nodes.size(); ++i) {
            const TopologyPaintNode &card = plan.nodes.at(i);
            QCOMPARE(card.id, layout->nodes.at(i).node.id);
            QCOMPARE(card.rect, layout->nodes.at(i).rect());
            QVERIFY(layout->nodes.at(i).node.label.startsWith(card.title.text.chopped(1)));
            QCOMPARE(card.dimmed, card.id != u"n7"_qs && card.id != u"n3"_qs &&
                                      card.id != u"n14"_qs && card.id != u"n15"_qs);
        }
        QCOMPARE(plan.edges.size(), layout->edges.size() - 1);
        QCOMPARE(plan.edgeOf.back(), -1);
        for (qsizetype i = 0; i + 1 < layout->edges.size(); ++i) {
            const TopologyEdge &edge = layout->edges.at(i);
            const TopologyPaintEdge &e = plan.edges.at(plan.edgeOf.at(i));
            QCOMPARE(e.path(), TopologyGraphPainter::edgeGeometry(
                                 layout->algorithm, layout->nodes.at(i + 1).rect(),
                                 layout->nodes.at((i + 1) / 2).rect())
                                 .first);
            QCOMPARE(e.hasLabel(), edge.sourceId == u"n7"_qs || edge.targetId == u"n7"_qs);
        }
    }

    void repaintsOnlyOnRealChanges()
    {
        const auto layout = goldenLayout();
        const KestruneColorScheme cs = scheme();
        const TopologyGraphPainter base(layout, cs, u"a"_qs, u"b"_qs);
        QVERIFY(!TopologyGraphPainter(layout, cs, u"a"_qs, u"b"_qs).shouldRepaint(base));
        // An equal but distinct layout object counts as a change.
        QVERIFY(
            TopologyGraphPainter(std::make_shared<TopologyLayout>(*layout), cs, u"a"_qs, u"b"_qs)
                .shouldRepaint(base));
        QVERIFY(TopologyGraphPainter(layout, cs, u"c"_qs, u"b"_qs).shouldRepaint(base));
        QVERIFY(TopologyGraphPainter(layout, cs, u"a"_qs, {}).shouldRepaint(base));
        const KestruneColorScheme dark =
            KestruneColorScheme::fromSeed(QColor(u"#3f51b5"_qs), true, {});
        QVERIFY(TopologyGraphPainter(layout, dark, u"a"_qs, u"b"_qs).shouldRepaint(base));
    }

    void executorPaintsOnlyTheViewport()
    {
        // The plan drawn through a zooming transform touches the image; a viewport that shows
        // empty content leaves it as it was.
        const TopologyPaintPlan plan = TopologyGraphPainter(goldenLayout(), scheme()).plan();
        QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setTransform(QTransform::fromScale(2, 2) *
                                 QTransform::fromTranslate(-500, -400));
            paintTopologyPlan(painter, plan, QRectF(250, 200, 100, 50));
        }
        QVERIFY(image.pixelColor(100, 50) != QColor(Qt::white));
        QImage empty(200, 100, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::white);
        {
            QPainter painter(&empty);
            painter.setTransform(QTransform::fromTranslate(-2000, -2000));
            paintTopologyPlan(painter, plan, QRectF(2000, 2000, 200, 100));
        }
        QCOMPARE(empty.pixelColor(100, 50), QColor(Qt::white));
    }
    void lineRoutineDrawsAsThePainterStrokes_data()
    {
        QTest::addColumn<QPolygonF>("line");
        QTest::addColumn<qreal>("width");
        QTest::newRow("level, 1 px") << QPolygonF{{10.3, 40.5}, {180.2, 40.5}} << 1.0;
        QTest::newRow("level between pixels, 3.5 px")
            << QPolygonF{{10, 40}, {180, 40}} << 3.5;
        QTest::newRow("steep, 2.5 px") << QPolygonF{{20.2, 5.7}, {60.9, 95.1}} << 2.5;
        QTest::newRow("diagonal, 4 px") << QPolygonF{{5, 5}, {150.4, 90.8}} << 4.0;
        QTest::newRow("bent, 2.5 px")
            << QPolygonF{{10, 90}, {60, 30}, {120, 25}, {190, 80}} << 2.5;
        QTest::newRow("partly outside, 2 px") << QPolygonF{{-300, -50}, {400, 150}} << 2.0;
    }

    void lineRoutineDrawsAsThePainterStrokes()
    {
        // The canvas's resting edges go through the line routine, not Qt's stroker: the same
        // pixels as an antialiased flat-capped stroke of that width, within what the two
        // antialiasings differ by at a band's edge.
        QFETCH(QPolygonF, line);
        QFETCH(qreal, width);
        const QColor color(70, 80, 120, 200);
        QImage painted(200, 100, QImage::Format_RGB32);
        painted.fill(Qt::white);
        {
            QPainter painter(&painted);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
            painter.drawPolyline(line);
        }
        QImage routed(200, 100, QImage::Format_RGB32);
        routed.fill(Qt::white);
        TopologyLineRaster raster(routed.size());
        raster.add(line, width);
        QVERIFY(!raster.isEmpty());
        raster.blendOnto(routed, color);
        int worst = 0;
        qint64 total = 0;
        qint64 ink = 0;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 200; ++x) {
                const QColor a = painted.pixelColor(x, y);
                const QColor b = routed.pixelColor(x, y);
                const int d = std::max({std::abs(a.red() - b.red()),
                                        std::abs(a.green() - b.green()),
                                        std::abs(a.blue() - b.blue())});
                worst = std::max(worst, d);
                total += d;
                ink += 255 - a.green();
            }
        }
        QVERIFY2(worst <= 80, qPrintable(u"a pixel differs by %1"_qs.arg(worst)));
        // All told, under a tenth of the ink differs.
        QVERIFY2(total * 10 < ink, qPrintable(u"%1 of %2"_qs.arg(total).arg(ink)));
    }

    void lineRoutineBlendsCrossingsOnce()
    {
        // All resting edges are one stroke: where two cross, a translucent colour is no darker
        // than along either; an image of another format is left alone.
        const QColor color(0, 0, 0, 100);
        QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        TopologyLineRaster raster(image.size());
        raster.add(QPolygonF{{0, 30}, {60, 30}}, 3);
        raster.add(QPolygonF{{30, 0}, {30, 60}}, 3);
        raster.blendOnto(image, color);
        QCOMPARE(qAlpha(image.pixel(30, 30)), qAlpha(image.pixel(10, 30)));
        QCOMPARE(qAlpha(image.pixel(10, 30)), 100);
        QCOMPARE(qAlpha(image.pixel(10, 10)), 0);
        QImage other(30, 30, QImage::Format_ARGB32_Premultiplied);
        other.fill(Qt::transparent);
        raster.blendOnto(other, color);
        QCOMPARE(qAlpha(other.pixel(29, 29)), 0);
    }

    void lineRoutineDrawsAFarReachingSegmentWhole_data()
    {
        QTest::addColumn<QPointF>("direction");
        QTest::addColumn<bool>("hairline");
        for (const bool hairline : {false, true}) {
            const char *kind = hairline ? "hairline, " : "";
            QTest::addRow("%sshallow", kind) << QPointF(1, 0.37) << hairline;
            QTest::addRow("%ssteep", kind) << QPointF(-0.21, 1) << hairline;
            QTest::addRow("%slevel", kind) << QPointF(1, 0) << hairline;
        }
    }

    void lineRoutineDrawsAFarReachingSegmentWhole()
    {
        // A segment that runs far beyond the image both ways covers its pixels exactly as the
        // part of it across the image does.
        QFETCH(QPointF, direction);
        QFETCH(bool, hairline);
        const QPointF through(31.3, 27.6);
        const auto covered = [&](qreal reach) {
            QImage image(64, 64, QImage::Format_RGB32);
            image.fill(Qt::white);
            TopologyLineRaster raster(image.size());
            const QPolygonF line{through - direction * reach, through + direction * reach};
            if (hairline)
                raster.addHairline(line);
            else
                raster.add(line, 1.5);
            raster.blendOnto(image, Qt::black);
            return image;
        };
        const QImage near = covered(200);
        QCOMPARE(covered(1e6), near);
        QVERIFY(near.pixelColor(31, 27) != QColor(Qt::white));
        if (!hairline)
            return;
        // A hairline: one black pixel per step along its main axis, and nothing else.
        const bool alongX = std::abs(direction.x()) >= std::abs(direction.y());
        for (int m = 0; m < 64; ++m) {
            int black = 0;
            for (int k = 0; k < 64; ++k) {
                const QColor c = alongX ? near.pixelColor(m, k) : near.pixelColor(k, m);
                QVERIFY(c == QColor(Qt::black) || c == QColor(Qt::white));
                black += c == QColor(Qt::black) ? 1 : 0;
            }
            QCOMPARE(black, 1);
        }
    }
};

KESTRUNE_TEST(TestTopologyPainter)
#include "tst_topology_painter.moc"
