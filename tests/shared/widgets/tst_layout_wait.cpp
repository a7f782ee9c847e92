#include "qml_fixture.h"
#include "test_main.h"

#include <algorithm>

using namespace kestrune;

namespace {

const QByteArray kWindow = R"(
import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
Window {
    width: 400; height: 200
    property real first: 40
    RowLayout {
        spacing: 0
        KestruneCircularProgress { objectName: "ring" }
        Rectangle { Layout.preferredWidth: first; implicitHeight: 10; color: "red" }
        Rectangle { objectName: "after"; implicitWidth: 10; implicitHeight: 10; color: "blue" }
    }
}
)";

bool drawsArc(QQuickItem *ring)
{
    const auto items = ring->findChildren<QQuickItem *>();
    return std::any_of(items.begin(), items.end(),
                       [](QQuickItem *item) { return item->inherits("QQuickShape"); });
}

} // namespace

/// The UI tests' wait for a current layout, with a spinner turning: its arc asks for a polish on
/// every frame, so some item always waits for one.
class TestLayoutWait : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // With a render thread the spinner asks for its next polish as soon as a frame has
        // been handed over, so the window is never seen without one. The offscreen platform
        // draws on the UI thread, which asks for it later, and would hide the fault.
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("needs a display with OpenGL (xvfb-run)");
    }

    void layoutCurrentWhileSpinnerTurns()
    {
        test::QmlWindow w(kWindow);
        QVERIFY2(w.isReady(), qPrintable(w.error()));
        QQuickItem *ring = w.find(QStringLiteral("ring"));
        QVERIFY(ring);
        QTRY_VERIFY(drawsArc(ring));
        QQuickItem *after = w.find(QStringLiteral("after"));
        for (const qreal width : {120.0, 60.0, 200.0}) {
            w.set("first", width);
            QVERIFY(test::look::waitForLayout(w.window()));
            QCOMPARE(after->x(), ring->width() + width);
        }
    }
};

KESTRUNE_TEST(TestLayoutWait)
#include "tst_layout_wait.moc"
