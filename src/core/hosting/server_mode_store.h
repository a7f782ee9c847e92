#pragma once

#include "core/common/json.h"
#include "core/container/container.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kestrune {

/// Which networks may reach the hosted daemon while server mode is on.
enum class ServerModeAllowScope { anywhere, localSubnet };

/// The stored form of a scope: its name.
QString serverModeAllowScopeName(ServerModeAllowScope scope);

/// Whether the hosted daemon is open to other machines, and to which networks.
struct ServerModeConfig
{
    bool enabled = false;
    ServerModeAllowScope allowScope = ServerModeAllowScope::localSubnet;
    /// The local subnet in CIDR form as last detected, for the scope localSubnet.
    std::optional<QString> resolvedAllowCidr;

    /// Strict: "enabled" is on only for the boolean true; an absent or unknown "allow_scope"
    /// reads as localSubnet. "allow_scope" or "resolved_allow_cidr" of a kind other than
    /// text throws TypeError.
    static ServerModeConfig fromJson(const Json &json);
    /// "enabled", "allow_scope" and, when present, "resolved_allow_cidr".
    Json toJson() const;
    /// The same settings with the given CIDR, or the old one when none is given.
    ServerModeConfig copyWith(std::optional<QString> cidr = std::nullopt) const;
    /// The networks that may reach the daemon: none when off, "0.0.0.0/0" for anywhere,
    /// else the stored (or else the detected) subnet, falling back to "127.0.0.1/32".
    QStringList allowCidrs(const std::optional<QString> &detectedSubnet) const;

    bool operator==(const ServerModeConfig &) const = default;
};

/// The server-mode settings in "server-mode.json" of the data directory. Keeps nothing in
/// memory; one instance serves everyone.
class ServerModeStore
{
public:
    /// The stored settings, or the defaults when the file is missing or damaged. Fails only
    /// when an existing file cannot be read as text.
    QCoro::Task<ServerModeConfig> load() const;
    /// Replaces the file (compact JSON and a newline).
    QCoro::Task<> save(ServerModeConfig config) const;

    static QCoro::Task<QString> filePath();
};

inline const Provider<std::shared_ptr<const ServerModeStore>> serverModeStoreProvider{
    "serverModeStoreProvider", [](Ref &) {
        static const auto store = std::make_shared<const ServerModeStore>();
        return store;
    }};

} // namespace kestrune
