// Popups take their content out of the window when they close and put it back when they open;
// a closing dialog takes no second press.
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

    // One press sends one request: a dialog that has started to close takes no second press,
    // and confirm() says yes once per opening. (Keys already leave a closing popup.)
    void aClosingDialogTakesNoSecondPress()
    {
        KESTRUNE_LOAD_WINDOW(w, R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Shared
ApplicationWindow {
    width: 600; height: 400
    property alias dialog: dialog
    property int saved: 0
    KestruneDialog {
        id: dialog
        title: "Create"
        KestruneTextField { label: "Name" }
        actions: KestruneButton {
            objectName: "save"
            text: "Save"
            onClicked: if (dialog.confirm()) saved++
        }
    }
}
)");
        QObject *dialog = w.get("dialog").value<QObject *>();
        for (int opening = 1; opening <= 2; ++opening) {
            QMetaObject::invokeMethod(dialog, "open");
            QTRY_VERIFY(dialog->property("opened").toBool());
            QQuickItem *save = w.find(QStringLiteral("save"));
            const QPoint centre =
                save->mapToScene(QPointF(save->width() / 2, save->height() / 2)).toPoint();
            QTest::mouseClick(w.window(), Qt::LeftButton, {}, centre);
            QTest::mouseClick(w.window(), Qt::LeftButton, {}, centre);
            QCOMPARE(w.get("saved").toInt(), opening);
            QVERIFY(dialog->property("closing").toBool());
            QTRY_VERIFY(!dialog->property("visible").toBool());
            QCOMPARE(w.get("saved").toInt(), opening);
        }
    }
};

KESTRUNE_TEST(PopupReopenedTest)
#include "tst_popup_reopened.moc"
