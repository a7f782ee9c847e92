/*
 * Maps share scopes and permissions to their wire names and back, and reads grants and users from
 * the daemon's JSON. Parsing goes through the same name functions that write the text, so each
 * spelling is defined once. Missing keys fail the read, while unknown enumeration names fall back
 * to a default.
 */
#include "core/models/share_models.h"

#include "core/common/date_time.h"

namespace kestrune {

namespace {

template<class E, std::size_t N>
std::optional<E> lookupShareEnum(const std::array<E, N> &values, const QString &text)
{
    // A value can be parsed only if the array passed in lists it, so a new enumerator needs an
    // entry there as well as in name.
    for (const E value : values) {
        if (name(value) == text)
            return value;
    }
    return std::nullopt;
}

} // namespace

QString name(ShareScope value)
{
    switch (value) {
    case ShareScope::resource:
        return QStringLiteral("resource");
    case ShareScope::provider:
        return QStringLiteral("provider");
    case ShareScope::context:
        return QStringLiteral("context");
    case ShareScope::dashboard:
        return QStringLiteral("dashboard");
    }
    // Reached only by a value outside the enumerators, for example from a cast; the result is then
    // a null string.
    return {};
}

QString name(SharePermission value)
{
    switch (value) {
    case SharePermission::read:
        return QStringLiteral("read");
    case SharePermission::write:
        return QStringLiteral("write");
    case SharePermission::admin:
        return QStringLiteral("admin");
    }
    return {};
}

template<> std::optional<ShareScope> fromApi<ShareScope>(const QString &text)
{
    return lookupShareEnum(allShareScopes(), text);
}

template<> std::optional<SharePermission> fromApi<SharePermission>(const QString &text)
{
    return lookupShareEnum(allSharePermissions(), text);
}

ShareGrantModel ShareGrantModel::fromJson(const Json &json)
{
    ShareGrantModel grant;
    grant.id = json::requiredString(json, "id");
    grant.ownerUserId = json::requiredString(json, "owner_user_id");
    grant.granteeUserId = json::requiredString(json, "grantee_user_id");
    // The fallback covers an unknown name only: "team" reads as resource, but an absent scope has
    // already thrown.
    grant.scope =
        fromApi<ShareScope>(json::requiredString(json, "scope")).value_or(ShareScope::resource);
    grant.targetId = json::requiredString(json, "target_id");
    // An unrecognised permission becomes read, so it never shows up as write or admin.
    grant.permission = fromApi<SharePermission>(json::requiredString(json, "permission"))
                           .value_or(SharePermission::read);
    // Checked so that a malformed reply fails the listing, but not kept.
    DateTime::parse(json::requiredString(json, "created_at"));
    return grant;
}

RuntimeUserSummary RuntimeUserSummary::fromJson(const Json &json)
{
    RuntimeUserSummary user;
    user.id = json::requiredString(json, "id");
    user.username = json::requiredString(json, "username");
    user.displayName = json::requiredString(json, "display_name");
    return user;
}

} // namespace kestrune
