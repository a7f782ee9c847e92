// The topology page over the production backend: a real user store filled by the console's own
// synchronisation from the test daemon's seeded home, the controller driven as the page does,
// and the QML page rendered offscreen and used with the mouse.
#include "../../../shared/widgets/qml_fixture.h"
#include "render_checks.h"
#include "seeded_daemon.h"
#include "signed_in_user.h"
#include "test_main.h"
#include "topology_fixtures.h"

#include "core/auth/kiosk_mode.h"
#include "core/auth/runtime_config_store.h"
#include "core/auth/user_registry.h"
#include "core/container/container.h"
#include "core/database/app_database_provider.h"
#include "core/repositories/repository_providers.h"
#include "core/services/active_context.h"
#include "core/session/runtime_connection_notifier.h"
#include "modules/resources/topology/topology_canvas.h"
#include "modules/resources/topology/topology_page_controller.h"

#include "in_memory_secure_storage.h"
#include "temp_data_dir.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kestrune;
using namespace kestrune::test;

namespace {

/// A signed-in user whose connection points at the seeded test daemon.
class SeededHome : public SignedInUser
{
public:
    SeededHome()
    {
        url = await(daemon.start());
        saveConnection(url);
        setTopologyPageBackend(TopologyPageBackend::fromContainer(container));
    }
    ~SeededHome() { setTopologyPageBackend({}); }

    SeededDaemon daemon{QStringLiteral(KESTRUNE_TEST_DAEMON_DIR)};
    QString url;
};

const QByteArray kPageWindow = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Shared
import Kestrune.Topology
ApplicationWindow {
    id: window
    width: 1100; height: 760
    property var opened: []
    property var pageArguments: ({})
    QtObject {
        id: router
        function pushNamed(name, params) { window.opened = window.opened.concat([name + ":" + params.resourceId]) }
    }
    TopologyPage { objectName: "page"; anchors.fill: parent; router: router; arguments: window.pageArguments }
}
)";

/// The texts of the visible text items under `item`.
QStringList visibleTexts(QQuickItem *item)
{
    QStringList texts;
    if (!item->isVisible())
        return texts;
    if (const QVariant text = item->property("text"); text.isValid())
        texts << text.toString();
    for (QQuickItem *child : item->childItems())
        texts << visibleTexts(child);
    return texts;
}

QCoro::Task<TopologySnapshot> loaded(TopologySnapshot snapshot)
{
    co_return snapshot;
}

/// Waits until the page shows a view whose graph is laid out.
TopologyGraphViewController *readyView(TopologyPageController &page)
{
    if (!QTest::qWaitFor([&] { return page.status() == u"data"_qs && page.view(); }, 20000))
        return nullptr;
    if (!QTest::qWaitFor([&] { return page.view()->ready(); }, 20000))
        return nullptr;
    return page.view();
}

/// A router with `hosts` hosts connected to it: a row of cards.
TopologySnapshot routerWithHosts(int hosts)
{
    TopologySnapshot snapshot;
    snapshot.providers = {topologyProvider(u"p1"_qs)};
    snapshot.resources = {topologyResource(u"router"_qs, u"network.router"_qs)};
    for (int i = 0; i < hosts; ++i) {
        const QString host = u"host"_qs + QString::number(i);
        snapshot.resources.append(topologyResource(host, u"network.host"_qs));
        snapshot.relationships.append(relationship(host, u"router"_qs, u"connects_to"_qs));
    }
    return snapshot;
}

} // namespace

class TestTopologyPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refreshSynchronisesThenReloadsFromTheStore()
    {
        SeededHome h;
        TopologyPageController page;
        // The store is empty before the first synchronisation.
        TopologyGraphViewController *view = readyView(page);
        QVERIFY(view);
        QVERIFY(!view->hasNodes());
        QCOMPARE(view->emptyTitle(), u"No topology data"_qs);
        const QString context = h.container.read(activeContextProvider);
        QCOMPARE(page.key(), u"topology-"_qs + context + u"-0"_qs);

        page.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(page.reloadCount(), 1, 20000);
        QCOMPARE(page.key(), u"topology-"_qs + context + u"-1"_qs);
        view = readyView(page);
        QVERIFY(view);
        QVERIFY(view->hasNodes());
        QVERIFY(view->graph().nodeById(u"switch-kettle-plug"_qs));

        // Filter to one resource type: only that type (and providers) remain.
        const QString type = view->graph().nodeById(u"switch-kettle-plug"_qs)->type;
        view->setTypeFilter({type});
        QTRY_VERIFY(view->filterActive() && view->graph().nodeById(u"switch-kettle-plug"_qs) &&
                    std::all_of(view->graph().nodes.cbegin(), view->graph().nodes.cend(),
                                [&](const TopologyNode &n) {
                                    return n.kind == TopologyNodeKind::provider || n.type == type;
                                }));

        // A context change loads again, with a fresh view.
        QPointer<TopologyGraphViewController> old = view;
        await(h.container.notifier(activeContextProvider)->set(u"work"_qs));
        QTRY_VERIFY(page.key() == u"topology-work-1"_qs);
        QVERIFY(readyView(page));
        QTRY_VERIFY(!old);
    }

    // Signing out lets go of the page's graph and of the view kept for the next visit, whether
    // or not the page is left, and a load under way shows nothing of the user who went.
    void signingOutReleasesTheView()
    {
        SeededHome h;
        TopologyPageController page;
        QVERIFY(readyView(page));
        page.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(page.reloadCount(), 1, 20000);
        TopologyGraphViewController *view = readyView(page);
        QVERIFY(view && view->hasNodes());
        const std::weak_ptr<const TopologyLayout> layout = view->layout();
        const std::weak_ptr<TopologyKeptView> kept = topologyPageBackend().keptView->view();
        QVERIFY(!layout.expired() && !kept.expired());
        const QPointer<TopologyGraphViewController> shown = view;

        h.container.notifier(activeUserIdProvider)->set(std::nullopt);
        QCOMPARE(page.view(), nullptr);
        QCOMPARE(page.status(), u"loading"_qs);
        QVERIFY(!topologyPageBackend().keptView->view());
        QTRY_VERIFY(!shown);
        QTRY_VERIFY(layout.expired());
        QTRY_VERIFY(kept.expired());
        // Nothing comes back for the user who went.
        QTest::qWait(0);
        QCOMPARE(page.view(), nullptr);
        QVERIFY(!topologyPageBackend().keptView->view());
    }

    void focusedPageOpensTheResource()
    {
        SeededHome h;
        {
            // Fill the store once.
            TopologyPageController filler;
            QVERIFY(readyView(filler));
            filler.refresh();
            QTRY_COMPARE_WITH_TIMEOUT(filler.reloadCount(), 1, 20000);
            QVERIFY(readyView(filler));
        }

        QmlWarningCollector::install();
        KESTRUNE_LOAD_WINDOW(w, kPageWindow);
        w.set("pageArguments", QVariantMap{{u"resourceId"_qs, u"switch-kettle-plug"_qs}});
        auto *page = w.find(u"page"_qs)->property("controller").value<TopologyPageController *>();
        QVERIFY(page);
        TopologyGraphViewController *view = readyView(*page);
        QVERIFY(view);
        QCOMPARE(page->resourceId(), u"switch-kettle-plug"_qs);
        QVERIFY(view->graph().nodeById(u"switch-kettle-plug"_qs));
        QVERIFY(view->graph().nodes.size() < 40);

        QTRY_VERIFY(w.find(u"topologyCanvas"_qs));
        auto *canvas = qobject_cast<TopologyCanvas *>(w.find(u"topologyCanvas"_qs));
        QVERIFY(canvas);
        // Fitted after the first frame: the kettle card lies inside the canvas.
        QTRY_VERIFY(view->transform() != QTransform());
        QRectF kettleRect;
        for (const TopologyLayoutNode &n : view->layout()->nodes) {
            if (n.node.id == u"switch-kettle-plug"_qs)
                kettleRect = n.rect();
        }
        QPointF kettle = view->transform().map(kettleRect.center());
        QVERIFY(QRectF(0, 0, canvas->width(), canvas->height()).contains(kettle));
        QVERIFY(looksDrawn(w.window()->grabWindow()));

        // Hover shows the card; a tap selects and the bar opens the resource. The bar takes its
        // room below the canvas, which refits the drawing.
        // Zoomed in about the kettle, which stays where it is.
        view->pinchBy(1.3, kettle.x(), kettle.y());
        kettle = view->transform().map(kettleRect.center());
        const qreal heightBefore = canvas->height();
        QTest::mouseMove(w.window(), canvas->mapToScene(kettle).toPoint());
        QTRY_VERIFY(w.find(u"topologyHoverCard"_qs)->isVisible());
        w.click(canvas, kettle);
        QTRY_VERIFY(w.find(u"topologySelectedBar"_qs) &&
                    w.find(u"topologySelectedBar"_qs)->isVisible());
        QTRY_VERIFY(canvas->height() < heightBefore);
        QTRY_COMPARE(view->transform(),
                     topologyFitTransform(view->layout()->contentSize,
                                          QSizeF(canvas->width(), canvas->height())));
        QTRY_VERIFY(!w.find(u"topologyHoverCard"_qs)->isVisible());
        w.click(w.find(u"selectedOpen"_qs));
        QTRY_COMPARE(w.get("opened").toStringList(),
                     QStringList{u"resource-detail:switch-kettle-plug"_qs});

        // The layout menu names the two layouts alone, the current one too: the chip already
        // shows it.
        w.click(w.find(u"topologyLayoutChip"_qs));
        QTRY_VERIFY(w.find(u"layoutForce"_qs) && w.find(u"layoutForce"_qs)->isVisible());
        w.settle();
        for (const char16_t *name : {u"layoutLayered", u"layoutForce"}) {
            QQuickItem *item = w.find(QString::fromUtf16(name));
            QVERIFY(!item->property("showsCheck").toBool());
            QVERIFY(!item->property("leadingSlot").toBool());
        }
        w.click(w.find(u"layoutForce"_qs));
        QTRY_COMPARE(view->algorithmIndex(), 1);

        // Full screen and back with Escape.
        w.click(w.find(u"topologyFullscreenButton"_qs));
        QTRY_VERIFY(view->fullscreen());
        QTest::keyClick(w.window(), Qt::Key_Escape);
        QTRY_VERIFY(!view->fullscreen());

        QmlWarningCollector::uninstall();
        QVERIFY2(QmlWarningCollector::warnings().isEmpty(),
                 qPrintable(QmlWarningCollector::warnings().join(u'\n')));
    }

    void loadFailureShowsItsTextOnce()
    {
        TopologyPageBackend backend;
        backend.activeContext = [] { return u"all"_qs; };
        backend.loadSnapshot = [](QString) -> QCoro::Task<TopologySnapshot> {
            throw std::runtime_error("the store is locked");
            co_return TopologySnapshot{};
        };
        setTopologyPageBackend(backend);
        const auto restore = qScopeGuard([] { setTopologyPageBackend({}); });

        KESTRUNE_LOAD_WINDOW(w, kPageWindow);
        auto *page = w.find(u"page"_qs)->property("controller").value<TopologyPageController *>();
        QVERIFY(page);
        QTRY_COMPARE(page->status(), u"error"_qs);
        QCOMPARE(page->errorText(), u"Failed to load topology: the store is locked"_qs);
        QTRY_VERIFY(w.find(u"topologyError"_qs)->isVisible());
        const QStringList texts = visibleTexts(w.find(u"topologyError"_qs));
        QCOMPARE(texts.join(u'\n').count(u"Failed to load topology"_qs), 1);
        QVERIFY2(texts.contains(u"Failed to load topology: the store is locked"_qs),
                 qPrintable(texts.join(u" | "_qs)));
    }

    // A daemon that does not answer does not fail the refresh: the connection state tells it
    // and the page reloads from the store. A configuration that cannot be read fails it: no
    // reload, the counter stays.
    void refreshFailures()
    {
        SeededHome h;
        h.saveConnection(u"http://127.0.0.1:9"_qs);
        {
            TopologyPageController page;
            QVERIFY(readyView(page));
            await(page.reload());
            QCOMPARE(page.reloadCount(), 1);
            QCOMPARE(h.container.read(runtimeConnectionProvider).status,
                     RuntimeConnectionStatus::error);
            QVERIFY(readyView(page));
            QVERIFY(page.key().endsWith(u"-1"_qs));
        }

        TopologyPageBackend backend = TopologyPageBackend::fromContainer(h.container);
        int syncs = 0;
        backend.loadConfig = []() -> QCoro::Task<RuntimeConfig> {
            throw std::runtime_error("keychain locked");
            co_return RuntimeConfig{};
        };
        backend.sync = [&syncs](RuntimeConfig) -> QCoro::Task<> {
            ++syncs;
            co_return;
        };
        TopologyPageController page(backend);
        QVERIFY(readyView(page));
        const QString key = page.key();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(page.reload()));
        QCOMPARE(page.reloadCount(), 0);
        QCOMPARE(syncs, 0);
        QCOMPARE(page.key(), key);
        QCOMPARE(page.status(), u"data"_qs);
    }

    // A later visit over an equal snapshot and focus shows the view kept from the last one; any
    // change of the data or the focus lays the graph out anew.
    void laterVisitsKeepTheViewOnlyForTheSameData()
    {
        auto snapshot = std::make_shared<TopologySnapshot>();
        snapshot->providers = {topologyProvider(u"p1"_qs)};
        snapshot->resources = {topologyResource(u"router"_qs, u"network.router"_qs),
                               topologyResource(u"host"_qs, u"network.host"_qs)};
        snapshot->relationships = {relationship(u"host"_qs, u"router"_qs, u"connects_to"_qs)};
        TopologyPageBackend backend;
        backend.activeContext = [] { return u"all"_qs; };
        backend.loadSnapshot = [snapshot](QString) { return loaded(*snapshot); };
        const auto visit = [&](std::optional<QString> focus = std::nullopt) {
            TopologyPageController page(backend);
            page.setResourceId(std::move(focus));
            TopologyGraphViewController *view = readyView(page);
            return view ? view->layout() : nullptr;
        };

        const std::shared_ptr<const TopologyLayout> first = visit();
        QVERIFY(first && first->nodes.size() == 3);
        QCOMPARE(visit().get(), first.get());

        snapshot->resources[0].name = u"Core router"_qs;
        const std::shared_ptr<const TopologyLayout> renamed = visit();
        QVERIFY(renamed && renamed.get() != first.get());
        QVERIFY(std::any_of(
            renamed->nodes.cbegin(), renamed->nodes.cend(),
            [](const TopologyLayoutNode &n) { return n.node.label == u"Core router"_qs; }));
        QCOMPARE(visit().get(), renamed.get());

        const std::shared_ptr<const TopologyLayout> focused = visit(u"host"_qs);
        QVERIFY(focused && focused.get() != renamed.get());
    }

    // A quick drag (three moves with no time between them) moves the drawing with the pointer
    // and flings it no further than a capped glide goes: a row of cards fitted to the canvas
    // stays in view.
    void quickDragKeepsTheGraphInView()
    {
        const TopologySnapshot snapshot = routerWithHosts(8);
        TopologyPageBackend backend;
        backend.activeContext = [] { return u"all"_qs; };
        backend.loadSnapshot = [snapshot](QString) { return loaded(snapshot); };
        setTopologyPageBackend(backend);
        const auto restore = qScopeGuard([] { setTopologyPageBackend({}); });

        KESTRUNE_LOAD_WINDOW(w, kPageWindow);
        auto *page = w.find(u"page"_qs)->property("controller").value<TopologyPageController *>();
        QVERIFY(page);
        TopologyGraphViewController *view = readyView(*page);
        QVERIFY(view);
        QTRY_VERIFY(w.find(u"topologyCanvas"_qs));
        auto *canvas = qobject_cast<TopologyCanvas *>(w.find(u"topologyCanvas"_qs));
        QTRY_VERIFY(view->transform() != QTransform() && !view->fitPending());
        const QTransform fitted = view->transform();

        const QPoint at =
            canvas->mapToScene(QPointF(canvas->width() / 2, canvas->height() / 2)).toPoint();
        QTest::mousePress(w.window(), Qt::LeftButton, Qt::NoModifier, at);
        for (const int x : {32, 92, 132})
            QTest::mouseMove(w.window(), at + QPoint(x, 0));
        QTest::mouseRelease(w.window(), Qt::LeftButton, Qt::NoModifier, at + QPoint(132, 0));
        QTRY_VERIFY(!view->flinging());
        const qreal moved = view->transform().dx() - fitted.dx();
        QVERIFY2(moved >= 131 && moved < 132 + 720, qPrintable(QString::number(moved)));
        QCOMPARE(view->transform().dy(), fitted.dy());
        const QRectF drawing = view->transform().mapRect(QRectF(QPointF(), view->contentSize()));
        QVERIFY(drawing.intersects(QRectF(0, 0, canvas->width(), canvas->height())));
    }

    // The canvas from the keyboard: a tab stop with its ring; the arrows pan, + and − zoom
    // about the middle, Home fits again.
    void keysPanZoomAndFit()
    {
        const TopologySnapshot snapshot = routerWithHosts(8);
        TopologyPageBackend backend;
        backend.activeContext = [] { return u"all"_qs; };
        backend.loadSnapshot = [snapshot](QString) { return loaded(snapshot); };
        setTopologyPageBackend(backend);
        const auto restore = qScopeGuard([] { setTopologyPageBackend({}); });

        KESTRUNE_LOAD_WINDOW(w, kPageWindow);
        auto *page = w.find(u"page"_qs)->property("controller").value<TopologyPageController *>();
        QVERIFY(page);
        TopologyGraphViewController *view = readyView(*page);
        QVERIFY(view);
        QTRY_VERIFY(w.find(u"topologyCanvasArea"_qs));
        QTRY_VERIFY(view->transform() != QTransform() && !view->fitPending());
        const QTransform fitted = view->transform();
        QQuickItem *area = w.find(u"topologyCanvasArea"_qs);
        QVERIFY(area->activeFocusOnTab());
        area->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(QmlWindow::findItem(area, u"focusRing"_qs)->isVisible());

        QQuickWindow *window = w.window();
        QTest::keyClick(window, Qt::Key_Right);
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(view->transform().dx(), fitted.dx() - 64);
        QCOMPARE(view->transform().dy(), fitted.dy() - 64);
        const qreal scale = view->scale();
        QTest::keyClick(window, Qt::Key_Plus);
        QVERIFY(qAbs(view->scale() - scale * 1.25) < 1e-9);
        QTest::keyClick(window, Qt::Key_Minus);
        QVERIFY(qAbs(view->scale() - scale) < 1e-9);
        QTest::keyClick(window, Qt::Key_Home);
        QCOMPARE(view->transform(), fitted);
    }

    void emptyFocusGivesAnEmptyGraph()
    {
        SeededHome h;
        TopologyPageController page;
        page.setResourceId(u""_qs);
        TopologyGraphViewController *view = readyView(page);
        QVERIFY(view);
        QVERIFY(!view->hasNodes());
    }
};

KESTRUNE_TEST(TestTopologyPage)
#include "tst_topology_page.moc"
