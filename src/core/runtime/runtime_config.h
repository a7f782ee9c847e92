#pragma once

#include <QString>

#include <optional>

namespace kestrune {

/// How one user's console reaches the daemon: the switch, the base URL as entered and the
/// bearer token.
struct RuntimeConfig
{
    bool enabled = false;
    /// As the user entered it (untrimmed), without the "/api/v1" suffix.
    QString url = loopbackDefaultUrl();
    std::optional<QString> authToken;

    bool operator==(const RuntimeConfig &) const = default;

    /// "http://127.0.0.1:7420": the locally hosted daemon.
    static QString loopbackDefaultUrl();
    /// Used when no user can be resolved: disabled, the loopback URL, no token.
    static RuntimeConfig builtInDefault();

    /// Enabled, with a non-blank URL and a non-blank token.
    bool isConfigured() const;
    /// Why the configuration cannot be used, as the user reads it.
    QString notConfiguredReason() const;
    /// The trimmed URL without trailing slashes, followed by "/api/v1".
    QString apiBase() const;
    /// The same URL with the given token; the result is always enabled.
    RuntimeConfig withAuthToken(std::optional<QString> token) const;
};

/// Whether the console works from local adapters alone or through the daemon.
enum class ConnectionMode {
    standalone,
    connected,
};

/// The stored name: "standalone" or "connected".
QString name(ConnectionMode mode);
/// The stored text trimmed and matched case-sensitively; none, blank or unknown text gives
/// connected.
ConnectionMode parseConnectionMode(const std::optional<QString> &text);

} // namespace kestrune
