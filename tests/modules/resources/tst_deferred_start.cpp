#include "../../shared/widgets/qml_fixture.h"

#include "core/container/container.h"
#include "modules/providers/providers_backend.h"

#include "test_main.h"

#include <QRegularExpression>

using namespace kestrune;

/// A view that starts its controller on the turn after it was made, and goes before that turn
/// (its loader moved on in the same turn, and a nested event loop removed it first): the start
/// is dropped, and nothing reaches into the view that is gone.
class DeferredStartTest : public QObject
{
    Q_OBJECT

    // The provider views' state.
    Container m_container;

private Q_SLOTS:
    void initTestCase()
    {
        ProvidersBackend backend;
        backend.container = &m_container;
        setProvidersBackend(backend);
    }
    void cleanupTestCase() { setProvidersBackend({}); }

    void viewGoneBeforeItsStart_data()
    {
        QTest::addColumn<QString>("view");
        QTest::newRow("camera live view") << QStringLiteral("KestruneLiveStreamPlayer {}");
        QTest::newRow("camera stream card") << QStringLiteral("CameraStreamPanel {}");
        QTest::newRow("monitors panel") << QStringLiteral("MonitorsPanel {}");
        QTest::newRow("scan page") << QStringLiteral("ScanResourcePage {}");
        QTest::newRow("local network setup") << QStringLiteral("LocalNetworkConnectSetup {}");
    }

    void viewGoneBeforeItsStart()
    {
        QFETCH(QString, view);
        KESTRUNE_LOAD_WINDOW(w, QStringLiteral(R"(
import QtQuick
import Kestrune.Providers
import Kestrune.Resources
import Kestrune.Resources.Detail
Window {
    width: 800; height: 600
    Loader { objectName: "loader"; width: 640; height: 480; active: false
             sourceComponent: Component { %1 } }
}
)")
                                    .arg(view)
                                    .toUtf8());
        QQuickItem *loader = w.find(QStringLiteral("loader"));
        QVERIFY(loader);
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        loader->setProperty("active", true);
        QVERIFY(loader->property("item").value<QObject *>());
        loader->setProperty("active", false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The turn in which the deferred calls run.
        QCoreApplication::processEvents();
    }
};

KESTRUNE_TEST(DeferredStartTest)
#include "tst_deferred_start.moc"
