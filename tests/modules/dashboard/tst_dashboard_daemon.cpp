// The shown dashboard over its production backend against the Node.js test daemon: a new
// configuration and a finished synchronisation reach it without the user leaving the page.
#include "modules/dashboard/dashboard_page_controller.h"

#include "dashboard_harness.h"
#include "seeded_daemon.h"
#include "test_main.h"

#include <QtTest>

using namespace kestrune;
using test::DashboardHarness;

namespace {

int resourceCount(const DashboardPageController &page)
{
    return page.tiles().value("health").toMap().value("resourceCount").toInt();
}

} // namespace

class DashboardDaemonTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aNewConfigurationAndASyncReachTheShownPage()
    {
        test::SeededDaemon daemon(QStringLiteral(KESTRUNE_TEST_DAEMON_DIR));
        daemon.setEnv(QStringLiteral("KESTRUNE_TEST_MEDIA"), QStringLiteral("0"));
        daemon.setEnv(QStringLiteral("KESTRUNE_TEST_RTSP"), QStringLiteral("0"));
        QVERIFY(!daemon.startAndWait().isEmpty());

        DashboardHarness h;
        // As in the console, the shown configuration is in use before it changes.
        test::await(h.container.future(runtimeConfigProvider));
        DashboardPageController page(h.backend);
        test::await(page.load());
        page.toggleEditing();
        test::await(page.addWidget(QStringLiteral("workflows")));
        test::await(page.addWidget(QStringLiteral("monitors")));
        QTRY_COMPARE(page.workflowsStatus(), QStringLiteral("unconfigured"));
        QTRY_COMPARE(page.monitorsStatus(), QStringLiteral("unconfigured"));
        QCOMPARE(resourceCount(page), 0);

        // A configuration is stored: both daemon tiles ask the daemon on their own.
        RuntimeConfig config;
        config.enabled = true;
        config.url = daemon.url();
        config.authToken = test::SeededDaemon::token();
        auto store = h.container.read(runtimeConfigStoreProvider);
        test::await(store->saveForUser(QStringLiteral("u1"), config));
        h.container.invalidate(runtimeConfigProvider);
        QTRY_COMPARE(page.workflowsStatus(), QStringLiteral("data"));
        QTRY_COMPARE(page.monitorsStatus(), QStringLiteral("data"));
        QVERIFY(!page.workflows().isEmpty());
        QCOMPARE(resourceCount(page), 0);

        // The first pull lands: the page reads its snapshot again.
        test::await(h.container.notifier(runtimeConnectionProvider)->sync(config));
        const RuntimeConnectionState synced = h.container.read(runtimeConnectionProvider);
        QVERIFY2(synced.lastSync.has_value(), qPrintable(synced.message.value_or(QString())));
        QTRY_VERIFY(resourceCount(page) > 0);
    }
};

KESTRUNE_TEST(DashboardDaemonTest)
#include "tst_dashboard_daemon.moc"
