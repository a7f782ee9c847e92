/*
 * Derives the navigation shell's selection, titles and profile texts from a few stored inputs.
 * Setters go through assign, which emits the one shared changed signal only when a value differs,
 * and the getters then compute their results afresh from the fields. Destination tables feed both
 * the lists given to QML and the index lookup, so the two stay aligned. Actions go out through
 * callbacks that may be unset.
 */
#include "app/app_shell_model.h"

#include "app/kestrune_app_keys.h"
#include "app/kiosk_command.h"
#include "app/route_table.h"
#include "core/common/async.h"

#include <QFileInfo>
#include <QTextBoundaryFinder>

namespace kestrune {

namespace {

// Keeps the table's order, so an index from selectedIndex points at the same entry in this list.
QVariantList toVariant(const QList<AppShellModel::Destination> &table)
{
    QVariantList out;
    for (const auto &d : table) {
        out << QVariantMap{{QStringLiteral("label"), d.label},
                           {QStringLiteral("icon"), d.icon},
                           {QStringLiteral("route"), d.route}};
    }
    return out;
}

} // namespace

const QList<AppShellModel::Destination> &AppShellModel::railTable()
{
    // Built once and never changed, which keeps the returned reference valid and lets
    // railDestinations be a CONSTANT property.
    static const QList<Destination> table{
        {QStringLiteral("Dashboard"), QStringLiteral("dashboard"), QStringLiteral("/")},
        {QStringLiteral("Resources"), QStringLiteral("devices"), QStringLiteral("/resources")},
        {QStringLiteral("Scenes"), QStringLiteral("theater_comedy"), QStringLiteral("/scenes")},
        {QStringLiteral("Events"), QStringLiteral("timeline"), QStringLiteral("/events")},
        {QStringLiteral("Topology"), QStringLiteral("device_hub"), QStringLiteral("/topology")},
        {QStringLiteral("Workflows"), QStringLiteral("account_tree"), QStringLiteral("/workflows")},
    };
    return table;
}

QList<AppShellModel::Destination> AppShellModel::compactTable(bool configurationHidden)
{
    QList<Destination> table{
        {QStringLiteral("Home"), QStringLiteral("dashboard"), QStringLiteral("/")},
        {QStringLiteral("Resources"), QStringLiteral("devices"), QStringLiteral("/resources")},
        {QStringLiteral("Scenes"), QStringLiteral("theater_comedy"), QStringLiteral("/scenes")},
        {QStringLiteral("Events"), QStringLiteral("timeline"), QStringLiteral("/events")},
    };
    // The last of the five slots depends on the flag: the entry leading to the settings gives way
    // to Topology when configuration is hidden. The index of the other four stays the same.
    if (configurationHidden)
        table.append({QStringLiteral("Topology"), QStringLiteral("device_hub"),
                      QStringLiteral("/topology")});
    else
        table.append({QStringLiteral("More"), QStringLiteral("more_horiz"),
                      QStringLiteral("/settings")});
    return table;
}

bool AppShellModel::pathMatchesRoute(const QString &path, const QString &route)
{
    if (route == QLatin1String("/"))
        return path == QLatin1String("/");
    // The added slash stops a route from matching a longer sibling: "/resources/12" matches
    // "/resources", but "/resources-old" does not.
    return path == route || path.startsWith(route + QLatin1Char('/'));
}

int AppShellModel::selectedIndex(const QString &path, const QList<Destination> &routes)
{
    const QString bare = locationPath(path);
    for (qsizetype i = 0; i < routes.size(); ++i) {
        if (pathMatchesRoute(bare, routes[i].route))
            return int(i);
    }
    // Reached for pages without a destination, such as "/alerts" on the rail.
    return -1;
}

// The override wins, then an exact path, then a prefix; an unknown path gives an empty title.
QString AppShellModel::pageTitle(const QString &titleOverride, const QString &path)
{
    if (!titleOverride.isEmpty())
        return titleOverride;
    const QString bare = locationPath(path);
    // These match whole paths only, so "/scenes/5" finds nothing here or in the prefixes below and
    // has no title of its own.
    static const QList<std::pair<QString, QString>> exact{
        {QStringLiteral("/"), QStringLiteral("Dashboard")},
        {QStringLiteral("/resources"), QStringLiteral("Resources")},
        {QStringLiteral("/scenes"), QStringLiteral("Scenes")},
        {QStringLiteral("/assistant"), QStringLiteral("Assistant")},
        {QStringLiteral("/events"), QStringLiteral("Events")},
        {QStringLiteral("/search"), QStringLiteral("Search")},
        {QStringLiteral("/topology"), QStringLiteral("Topology")},
        {QStringLiteral("/alerts"), QStringLiteral("Alerts")},
        {QStringLiteral("/workflows"), QStringLiteral("Workflows")},
    };
    for (const auto &[p, title] : exact) {
        if (bare == p)
            return title;
    }
    if (bare.startsWith(QLatin1String("/settings")))
        return QStringLiteral("Settings");
    if (bare.startsWith(QLatin1String("/resources/scan")))
        return QStringLiteral("Scan Resource");
    // The trailing slash means that "/areas" alone gets no title, while "/areas/3" gives "Area".
    if (bare.startsWith(QLatin1String("/areas/")))
        return QStringLiteral("Area");
    return {};
}

void AppShellModel::setPath(const QString &path)
{
    assign(m_path, path);
}
void AppShellModel::setKioskSession(bool value)
{
    assign(m_kioskSession, value);
}
void AppShellModel::setConfigurationHidden(bool value)
{
    assign(m_configurationHidden, value);
}
void AppShellModel::setConfigurationReadOnly(bool value)
{
    assign(m_configurationReadOnly, value);
}
void AppShellModel::setTitleOverride(const QString &value)
{
    assign(m_titleOverride, value);
}
void AppShellModel::setOpenAlertCount(int value)
{
    assign(m_openAlertCount, value);
}

int AppShellModel::compactSelectedIndex() const
{
    // Turns "no match" into the first entry, so "/alerts" selects Home here, whereas
    // railSelectedIndex stays at -1.
    return std::max(0, selectedIndex(m_path, compactTable(m_configurationHidden)));
}

bool AppShellModel::settingsSelected() const
{
    return pathMatchesRoute(locationPath(m_path), QStringLiteral("/settings"));
}

QString AppShellModel::profileLabel() const
{
    // An empty label also tells profileName that no kiosk name takes precedence.
    return m_kioskSession ? QStringLiteral("Kiosk") : QString();
}

QString AppShellModel::settingsTooltip() const
{
    return m_configurationReadOnly ? QStringLiteral("Settings (read-only preview)")
                                   : QStringLiteral("Settings");
}

QVariantList AppShellModel::railDestinations() const
{
    return toVariant(railTable());
}

QVariantList AppShellModel::compactDestinations() const
{
    return toVariant(compactTable(m_configurationHidden));
}

void AppShellModel::setProfileDisplayName(const QString &value)
{
    assign(m_profileDisplayName, value);
}
void AppShellModel::setProfileUsername(const QString &value)
{
    assign(m_profileUsername, value);
}
void AppShellModel::setProfileImagePath(const QString &value)
{
    assign(m_profileImagePath, value);
}

// In a kiosk session the fixed label hides even a display name that is set; "User" is the last
// resort.
QString AppShellModel::profileName() const
{
    if (!profileLabel().isEmpty())
        return profileLabel();
    if (!m_profileDisplayName.isEmpty())
        return m_profileDisplayName;
    return QStringLiteral("User");
}

QString AppShellModel::profileSubtitle() const
{
    if (!m_profileUsername.isEmpty())
        return QLatin1Char('@') + m_profileUsername;
    // This depends on the read-only flag, not on the kiosk session, and applies only when there is
    // no username.
    if (m_configurationReadOnly)
        return QStringLiteral("@kiosk");
    return {};
}

QString AppShellModel::profileTooltip() const
{
    return m_configurationReadOnly ? profileName() + QStringLiteral(" (read-only preview)")
                                   : profileName();
}

QString AppShellModel::letterFor(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("?");
    // Cutting at a grapheme boundary keeps a surrogate pair or a letter with combining marks
    // whole; taking one QChar could leave half a character.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype end = finder.toNextBoundary();
    // toNextBoundary returns -1 when it finds no boundary, and one code unit is taken then.
    return trimmed.left(end > 0 ? end : 1).toUpper();
}

QUrl AppShellModel::avatarSource(const QString &imagePath)
{
    const QString path = imagePath.trimmed();
    if (path.isEmpty())
        return {};
    // Web addresses must be recognised before the file test, which would reject them as no local
    // file.
    if (path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://")))
        return QUrl(path);
    // A directory fails this test just as a missing file does.
    if (!QFileInfo(imagePath).isFile())
        return {};
    return QUrl::fromLocalFile(imagePath);
}

QString AppShellModel::submitKioskCommand(const QString &line)
{
    if (!m_kioskSession)
        return {};
    const KioskCommand command = KioskCommand::parse(line);
    // Without a preview callback both branches are skipped, yet the command's message is still
    // shown and returned.
    if (command.kind == KioskCommand::Kind::ShowDisabled && setKioskPreview)
        setKioskPreview(true);
    else if (command.kind == KioskCommand::Kind::HideDisabled && setKioskPreview)
        setKioskPreview(false);
    if (!command.message)
        return {};
    kestruneScaffoldMessengerKey().show(*command.message, 2000);
    return *command.message;
}

void AppShellModel::signOut()
{
    if (!signOutSession)
        return;
    // The coroutine can outlive this model, so it holds a shared flag that the destructor clears,
    // and a copy of navigate, instead of using this.
    auto alive = m_alive;
    auto go = navigate;
    // A failing sign-out still ends the session; the router then moves to the sign-in route.
    detach([](std::function<QCoro::Task<>()> signOut, std::shared_ptr<bool> alive,
              std::function<void(const QString &)> go) -> QCoro::Task<> {
        // The functions are passed as parameters because a coroutine copies those into its frame;
        // captures would live in the temporary lambda and be gone after the first suspension.
        co_await signOut();
        // The flag is read after the await, since the model may have been destroyed while sign-out
        // was suspended.
        if (*alive && go)
            go(QStringLiteral("/login"));
    }(signOutSession, alive, go),
           [](std::exception_ptr) {});
}

} // namespace kestrune
