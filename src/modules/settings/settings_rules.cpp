/*
 * Turns settings state into the labels, banner lines, file names and links that the settings page
 * shows, and turns typed or routed input into checked values. These are free functions that keep
 * no state between calls, so they need no set order. Missing optional values are settled here, by
 * leaving a part out or by using a fallback text. The share functions also serve the create form,
 * where the order from granteeOptions() decides which user a chosen index means.
 */
#include "modules/settings/settings_rules.h"

#include "shared/formatters/kestrune_date_time_format.h"

#include <QRegularExpression>

#include <algorithm>

namespace kestrune::settings {

namespace {

// The position in this list is the tab index, so the order must match SettingsTab and the length
// must equal settingsTabCount, the limit clampTabIndex() uses.
const QStringList &tabNames()
{
    static const QStringList names = {QStringLiteral("general"),   QStringLiteral("sharing"),
                                      QStringLiteral("providers"), QStringLiteral("plugins"),
                                      QStringLiteral("events"),    QStringLiteral("audit"),
                                      QStringLiteral("ai"),        QStringLiteral("advanced")};
    return names;
}

} // namespace

int tabIndexForName(const QString &name)
{
    // indexOf() gives -1 for a name that is not listed, and the max turns that into 0. The match
    // is case-sensitive: "audit" gives 5, "Audit" gives 0.
    return std::max<int>(0, int(tabNames().indexOf(name)));
}

int clampTabIndex(int index)
{
    return std::clamp(index, 0, settingsTabCount - 1);
}

QString connectionStatusLabel(RuntimeConnectionStatus status)
{
    switch (status) {
    case RuntimeConnectionStatus::disconnected:
        return QStringLiteral("Disconnected");
    case RuntimeConnectionStatus::connecting:
        return QStringLiteral("Connecting");
    case RuntimeConnectionStatus::connected:
        return QStringLiteral("Connected");
    case RuntimeConnectionStatus::error:
        return QStringLiteral("Error");
    }
    return {};
}

QString connectionHeadline(const RuntimeConnectionState &state)
{
    // Without a version the text ends in a blank, which the trim removes: "Connected · kestruned".
    // Version "1.4" gives "Connected · kestruned 1.4".
    return (connectionStatusLabel(state.status) + QStringLiteral(" · kestruned ") +
            state.version.value_or(QString()))
        .trimmed();
}

QString lastSyncText(const DateTime &utc)
{
    return utc.toLocal().toString();
}

QStringList connectionBannerLines(const RuntimeConnectionState &state)
{
    QStringList lines{connectionHeadline(state)};
    if (state.message)
        lines << *state.message;
    if (state.lastSync)
        lines << QStringLiteral("Last sync: ") + lastSyncText(*state.lastSync);
    return lines;
}

RuntimeConfig pickSyncConfig(const RuntimeConfig &stored, const RuntimeConfig &fields)
{
    if (stored.isConfigured())
        return stored;
    if (fields.isConfigured())
        return fields;
    return stored;
}

std::optional<int> parseCacheMinutes(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Whole decimal numbers only: no sign games, no blanks inside, no exponent.
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (!whole.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    // The pattern accepts any number of digits, so a value too long for 64 bits is caught by ok.
    // "+5" and "007" give 5 and 7; "-5", "0" and "61" match the pattern but fail the range.
    const qlonglong value = trimmed.toLongLong(&ok);
    if (!ok || value < 1 || value > 60)
        return std::nullopt;
    return int(value);
}

QString serverModeAppliedMessage(bool enabled, ServerModeAllowScope scope,
                                 const std::optional<QString> &cidr)
{
    // The order of the tests matters: off wins over whatever scope is chosen, and the CIDR counts
    // only for the local subnet. An empty CIDR is treated like a missing one.
    if (!enabled)
        return QStringLiteral("Server mode off — kestruned is loopback-only (127.0.0.1).");
    if (scope == ServerModeAllowScope::anywhere)
        return QStringLiteral("Server mode on — kestruned listens on all interfaces (0.0.0.0/0).");
    if (cidr && !cidr->isEmpty())
        return QStringLiteral("Server mode on — kestruned listens on all interfaces (") + *cidr +
               QStringLiteral(").");
    return QStringLiteral("Server mode on — LAN subnet could not be detected; only loopback is "
                          "allowed until a CIDR is available.");
}

QString localSubnetSubtitle(const std::optional<QString> &cidr)
{
    if (cidr)
        return QStringLiteral("Allow ") + *cidr;
    return QStringLiteral("Allow clients on this machine’s LAN subnet");
}

QString encodeUriComponent(const QString &text)
{
    static const QByteArray unreserved = "-_.!~*'()";
    const QByteArray bytes = text.toUtf8();
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative and would not come out as two
        // hex digits.
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
            unreserved.contains(c)) {
            out += QLatin1Char(c);
        } else {
            // In "%%1" the first percent sign stays and "%1" takes the two hex digits. A blank
            // becomes "%20"; "é", two bytes in UTF-8, becomes "%C3%A9".
            out += QStringLiteral("%%1").arg(u, 2, 16, QLatin1Char('0')).toUpper();
        }
    }
    return out;
}

