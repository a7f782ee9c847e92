/*
 * Checks three things: how a location string turns into a named route with arguments, how a route
 * name turns back into a location, and where redirects send a location in a given session state.
 * Matching and redirects run from tables: Qt Test calls the _data slot first, then runs the slot
 * of the same name once per row. Redirects are tested as a single step, as a whole chain for a
 * state, and as a bare loop over a step function that the test supplies. The class has no fields,
 * so no slot depends on another.
 */
#include "app/route_table.h"
#include "core/common/errors.h"
#include "test_main.h"

using namespace kestrune;

namespace {

using S = RouterSessionState;

// Drops the outcome's error, so it suits only chains that are known to end.
QString redirected(const QString &location, RedirectState state)
{
    return resolveRedirects(location, state).location;
}

} // namespace

// Lets a state be a column of the redirect table. The macro specialises a Qt template, so it
// stands outside the namespaces and spells the type out in full.
Q_DECLARE_METATYPE(kestrune::RedirectState)

class TestRouteTable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // An empty name means that nothing matches: matching() compares a missing match as an empty
    // string and returns before it looks at the arguments.
    void matching_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("name");
        // Written as key=value pairs in key order, joined by semicolons, with the values already
        // decoded.
        QTest::addColumn<QString>("arguments");

        QTest::newRow("root") << "/" << "dashboard" << "";
        // This path would also fit a detail page whose id is "scan"; the fixed segment has to win.
        QTest::newRow("scan before id") << "/resources/scan?resourceId=r%201"
                                        << "resource-scan" << "resourceId=r 1";
        QTest::newRow("scan without id") << "/resources/scan" << "resource-scan" << "";
        // The path must be split before it is decoded. Decoded first, cam/1 would be two segments
        // and match nothing, like the "detail extra segment" row.
        QTest::newRow("detail decoded") << "/resources/cam%2F1" << "resource-detail"
                                        << "resourceId=cam/1";
        QTest::newRow("area") << "/areas/a1" << "area-detail" << "areaId=a1";
        QTest::newRow("area extra segment") << "/areas/a/b" << "" << "";
        QTest::newRow("detail extra segment") << "/resources/a/b" << "" << "";
        // A trailing slash neither opens a detail page with an empty id nor falls back to the
        // list.
        QTest::newRow("empty id") << "/resources/" << "" << "";
        QTest::newRow("unknown") << "/nowhere" << "" << "";
        QTest::newRow("health exact") << "/resources?health=unhealthy&tab=monitors"
                                      << "resources"
                                      << "healthFilter=unhealthy;initialTab=monitors";
        // Values are compared by case: "Unhealthy" falls back to the filter "all", while "Areas"
        // leaves initialTab out altogether.
        QTest::newRow("health other case")
            << "/resources?health=Unhealthy&tab=Areas" << "resources" << "healthFilter=all";
        QTest::newRow("area filter") << "/resources?area=kitchen%20one" << "resources"
                                     << "areaId=kitchen one;healthFilter=all";
        // The argument name differs from the query key, from_camera becoming fromCamera, and %3A
        // is decoded to a colon.
        QTest::newRow("workflows raw") << "/workflows?from_camera=cam%3A1&trigger=camera.motion"
                                       << "workflows"
                                       << "fromCamera=cam:1;trigger=camera.motion";
        QTest::newRow("topology focus") << "/topology?resourceId=x" << "topology"
                                        << "resourceId=x";
        QTest::newRow("settings") << "/settings" << "settings" << "tab=general";
        QTest::newRow("settings plugins") << "/settings/plugins" << "settings-plugins"
                                          << "tab=plugins";
        // Only a missing tab means "general"; an unknown one matches no route.
        QTest::newRow("settings unknown tab") << "/settings/nope" << "" << "";
        QTest::newRow("login") << "/login" << "login" << "";
        QTest::newRow("case-sensitive path") << "/Resources" << "" << "";
    }
    void matching()
    {
        QFETCH(QString, location);
        QFETCH(QString, name);
        QFETCH(QString, arguments);
        const auto match = matchLocation(location);
        QCOMPARE(match ? match->name : QString(), name);
        if (!match)
            return;
        const QVariantMap args = routeArguments(*match);
        QStringList parts;
        // QVariantMap iterates in key order, so the joined text does not depend on the order in
        // which the arguments were inserted.
        for (auto it = args.cbegin(); it != args.cend(); ++it)
            parts << it.key() + "=" + it.value().toString();
        QCOMPARE(parts.join(';'), arguments);
    }

    void namedLocations()
    {
        QCOMPARE(locationForName("resource-detail", {{"resourceId", "a b/c"}}),
                 QStringLiteral("/resources/a%20b%2Fc"));
        // Left unescaped, the & would end the value at "r" and begin another parameter.
        QCOMPARE(locationForName("resource-scan", {}, {{"resourceId", "r&1"}}),
                 QStringLiteral("/resources/scan?resourceId=r%261"));
        // What is built is matched back to the same values.
        const auto match = matchLocation(locationForName("resource-detail", {{"resourceId", "a b/c"}}));
        QCOMPARE(match->pathParams.value("resourceId"), QStringLiteral("a b/c"));
        QVERIFY_THROWS_EXCEPTION(ArgumentError, locationForName("nope"));
        // The name is known here, but its path needs an areaId and none is given, so it throws as
        // an unknown name does.
        QVERIFY_THROWS_EXCEPTION(ArgumentError, locationForName("area-detail"));
    }

    void redirects_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<RedirectState>("state");
        QTest::addColumn<QString>("expected");

        // The second value tells whether a signed-in session has its user, the third whether kiosk
        // preview is on.
        const RedirectState unknown{S::Unknown, false, false};
        const RedirectState out{S::Unauthenticated, false, false};
        const RedirectState noUser{S::Authenticated, false, false};
        const RedirectState in{S::Authenticated, true, false};
        const RedirectState kiosk{S::Kiosk, false, false};
        const RedirectState preview{S::Kiosk, false, true};

        // Until the session is known it is treated as signed out: only the sign-in and
        // create-account pages stay open.
        QTest::newRow("unknown root") << "/" << unknown << "/login";
        QTest::newRow("unknown detail") << "/resources/r1" << unknown << "/login";
        QTest::newRow("unknown create") << "/create-account" << unknown << "/create-account";
        QTest::newRow("unknown login") << "/login" << unknown << "/login";
        QTest::newRow("out root") << "/" << out << "/login";
        QTest::newRow("out create") << "/create-account" << out << "/create-account";
        QTest::newRow("out providers") << "/providers" << out << "/login";
        QTest::newRow("no user") << "/scenes" << noUser << "/login";
        QTest::newRow("in login") << "/login" << in << "/";
        // Adding another user: the form stays open for a signed-in user, not for a kiosk.
        QTest::newRow("in create") << "/create-account?x=1" << in << "/create-account?x=1";
        QTest::newRow("no user create") << "/create-account" << noUser << "/create-account";
        QTest::newRow("kiosk create") << "/create-account" << kiosk << "/";
        QTest::newRow("preview create") << "/create-account" << preview << "/";
        QTest::newRow("in stays") << "/resources/r1?x=1" << in << "/resources/r1?x=1";
        QTest::newRow("in settings") << "/settings/plugins" << in << "/settings/plugins";
        QTest::newRow("in providers") << "/providers" << in << "/settings/providers";
        // Only the bare list moves to a tab of the resources page; the page of one area, in the
        // next row, stays where it is.
        QTest::newRow("in areas") << "/areas" << in << "/resources?tab=areas";
        QTest::newRow("in area page") << "/areas/a1" << in << "/areas/a1";
        QTest::newRow("kiosk login") << "/login" << kiosk << "/";
        QTest::newRow("kiosk settings") << "/settings" << kiosk << "/";
        QTest::newRow("kiosk plugins") << "/settings/plugins" << kiosk << "/";
        // The settings are barred by whole path segment, so a path that merely begins with the
        // same letters stays open.
        QTest::newRow("kiosk settingsx") << "/settingsx" << kiosk << "/settingsx";
        // Two steps: /providers leads to /settings/providers, which is closed to a kiosk, and that
        // leads to /. With preview on, the chain stops after the first step.
        QTest::newRow("kiosk providers chain") << "/providers" << kiosk << "/";
        QTest::newRow("preview plugins") << "/settings/plugins" << preview << "/settings/plugins";
        QTest::newRow("preview providers") << "/providers" << preview << "/settings/providers";
        QTest::newRow("kiosk areas") << "/areas" << kiosk << "/resources?tab=areas";
    }
    void redirects()
    {
        QFETCH(QString, location);
        QFETCH(RedirectState, state);
        QFETCH(QString, expected);
        const RedirectOutcome outcome = resolveRedirects(location, state);
        QVERIFY(!outcome.error);
        QCOMPARE(outcome.location, expected);
    }

    void singleStepOfTheProvidersChain()
    {
        const RedirectState kiosk{S::Kiosk, false, false};
        QCOMPARE(redirectLocation("/providers", kiosk), std::optional<QString>("/settings/providers"));
        QCOMPARE(redirectLocation("/settings/providers", kiosk), std::optional<QString>("/"));
        // No value means that the location stands, which is what ends a chain.
        QCOMPARE(redirectLocation("/", kiosk), std::nullopt);
        QCOMPARE(redirected("/", {S::Authenticated, true, false}), QStringLiteral("/"));
    }

    void redirectChainIsCapped()
    {
        int calls = 0;
        // Bounces between /a and /b for ever, so only the cap can end it.
        const RedirectOutcome loop = resolveRedirects("/a", [&calls](const QString &at) {
            ++calls;
            return std::optional<QString>(at == "/a" ? "/b" : "/a");
        });
        QVERIFY(loop.error);
        QVERIFY(loop.error->contains("/a"));
        // The extra call is the one that finds the chain still going after the last permitted
        // redirect.
        QCOMPARE(calls, kMaxRedirects + 1);
        // A chain of exactly the cap still ends.
        const RedirectOutcome five = resolveRedirects("/0", [](const QString &at) {
            // Counts up from /0 to the cap, one redirect per number; the call at the last number
            // returns nothing, so the chain ends without an error.
            const int n = at.mid(1).toInt();
            return n < kMaxRedirects ? std::optional<QString>("/" + QString::number(n + 1))
                                     : std::nullopt;
        });
        QVERIFY(!five.error);
        QCOMPARE(five.location, "/" + QString::number(kMaxRedirects));
    }
};

KESTRUNE_TEST(TestRouteTable)
#include "tst_route_table.moc"
