#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>

#include "core/common/json.h"

namespace kestrune {

/// Kind of thing shared between users.
enum class ShareScope {
    resource,
    provider,
    context,
    dashboard,
};

/// What the grantee of a share may do.
enum class SharePermission {
    read,
    write,
    admin,
};

constexpr std::array<ShareScope, 4> allShareScopes()
{
    using enum ShareScope;
    return {resource, provider, context, dashboard};
}

constexpr std::array<SharePermission, 3> allSharePermissions()
{
    using enum SharePermission;
    return {read, write, admin};
}

/// The wire form of a value: its name.
QString name(ShareScope value);
QString name(SharePermission value);

/// The value whose name equals the text exactly, else none (the caller picks the fallback).
/// Use as fromApi<ShareScope>(text).
template<class E> std::optional<E> fromApi(const QString &text);

template<> std::optional<ShareScope> fromApi<ShareScope>(const QString &text);
template<> std::optional<SharePermission> fromApi<SharePermission>(const QString &text);

/// One share between two users of the daemon.
struct ShareGrantModel
{
    QString id;
    QString ownerUserId;
    QString granteeUserId;
    ShareScope scope = ShareScope::resource;
    QString targetId;
    SharePermission permission = SharePermission::read;

    bool operator==(const ShareGrantModel &) const = default;

    /// Every key is required text, and "created_at" must be an ISO-8601 date-time (its value
    /// is not kept): TypeError or FormatException otherwise. An unknown scope reads as
    /// resource, an unknown permission as read.
    static ShareGrantModel fromJson(const Json &json);
};

/// The shares of the current user.
struct ShareGrantCollection
{
    /// Shares the user made.
    QList<ShareGrantModel> granted;
    /// Shares made to the user.
    QList<ShareGrantModel> received;

    bool operator==(const ShareGrantCollection &) const = default;
};

/// A user of the daemon offered as a share grantee.
struct RuntimeUserSummary
{
    QString id;
    QString username;
    QString displayName;

    bool operator==(const RuntimeUserSummary &) const = default;

    /// "id", "username" and "display_name" are required text (TypeError otherwise).
    static RuntimeUserSummary fromJson(const Json &json);
};

/// A thing the user can share.
struct ShareTargetOption
{
    QString id;
    /// The thing's name or, without one, its id.
    QString label;
    /// provider or resource.
    ShareScope scope = ShareScope::resource;

    bool operator==(const ShareTargetOption &) const = default;
};

} // namespace kestrune
