/*
 * Drives a router through session changes, navigation and redirects, then reads back its location,
 * page stack and change signal. Each test keeps the session state in a local variable that the
 * router reads through a lambda. Assigning to that variable does not move the router, so a test
 * changes the state first and then calls refresh(). Navigation comes after start(), which opens
 * the first location.
 */
#include "app/crash_reporter.h"
#include "app/router.h"
#include "test_main.h"

#include <QSignalSpy>

using namespace kestrune;

namespace {

using S = RouterSessionState;

// Lists the stack from the bottom page to the visible one. The not-found and error pages have no
// route name, so they appear under their page name.
QStringList stackNames(const AppRouter &router)
{
    QStringList out;
    for (const auto &page : router.stack())
        out << (page.name.isEmpty() ? page.page : page.name);
    return out;
}

} // namespace

class TestRouter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startsAtLoginWhileTheSessionRestores()
    {
        // Declared before the router, because the lambda holds a reference to it and the router
        // must not outlive it.
        RedirectState state;
        AppRouter router([&] { return state; });
        router.start();
        QCOMPARE(router.location(), QStringLiteral("/login"));
        QVERIFY(!router.shellActive());

        // The restore ends signed in: the refresh leaves the sign-in route.
        state = {S::Authenticated, true, false};
        router.refresh();
        QCOMPARE(router.location(), QStringLiteral("/"));
        QVERIFY(router.shellActive());

        // Signing out takes any page back to the sign-in route.
        router.go("/resources/r1");
        state = {S::Unauthenticated, false, false};
        router.refresh();
        QCOMPARE(router.location(), QStringLiteral("/login"));
        // The whole stack is replaced: neither the detail page nor the list beneath it stays under
        // the sign-in page.
        QCOMPARE(stackNames(router), QStringList{"login"});
    }

    void goStacksChildrenOnTheirParentAndPushKeepsCoveredPages()
    {
        RedirectState state{S::Authenticated, true, false};
        AppRouter router([&] { return state; });
        router.start();
        // go() builds the stack from the route's parents, so the list lies under the detail page
        // though it was never visited.
        router.go("/resources/r1");
        QCOMPARE(stackNames(router), (QStringList{"resources", "resource-detail"}));
        QVERIFY(router.canPop());
        router.pop();
        QCOMPARE(router.location(), QStringLiteral("/resources"));
        // The last page cannot be popped; the call changes nothing.
        router.pop();
        QCOMPARE(router.location(), QStringLiteral("/resources"));

        router.go("/scenes");
        // The key identifies one page on the stack, so an equal key after the pop shows that the
        // page was kept and not rebuilt.
        const int scenesKey = router.stack().back().key;
        router.pushNamed("resource-scan", {}, {{"resourceId", "cam 1"}});
        QCOMPARE(stackNames(router), (QStringList{"scenes", "resource-scan"}));
        QCOMPARE(router.location(), QStringLiteral("/resources/scan?resourceId=cam%201"));
        QCOMPARE(router.stack().back().arguments.value("resourceId").toString(), "cam 1");
        router.pop();
        // The covered page is the same page, not a new one.
        QCOMPARE(router.stack().back().key, scenesKey);
        // The slash in the id has to survive being written into a location and matched back.
        router.pushNamed("resource-detail", {{"resourceId", "r/2"}});
        QCOMPARE(router.stack().back().arguments.value("resourceId").toString(), "r/2");
    }

    void unknownLocationsAndNamesShowTheirPages()
    {
        RedirectState state{S::Authenticated, true, false};
        AppRouter router([&] { return state; });
        router.start();
        router.go("/areas/a/b");
        QCOMPARE(stackNames(router), QStringList{"NotFoundPage"});
        QCOMPARE(router.stack().back().arguments.value("location").toString(), "/areas/a/b");
        router.goNamed("no-such-route");
        QCOMPARE(stackNames(router), QStringList{"RouterErrorPage"});
        router.go("/");
        // The name exists but its areaId is missing. The router shows an error page where
        // locationForName would throw, and since this is a push, the dashboard stays beneath it.
        router.pushNamed("area-detail");
        QCOMPARE(stackNames(router), (QStringList{"dashboard", "RouterErrorPage"}));
    }

    void kioskPreviewOffLeavesTheSettings()
    {
        RedirectState state{S::Kiosk, false, true};
        AppRouter router([&] { return state; });
        router.start();
        router.go("/settings/plugins");
        QCOMPARE(router.location(), QStringLiteral("/settings/plugins"));
        // Created after go(), so it counts only the changes that refresh() causes.
        QSignalSpy changed(&router, &AppRouter::changed);
        state.kioskPreview = false;
        router.refresh();
        QCOMPARE(router.location(), QStringLiteral("/"));
        QCOMPARE(changed.size(), 1);
        // A refresh that changes nothing does not navigate.
        router.refresh();
        QCOMPARE(changed.size(), 1);
    }

    void redirectsApplyToPushedLocations()
    {
        RedirectState state{S::Kiosk, false, false};
        AppRouter router([&] { return state; });
        router.start();
        // Follows the full chain, by way of /settings/providers, which a kiosk may not open.
        router.push("/providers");
        QCOMPARE(router.location(), QStringLiteral("/"));
        router.go("/areas");
        QCOMPARE(router.location(), QStringLiteral("/resources?tab=areas"));
        // The page's arguments come from the redirected location, not from the /areas that was
        // asked for.
        QCOMPARE(router.stack().back().arguments.value("initialTab").toString(), "areas");
    }

    void observerRecordsBreadcrumbs()
    {
        RedirectState state{S::Authenticated, true, false};
        AppRouter router([&] { return state; });
        CrashReporter reporter(defaultCrashReportOptions());
        // Added before start() so that the first navigation is recorded too. That one has no page
        // before it, hence the message "/" without an arrow.
        router.addObserver([&](const QString &from, const QString &to) {
            reporter.addNavigationBreadcrumb(from, to);
        });
        router.start();
        router.go("/events");
        QCOMPARE(reporter.breadcrumbs().size(), std::size_t(2));
        QCOMPARE(reporter.breadcrumbs().front().message(), QStringLiteral("/"));
        QCOMPARE(reporter.breadcrumbs().back().message(), QStringLiteral("/ -> /events"));
        // Starts from /events and goes to /scenes first, so every call changes the location. The
        // last, i = 149, is odd and goes from /scenes to /events.
        for (int i = 0; i < 150; ++i)
            router.go(i % 2 ? "/events" : "/scenes");
        QCOMPARE(reporter.breadcrumbs().size(), CrashReporter::kMaxBreadcrumbs);
        // The newest breadcrumb is present although the list is full, so the older ones are those
        // that make room.
        QCOMPARE(reporter.breadcrumbs().back().message(), QStringLiteral("/scenes -> /events"));
    }
};

KESTRUNE_TEST(TestRouter)
#include "tst_router.moc"
