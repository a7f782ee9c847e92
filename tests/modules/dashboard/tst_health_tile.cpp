// The health tile's cards side by side: their icons and labels line up.
#include "../../shared/widgets/qml_fixture.h"

#include "test_main.h"

#include <QtTest>

using kestrune::test::QmlWindow;

namespace {

// Searches depth first, the item itself before its children, and returns the first text item whose
// text matches exactly, or null. The class is checked by name, which needs no private Qt header.
QQuickItem *textItem(QQuickItem *from, const QString &text)
{
    if (from->inherits("QQuickText") && from->property("text").toString() == text)
        return from;
    for (QQuickItem *child : from->childItems()) {
        if (QQuickItem *found = textItem(child, text))
            return found;
    }
    return nullptr;
}

} // namespace

class HealthTileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A card without providers and one with two have different contents, and the label must stay
    // in line in both cases.
    void providersCardLinesUpWithTheOthers_data()
    {
        QTest::addColumn<QByteArray>("providers");
        QTest::newRow("none") << QByteArray("[]");
        QTest::newRow("two") << QByteArray(R"([{name: "Home Assistant", healthy: true},
                                               {name: "Docker on nas", healthy: false}])");
    }
    void providersCardLinesUpWithTheOthers()
    {
        // The bytes are spliced into the QML source as an array literal, so a row must be valid
        // script.
        QFETCH(QByteArray, providers);
        KESTRUNE_LOAD_WINDOW(w, R"(
import QtQuick
import Kestrune.Shared
import Kestrune.Dashboard
Window {
    width: 1200; height: 600
    HealthTile {
        width: 1100
        health: ({providers: )" + providers + R"(, resourceCount: 3, unhealthyCount: 0,
                  openAlertCount: 0})
    }
}
)");
        kestrune::test::look::waitForLayout(w.window());
        QQuickItem *providersCard = w.find(QStringLiteral("providersCard"));
        QQuickItem *resourcesCard = w.find(QStringLiteral("resourcesCard"));
        QVERIFY(providersCard && resourcesCard);
        QQuickItem *providersLabel = w.find(QStringLiteral("providersLabel"));
        QQuickItem *resourcesLabel = textItem(resourcesCard, QStringLiteral("Resources"));
        QVERIFY(providersLabel && resourcesLabel);
        // Each label is measured from its own card's corner, so where the cards stand in the tile
        // does not matter, just the inset inside them.
        const QPointF a = providersLabel->mapToItem(providersCard, QPointF(0, 0));
        const QPointF b = resourcesLabel->mapToItem(resourcesCard, QPointF(0, 0));
        QCOMPARE(a.x(), b.x());
        QCOMPARE(a.y(), b.y());
    }
};

KESTRUNE_TEST(HealthTileTest)
#include "tst_health_tile.moc"
