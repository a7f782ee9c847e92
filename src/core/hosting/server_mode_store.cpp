/*
 * Converts the server-mode settings to and from JSON, derives the networks that may reach the
 * daemon, and keeps the settings in a file. Loading checks the text in stages, and a failure of
 * form or kind at any stage gives the default settings, in which server mode is off.
 */
#include "core/hosting/server_mode_store.h"

#include "core/common/errors.h"
#include "core/storage/app_files.h"
#include "core/storage/app_files_io.h"
#include "core/storage/stored_file.h"

namespace kestrune {

QString serverModeAllowScopeName(ServerModeAllowScope scope)
{
    // These names are what the file holds: after a rename, a stored "anywhere" would no longer
    // match and would read as localSubnet.
    switch (scope) {
    case ServerModeAllowScope::anywhere:
        return QStringLiteral("anywhere");
    case ServerModeAllowScope::localSubnet:
        break;
    }
    return QStringLiteral("localSubnet");
}

ServerModeConfig ServerModeConfig::fromJson(const Json &json)
{
    ServerModeConfig config;
    const Json enabled = json::member(json, "enabled");
    // Only a real boolean counts, so 1 or "true" reads as off.
    config.enabled = enabled.is_boolean() && enabled.get<bool>();
    const std::optional<QString> scope = json::optionalString(json, "allow_scope");
    for (const auto candidate :
         {ServerModeAllowScope::anywhere, ServerModeAllowScope::localSubnet}) {
        // Comparing with the names that toJson writes keeps both directions in step; an absent
        // scope equals neither name and leaves the default.
        if (scope == serverModeAllowScopeName(candidate)) {
            config.allowScope = candidate;
            break;
        }
    }
    config.resolvedAllowCidr = json::optionalString(json, "resolved_allow_cidr");
    return config;
}

Json ServerModeConfig::toJson() const
{
    Json json = Json::object();
    json["enabled"] = enabled;
    json["allow_scope"] = json::ss(serverModeAllowScopeName(allowScope));
    if (resolvedAllowCidr)
        json["resolved_allow_cidr"] = json::ss(*resolvedAllowCidr);
    return json;
}

ServerModeConfig ServerModeConfig::copyWith(std::optional<QString> cidr) const
{
    ServerModeConfig copy = *this;
    // None means "keep", so this method cannot clear a stored CIDR.
    if (cidr)
        copy.resolvedAllowCidr = std::move(cidr);
    return copy;
}

QStringList ServerModeConfig::allowCidrs(const std::optional<QString> &detectedSubnet) const
{
    if (!enabled)
        return {};
    if (allowScope == ServerModeAllowScope::anywhere)
        return {QStringLiteral("0.0.0.0/0")};
    const QString subnet = resolvedAllowCidr.value_or(detectedSubnet.value_or(QString())).trimmed();
    if (!subnet.isEmpty())
        return {subnet};
    // Without a known subnet the list narrows to this machine alone instead of opening up.
    return {QStringLiteral("127.0.0.1/32")};
}

QCoro::Task<QString> ServerModeStore::filePath()
{
    return AppFiles::kestruneSupportPath(QStringLiteral("server-mode.json"));
}

QCoro::Task<ServerModeConfig> ServerModeStore::load() const
{
    const QString path = co_await filePath();
    const appfiles::StoredText stored =
        co_await appfiles::readStoredText(path, appfiles::notJsonObject);
    if (!stored.text)
        co_return ServerModeConfig{};
    const std::optional<Json> decoded = json::tryParse(stored.text->toUtf8());
    if (!decoded || !decoded->is_object())
        co_return ServerModeConfig{};
    try {
        co_return ServerModeConfig::fromJson(*decoded);
    } catch (const TypeError &) {
        // One value of the wrong kind drops the whole configuration: "enabled" true beside an
        // "allow_scope" of 5 loads as off.
        co_return ServerModeConfig{};
    }
}

QCoro::Task<> ServerModeStore::save(ServerModeConfig config) const
{
    const QString path = co_await filePath();
    const QString text = json::compact(config.toJson()) + QLatin1Char('\n');
    co_await appfiles::writeString(path, text);
}

} // namespace kestrune
