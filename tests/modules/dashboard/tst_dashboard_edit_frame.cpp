// The edit frame around a dashboard tile, as a user handles it: the ring around the tile drags,
// the tile's own buttons stay clickable.
#include "../../shared/widgets/qml_fixture.h"

#include "test_main.h"

#include <QSignalSpy>
#include <QtTest>

using kestrune::test::QmlWindow;

class DashboardEditFrameTest : public QObject
{
    Q_OBJECT

    static QByteArray frameWindow()
    {
        // As the page lays a tile out: the tile 8 px inside the frame, the frame over it.
        return R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Shared
import Kestrune.Dashboard
Window {
    width: 400; height: 300
    property int viewAllClicks: 0
    property int drags: 0
    property int drops: 0
    Item {
        x: 8; y: 8; width: 300; height: 200
        KestruneButton {
            objectName: "viewAll"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            text: "View all"
            variant: "text"
            onClicked: viewAllClicks++
        }
    }
    DashboardEditFrame {
        objectName: "frame"
        width: 316; height: 216
        onDragStarted: drags++
        onDropped: drops++
    }
}
)";
    }

    static void drag(QQuickWindow *window, QPoint from)
    {
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 5; ++step)
            QTest::mouseMove(window, from + QPoint(0, 6 * step), 10);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, from + QPoint(0, 30));
    }

private Q_SLOTS:
    void tileContentStaysClickable()
    {
        KESTRUNE_LOAD_WINDOW(w, frameWindow());
        w.click(w.find(u"viewAll"_qs));
        QCOMPARE(w.get("viewAllClicks").toInt(), 1);
        // A drag that starts inside the tile is the tile's, not a reorder.
        drag(w.window(), QPoint(150, 100));
        QCOMPARE(w.get("drags").toInt(), 0);
    }

    void ringAroundTheTileDrags_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::newRow("top") << QPoint(150, 3);
        QTest::newRow("left") << QPoint(3, 100);
        QTest::newRow("right") << QPoint(312, 60);
        QTest::newRow("bottom") << QPoint(150, 212);
    }
    void ringAroundTheTileDrags()
    {
        QFETCH(QPoint, at);
        KESTRUNE_LOAD_WINDOW(w, frameWindow());
        drag(w.window(), at);
        QCOMPARE(w.get("drags").toInt(), 1);
        QCOMPARE(w.get("drops").toInt(), 1);
        QCOMPARE(w.get("viewAllClicks").toInt(), 0);
    }

    // Outside edit mode the outline holds nothing; shown again it must draw itself again.
    void outlineDrawsAgainWhenShownAgain()
    {
        KESTRUNE_LOAD_WINDOW(w, R"(
import QtQuick
import Kestrune.Dashboard
Window {
    width: 200; height: 150
    color: "white"
    DashedOutline { objectName: "outline"; x: 10; y: 10; width: 150; height: 100; color: "red" }
}
)");
        QQuickItem *outline = w.find(u"outline"_qs);
        QVERIFY(outline);
        const auto redPixels = [&] {
            const QImage shot = w.window()->grabWindow();
            int red = 0;
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, 10);
                red += c.red() > 200 && c.green() < 120 && c.blue() < 120;
            }
            return red;
        };
        QTRY_VERIFY(redPixels() > 20);
        outline->setVisible(false);
        QTRY_COMPARE(redPixels(), 0);
        outline->setVisible(true);
        QTRY_VERIFY(redPixels() > 20);
    }
};

KESTRUNE_TEST(DashboardEditFrameTest)
#include "tst_dashboard_edit_frame.moc"
