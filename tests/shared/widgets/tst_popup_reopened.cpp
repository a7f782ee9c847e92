// Popups take their content out of the window when they close and put it back when they open.
// The outlined text field and the progress ring draw with Qt Quick Shapes, whose software
// renderer (this platform's default here) kept a pointer to the node it had lost: reopening
// crashed as soon as the new node landed at the old address.
#include "qml_fixture.h"
#include "test_main.h"

#include <QtTest>

using kestrune::test::QmlWindow;

class PopupReopenedTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shapesDrawAgainAfterEveryReopening()
    {
        KESTRUNE_LOAD_WINDOW(w, R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Shared
Window {
    width: 400; height: 300
    color: "white"
    property alias popup: popup
    property int toggles: 0
    // Opens and closes the popup faster than frames come, as quick clicks and keys do.
    Timer {
        interval: 1; repeat: true; running: toggles < 800
        onTriggered: { toggles++; if (popup.visible) popup.close(); else popup.open() }
    }
    Popup {
        id: popup
        x: 20; y: 20; width: 360; height: 200
        padding: 0
        background: Rectangle { color: "white" }
        Column {
            KestruneTextField { objectName: "field"; width: 300; label: "Name" }
            Row {
                KestruneCircularProgress { size: 48 }
                KestruneCircularProgress { size: 48; indeterminate: false; value: 0.6 }
            }
        }
    }
}
)");
        QObject *popup = w.get("popup").value<QObject *>();
        QVERIFY(popup);
        // Openings and closings faster than frames, then one that stays while the field's
        // outline changes (its gap follows the floating label).
        QTRY_COMPARE_WITH_TIMEOUT(w.get("toggles").toInt(), 800, 60000);
        QMetaObject::invokeMethod(popup, "open");
        QTRY_VERIFY(popup->property("opened").toBool());
        QQuickItem *field = w.find(QStringLiteral("field"));
        QVERIFY(field);
        field->forceActiveFocus();
        w.type(QStringLiteral("kitchen"));
        // The outline's left edge, halfway down the box, is drawn.
        const QPoint edge = field->mapToScene(QPointF(0, 28)).toPoint();
        const auto outlineShown = [&] {
            const QImage shot = w.window()->grabWindow();
            int darkest = 255;
            for (int dx = -1; dx <= 2; ++dx)
                darkest = std::min(darkest, QColor(shot.pixel(edge + QPoint(dx, 0))).lightness());
            return darkest < 200;
        };
        QTRY_VERIFY(outlineShown());
    }
};

KESTRUNE_TEST(PopupReopenedTest)
#include "tst_popup_reopened.moc"
