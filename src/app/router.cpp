/*
 * Keeps a stack of pages whose top is the current location. `start`, `go` and `push` pass through
 * `navigate`, which settles redirects against the state `m_state` returns, matches the result with
 * the route table and then replaces the stack or adds to it. Changes to the stack end in
 * `publish`, which emits `changed` and then calls the observers with the old and new location.
 * Each new entry takes a fresh key, so two visits to one location remain distinct.
 */
#include "app/router.h"

#include "core/common/errors.h"

namespace kestrune {

namespace {

QMap<QString, QString> toStringMap(const QVariantMap &map)
{
    QMap<QString, QString> out;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key(), it.value().toString());
    return out;
}

} // namespace

AppRouter::AppRouter(StateSource state, QObject *parent)
    : QObject(parent)
    , m_state(std::move(state))
{}

void AppRouter::start(const QString &initialLocation)
{
    navigate(initialLocation, Mode::Replace);
}

void AppRouter::go(const QString &location)
{
    navigate(location, Mode::Replace);
}

void AppRouter::push(const QString &location)
{
    navigate(location, Mode::Push);
}

void AppRouter::pop()
{
    // The last page stays, so going back cannot leave the router without a page.
    if (m_stack.size() <= 1)
        return;
    // Taken before the stack changes, because `publish` reads the new location from the stack.
    const QString from = location();
    m_stack.pop_back();
    publish(from);
}

void AppRouter::goNamed(const QString &name, const QVariantMap &pathParams,
                        const QVariantMap &queryParams)
{
    // A name or parameter that `locationForName` rejects ends in an error page in the same mode.
    try {
        go(locationForName(name, toStringMap(pathParams), toStringMap(queryParams)));
    } catch (const KestruneException &e) {
        showError(e.textForm(), Mode::Replace);
    }
}

void AppRouter::pushNamed(const QString &name, const QVariantMap &pathParams,
                          const QVariantMap &queryParams)
{
    try {
        push(locationForName(name, toStringMap(pathParams), toStringMap(queryParams)));
    } catch (const KestruneException &e) {
        showError(e.textForm(), Mode::Push);
    }
}

void AppRouter::showError(const QString &message, Mode mode)
{
    const QString from = location();
    // The error page takes over the current location, so observers receive the same value as old
    // and new location.
    Page page{++m_nextKey, QString(), QStringLiteral("RouterErrorPage"), false, from,
              {{QStringLiteral("message"), message}}};
    if (mode == Mode::Replace)
        m_stack.clear();
    m_stack.push_back(page);
    publish(from);
}

void AppRouter::refresh()
{
    if (m_stack.empty())
        return;
    const QString current = location();
    // Runs the redirect rules again for the top page and navigates only when they would move it or
    // fail. Otherwise the stack keeps its pages and their keys.
    const RedirectOutcome outcome = resolveRedirects(current, m_state());
    if (outcome.error || outcome.location != current)
        navigate(current, Mode::Replace);
}

AppRouter::Page AppRouter::pageFor(const RouteMatch &match)
{
    return {++m_nextKey, match.name, match.page, match.shell, match.location,
            routeArguments(match)};
}

void AppRouter::navigate(const QString &requested, Mode mode)
{
    const QString from = location();
    const RedirectOutcome outcome = resolveRedirects(requested, m_state());
    std::vector<Page> pages;
    if (outcome.error) {
        pages.push_back({++m_nextKey, QString(), QStringLiteral("RouterErrorPage"), false,
                         requested, {{QStringLiteral("message"), *outcome.error}}});
    } else if (const auto match = matchLocation(outcome.location)) {
        const RouteDefinition *route = findRoute(match->name);
        // Going to a child puts its parent underneath, so `pop` has a page to return to:
        // "/settings/plugins" builds the "settings" page and then its own. A push leaves the
        // existing stack underneath instead.
        if (mode == Mode::Replace && route && !route->parent.isEmpty()) {
            const RouteDefinition *parent = findRoute(route->parent);
            if (const auto parentMatch = matchLocation(parent->pattern))
                pages.push_back(pageFor(*parentMatch));
        }
        pages.push_back(pageFor(*match));
    } else {
        pages.push_back({++m_nextKey, QString(), QStringLiteral("NotFoundPage"), false,
                         outcome.location, {{QStringLiteral("location"), outcome.location}}});
    }
    // Each branch above adds at least one page, so `back` is valid; for a push it is the only one.
    if (mode == Mode::Replace)
        m_stack = std::move(pages);
    else
        m_stack.push_back(pages.back());
    publish(from);
}

void AppRouter::publish(const QString &from)
{
    // Read once before anyone is notified, so the observers of this change get the same pair even
    // when a slot or an observer navigates again.
    const QString to = location();
    Q_EMIT changed();
    for (const Observer &observer : m_observers)
        observer(from, to);
}

QString AppRouter::location() const
{
    return m_stack.empty() ? QString() : m_stack.back().location;
}

QString AppRouter::path() const
{
    return locationPath(location());
}

QString AppRouter::routeName() const
{
    return m_stack.empty() ? QString() : m_stack.back().name;
}

bool AppRouter::shellActive() const
{
    return !m_stack.empty() && m_stack.back().shell;
}

bool AppRouter::signInShown() const
{
    // Goes by the route name of the top page. Error and not-found pages have an empty name and so
    // do not count as sign-in.
    const QString name = routeName();
    return name == QLatin1String("login") || name == QLatin1String("create-account");
}

// Runs from the bottom of the stack to the top, so the current page comes last.
QVariantList AppRouter::pages() const
{
    QVariantList out;
    for (const Page &page : m_stack) {
        out << QVariantMap{{QStringLiteral("key"), page.key},
                           {QStringLiteral("name"), page.name},
                           {QStringLiteral("page"), page.page},
                           {QStringLiteral("shell"), page.shell},
                           {QStringLiteral("location"), page.location},
                           {QStringLiteral("arguments"), page.arguments}};
    }
    return out;
}

} // namespace kestrune
