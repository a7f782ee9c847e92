// Renders the topology page inside the shell over the test daemon's seeded home, at 1280x800
// and 800x600 in the light and the dark theme: both layouts, the hover card, the lens, a
// focused resource with its selected-node bar, and full screen. PNG files go to "screenshots"
// beside the test, for a person to look at. Fails on a QML warning and on a blank picture.
#include "../../../app/app_window.h"
#include "render_checks.h"
#include "seeded_daemon.h"
#include "signed_in_user.h"
#include "test_main.h"

#include "core/auth/kiosk_mode.h"
#include "core/auth/runtime_config_store.h"
#include "core/auth/user_registry.h"
#include "core/container/container.h"
#include "core/repositories/repository_providers.h"
#include "modules/resources/topology/topology_page_controller.h"
#include "shared/themes/kestrune_theme.h"

#include "in_memory_secure_storage.h"
#include "temp_data_dir.h"

#include <QDir>

using namespace kestrune;
using namespace kestrune::test;

class TopologyScreenshotsTest : public QObject
{
    Q_OBJECT

    test::ScreenshotRun m_run;

    static TopologyGraphViewController *view(AppWindow &w)
    {
        QQuickItem *page = w.find(u"topologyPage"_qs);
        if (!page)
            return nullptr;
        auto *controller = page->property("controller").value<TopologyPageController *>();
        return controller && controller->view() && controller->view()->ready() ? controller->view()
                                                                               : nullptr;
    }

    static QPoint nodeCentre(AppWindow &w, TopologyGraphViewController *v, const QString &id)
    {
        QQuickItem *canvas = w.find(u"topologyCanvas"_qs);
        for (const TopologyLayoutNode &n : v->layout()->nodes) {
            if (n.node.id == id)
                return canvas->mapToScene(v->transform().map(n.rect().center())).toPoint();
        }
        return {};
    }

private Q_SLOTS:
    void initTestCase() { m_run.begin(); }
    void init() { m_run.beginRow(); }
    void cleanup()
    {
        KestruneTheme::instance()->setCurrent(KestruneTheme::light());
        setTopologyPageBackend({});
        m_run.endRow();
    }
    void cleanupTestCase() { m_run.end(); }

    void page_data() { addScreenRows(); }
    void page()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, dark);
        KestruneTheme::instance()->setCurrent(dark ? KestruneTheme::dark()
                                                   : KestruneTheme::light());

        SeededDaemon daemon{QStringLiteral(KESTRUNE_TEST_DAEMON_DIR)};
        SignedInUser user;
        user.saveConnection(await(daemon.start()));
        Container &container = user.container;
        setTopologyPageBackend(TopologyPageBackend::fromContainer(container));

        KestruneApp::Services services;
        services.redirectState = [] {
            return RedirectState{RouterSessionState::Authenticated, true, false};
        };
        AppWindow w(services, width, height);
        QVERIFY(w.isReady());
        w.shell().setProfileDisplayName(u"Ada Lovelace"_qs);
        QQuickWindow *window = w.window();
        const QString suffix = test::screenRowSuffix(width, height, dark);

        // The first visit synchronises through the page's refresh.
        w.router().go(u"/topology"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(view(w), 20000);
        w.click(w.find(u"topologyRefresh"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(view(w) && view(w)->hasNodes(), 20000);
        TopologyGraphViewController *v = view(w);
        m_run.save(window, u"topology_layered"_qs + suffix);

        // From outside the drawing: the pointer may still rest on the node from the last row,
        // and a move to where it already is says nothing.
        QTest::mouseMove(window, QPoint(1, 1));
        QTest::mouseMove(window, nodeCentre(w, v, u"switch-kettle-plug"_qs));
        QTRY_VERIFY(w.find(u"topologyHoverCard"_qs));
        m_run.save(window, u"topology_hover"_qs + suffix);

        w.click(w.find(u"topologyMagnify"_qs));
        QTest::mouseMove(window, nodeCentre(w, v, u"switch-kettle-plug"_qs) + QPoint(2, 1));
        QTRY_VERIFY(w.find(u"topologyLens"_qs));
        m_run.save(window, u"topology_lens"_qs + suffix);
        w.click(w.find(u"topologyMagnify"_qs));

        v->setAlgorithm(1);
        QTRY_VERIFY(v->algorithm() == TopologyLayoutAlgorithm::forceDirected &&
                    v->layout()->algorithm == TopologyLayoutAlgorithm::forceDirected);
        m_run.save(window, u"topology_force"_qs + suffix);

        w.click(w.find(u"topologyFullscreenButton"_qs));
        QTRY_VERIFY(v->fullscreen());
        m_run.save(window, u"topology_fullscreen"_qs + suffix);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!v->fullscreen());

        // A focused resource, selected: the bar with its connections and "Open".
        w.router().go(u"/topology?resourceId=switch-kettle-plug"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(view(w) && view(w)->focusResourceId(), 20000);
        v = view(w);
        QVERIFY(test::look::waitUntilStill(window));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          nodeCentre(w, v, u"switch-kettle-plug"_qs));
        QTRY_VERIFY(w.find(u"topologySelectedBar"_qs));
        m_run.save(window, u"topology_focus_selected"_qs + suffix);
    }
};

KESTRUNE_TEST(TopologyScreenshotsTest)
#include "tst_topology_screenshots.moc"
