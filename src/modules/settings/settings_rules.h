#pragma once

#include "core/common/date_time.h"
#include "core/common/json.h"
#include "core/hosting/server_mode_store.h"
#include "core/models/share_models.h"
#include "core/runtime/runtime_config.h"
#include "core/session/runtime_connection_notifier.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrune::settings {

/// The settings page's tabs, in tab order; the position is the tab index.
enum class SettingsTab { general, sharing, providers, plugins, events, audit, ai, advanced };

inline constexpr int settingsTabCount = 8;

/// The tab index for a route's tab name; unknown names give the General tab.
int tabIndexForName(const QString &name);
/// The index limited to the tabs that exist.
int clampTabIndex(int index);

/// "Disconnected", "Connecting", "Connected" or "Error".
QString connectionStatusLabel(RuntimeConnectionStatus status);
/// The banner's first line: label, " · kestruned " and the version, trimmed.
QString connectionHeadline(const RuntimeConnectionState &state);
/// The last-sync moment in local time: "2026-03-05 14:07:09.042", with three more digits when
/// the microseconds are not zero.
QString lastSyncText(const DateTime &utc);
/// Headline, message and "Last sync: ..." line, the ones present.
QStringList connectionBannerLines(const RuntimeConnectionState &state);

/// What "Sync now" synchronises with: the stored configuration when it is usable, else the
/// fields when they are, else the stored one (which then says why it is not usable).
RuntimeConfig pickSyncConfig(const RuntimeConfig &stored, const RuntimeConfig &fields);

/// The cache duration typed by the user: a whole number 1..60 after trimming, else none.
std::optional<int> parseCacheMinutes(const QString &text);

/// The result line of a successful server-mode apply.
QString serverModeAppliedMessage(bool enabled, ServerModeAllowScope scope,
                                 const std::optional<QString> &cidr);
/// The subtitle of the "Local network only" choice.
QString localSubnetSubtitle(const std::optional<QString> &cidr);

/// JavaScript's encodeURIComponent: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ) is written
/// as the percent-encoded bytes of its UTF-8 form.
QString encodeUriComponent(const QString &text);
/// "kestrune://pair?url=...&token=..." for another device to pair with this runtime.
QString pairingLink(const QString &url, const std::optional<QString> &token);

/// The UTC moment as the audit export names it: ISO-8601 with milliseconds (and microseconds
/// when not zero) and "Z", every ":" replaced by "-".
QString auditExportFileName(const DateTime &now);

/// One audit entry as its card shows it.
struct AuditEntryView
{
    QString title;
    QString subject;
    /// Empty when the entry names no actor.
    QString actor;
    /// Empty when "created_at" is missing or does not parse.
    QString time;
};
AuditEntryView auditEntryView(const Json &entry, const DateTime &now);

QString scopeLabel(ShareScope scope);
QString permissionLabel(SharePermission permission);
/// "Resource · @sam · Read".
QString outgoingShareSubtitle(const ShareGrantModel &grant, const QString &granteeUsername);
/// "Resource · from Sam (@sam) · Read".
QString incomingShareSubtitle(const ShareGrantModel &grant, const QString &ownerDisplayName,
                              const QString &ownerUsername);
/// The users a share may go to: everyone but the current user, by display name in code-unit
/// order (upper case first).
QList<RuntimeUserSummary> granteeOptions(const QList<RuntimeUserSummary> &users,
                                         const std::optional<QString> &currentUserId);

} // namespace kestrune::settings