QString pairingLink(const QString &url, const std::optional<QString> &token)
{
    // Both values are encoded so that an "&" inside one cannot end its parameter early. Without a
    // token the link still carries "&token=" with nothing after it.
    return QStringLiteral("kestrune://pair?url=") + encodeUriComponent(url) +
           QStringLiteral("&token=") + encodeUriComponent(token.value_or(QString()));
}

QString auditExportFileName(const DateTime &now)
{
    QString stamp = now.toUtc().toIso8601String();
    // Windows does not allow ":" in file names. A result looks like
    // "audit-export-2026-03-05T14-07-09.042Z.json".
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    return QStringLiteral("audit-export-") + stamp + QStringLiteral(".json");
}

AuditEntryView auditEntryView(const Json &entry, const DateTime &now)
{
    // Anything but a string field of an object counts as missing, so a numeric "entity_id" is left
    // out instead of making get() throw.
    const auto text = [&entry](const char *key) -> std::optional<QString> {
        if (!entry.is_object())
            return std::nullopt;
        const auto it = entry.find(key);
        if (it == entry.end() || !it->is_string())
            return std::nullopt;
        return json::qs(it->get<std::string>());
    };
    AuditEntryView view;
    view.title = text("action").value_or(QStringLiteral("unknown"));
    QStringList subject;
    for (const char *key : {"entity_type", "entity_id"}) {
        const std::optional<QString> part = text(key);
        if (part && !part->isEmpty())
            subject << *part;
    }
    // Joining only the parts found avoids a stray separator: "device" and "42" give "device · 42",
    // while "device" alone stays as it is.
    view.subject = subject.join(QStringLiteral(" · "));
    if (const std::optional<QString> actor = text("actor_id"); actor && !actor->isEmpty())
        view.actor = QStringLiteral("Actor: ") + *actor;
    if (const std::optional<QString> created = text("created_at")) {
        if (const std::optional<DateTime> at = DateTime::tryParse(*created))
            view.time = KestruneDateTimeFormat::formatDateTime(*at, now);
    }
    return view;
}

QString scopeLabel(ShareScope scope)
{
    switch (scope) {
    case ShareScope::resource:
        return QStringLiteral("Resource");
    case ShareScope::provider:
        return QStringLiteral("Provider");
    case ShareScope::context:
        return QStringLiteral("Context");
    case ShareScope::dashboard:
        return QStringLiteral("Dashboard");
    }
    return {};
}

QString permissionLabel(SharePermission permission)
{
    switch (permission) {
    case SharePermission::read:
        return QStringLiteral("Read");
    case SharePermission::write:
        return QStringLiteral("Write");
    case SharePermission::admin:
        return QStringLiteral("Admin");
    }
    return {};
}

QString outgoingShareSubtitle(const ShareGrantModel &grant, const QString &granteeUsername)
{
    return scopeLabel(grant.scope) + QStringLiteral(" · @") + granteeUsername +
           QStringLiteral(" · ") + permissionLabel(grant.permission);
}

QString incomingShareSubtitle(const ShareGrantModel &grant, const QString &ownerDisplayName,
                              const QString &ownerUsername)
{
    return scopeLabel(grant.scope) + QStringLiteral(" · from ") + ownerDisplayName +
           QStringLiteral(" (@") + ownerUsername + QStringLiteral(") · ") +
           permissionLabel(grant.permission);
}

QList<RuntimeUserSummary> granteeOptions(const QList<RuntimeUserSummary> &users,
                                         const std::optional<QString> &currentUserId)
{
    QList<RuntimeUserSummary> options;
    for (const RuntimeUserSummary &user : users) {
        if (!currentUserId || user.id != *currentUserId)
            options << user;
    }
    // The sort is stable, so users with equal display names keep their incoming order and the same
    // input gives the same positions. By code unit, "Zoe" comes before "adam".
    std::stable_sort(options.begin(), options.end(),
                     [](const RuntimeUserSummary &a, const RuntimeUserSummary &b) {
                         return QString::compare(a.displayName, b.displayName, Qt::CaseSensitive) <
                                0;
                     });
    return options;
}

} // namespace kestrune::settings
