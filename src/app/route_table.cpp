/*
 * Maps locations to pages and back, and decides where a location has to be redirected. One static
 * table drives both directions: `matchLocation` compares a path with the patterns segment by
 * segment, and `locationForName` fills a pattern in. `resolveRedirects` repeats a redirect rule
 * until the location settles; the router does this before matching, since paths such as "/areas"
 * and "/providers" have no row of their own. `routeArguments` then turns a match into the values
 * its page receives.
 */
#include "app/route_table.h"

#include "core/common/errors.h"

#include <QUrl>
#include <QUrlQuery>

namespace kestrune {

namespace {

// A parent must be the name of another row, and that row's pattern must have no parameters,
// because the router opens the parent's pattern itself as a location. Names of `SettingsPage`
// children start with "settings-", as `routeArguments` cuts the tab name out of them.
std::vector<RouteDefinition> buildRoutes()
{
    // "scan" comes before ":resourceId" so a scan is never taken for a resource id.
    return {
        {"login", "/login", "AuthGatePage", false, {}},
        {"create-account", "/create-account", "CreateAccountPage", false, {}},
        {"dashboard", "/", "DashboardPage", true, {}},
        {"resources", "/resources", "ResourcesPage", true, {}},
        {"resource-scan", "/resources/scan", "ScanResourcePage", true, "resources"},
        {"resource-detail", "/resources/:resourceId", "ResourceDetailPage", true, "resources"},
        {"area-detail", "/areas/:areaId", "AreaDetailPage", true, {}},
        {"scenes", "/scenes", "ScenesPage", true, {}},
        {"assistant", "/assistant", "AiAssistantPage", true, {}},
        {"events", "/events", "EventsPage", true, {}},
        {"search", "/search", "SearchPage", true, {}},
        {"topology", "/topology", "TopologyPage", true, {}},
        {"alerts", "/alerts", "AlertsPage", true, {}},
        {"workflows", "/workflows", "WorkflowsPage", true, {}},
        {"settings", "/settings", "SettingsPage", true, {}},
        {"settings-providers", "/settings/providers", "SettingsPage", true, "settings"},
        {"settings-plugins", "/settings/plugins", "SettingsPage", true, "settings"},
        {"settings-events", "/settings/events", "SettingsPage", true, "settings"},
        {"settings-advanced", "/settings/advanced", "SettingsPage", true, "settings"},
    };
}

// The root gives an empty list and so matches only the pattern "/". A trailing slash leaves an
// empty last segment: "/scenes/" becomes "scenes" and "", which has one segment too many for
// "/scenes".
QStringList segmentsOf(const QString &path)
{
    if (path == QLatin1String("/"))
        return {};
    QStringList parts = path.split(QLatin1Char('/'));
    if (!parts.isEmpty() && parts.first().isEmpty())
        parts.removeFirst();
    return parts;
}

QString decodeComponent(const QString &text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// The first value of a repeated key wins, and a key without "=" gets an empty value: "?a=1&a=2&b"
// gives a as "1" and b as "".
QMap<QString, QString> parseQuery(const QString &location)
{
    QMap<QString, QString> result;
    const qsizetype q = location.indexOf(QLatin1Char('?'));
    if (q < 0)
        return result;
    QString query = location.mid(q + 1);
    const qsizetype hash = query.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        query.truncate(hash);
    for (const QString &pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        QString key = eq < 0 ? pair : pair.left(eq);
        QString value = eq < 0 ? QString() : pair.mid(eq + 1);
        // Form encoding: a plus is a blank.
        key = decodeComponent(key.replace(QLatin1Char('+'), QLatin1Char(' ')));
        // Pluses are replaced before decoding. The other way round, an encoded plus, "%2B", would
        // turn into a plus and then into a blank.
        value = decodeComponent(value.replace(QLatin1Char('+'), QLatin1Char(' ')));
        if (!result.contains(key))
            result.insert(key, value);
    }
    return result;
}

// Everything but letters, digits and "-._~" is encoded, so a "/" in a value becomes "%2F" and
// cannot add a path segment, and a plus becomes "%2B", which `parseQuery` reads back as a plus.
QString encodeComponent(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

const std::vector<RouteDefinition> &appRoutes()
{
    // Built on the first call and not changed afterwards, so the pointers `findRoute` hands out
    // into it stay valid.
    static const std::vector<RouteDefinition> routes = buildRoutes();
    return routes;
}

const RouteDefinition *findRoute(const QString &name)
{
    for (const RouteDefinition &route : appRoutes()) {
        if (route.name == name)
            return &route;
    }
    return nullptr;
}

QString locationPath(const QString &location)
{
    qsizetype end = location.indexOf(QLatin1Char('?'));
    const qsizetype hash = location.indexOf(QLatin1Char('#'));
    // The path ends at whichever mark comes first: "/events#a?b" is cut at the "#", although it
    // also holds a "?".
    if (hash >= 0 && (end < 0 || hash < end))
        end = hash;
    return end < 0 ? location : location.left(end);
}

std::optional<RouteMatch> matchLocation(const QString &location)
{
    const QString path = locationPath(location);
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // The path is split before its parameters are decoded, so an encoded slash stays inside its
    // segment: "/resources/a%2Fb" gives the resourceId "a/b".
    const QStringList segments = segmentsOf(path);
    for (const RouteDefinition &route : appRoutes()) {
        const QStringList pattern = segmentsOf(route.pattern);
        // Equal counts make this a match of the whole path and keep `segments[i]` in range below.
        if (pattern.size() != segments.size())
            continue;
        QMap<QString, QString> params;
        bool matches = true;
        for (qsizetype i = 0; i < pattern.size() && matches; ++i) {
            if (pattern[i].startsWith(QLatin1Char(':'))) {
                // Without this, "/resources/" would open the detail page with an empty id; instead
                // it matches no route.
                if (segments[i].isEmpty())
                    matches = false;
                else
                    params.insert(pattern[i].mid(1), decodeComponent(segments[i]));
            } else {
                // Fixed segments are compared as written, without decoding and with case, so
                // "/Scenes" does not match "/scenes".
                matches = pattern[i] == segments[i];
            }
        }
        if (!matches)
            continue;
        RouteMatch match;
        match.name = route.name;
        match.page = route.page;
        match.shell = route.shell;
        match.location = location;
        match.path = path;
        match.pathParams = params;
        match.queryParams = parseQuery(location);
        return match;
    }
    return std::nullopt;
}

QString locationForName(const QString &name, const QMap<QString, QString> &pathParams,
                        const QMap<QString, QString> &queryParams)
{
    const RouteDefinition *route = findRoute(name);
    if (!route)
        throw ArgumentError(QStringLiteral("No route named \"%1\"").arg(name));
    QStringList out;
    for (const QString &segment : segmentsOf(route->pattern)) {
        if (segment.startsWith(QLatin1Char(':'))) {
            const QString key = segment.mid(1);
            // An absent key yields an empty string, so missing and empty parameters fail alike. An
            // empty one would build a path that `matchLocation` rejects.
            const QString value = pathParams.value(key);
            if (value.isEmpty())
                throw ArgumentError(
                    QStringLiteral("Missing path parameter \"%1\" for route \"%2\"").arg(key, name));
            out << encodeComponent(value);
        } else {
            out << segment;
        }
    }
    // The root pattern has no segments, and joining an empty list gives an empty string, so its
    // location is "/".
    QString location = QLatin1Char('/') + out.join(QLatin1Char('/'));
    if (!queryParams.isEmpty()) {
        QStringList pairs;
        // The map is walked in key order, so the same parameters give the same location whatever
        // order they were inserted in.
        for (auto it = queryParams.cbegin(); it != queryParams.cend(); ++it)
            pairs << encodeComponent(it.key()) + QLatin1Char('=') + encodeComponent(it.value());
        location += QLatin1Char('?') + pairs.join(QLatin1Char('&'));
    }
    return location;
}

std::optional<QString> redirectLocation(const QString &location, const RedirectState &state)
{
    const QString path = locationPath(location);
    const bool createPath = path == QLatin1String("/create-account");
    const bool signInPath = path == QLatin1String("/login") || createPath;
    // An authenticated session without a user does not count as signed in and is sent to the login
    // page like an unauthenticated one.
    const bool signedIn = state.session == RouterSessionState::Authenticated && state.hasUser;
    const bool kiosk = state.session == RouterSessionState::Kiosk;

    // Returns before the later rules, which would otherwise judge a session that is not known yet.
    // The sign-in pages stay where they are; other paths wait at the login page.
    if (state.session == RouterSessionState::Unknown)
        return signInPath ? std::nullopt : std::optional<QString>(QStringLiteral("/login"));
    if (!signedIn && !kiosk && !signInPath)
        return QStringLiteral("/login");
    // A signed-in user adds another user on the account form; everything else that is for
    // signing in leads home.
    if ((signedIn && signInPath && !createPath) || (kiosk && signInPath))
        return QStringLiteral("/");
    // The slash in the prefix limits the rule to real children of "/settings"; a path such as
    // "/settingsx" is not caught.
    if (kiosk && !state.kioskPreview &&
        (path == QLatin1String("/settings") || path.startsWith(QLatin1String("/settings/"))))
        return QStringLiteral("/");
    // The result is judged again by `resolveRedirects`: for a kiosk without the preview flag,
    // "/providers" first becomes "/settings/providers", and the rule above then sends that to "/".
    if (path == QLatin1String("/providers"))
        return QStringLiteral("/settings/providers");
    if (path == QLatin1String("/areas"))
        return QStringLiteral("/resources?tab=areas");
    return std::nullopt;
}

RedirectOutcome resolveRedirects(const QString &location, const RedirectState &state)
{
    return resolveRedirects(location,
                            [&state](const QString &at) { return redirectLocation(at, state); });
}

RedirectOutcome resolveRedirects(
    const QString &location, const std::function<std::optional<QString>(const QString &)> &redirect)
{
    QString current = location;
    // With a limit of 5, up to five moves are followed, and a sixth call only checks that the last
    // one settled. If it asks for yet another move, the error is set and `location` holds the
    // fifth result. A redirect to the location itself counts as settled.
    for (int step = 0; step <= kMaxRedirects; ++step) {
        const std::optional<QString> next = redirect(current);
        if (!next || *next == current)
            return {current, std::nullopt};
        if (step == kMaxRedirects)
            break;
        current = *next;
    }
    return {current, QStringLiteral("Too many redirects while opening %1").arg(location)};
}

QVariantMap routeArguments(const RouteMatch &match)
{
    QVariantMap args;
    // Tells an absent parameter from an empty one: "?area=" still passes an empty `areaId` on,
    // while without "area" the argument is left out.
    const auto query = [&](const char *key) -> std::optional<QString> {
        const QString k = QString::fromLatin1(key);
        if (!match.queryParams.contains(k))
            return std::nullopt;
        return match.queryParams.value(k);
    };
    if (match.name == QLatin1String("resources")) {
        const auto health = query("health");
        QString filter = QStringLiteral("all");
        // An absent or unknown value falls back to "all", so the page receives one of three
        // filters. An unknown tab is treated differently: its argument is left out.
        if (health == QLatin1String("unhealthy") || health == QLatin1String("healthy"))
            filter = *health;
        args.insert(QStringLiteral("healthFilter"), filter);
        const auto tab = query("tab");
        if (tab == QLatin1String("areas") || tab == QLatin1String("resources") ||
            tab == QLatin1String("monitors"))
            args.insert(QStringLiteral("initialTab"), *tab);
        if (const auto area = query("area"))
            args.insert(QStringLiteral("areaId"), *area);
    } else if (match.name == QLatin1String("resource-scan")) {
        if (const auto id = query("resourceId"))
            args.insert(QStringLiteral("resourceId"), *id);
    } else if (match.name == QLatin1String("resource-detail")) {
        args.insert(QStringLiteral("resourceId"), match.pathParams.value("resourceId"));
    } else if (match.name == QLatin1String("area-detail")) {
        args.insert(QStringLiteral("areaId"), match.pathParams.value("areaId"));
    } else if (match.name == QLatin1String("topology")) {
        if (const auto id = query("resourceId"))
            args.insert(QStringLiteral("resourceId"), *id);
    } else if (match.name == QLatin1String("workflows")) {
        if (const auto tab = query("tab"))
            args.insert(QStringLiteral("tab"), *tab);
        if (const auto camera = query("from_camera"))
            args.insert(QStringLiteral("fromCamera"), *camera);
        if (const auto trigger = query("trigger"))
            args.insert(QStringLiteral("trigger"), *trigger);
    } else if (match.page == QLatin1String("SettingsPage")) {
        const QString name = match.name;
        // The plain route opens "general"; for a child the prefix is cut off, so
        // "settings-plugins" gives "plugins".
        args.insert(QStringLiteral("tab"), name == QLatin1String("settings")
                                               ? QStringLiteral("general")
                                               : name.mid(QStringLiteral("settings-").size()));
    }
    return args;
}

} // namespace kestrune
