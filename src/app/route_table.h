#pragma once

#include <QMap>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace kestrune {

/// One entry of the route table. Children carry their parent's name so that going to a child
/// stacks it on its parent's page.
struct RouteDefinition
{
    QString name;
    /// Full path; segments starting with ":" are path parameters.
    QString pattern;
    /// The page type shown for it.
    QString page;
    /// Shown inside the navigation shell.
    bool shell = false;
    QString parent;
};

/// Every route in declaration order: the first full match wins.
const std::vector<RouteDefinition> &appRoutes();
const RouteDefinition *findRoute(const QString &name);

/// A location resolved against the table; parameters are decoded.
struct RouteMatch
{
    QString name;
    QString page;
    bool shell = false;
    QString location;
    QString path;
    QMap<QString, QString> pathParams;
    /// The first value of each query parameter.
    QMap<QString, QString> queryParams;

    bool operator==(const RouteMatch &) const = default;
};

/// The path of a location, without query or fragment.
QString locationPath(const QString &location);
/// The route of a location, or none when no route matches the whole path.
std::optional<RouteMatch> matchLocation(const QString &location);
/// The location of a named route; throws ArgumentError for an unknown name or a missing path
/// parameter. Parameters are percent-encoded.
QString locationForName(const QString &name, const QMap<QString, QString> &pathParams = {},
                        const QMap<QString, QString> &queryParams = {});

/// What the router knows of the session when it redirects.
enum class RouterSessionState { Unknown, Unauthenticated, Authenticated, Kiosk };

struct RedirectState
{
    RouterSessionState session = RouterSessionState::Unknown;
    bool hasUser = false;
    /// The kiosk configuration preview flag.
    bool kioskPreview = false;
};

/// Where a location must go instead, or none to stay.
std::optional<QString> redirectLocation(const QString &location, const RedirectState &state);

/// Longest chain of redirects followed before the router gives up.
inline constexpr int kMaxRedirects = 5;

struct RedirectOutcome
{
    QString location;
    /// Set when the chain did not end within kMaxRedirects.
    std::optional<QString> error;
};

/// Applies the redirect to its own results until a location stays.
RedirectOutcome resolveRedirects(const QString &location, const RedirectState &state);
RedirectOutcome resolveRedirects(
    const QString &location,
    const std::function<std::optional<QString>(const QString &)> &redirect);

/// What the page of a match receives, as plain values (absent ones are left out).
QVariantMap routeArguments(const RouteMatch &match);

} // namespace kestrune
